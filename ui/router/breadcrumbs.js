// The header's trail, by route name; a crumb with `to` is a link.
const HOME = { label: '首页', to: '/home' }
const BOOKS = { label: '我的书籍', to: '/books' }
const ANALYSIS = { label: '分析中心', to: '/analysis' }

const TRAILS = {
  Home: [HOME],
  Books: [HOME, BOOKS],
  Writing: [HOME, BOOKS],
  WritingEdit: [HOME, BOOKS, { label: '写作编辑' }],
  ChapterEdit: [HOME, BOOKS, { label: '编辑章节' }],
  ChapterList: [HOME, BOOKS, { label: '章节列表' }],
  CharacterSystem: [HOME, BOOKS, { label: '角色系统' }],
  WorldView: [HOME, BOOKS, { label: '世界观' }],
  ForeshadowingView: [HOME, BOOKS, { label: '伏笔追踪' }],
  Analysis: [HOME, ANALYSIS],
  CharacterRelationships: [HOME, ANALYSIS, { label: '角色关系图谱' }],
  Timeline: [HOME, ANALYSIS, { label: '时间线' }],
  Statistics: [HOME, ANALYSIS, { label: '写作统计' }],
  HotIdeasList: [HOME, { label: '热门灵感' }],
  HotIdeaDetail: [HOME, { label: '热门灵感', to: '/hot-ideas' }, { label: '灵感详情' }],
  ToolUsage: [HOME, { label: '使用工具' }],
  ToolResult: [HOME, { label: '生成结果' }],
  Settings: [HOME, { label: '设置', to: '/settings' }],
  SyncPairing: [HOME, { label: '设备配对' }],
  SyncProgress: [HOME, { label: '同步进度' }],
}

export function breadcrumbsFor(route) {
  const trail = TRAILS[route?.name]
  if (trail) return trail
  return [{ label: route?.meta?.title ?? '首页' }]
}
