// Who is signed in. The sign-in itself comes from the phone; signing out also removes the
// native side's stored user, whose service token would otherwise serve the next person here.
import { defineStore } from 'pinia'
import { authApi } from '../api/auth'

export const useAuthStore = defineStore('auth', {
  state: () => ({
    isAuthenticated: false,
    userInfo: null,
  }),

  actions: {
    init() {
      this.isAuthenticated = localStorage.getItem('isAuthenticated') === 'true'
      const stored = localStorage.getItem('userInfo')
      if (stored !== null) {
        try {
          this.userInfo = JSON.parse(stored)
        } catch {
          this.userInfo = null
        }
      }
    },

    login(user) {
      this.isAuthenticated = true
      this.userInfo = user
      localStorage.setItem('isAuthenticated', 'true')
      localStorage.setItem(
        'userInfo',
        JSON.stringify({ id: user?.id, nickname: user?.nickname, avatar: user?.avatar }),
      )
    },

    // The page forgets the user at once; the native removal finishes in the background.
    logout() {
      this.isAuthenticated = false
      this.userInfo = null
      localStorage.removeItem('isAuthenticated')
      localStorage.removeItem('userInfo')
      return authApi.clearStoredUser().catch((error) => {
        console.error('清除本机用户信息失败:', error)
      })
    },

    // Polled by the sign-in screen; the answer is the phone's user once it has signed in.
    async checkPairingStatus(code) {
      try {
        const user = await authApi.checkPairingStatus(code)
        if (user && typeof user === 'object') {
          this.login({ id: user.id, nickname: user.nickname, avatar: user.avatar })
          return user
        }
        return null
      } catch (error) {
        console.error('检查配对状态失败:', error)
        return null
      }
    },
  },
})
