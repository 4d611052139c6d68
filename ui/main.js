import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import router from './router'
import { installUnsavedCheck } from './composables/useUnsavedGuard'
import './styles/main.css'

installUnsavedCheck()
const app = createApp(App)
// What no screen caught still reaches the console, with where it happened.
app.config.errorHandler = (error, instance, info) => {
  console.error(`[App] 未处理的错误 (${info}):`, error)
}
app.use(router).use(createPinia()).mount('#app')
