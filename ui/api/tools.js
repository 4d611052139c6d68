// The writing tools of the writing service: the list, a tool's form fields and the streamed
// generation with its events.
import { invoke, listen } from './bridge'

export const toolApi = {
  getWritingTools() {
    return invoke('get_writing_tools')
  },

  getToolNodes(toolId) {
    return invoke('get_tool_nodes', { toolId })
  },

  // Completes when the stream has ended; the text arrives as "tool-stream-chunk" events.
  generateWithToolStream(toolId, params) {
    return invoke('generate_with_tool_stream', { toolId, params })
  },

  // The handler gets the event's payload, null when none was sent.
  onChunk(handler) {
    return listen('tool-stream-chunk', (event) => handler(event.payload))
  },

  onError(handler) {
    return listen('tool-stream-error', (event) => handler(event.payload))
  },
}

export default toolApi
