import { describe, expect, it } from 'vitest'
import {
  appendParagraphs, htmlToPlainText, htmlTree, isMarkup, textParagraphs, withoutTags,
} from '../services/htmlText'
import { lineDiffParts, readableDiffParts } from '../services/lineDiff'

describe('htmlToPlainText', () => {
  it('turns breaks and blocks into line feeds and keeps at most one empty line', () => {
    expect(htmlToPlainText('')).toBe('')
    expect(htmlToPlainText('<p>一<br>二</p><p>三<br>四</p>')).toBe('一\n二\n三\n四')
    expect(htmlToPlainText('<p>甲</p><p></p><p></p><p></p><p>乙</p>')).toBe('甲\n\n乙')
    expect(htmlToPlainText('<h2>题</h2><ul><li>a</li><li>b</li></ul>')).toBe('题\na\nb')
    expect(htmlToPlainText('a &lt;b&gt; &amp; c')).toBe('a <b> & c')
  })

  it('runs nothing that the HTML carries', async () => {
    window.__ran = false
    const text = htmlToPlainText('<img src=x onerror="window.__ran=true"><script>window.__ran=true</script>文')
    await new Promise((r) => setTimeout(r, 20))
    expect(window.__ran).toBe(false)
    expect(text.endsWith('文')).toBe(true)
  })

  it('strips tags for the emptiness checks', () => {
    expect(withoutTags('<p></p>').trim()).toBe('')
    expect(withoutTags('<p>字</p>')).toBe('字')
  })
})

describe('chapter HTML on the writing screen', () => {
  it.each([
    ['<p>船至江心</p>', true],
    ['<h2>题</h2>', true],
    ['一<br>二', true],
    ['<pre>码</pre>', true],
    ['甲\n乙\n', false],
    ['a < b 且 c > d', false],
    ['<旁白>夜深</旁白>', false],
    ['', false],
  ])('%j is editor HTML: %s', (content, expected) => {
    expect(isMarkup(content)).toBe(expected)
  })

  const p = (...children) => ({ tag: 'p', children })
  it.each([
    ['an ordered list with its first number', '<ol start="3"><li><p>甲</p></li><li><p>乙</p></li></ol>',
      [{ tag: 'ol', start: 3, children: [{ tag: 'li', children: [p('甲')] }, { tag: 'li', children: [p('乙')] }] }]],
    ['an ordered list from 1, and a bullet list, loose item text as a paragraph', '<ol><li>一</li></ol>\n<ul><li>二</li></ul>',
      [{ tag: 'ol', children: [{ tag: 'li', children: [p('一')] }] }, { tag: 'ul', children: [{ tag: 'li', children: [p('二')] }] }]],
    ['a quote around paragraphs', '<blockquote><p>引</p><p>文<br>续</p></blockquote>',
      [{ tag: 'blockquote', children: [p('引'), p('文', { tag: 'br' }, '续')] }]],
    ['strike, inline code, underline, a link and a colour as marks', '<p><s>删</s><code>a&lt;b</code><u>下</u><a href="javascript:x()" onclick="y()">链</a><span style="color: rgb(255, 0, 0)" onmouseover="z()">红</span><span>素</span></p>',
      [p({ tag: 's', children: ['删'] }, { tag: 'code', children: ['a<b'] }, { tag: 'u', children: ['下'] }, { tag: 'link', children: ['链'] }, { tag: 'span', color: 'rgb(255, 0, 0)', children: ['红'] }, '素')]],
    ['a code block, a rule and a heading', '<pre><code>x = 1</code></pre><hr><h3>题</h3>',
      [{ tag: 'pre', children: [{ tag: 'code', children: ['x = 1'] }] }, { tag: 'hr' }, { tag: 'heading', level: 3, children: ['题'] }]],
    ['a div of blocks, an empty paragraph, blank loose text dropped and other loose text kept', '<div><p>一</p></div> <br> <p></p>散<img src=x onerror="w()">字',
      [p('一'), p(), p('散字')]],
  ])('draws %s from the tree of the HTML', (_, html, tree) => {
    expect(htmlTree(html)).toEqual(tree)
  })

  it('appends text as escaped paragraphs and leaves the markup there byte for byte', () => {
    const old = '<h2>题</h2><p><strong>粗</strong>文</p>'
    expect(appendParagraphs(old, '夜色 <渐浓>\n\n  \n林舟 & 白霜')).toBe(
      old + '<p>夜色 &lt;渐浓&gt;</p><p>林舟 &amp; 白霜</p>',
    )
    expect(appendParagraphs(old, '')).toBe(old)
    expect(htmlToPlainText(appendParagraphs(old, 'a<b'))).toBe('题\n粗文\na<b')
  })
})

