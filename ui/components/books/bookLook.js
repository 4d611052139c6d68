// How a book looks on the shelf: cover gradient, icon, type badge and cover text.
const GRADIENTS = [
  ['#4A7C59', '#6B9B7A', '#8BAF99'],
  ['#3D6B4F', '#5A8A6B', '#7AA887'],
  ['#2D5A3F', '#4A7C59', '#6B9B7A'],
  ['#4A7C8C', '#6B9BB7', '#8BAFC9'],
  ['#8B6B4A', '#A88B6B', '#C5AB8B'],
  ['#6B4A7C', '#8B6B9B', '#AB8BBA'],
  ['#7C6B4A', '#9B8B6B', '#BAAB8B'],
  ['#4A6B7C', '#6B8B9B', '#8BAF99'],
]
const TYPE_ICONS = { 玄幻: '⚔️', 都市: '🏙️', 仙侠: '🗡️', 科幻: '🚀', 历史: '📜', 武侠: '🥋' }
const TYPE_BADGES = {
  玄幻: '#E8F5E9',
  都市: '#E3F2FD',
  仙侠: '#F3E5F5',
  科幻: '#E0F7FA',
  历史: '#FFF3E0',
  武侠: '#FFEBEE',
}

export function coverGradient(id) {
  const n = GRADIENTS.length
  const [a, b, c] = GRADIENTS[((Number(id) % n) + n) % n]
  return `linear-gradient(135deg, ${a} 0%, ${b} 50%, ${c} 100%)`
}

export function bookIcon(book) {
  if (book.is_completed) return '📕'
  return TYPE_ICONS[book.type_name] ?? '📖'
}

export function badgeColour(typeName) {
  return TYPE_BADGES[typeName] ?? '#F5F5F5'
}

export function coverText(title) {
  return Array.from(title ?? '').slice(0, 2).join('')
}

// The shelf's search: blanks-only shows all; otherwise the text as typed, lower-cased, inside
// the lower-cased title or description.
export function matchBooks(books, search) {
  if (String(search ?? '').trim() === '') return books
  const needle = search.toLowerCase()
  return books.filter(
    (b) =>
      String(b.title ?? '').toLowerCase().includes(needle) ||
      (b.description != null && String(b.description).toLowerCase().includes(needle)),
  )
}
