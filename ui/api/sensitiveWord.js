// The writing service's sensitive words.
import { invoke } from './bridge'

export const sensitiveWordApi = {
  getEnabledSensitiveWords() {
    return invoke('get_enabled_sensitive_words')
  },
}

export default sensitiveWordApi
