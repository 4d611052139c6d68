// The manuscript word count: tags removed, then each character U+4E00..U+9FA5 counts one and
// each run of ASCII letters and digits counts one.
//
// One pass over the text without building the tagless copy: a chapter can hold millions of
// characters, and the count runs whenever the text changes. A tag is "<" up to the next ">";
// a "<" with no ">" after it is text. Removing a tag joins what is on either side of it, so a
// run of letters goes on across it.
export function countWords(text) {
  if (!text) return 0
  const s = String(text)
  const n = s.length
  let count = 0
  let inRun = false
  let tagsPossible = true
  for (let i = 0; i < n; i += 1) {
    const c = s.charCodeAt(i)
    if (c === 60 /* < */ && tagsPossible) {
      const close = s.indexOf('>', i + 1)
      if (close >= 0) {
        i = close
        continue
      }
      tagsPossible = false
    }
    if (c >= 0x4e00 && c <= 0x9fa5) {
      count += 1
      inRun = false
    } else if ((c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122)) {
      if (!inRun) count += 1
      inRun = true
    } else {
      inRun = false
    }
  }
  return count
}
