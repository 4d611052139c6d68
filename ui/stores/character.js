// The story-bible lists the character and worldview screens last loaded. Memory only: each
// screen reloads its lists when opened and replaces these.
import { defineStore } from 'pinia'

export const useCharacterStore = defineStore('character', {
  state: () => ({
    characters: [],
    worldviewEntries: [],
    factions: [],
    quests: [],
    currentCharacter: null,
  }),

  actions: {
    setCharacters(list) {
      this.characters = list
    },
    setWorldviewEntries(list) {
      this.worldviewEntries = list
    },
    setFactions(list) {
      this.factions = list
    },
    setQuests(list) {
      this.quests = list
    },
    getCharacterById(id) {
      return this.characters.find((character) => character.id === id)
    },
    setCurrentCharacter(character) {
      this.currentCharacter = character
    },
    // A screen showing another book (or a failed load) must not keep the previous book's lists.
    clearWorldview() {
      this.worldviewEntries = []
      this.factions = []
      this.quests = []
    },
  },
})
