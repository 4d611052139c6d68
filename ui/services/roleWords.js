// The extraction answers a character's role in Chinese; the story bible stores the codes that
// the character screens read. A word outside the four is kept as the reply wrote it.
const ROLE_CODE_OF = {
  主角: 'protagonist',
  反派: 'antagonist',
  配角: 'supporting',
  路人: 'minor',
}

export function roleCodeOf(word) {
  const key = typeof word === 'string' ? word.trim() : word
  return Object.prototype.hasOwnProperty.call(ROLE_CODE_OF, key) ? ROLE_CODE_OF[key] : word
}
