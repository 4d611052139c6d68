// The manuscript word count: tags removed, then each character U+4E00..U+9FA5 counts one and
// each run of ASCII letters and digits counts one.
export function countWords(text) {
  if (!text) return 0
  const plain = String(text).replace(/<[^>]*>/g, '')
  if (plain === '') return 0
  let chinese = 0
  const rest = plain.replace(/[\u4e00-\u9fa5]/g, () => {
    chinese += 1
    return ' '
  })
  const runs = rest.match(/[A-Za-z0-9]+/g)
  return chinese + (runs ? runs.length : 0)
}
