// The interface's own shape of a character, made from the native character record. The native
// record carries fewer members than the screens know; absent ones take safe defaults.
const ROLES = ['protagonist', 'antagonist', 'supporting', 'minor', 'mentioned']
const GENDERS = ['male', 'female', 'other', 'unknown']
const OPTIONAL_TEXTS = ['bookId', 'nickname', 'avatar', 'goals', 'conflicts', 'arc', 'notes']
const OPTIONAL_INTEGERS = ['age', 'chapterIntro', 'chapterExit']

function present(value) {
  return value !== undefined && value !== null
}

export function toCharacterViewModel(record, now = () => new Date().toISOString()) {
  const r = record ?? {}
  const model = {
    id: present(r.id) ? r.id : '',
    name: r.name,
    role: ROLES.includes(r.role) ? r.role : 'supporting',
    gender: GENDERS.includes(r.gender) ? r.gender : 'unknown',
    importance: r.importance ? r.importance : 3,
    isAlive: present(r.isActive) ? r.isActive !== false && r.isActive !== 0 : true,
    createdAt: r.createdAt || now(),
    updatedAt: r.updatedAt || now(),
    tags: Array.isArray(r.tags) ? r.tags : [],
    relations: Array.isArray(r.relations) ? r.relations : [],
  }
  for (const key of ['personality', 'appearance', 'background']) {
    if (typeof r[key] === 'string' && r[key] !== '') model[key] = r[key]
  }
  for (const key of OPTIONAL_TEXTS) {
    if (present(r[key])) model[key] = r[key]
  }
  for (const key of OPTIONAL_INTEGERS) {
    if (present(r[key])) {
      const n = Number.parseInt(String(r[key]), 10)
      if (!Number.isNaN(n)) model[key] = n
    }
  }
  return model
}
