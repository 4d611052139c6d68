import { createRouter, createWebHashHistory } from 'vue-router'
import { routes } from './routes'
import { installGuard } from './guard'

// For tests: the tests build a router of their own over a memory history.
export function createAppRouter(history = createWebHashHistory()) {
  const router = createRouter({ history, routes })
  installGuard(router)
  return router
}

export default createAppRouter()
