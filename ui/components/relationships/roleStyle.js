// Role colours and labels of the graph's nodes and mini-map. `dark`: the role's colour on the
// dark ground, a lighter value of the same hue that reads at 4.5:1 or more there.
const ROLES = {
  protagonist: { color: '#4A7C59', dark: '#7B9F86', label: '主角', background: 'linear-gradient(#ffffff, #f0f7f3)' },
  antagonist: { color: '#C94B4B', dark: '#D87D7D', label: '反派', background: 'linear-gradient(#ffffff, #fff0f0)' },
  supporting: { color: '#6B9B7A', dark: '#74A182', label: '配角', background: 'linear-gradient(#ffffff, #f5f7f5)' },
  minor: { color: '#8B7355', dark: '#A7957E', label: '次要', background: 'linear-gradient(#ffffff, #f7f5f3)' },
  mentioned: { color: '#888888', dark: '#A9A9A9', label: '提及', background: 'linear-gradient(#ffffff, #f5f5f5)', opacity: 0.85 },
}
const OTHER = { color: ROLES.supporting.color, dark: ROLES.supporting.dark, label: '未知', background: undefined }

export function roleStyle(role) {
  return ROLES[role] ?? OTHER
}
