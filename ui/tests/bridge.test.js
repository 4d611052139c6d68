import { afterEach, describe, expect, it, vi } from 'vitest'
import { invoke, listen } from '../api/bridge'
import { writingTool } from '../api/writingTool'
import { installFakeShell, removeFakeShell } from './fakeShell'

afterEach(() => {
  removeFakeShell()
  vi.restoreAllMocks()
})

describe('bridge', () => {
  it('passes the command and its arguments, an omitted argument object as {}', async () => {
    const { calls } = installFakeShell({ greet: (a) => `hi ${a.name}`, get_local_ip: () => '10.0.0.2' })
    await expect(invoke('greet', { name: 'writer' })).resolves.toBe('hi writer')
    await expect(invoke('get_local_ip')).resolves.toBe('10.0.0.2')
    expect(calls).toEqual([
      { cmd: 'greet', args: { name: 'writer' } },
      { cmd: 'get_local_ip', args: {} },
    ])
  })

  it('resolves an absent value as null', async () => {
    installFakeShell({ nothing: () => undefined })
    await expect(invoke('nothing')).resolves.toBeNull()
  })

  it('rejects with the error string unchanged', async () => {
    installFakeShell({
      get_chapter: () => {
        throw '章节不存在: 7'
      },
    })
    await expect(invoke('get_chapter', { chapterId: 7 })).rejects.toBe('章节不存在: 7')
    await expect(invoke('missing')).rejects.toBe('Command missing not found')
  })

  it('rejects when no shell is there', async () => {
    removeFakeShell()
    await expect(invoke('greet', { name: 'x' })).rejects.toBeTypeOf('string')
  })

  it('delivers events with a null payload when none was sent, until unlistened', async () => {
    const { shell } = installFakeShell()
    const seen = []
    const unlisten = await listen('tick', (e) => seen.push(e.payload))
    shell.emit('tick', { n: 1 })
    shell.emit('tick', undefined)
    shell.emit('other', { n: 2 })
    await unlisten()
    shell.emit('tick', { n: 3 })
    expect(seen).toEqual([{ n: 1 }, null])
  })
})

describe('writingTool', () => {
  it('sends source "other" by default and leaves out an absent system prompt', async () => {
    const { calls } = installFakeShell({ chat_with_deepseek_stream: () => null })
    await writingTool.chatWithDeepSeekStream('续写', false)
    await writingTool.chatWithDeepSeekStream('总结', true, '你是编辑', 'summary')
    await writingTool.chatWithDeepSeekStream('析', false, undefined, 'other', 'r-1')
    expect(calls[0].args).toEqual({ prompt: '续写', useSystem: false, source: 'other' })
    expect(calls[2].args).toEqual({ prompt: '析', useSystem: false, source: 'other', requestId: 'r-1' })
    expect(calls[1].args).toEqual({
      prompt: '总结',
      useSystem: true,
      systemPrompt: '你是编辑',
      source: 'summary',
    })
  })

  it('drops chunk events without payload and maps error events without payload', async () => {
    const { shell } = installFakeShell()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const chunks = []
    const errors = []
    const stopChunks = await writingTool.listenToDeepSeekChunk((c) => chunks.push(c))
    await writingTool.listenToDeepSeekError((e) => errors.push(e))

    shell.emit('deepseek-stream-chunk', { content: '甲', is_end: false, sequence: 0 })
    shell.emit('deepseek-stream-chunk', null)
    shell.emit('deepseek-stream-error', null)
    shell.emit('deepseek-stream-error', { code: 14, message: 'unavailable' })
    await stopChunks()
    shell.emit('deepseek-stream-chunk', { content: '乙', is_end: true, sequence: 1 })

    expect(chunks).toEqual([{ content: '甲', is_end: false, sequence: 0 }])
    expect(errors).toEqual([
      { code: -1, message: '未知错误' },
      { code: 14, message: 'unavailable' },
    ])
    expect(warn).toHaveBeenCalledWith('[writingTool] Received chunk event with null payload')
    expect(warn).toHaveBeenCalledWith('[writingTool] Received error event with null payload')
  })
})
