// A stand-in for the desktop shell's window.__penlark: commands answered by a table of
// handlers, events emitted by the test.
export function installFakeShell(handlers = {}) {
  const listeners = []
  const calls = []
  const shell = {
    invoke(cmd, args) {
      calls.push({ cmd, args })
      const handler = handlers[cmd]
      if (!handler) return Promise.reject(`Command ${cmd} not found`)
      try {
        return Promise.resolve(handler(args))
      } catch (error) {
        return Promise.reject(error)
      }
    },
    listen(event, handler) {
      const entry = { event, handler }
      listeners.push(entry)
      return Promise.resolve(() => {
        const at = listeners.indexOf(entry)
        if (at >= 0) listeners.splice(at, 1)
        return Promise.resolve()
      })
    },
    emit(event, payload) {
      for (const l of listeners.filter((l) => l.event === event)) l.handler({ event, payload })
    },
  }
  window.__penlark = shell
  return { shell, calls, listeners }
}

export function removeFakeShell() {
  delete window.__penlark
}
