// A page script (no module: the end-to-end tests add it with addScriptTag, the window test puts
// it before its own script): a bare editable copy of a paragraph beside the chapter editor, the
// browser's own drawing of the same text at the same width and type, the caret in either as a
// count of characters and line breaks from the paragraph's start, and where to click on a text.
window.caretPlaces = (() => {
  const isBreak = (n) =>
    n.nodeName === 'BR' ? !n.classList.contains('ProseMirror-trailingBreak') : n.classList?.contains('ink-line-end')
  const units = (n) => (n.nodeType === 3 ? n.data.length : isBreak(n) ? 1 : [...n.childNodes].reduce((s, c) => s + units(c), 0))

  // The copy goes after the editor in its area, so the editor's type and width apply to it.
  function installBare(html) {
    const area = document.querySelector('.ink-editor__area')
    const bare = document.createElement('div')
    bare.className = 'ink-editor-content'
    bare.id = 'bare'
    bare.contentEditable = 'true'
    bare.spellcheck = false
    bare.innerHTML = html
    // The editor shows the empty line after a trailing break with a break of its own; so does
    // the copy (a trailing break alone draws no line).
    for (const p of bare.querySelectorAll('p')) {
      if (p.lastChild && p.lastChild.nodeName !== 'BR') continue
      const tail = document.createElement('br')
      tail.className = 'ProseMirror-trailingBreak'
      p.appendChild(tail)
    }
    area.appendChild(bare)
  }

  // Counted from the first block's start, a block's end counting one, as a step over it.
  function caretIn(root) {
    const sel = getSelection()
    const count = (node, offset) => {
      const r = document.createRange()
      r.setStart(root, 0)
      r.setEnd(node, offset)
      const blocks = r.cloneContents()
      return units(blocks) + Math.max(0, blocks.childNodes.length - 1)
    }
    return { anchor: count(sel.anchorNode, sel.anchorOffset), head: count(sel.focusNode, sel.focusOffset) }
  }

  function place(root, at) {
    let left = at
    const walk = (node) => {
      for (const child of node.childNodes) {
        if (child.nodeType === 3) {
          if (left <= child.data.length) return [child, left]
          left -= child.data.length
        } else if (isBreak(child)) {
          if (left === 0) return [child.parentNode, [...child.parentNode.childNodes].indexOf(child)]
          left -= 1
        } else {
          const found = walk(child)
          if (found) return found
        }
      }
      return null
    }
    // A block's end: before the break the editor keeps after a trailing break.
    const endOf = (block) => {
      const kids = [...block.childNodes]
      const tail = kids.findIndex((n) => n.nodeName === 'BR' && n.classList.contains('ProseMirror-trailingBreak'))
      return [block, tail >= 0 ? tail : kids.length]
    }
    const blocks = [...root.children].filter((b) => !b.classList.contains('ProseMirror-gapcursor'))
    let found = null
    for (const block of blocks) {
      found = walk(block) ?? (left === 0 ? endOf(block) : null)
      if (found) break
      left -= 1
    }
    const [node, offset] = found ?? endOf(blocks.at(-1))
    root.focus()
    getSelection().collapse(node, offset)
  }

  // The box of the character after the first `text` in `root`'s text (null: no such text):
  // where a real click puts the caret inside it.
  function textBox(root, text) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(text)
      if (at < 0) continue
      const range = document.createRange()
      range.setStart(node, at + 1)
      range.setEnd(node, at + 2)
      const box = range.getBoundingClientRect()
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 }
    }
    return null
  }

  // A chapter of two paragraphs of lines a page and more long each, with a short paragraph and a
  // heading between and a short paragraph last (counted as caretIn counts: the first paragraph
  // ends at 570, the heading is 576–578, the second paragraph of lines 579–1178), and rows of
  // keys from places in it across its blocks.
  const line = (i) => (i % 7 === 3 ? '' : `第${i}行${'江水东流'.repeat(1 + (i % 5))}`)
  const lines = (from, count) => Array.from({ length: count }, (_, i) => line(from + i)).join('<br>')
  const blocksChapter = `<p>${lines(0, 40)}</p><p>中间一段</p><h2>标题</h2><p>${lines(40, 40)}</p><p>末段</p>`
  const blockRows = [
    ['down off a paragraph of lines into the blocks after it', 520, Array(12).fill('ArrowDown')],
    ['up off a paragraph of lines into the blocks before it', 640, Array(10).fill('ArrowUp')],
    ['page down past a paragraph\'s last line', 300, ['PageDown']],
    ['page down twice from the start', 10, ['PageDown', 'PageDown']],
    ['page up past a paragraph\'s first line', 800, ['PageUp']],
    ['page up twice', 900, ['PageUp', 'PageUp']],
    ['Shift with page down past a paragraph\'s last line', 300, ['Shift+PageDown']],
    ['Shift with page up past a paragraph\'s first line', 800, ['Shift+PageUp']],
    ['page down from a short paragraph into a paragraph of lines', 573, ['PageDown']],
    ['page up from the last, short paragraph', 1180, ['PageUp']],
    ['page down to the chapter\'s end', 1000, ['PageDown', 'PageDown']],
    ['down after a page down onto a short line', 300, ['PageDown', 'ArrowDown', 'ArrowDown']],
    ['down after a page down, from the column the page landed on', 56, ['PageDown', 'ArrowDown']],
    ['down from a selection made rightward', 100, ['Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowRight', 'ArrowDown']],
    ['up from a selection made rightward', 100, ['Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowRight', 'ArrowUp']],
    ['down from a selection made leftward', 100, ['Shift+ArrowLeft', 'Shift+ArrowLeft', 'Shift+ArrowLeft', 'ArrowDown']],
    ['up from a selection made leftward', 100, ['Shift+ArrowLeft', 'Shift+ArrowLeft', 'Shift+ArrowLeft', 'ArrowUp']],
    ['down from a selection over a line end', 94, Array(12).fill('Shift+ArrowRight').concat(['ArrowDown'])],
    ['up from a selection over two line ends', 94, Array(30).fill('Shift+ArrowRight').concat(['ArrowUp'])],
    ['page down from a selection made leftward', 300, Array(4).fill('Shift+ArrowLeft').concat(['PageDown'])],
    ['page up from a selection over a line end', 800, Array(12).fill('Shift+ArrowRight').concat(['PageUp'])],
  ]

  return { installBare, caretIn, place, textBox, blocksChapter, blockRows }
})()
