import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import router from './router'
import { installUnsavedCheck } from './composables/useUnsavedGuard'
import { installFaultNotice } from './composables/useFaultNotice'
import './styles/main.css'
import { whenIdle } from './utils/whenIdle'

installUnsavedCheck()
const app = createApp(App)
// What no screen caught is shown to the writer and logged with where it happened.
installFaultNotice(app)
app.use(router).use(createPinia()).mount('#app')

// The chapter editor's code is fetched and warmed once the first screen is idle (in the
// window its painting too: the glyphs of the text and the editor's screen), each step when the
// page is idle again: a step is a long task, and a screen still drawing its parts waits for none.
whenIdle(
  () => {
    import('./views/WritingEdit.vue')
    import('./components/editor/Editor.vue')
    import('./warm').then(({ warmEditor, warmPaint }) => {
      warmEditor((run) => whenIdle(run, { timeout: 10000 }))
      warmPaint((run) => whenIdle(run, { timeout: 10000 }))
    })
  },
  { timeout: 10000 },
)
