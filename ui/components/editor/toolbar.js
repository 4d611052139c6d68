// The toolbar's commands. Each names what it reaches: the marks of the selected text, the
// blocks the selection is in, or neither (the history).

export const TOOLS = [
  [
    { text: 'B', title: '加粗 (Ctrl+B)', run: (c) => c.toggleBold(), active: ['bold'], style: 'bold', reach: 'marks' },
    { text: 'I', title: '斜体 (Ctrl+I)', run: (c) => c.toggleItalic(), active: ['italic'], style: 'italic', reach: 'marks' },
    { text: 'S', title: '删除线', run: (c) => c.toggleStrike(), active: ['strike'], style: 'strike', reach: 'marks' },
    { text: '</>', title: '行内代码', run: (c) => c.toggleCode(), active: ['code'], reach: 'marks' },
  ],
  [1, 2, 3].map((level) => ({
    text: `H${level}`,
    title: ['一级标题', '二级标题', '三级标题'][level - 1],
    run: (c) => c.toggleHeading({ level }),
    active: ['heading', { level }],
    reach: 'blocks',
  })),
  [
    { text: '• 列表', title: '无序列表', run: (c) => c.toggleBulletList(), active: ['bulletList'], reach: 'blocks' },
    { text: '1. 列表', title: '有序列表', run: (c) => c.toggleOrderedList(), active: ['orderedList'], reach: 'blocks' },
    { text: '" 引用', title: '引用', run: (c) => c.toggleBlockquote(), active: ['blockquote'], reach: 'blocks' },
  ],
  [
    { text: '↶', title: '撤销 (Ctrl+Z)', run: (c) => c.undo() },
    { text: '↷', title: '重做 (Ctrl+Y)', run: (c) => c.redo() },
  ],
]

// A button puts the focus back into the text, then runs its command.
export function runToolOn(editor, tool) {
  return tool.run(editor.chain().focus()).run()
}
