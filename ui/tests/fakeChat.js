// A stand-in for the chat module: records each request and lets the test stream chunks to
// whoever listens, with or without the request's id.
export function fakeChat() {
  const listeners = new Set()
  const requests = []
  const chat = {
    requests,
    listenToDeepSeekChunk(callback) {
      listeners.add(callback)
      return Promise.resolve(() => {
        listeners.delete(callback)
        return Promise.resolve()
      })
    },
    chatWithDeepSeekStream(prompt, useSystem, systemPrompt, source, requestId) {
      return new Promise((resolve, reject) => {
        requests.push({ prompt, useSystem, systemPrompt, source, requestId, resolve, reject })
      })
    },
    emit(chunk) {
      for (const l of [...listeners]) l(chunk)
    },
    listenerCount: () => listeners.size,
    // Streams `parts` as the latest request's chunks, the last one marked as the end.
    reply(parts, request = requests[requests.length - 1]) {
      parts.forEach((content, i) =>
        chat.emit({
          content,
          is_end: i === parts.length - 1,
          sequence: i,
          source: request.source,
          requestId: request.requestId,
        }),
      )
      request.resolve(null)
    },
  }
  return chat
}

// Lets pending promise callbacks run (also under fake timers).
export async function settle() {
  for (let i = 0; i < 20; i += 1) await Promise.resolve()
}
