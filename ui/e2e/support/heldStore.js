// The store held by another program (a backup tool, a sync client): the sqlite3 shell keeps
// an exclusive transaction open on the store's file until released, so every connection of
// the handler waits out its busy time-out and fails.
import { spawn } from 'node:child_process'

export async function holdStore(storePath) {
  const shell = spawn('sqlite3', ['-bail', storePath], { stdio: ['pipe', 'pipe', 'pipe'] })
  const exited = new Promise((resolve) => shell.on('exit', resolve))
  let out = ''
  shell.stderr.on('data', (d) => (out += d))
  await new Promise((resolve, reject) => {
    shell.stdout.on('data', (d) => {
      out += d
      if (out.includes('held')) resolve()
    })
    exited.then(() => reject(new Error('sqlite3 could not hold the store: ' + out)))
    // The handler may be reading at this moment: wait for it as a second program would.
    shell.stdin.write(".timeout 5000\nBEGIN EXCLUSIVE;\nSELECT 'held';\n")
  })
  return {
    async release() {
      if (shell.exitCode === null) shell.stdin.end('COMMIT;\n')
      await exited
    },
  }
}
