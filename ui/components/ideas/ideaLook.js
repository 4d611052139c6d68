// What the idea screens show in place of a missing picture: the genre's first character.
export function genreInitial(bookType) {
  const first = Array.from(bookType ?? '')[0]
  return first ?? '?'
}
