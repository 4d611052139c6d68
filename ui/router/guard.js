// The sign-in guard: signed in means the stored "isAuthenticated" is exactly "true", read
// afresh at every navigation.
function isSignedIn(storage = localStorage) {
  return storage.getItem('isAuthenticated') === 'true'
}

// What the guard does with a navigation: a route location to redirect to, or true.
function decideNavigation(to, from, signedIn) {
  const requiresAuth = to.matched.some((record) => record.meta?.requiresAuth === true)
  console.log('=== 路由守卫 ===')
  console.log('从:', from?.path, '到:', to.path)
  console.log('需要登录:', to.meta?.requiresAuth, '匹配链需要登录:', requiresAuth)
  console.log('已登录:', signedIn)
  if (requiresAuth && !signedIn) {
    console.log('  → 跳转到登录页')
    return { name: 'Login' }
  }
  if (to.name === 'Login' && signedIn) {
    console.log('  → 跳转到首页')
    return { name: 'Home' }
  }
  console.log('  → 允许导航')
  return true
}

export function installGuard(router, storage = localStorage) {
  router.beforeEach((to, from) => decideNavigation(to, from, isSignedIn(storage)))
}
