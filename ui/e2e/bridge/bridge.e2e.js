import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { openBrowser } from '../browser'

const baseUrl = inject('baseUrl')
let browser
let page

beforeAll(async () => {
  browser = await openBrowser(baseUrl)
  page = await browser.newPage()
  await page.goto(baseUrl)
})
afterAll(async () => {
  await browser?.close()
})

describe('the built interface against the real command handler', () => {
  it('answers the frame\'s synchronous and asynchronous commands', async () => {
    await expect.poll(() => page.url()).toMatch(/#\/login$/)
    // The sign-in screen itself asks for the address; the bridge answers both kinds here.
    const answers = await page.evaluate(async () => {
      const settle = (p) => p.then((value) => String(value), (error) => '错误: ' + String(error))
      return {
        greet: await settle(window.__penlark.invoke('greet', { name: 'penlark' })),
        ip: await settle(window.__penlark.invoke('get_local_ip', {})),
      }
    })
    expect(answers.greet).toMatch(/penlark/)
    expect(answers.greet).not.toMatch(/^错误/)
    // A LAN address, or the lookup's own error text when this machine has none.
    expect(answers.ip).toMatch(/^(\d{1,3}\.){3}\d{1,3}$|^错误: 获取本机IP失败: /)
  })

  it('rejects with the handler\'s own texts', async () => {
    const outcome = await page.evaluate(async () => {
      const tryInvoke = (cmd, args) => window.__penlark.invoke(cmd, args).then(
        (value) => ({ value }),
        (error) => ({ error, type: typeof error }),
      )
      return {
        unknown: await tryInvoke('no_such_command', {}),
        missing: await tryInvoke('greet', {}),
        wrongType: await tryInvoke('greet', { name: 5 }),
        greet: await tryInvoke('greet', { name: '作家' }),
      }
    })
    expect(outcome.unknown).toEqual({ error: 'Command no_such_command not found', type: 'string' })
    expect(outcome.missing).toEqual({
      error: 'invalid args `name` for command `greet`: command greet missing required key name',
      type: 'string',
    })
    expect(outcome.wrongType.type).toBe('string')
    expect(outcome.wrongType.error).toMatch(/^invalid args `name` for command `greet`: /)
    expect(outcome.greet.value).toContain('作家')
  })

  it('keeps commands answered in any order', async () => {
    const answers = await page.evaluate(() =>
      Promise.all(
        Array.from({ length: 20 }, (_, i) =>
          window.__penlark.invoke('greet', { name: `n${i}` }).catch((e) => `E${e}`),
        ),
      ),
    )
    answers.forEach((answer, i) => expect(answer).toContain(`n${i}`))
  })

  it('delivers emitted events to listeners until they unlisten', async () => {
    const seen = await page.evaluate(async () => {
      const seen = []
      const stop = await window.__penlark.listen('deepseek-stream-chunk', (e) => seen.push(e.payload))
      await window.__penlark.listen('tool-stream-error', (e) => seen.push(['error', e.payload]))
      window.__penlark.emit('deepseek-stream-chunk', '{"content":"甲","is_end":false,"sequence":0}')
      window.__penlark.emit('tool-stream-error', 'null')
      window.__penlark.emit('other', '{}')
      await stop()
      window.__penlark.emit('deepseek-stream-chunk', '{"content":"乙"}')
      return seen
    })
    expect(seen).toEqual([{ content: '甲', is_end: false, sequence: 0 }, ['error', null]])
  })

  it('hands only links meant for the system to the opener', async () => {
    await page.evaluate(() => {
      const links = [
        ['blank', 'https://penlark.invalid/blank', '_blank'],
        ['plain', 'https://penlark.invalid/plain', null],
        ['mail', 'mailto:writer@penlark.invalid', null],
        ['file', 'file:///etc/hostname', '_blank'],
        ['handled', 'https://penlark.invalid/handled', '_blank'],
      ]
      for (const [id, href, target] of links) {
        const a = document.createElement('a')
        a.id = id
        a.href = href
        if (target) a.target = target
        a.innerHTML = `<span>${id}</span>`
        document.body.appendChild(a)
      }
      document.getElementById('handled').addEventListener('click', (e) => e.preventDefault())
      // After the opener has looked: keeps the browser itself from following any test link.
      window.addEventListener('click', (e) => e.preventDefault())
    })
    await page.click('#blank span')
    await page.click('#blank', { modifiers: ['Alt'] })
    await page.click('#plain')
    await page.click('#mail', { modifiers: ['Control'] })
    await page.click('#file')
    await page.click('#handled')
    const opened = async () => (await fetch(new URL('/__e2e/opened', baseUrl))).json()
    await expect.poll(opened).toEqual(['https://penlark.invalid/blank', 'mailto:writer@penlark.invalid'])
  })

  it('keeps the sign-in across a reload and routes by it', async () => {
    await page.evaluate(() => localStorage.setItem('isAuthenticated', 'true'))
    await page.goto(new URL('/#/login', baseUrl).href)
    await expect.poll(() => page.url()).toMatch(/#\/home$/)
    await expect.poll(() => page.getByRole('heading', { name: '🔥 热门灵感' }).count()).toBe(1)
  })
})
