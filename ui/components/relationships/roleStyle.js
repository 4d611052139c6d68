// Role colours and labels of the graph's nodes and mini-map.
const ROLES = {
  protagonist: { color: '#4A7C59', label: '主角', background: 'linear-gradient(#ffffff, #f0f7f3)' },
  antagonist: { color: '#C94B4B', label: '反派', background: 'linear-gradient(#ffffff, #fff0f0)' },
  supporting: { color: '#6B9B7A', label: '配角', background: 'linear-gradient(#ffffff, #f5f7f5)' },
  minor: { color: '#8B7355', label: '次要', background: 'linear-gradient(#ffffff, #f7f5f3)' },
  mentioned: { color: '#888888', label: '提及', background: 'linear-gradient(#ffffff, #f5f5f5)', opacity: 0.85 },
}
const OTHER = { color: ROLES.supporting.color, label: '未知', background: undefined }

export function roleStyle(role) {
  return ROLES[role] ?? OTHER
}
