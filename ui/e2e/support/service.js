// The scripted writing service of the end-to-end server: the tests set what it answers and
// read what it was asked. The script maps a method of the service ("GetHotIdeas",
// "GetHotIdeaDetail", "GetTools", "GetToolNodes", "GenerateWithToolStream",
// "ChatWithDeepSeekStream", "CheckText", "GetEnabledSensitiveWords", "SubmitFeedback") to a
// rule or a list of rules, the first matching rule answering:
//   { match: { tool_id: 3 } }        request fields (proto names), maps and messages as subsets
//   { prefix: '你是一位' }            the chat prompt's leading text
//   { reply: { ideas: [...] } }       a unary method's response (proto JSON)
//   { chunks: ['甲', '乙'] }          a stream: texts get sequence 1, 2, … and an end chunk
//                                    (endChunk: false, or an error, leaves it out); objects
//                                    (StreamChunk in proto JSON) go as they are
//   { delayMs, betweenMs }           real waits before the reply or first chunk, between chunks
//   { stallAfter: n } / { stall: true }  hold the stream after n chunks (or before its end
//                                    chunk) until releaseStalled()
//   { error: { code: 'UNAVAILABLE', message: '…' } }  the call fails (a stream after its chunks)
// A method or request without a rule fails with UNIMPLEMENTED. Setting a script forgets the
// recorded requests.

async function control(baseUrl, path, init) {
  const res = await fetch(new URL(path, baseUrl), init)
  const body = await res.json()
  if (!res.ok) throw new Error(`${path}: ${body.error ?? res.status}`)
  return body
}

export async function setScript(baseUrl, script) {
  await control(baseUrl, '/__e2e/service/script', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(script),
  })
}

// The requests received since the script was set, oldest first: { method, authorization,
// request } with the request's fields under their proto names (int64 values as texts).
// With `method`, only that method's requests.
export async function requests(baseUrl, method) {
  const all = await control(baseUrl, '/__e2e/service/requests')
  return method ? all.filter((r) => r.method === method) : all
}

// Lets every stream started so far go on past its stall point.
export async function releaseStalled(baseUrl) {
  await control(baseUrl, '/__e2e/service/release', { method: 'POST' })
}

// A unary rule that fails with the given gRPC status.
export function failing(code = 'UNAVAILABLE', message = 'service unavailable') {
  return { error: { code, message } }
}
