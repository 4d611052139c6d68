import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import router from './router'
import { installUnsavedCheck } from './composables/useUnsavedGuard'
import './styles/main.css'

installUnsavedCheck()
createApp(App).use(router).use(createPinia()).mount('#app')
