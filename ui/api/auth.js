// Signing in from the phone: the status of a sign-in code, and the stored user's removal.
import { invoke } from './bridge'

export const authApi = {
  // The phone's user once it has signed in with the code; null before.
  checkPairingStatus(code) {
    return invoke('check_pairing_status', { code })
  },

  clearStoredUser() {
    return invoke('clear_stored_user')
  },
}

export default authApi
