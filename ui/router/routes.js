// The route table: the sign-in screen, then every screen inside the main layout.
import { loadChapterBook } from './chapterBook'

const MainLayout = () => import('../views/MainLayout.vue')
const BookListView = () => import('../views/BookListView.vue')
const ChapterListView = () => import('../views/ChapterListView.vue')
const ChapterEdit = () => import('../views/ChapterEdit.vue')
const SettingsView = () => import('../views/SettingsView.vue')

const child = (path, name, title, component) => ({
  path,
  name,
  component,
  meta: { title },
})

export const routes = [
  {
    path: '/login',
    name: 'Login',
    component: () => import('../views/LoginView.vue'),
    meta: { requiresAuth: false },
  },
  {
    path: '/',
    component: MainLayout,
    meta: { requiresAuth: true },
    children: [
      { path: '', redirect: '/home' },
      child('home', 'Home', '首页', () => import('../views/HomeView.vue')),
      child('books', 'Books', '我的书籍', BookListView),
      child('writing', 'Writing', '写作', () => import('../views/WritingView.vue')),
      child('writing/edit', 'WritingEdit', '写作编辑', () => import('../views/WritingEdit.vue')),
      {
        ...child('writing/chapter/:bookId/:chapterId?', 'ChapterEdit', '编辑章节', ChapterEdit),
        beforeEnter: loadChapterBook,
      },
      child('writing/chapters/:bookId', 'ChapterList', '章节列表', ChapterListView),
      child('writing/characters', 'CharacterSystem', '角色系统', () => import('../views/CharacterSystem.vue')),
      child('writing/worldview', 'WorldView', '世界观', () => import('../views/WorldView.vue')),
      child('writing/foreshadowing', 'ForeshadowingView', '伏笔追踪', () =>
        import('../views/ForeshadowingView.vue'),
      ),
      child('analysis', 'Analysis', '分析中心', () => import('../views/AnalysisView.vue')),
      child('analysis/relationships', 'CharacterRelationships', '角色关系图谱', () =>
        import('../views/CharacterRelationshipsView.vue'),
      ),
      child('analysis/timeline', 'Timeline', '时间线', () => import('../views/TimelineView.vue')),
      child('analysis/statistics', 'Statistics', '写作统计', () => import('../views/StatisticsView.vue')),
      child('settings', 'Settings', '设置', SettingsView),
      child('feedback', 'Feedback', '投诉与建议', () => import('../views/FeedbackView.vue')),
      child('hot-ideas', 'HotIdeasList', '热门灵感', () => import('../views/HotIdeasListView.vue')),
      child('inspiration/detail/:id', 'HotIdeaDetail', '灵感详情', () =>
        import('../views/HotIdeaDetailView.vue'),
      ),
      child('tools/usage/:toolId', 'ToolUsage', '使用工具', () => import('../views/ToolUsageView.vue')),
      child('tools/result/:toolId', 'ToolResult', '生成结果', () => import('../views/ToolResultView.vue')),
      child('sync-pairing', 'SyncPairing', '设备配对', () => import('../views/SyncPairing.vue')),
      child('sync-progress', 'SyncProgress', '同步进度', () => import('../views/SyncProgressView.vue')),
      child('connected-devices', 'ConnectedDevices', '传输中心', () =>
        import('../views/ConnectedDevices.vue'),
      ),
    ],
  },
  // A path no route matches (an old link, a typed address) lands on the home screen.
  { path: '/:unknown(.*)*', redirect: '/home' },
]
