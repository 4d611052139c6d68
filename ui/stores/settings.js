// The interface's preferences, kept whole under "settings" in local storage.
import { defineStore } from 'pinia'

const DEFAULT_SETTINGS = Object.freeze({
  theme: 'reading',
  fontSize: 16,
  lineHeight: 1.8,
  autoSaveInterval: 30,
  showWordCount: true,
})

function applyTheme(theme) {
  document.documentElement.setAttribute('data-theme', theme === 'reading' ? 'reading' : 'dark')
}

export const useSettingsStore = defineStore('settings', {
  state: () => ({
    settings: { ...DEFAULT_SETTINGS },
  }),

  actions: {
    init() {
      const stored = localStorage.getItem('settings')
      if (stored !== null) {
        let parsed = null
        try {
          parsed = JSON.parse(stored)
        } catch {
          parsed = null
        }
        const overlay = parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {}
        this.settings = { ...DEFAULT_SETTINGS, ...overlay }
      }
      applyTheme(this.settings.theme)
    },

    update(key, value) {
      this.settings[key] = value
      this.save()
      if (key === 'theme') applyTheme(value)
    },

    save() {
      localStorage.setItem('settings', JSON.stringify(this.settings))
    },
  },
})
