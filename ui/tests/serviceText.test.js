import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  SensitiveWordService,
  caretAfterMask,
  cleanWordList,
  maskText,
} from '../services/SensitiveWordService'
import { servicePictureUrl } from '../utils/servicePicture'
import { installFakeShell, removeFakeShell } from './fakeShell'

afterEach(() => {
  removeFakeShell()
  vi.restoreAllMocks()
})

describe('sensitive-word masking', () => {
  it('lets gaps of punctuation and digits stand between the letters, never letters', () => {
    for (const [text, out] of [
      ['xa-b.cy', 'x***y'],
      ['ABC', '***'],
      ['a1bc', '***'],
      ['axbc', 'axbc'],
      ['a中bc', 'a中bc'],
      ['abc abc', '*** ***'],
      ['', ''],
    ])
      expect(maskText(text, ['abc']), text).toBe(out)
  })

  it('takes every character of a word literally', () => {
    // Words that are pattern syntax must neither throw nor match more than themselves.
    expect(maskText('a(b', ['('])).toBe('a***b')
    expect(maskText('a.b', ['.'])).toBe('a***b')
    expect(maskText('xyz', ['.'])).toBe('xyz')
    expect(maskText('aaa+', ['a+'])).toBe('aa***')
    expect(maskText('[x] \\y', ['[x]', '\\'])).toBe('*** ***y')
    expect(maskText('$^|/{}', ['$^', '|/', '{}'])).toBe('*********')
  })

  it('masks words one after another in the text already masked, with any mask', () => {
    expect(maskText('坏人很坏', ['坏人', '坏'])).toBe('***很***')
    expect(maskText('坏人很坏', ['坏人', '坏'], '#')).toBe('#很#')
    expect(maskText('坏 人', ['坏人'])).toBe('***')
    expect(maskText('anything', [])).toBe('anything')
  })

  it('keeps the caret in front of the text that followed it', () => {
    // Typing the last letter of a word at the end, or in the middle of the text.
    expect(caretAfterMask('坏人', '***', 2)).toBe(3)
    expect(caretAfterMask('前坏人后面', '前***后面', 3)).toBe(4)
    expect(caretAfterMask('abc', 'abc', 1)).toBe(1)
    // A word that runs on behind the caret: the caret stays where it was, within the text.
    expect(caretAfterMask('xabcd', 'x***', 3)).toBe(3)
    expect(caretAfterMask('abcdef', '***', 5)).toBe(3)
  })

  it('cleans the loaded list: blanks out, lower case, each word once', () => {
    expect(cleanWordList(['Bad', ' ', '', 'bad', 'BAD', '坏', '\t\n', 7, null])).toEqual(['bad', '坏'])
    expect(cleanWordList(null)).toEqual([])
  })

  it('loads the list through the command and masks with it; a failure masks nothing', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const service = SensitiveWordService.getInstance()
    expect(SensitiveWordService.getInstance()).toBe(service)
    installFakeShell({ get_enabled_sensitive_words: () => ['Spoiler', 'spoiler', ' '] })
    await service.loadSensitiveWords()
    expect(service.words).toEqual(['spoiler'])
    expect(service.filterSensitiveWords('a SPOILER!')).toBe('a ***!')
    expect(console.log).toHaveBeenCalledWith('SensitiveWordService: Loaded 1 sensitive words')

    installFakeShell({ get_enabled_sensitive_words: () => Promise.reject('down') })
    await service.loadSensitiveWords()
    expect(service.words).toEqual([])
    expect(service.filterSensitiveWords('spoiler')).toBe('spoiler')
    expect(console.error).toHaveBeenCalledWith('SensitiveWordService: Failed to load -', 'down')
  })
})

describe('trending-idea picture addresses', () => {
  const origin = 'https://img.example.test'
  it('joins only absolute paths to the origin', () => {
    for (const [path, url] of [
      ['/covers/a.jpg', 'https://img.example.test/covers/a.jpg'],
      ['/a b.png?x=1', 'https://img.example.test/a%20b.png?x=1'],
      ['//other.test/x.jpg', 'https://img.example.test//other.test/x.jpg'],
      ['@other.test/x.jpg', null],
      ['.other.test/x.jpg', null],
      [':8080/x.jpg', null],
      ['covers/a.jpg', null],
      ['https://other.test/x.jpg', null],
      ['', null],
      [null, null],
      [undefined, null],
    ])
      expect(servicePictureUrl(path, origin), String(path)).toBe(url)
  })
})