describe('lineDiffParts', () => {
  it('shows a change in the third line as one removed and one added line between unchanged runs', () => {
    const before = '一\n二\n三\n四\n五\n'
    const after = '一\n二\n叁\n四\n五\n'
    expect(lineDiffParts(before, after)).toEqual([
      { kind: 'unchanged', text: '一\n二\n' },
      { kind: 'removed', text: '三\n' },
      { kind: 'added', text: '叁\n' },
      { kind: 'unchanged', text: '四\n五\n' },
    ])
  })

  it('compares line endings exactly and keeps markup as typed', () => {
    expect(lineDiffParts('a\r\nb', 'a\nb')).toEqual([
      { kind: 'removed', text: 'a\r\n' },
      { kind: 'added', text: 'a\n' },
      { kind: 'unchanged', text: 'b' },
    ])
    expect(lineDiffParts('<p>x</p>', '<p>x</p>')).toEqual([{ kind: 'unchanged', text: '<p>x</p>' }])
  })
})

describe('readableDiffParts', () => {
  const EDITOR_CHAPTER = '<p>甲</p><p>乙<br>乙续</p><p></p><p>丙</p>'

  it('compares an editor chapter with a plain reply paragraph by paragraph, without its tags', () => {
    expect(readableDiffParts(EDITOR_CHAPTER, '甲\n\n乙\n乙改\n\n丙')).toEqual([
      { kind: 'unchanged', text: '甲\n乙\n' },
      { kind: 'removed', text: '乙续\n' },
      { kind: 'added', text: '乙改\n' },
      { kind: 'unchanged', text: '丙\n' },
    ])
    expect(readableDiffParts(EDITOR_CHAPTER, '<p>甲</p><p>乙</p><p>乙续</p><p>丙</p>')).toEqual([
      { kind: 'unchanged', text: '甲\n乙\n乙续\n丙\n' },
    ])
  })

  it('compares plain texts by their paragraphs too, angle brackets of the story kept', () => {
    expect(readableDiffParts('a\r\nb', 'a\n\nb\n')).toEqual([{ kind: 'unchanged', text: 'a\nb\n' }])
    expect(readableDiffParts('他说<剑>在此\n完', '他说<刀>在此\n完')).toEqual([
      { kind: 'removed', text: '他说<剑>在此\n' },
      { kind: 'added', text: '他说<刀>在此\n' },
      { kind: 'unchanged', text: '完\n' },
    ])
    expect(readableDiffParts('', null)).toEqual([])
  })

  it('tells markup from text and keeps the paragraphs a reader sees', () => {
    expect([isMarkup('<p>x</p>'), isMarkup('一<br/>二'), isMarkup('<剑>'), isMarkup('a < b > c'), isMarkup(null)]).toEqual([true, true, false, false, false])
    expect(textParagraphs('<h2>题</h2><p>&lt;剑&gt;</p><p>  </p>')).toEqual(['题', '<剑>'])
    expect(textParagraphs('一\r\n\r\n二\n')).toEqual(['一', '二'])
  })
})
