// Starts penlark_e2e_server with temporary user folders and the scripted writing service, and
// answers its address, its store's path and a function that stops it and removes the folders.
// The end-to-end suite (globalSetup.js) and the interface's benchmark (ui/bench) share it.
import { spawn } from 'node:child_process'
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

// `prepare(dataHome)` may fill the store's folder before the server takes it.
export async function startServer(server, { lan = false, prepare = () => {} } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'penlark-e2e-'))
  const dirs = { HOME: 'home', XDG_DATA_HOME: 'data', XDG_CONFIG_HOME: 'config', XDG_CACHE_HOME: 'cache', XDG_RUNTIME_DIR: 'runtime' }
  const env = { PATH: process.env.PATH }
  for (const [key, name] of Object.entries(dirs)) {
    env[key] = join(root, name)
    mkdirSync(env[key], { mode: 0o700 })
  }

  prepare(env.XDG_DATA_HOME)

  // Inside the network namespace of e2e/support/netns.sh the desktop's LAN and WebSocket
  // servers run too, on their fixed ports; a code is checked at most 200 times there, so that a
  // story crowds the pairing out with 200 addresses rather than 10,000.
  const args = ['--port', '0', '--scripted-service']
  if (lan) args.push('--lan', '--pairing-checks', '200')
  const child = spawn(server, args, { env, stdio: ['ignore', 'pipe', 'pipe'] })
  let log = ''
  child.stderr.on('data', (d) => (log += d))
  const stop = async () => {
    if (child.exitCode === null) {
      const exited = new Promise((resolve) => child.on('exit', resolve))
      child.kill('SIGTERM')
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))])
      if (child.exitCode === null) child.kill('SIGKILL')
    }
    rmSync(root, { recursive: true, force: true })
  }
  try {
    const baseUrl = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`server did not start:\n${log}`)), 20000)
      child.on('exit', (code) => reject(new Error(`server exited with ${code}:\n${log}`)))
      let out = ''
      child.stdout.on('data', (d) => {
        out += d
        const m = out.match(/listening on (http:\/\/\S+)/)
        if (m) {
          clearTimeout(timer)
          resolve(m[1])
        }
      })
    })
    // The store the handler opens, for a test that reaches it as another program would.
    return { baseUrl, stop, storePath: join(env.XDG_DATA_HOME, 'pen_lark', 'tamberly.db') }
  } catch (error) {
    await stop()
    throw error
  }
}
