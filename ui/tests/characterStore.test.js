import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useCharacterStore } from '../stores/character'

beforeEach(() => setActivePinia(createPinia()))

describe('CharacterStore', () => {
  it('starts empty and replaces whole lists', () => {
    const store = useCharacterStore()
    expect(store.characters).toEqual([])
    expect(store.currentCharacter).toBeNull()
    store.setCharacters([{ id: 'a' }, { id: 'b' }])
    store.setCharacters([{ id: 'c' }])
    expect(store.characters).toEqual([{ id: 'c' }])
  })

  it('finds the first character of an id, nothing for an unknown one', () => {
    const store = useCharacterStore()
    store.setCharacters([{ id: 'a', name: '一' }, { id: 'a', name: '二' }])
    expect(store.getCharacterById('a').name).toBe('一')
    expect(store.getCharacterById('z')).toBeUndefined()
  })

  it('clears the worldview lists of a previous book', () => {
    const store = useCharacterStore()
    store.setWorldviewEntries([{ rowid: 1 }])
    store.setFactions([{ id: 'f' }])
    store.setQuests([{ id: 'q' }])
    store.clearWorldview()
    expect([store.worldviewEntries, store.factions, store.quests]).toEqual([[], [], []])
  })
})
