// Streamed AI chat through "chat_with_deepseek_stream" and its events.
import { invoke, listen } from './bridge'

export const writingTool = {
  // Completes when the command answers, which is after the stream has ended. A `requestId`
  // comes back in each of the stream's chunk and error events, so a caller can tell its own.
  chatWithDeepSeekStream(prompt, useSystem, systemPrompt, source, requestId) {
    const args = { prompt, useSystem, source: source ?? 'other' }
    if (systemPrompt !== undefined) args.systemPrompt = systemPrompt
    if (requestId !== undefined) args.requestId = requestId
    return invoke('chat_with_deepseek_stream', args)
  },

  listenToDeepSeekChunk(callback) {
    return listen('deepseek-stream-chunk', (event) => {
      if (event.payload == null) {
        console.warn('[writingTool] Received chunk event with null payload')
        return
      }
      callback(event.payload)
    })
  },

  listenToDeepSeekError(callback) {
    return listen('deepseek-stream-error', (event) => {
      if (event.payload == null) {
        console.warn('[writingTool] Received error event with null payload')
        callback({ code: -1, message: '未知错误' })
        return
      }
      callback(event.payload)
    })
  },
}

export default writingTool
