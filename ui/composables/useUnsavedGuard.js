// Screens holding unsaved text guard every way out: route changes (sidebar, palette,
// breadcrumbs, shortcuts, the screen's own buttons), signing out, reloading, and closing the
// window (the window asks the page before it closes).
import { onBeforeUnmount, onMounted } from 'vue'
import { onBeforeRouteLeave, onBeforeRouteUpdate } from 'vue-router'
import { setUnsavedCheck } from '../api/bridge'

// For tests: checked on its own, without a screen to leave.
export const LEAVE_QUESTION = '有未保存的修改，确定要离开吗？'

const holders = new Set()
let confirmedOnce = false

// For tests: checked on its own, without a screen to leave.
export function hasUnsavedWork() {
  for (const isDirty of holders) if (isDirty()) return true
  return false
}

// Asks once when something is unsaved; true when the way out may be taken. A yes lets the
// navigation that follows through without asking again.
export function confirmDiscard() {
  if (!hasUnsavedWork()) return true
  const ok = window.confirm(LEAVE_QUESTION)
  confirmedOnce = ok
  return ok
}

function takeConfirmation() {
  const was = confirmedOnce
  confirmedOnce = false
  return was
}

export function installUnsavedCheck() {
  setUnsavedCheck(hasUnsavedWork)
}

function onBeforeUnload(event) {
  if (!hasUnsavedWork()) return
  event.preventDefault()
  event.returnValue = ''
}

// `isDirty` answers whether the screen holds unsaved text. `askOnUpdate(to, from)` tells
// whether a change of the same route's address leaves the record on screen (the component is
// reused for another record); by default every change does.
export function useUnsavedGuard(isDirty, { askOnUpdate = () => true } = {}) {
  const ask = () => {
    if (takeConfirmation()) return true
    if (!isDirty()) return true
    return window.confirm(LEAVE_QUESTION)
  }
  onMounted(() => {
    holders.add(isDirty)
    window.addEventListener('beforeunload', onBeforeUnload)
  })
  onBeforeUnmount(() => {
    holders.delete(isDirty)
    if (holders.size === 0) window.removeEventListener('beforeunload', onBeforeUnload)
  })
  onBeforeRouteLeave(ask)
  onBeforeRouteUpdate((to, from) => (askOnUpdate(to, from) ? ask() : true))
  return { ask }
}
