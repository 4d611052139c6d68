// One AI request whose streamed reply is gathered into one text. Several requests share the
// one chunk event, so each request sends an id of its own that the native side echoes in its
// chunks and error events; a request takes only the chunks carrying its id, and a stream that
// outlived its time-out can never end or feed the next request.

let counter = 0
const session = Math.random().toString(36).slice(2, 10)
const live = new Set()

export function newRequestId(source = 'other') {
  counter += 1
  return `${source}-${session}-${counter}`
}

// True while a request started by collectStreamedReply is waiting for its reply.
export function isRequestLive(requestId) {
  return live.has(requestId)
}

// The chunk is one of the request's own.
function isOwnChunk(chunk, requestId) {
  return chunk != null && chunk.requestId === requestId
}

// chat: chatWithDeepSeekStream(prompt, useSystem, systemPrompt, source, requestId) and
//       listenToDeepSeekChunk(callback) → Promise of unlisten
// Resolves with read(reply); rejects with Error(timeoutError) when the final chunk does not
// come in time, Error(replyError) when read throws, or the command's own error text.
export function collectStreamedReply(chat, request) {
  const { prompt, source, timeoutMs, timeoutError, read, replyError, badReplyLine } = request
  const requestId = newRequestId(source)
  return new Promise((resolve, reject) => {
    let reply = ''
    let done = false
    let unlisten = null
    live.add(requestId)

    const finish = () => {
      done = true
      live.delete(requestId)
      clearTimeout(timer)
      if (unlisten) Promise.resolve(unlisten()).catch(() => {})
    }

    const timer = setTimeout(() => {
      if (done) return
      finish()
      reject(new Error(timeoutError))
    }, timeoutMs)

    const onChunk = (chunk) => {
      if (done || !isOwnChunk(chunk, requestId)) return
      reply += chunk.content ?? ''
      if (!chunk.is_end) return
      finish()
      let result
      try {
        result = read(reply)
      } catch (error) {
        if (badReplyLine) console.error(badReplyLine, error)
        console.error('原始响应:', reply)
        reject(new Error(replyError))
        return
      }
      resolve(result)
    }

    Promise.resolve()
      .then(() => chat.listenToDeepSeekChunk(onChunk))
      .then(
        (stop) => {
          unlisten = stop
          if (done) {
            Promise.resolve(stop()).catch(() => {})
            return
          }
          chat.chatWithDeepSeekStream(prompt, false, undefined, source, requestId).catch((error) => {
            if (done) return
            finish()
            reject(error)
          })
        },
        (error) => {
          if (done) return
          finish()
          reject(error)
        },
      )
  })
}
