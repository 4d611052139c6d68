// One way for a screen to load: `loading` is on while the latest run is on its way, `error` holds
// what the screen shows for a failed run. A run started while another is on its way supersedes
// it: the older run's end no longer turns `loading` off nor sets `error`, and its task can ask
// `current()` before it writes what it fetched.
import { ref } from 'vue'

// `loading` and `error` say what a screen shows before its first run and after a good one.
export function useLoading({ loading: startsLoading = false, error: noError = null } = {}) {
  const loading = ref(startsLoading)
  const error = ref(noError)
  let latest = 0

  // True until another run starts (or cancel()); for work that belongs to the run under way.
  function current() {
    const mine = latest
    return () => mine === latest
  }

  // task(current) does the work; fail(error, current) logs a failure and returns what `error`
  // shows (undefined leaves it as it is).
  async function run(task, fail) {
    latest += 1
    const mine = current()
    loading.value = true
    error.value = noError
    try {
      await task(mine)
    } catch (caught) {
      const shown = fail ? fail(caught, mine) : undefined
      if (shown !== undefined && mine()) error.value = shown
    } finally {
      if (mine()) loading.value = false
    }
  }

  // The run under way goes no further: its end changes neither `loading` nor `error`.
  function cancel() {
    latest += 1
  }

  return { loading, error, run, current, cancel }
}
