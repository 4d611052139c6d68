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
    const tail = document.createElement('br')
    tail.className = 'ProseMirror-trailingBreak'
    bare.querySelector('p').appendChild(tail)
    area.appendChild(bare)
  }

  function caretIn(root) {
    const sel = getSelection()
    const p = root.querySelector('p')
    const count = (node, offset) => {
      const r = document.createRange()
      r.setStart(p, 0)
      r.setEnd(node, offset)
      return units(r.cloneContents())
    }
    return { anchor: count(sel.anchorNode, sel.anchorOffset), head: count(sel.focusNode, sel.focusOffset) }
  }

  function place(root, at) {
    const p = root.querySelector('p')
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
    const [node, offset] = walk(p) ?? [p, p.childNodes.length]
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

  return { installBare, caretIn, place, textBox }
})()
