// The sidebar's entries and the command palette's, with where each leads.
export const SIDEBAR_ENTRIES = [
  { name: 'Home', path: '/home', icon: '🏠', label: '首页' },
  { name: 'Books', path: '/books', icon: '📖', label: '我的书籍' },
  { name: 'Settings', path: '/settings', icon: '⚙️', label: '设置' },
  { name: 'Feedback', path: '/feedback', icon: '💬', label: '投诉与建议' },
]

// Entries without a screen of their own lead to the nearest one: inspiration to the trending
// ideas, the tool box to the home screen's tools, a new book to the shelf's create dialog.
export const PALETTE_ENTRIES = [
  { id: 'nav-home', label: '前往首页', icon: '📚', hint: 'G H', group: '导航', to: '/home' },
  { id: 'nav-books', label: '我的书籍', icon: '📖', hint: 'G B', group: '导航', to: '/books' },
  { id: 'nav-writing', label: '写作中心', icon: '✍️', hint: 'G W', group: '导航', to: '/writing' },
  { id: 'nav-analysis', label: '分析中心', icon: '📊', hint: 'G A', group: '导航', to: '/analysis' },
  { id: 'nav-inspiration', label: '创作辅助', icon: '💡', hint: 'G I', group: '导航', to: '/hot-ideas' },
  { id: 'nav-tools', label: '工具箱', icon: '🧰', hint: 'G T', group: '导航', to: '/home' },
  { id: 'nav-settings', label: '设置', icon: '⚙️', hint: 'G S', group: '导航', to: '/settings' },
  { id: 'op-new-book', label: '新建书籍', icon: '➕', group: '操作', to: { path: '/books', query: { create: '1' } } },
  { id: 'op-theme', label: '切换主题', icon: '🌓', group: '操作', action: 'theme' },
]

// The entries whose label or group holds the search text (lower-cased); all for an empty one.
export function filterPalette(entries, search) {
  const needle = String(search ?? '').toLowerCase()
  if (!needle) return entries
  return entries.filter(
    (e) => e.label.toLowerCase().includes(needle) || e.group.toLowerCase().includes(needle),
  )
}

// The filtered entries under their group headings, groups in order of first appearance.
export function groupPalette(entries) {
  const groups = []
  entries.forEach((entry, index) => {
    let group = groups.find((g) => g.name === entry.group)
    if (!group) groups.push((group = { name: entry.group, items: [] }))
    group.items.push({ entry, index })
  })
  return groups
}
