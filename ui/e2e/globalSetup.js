// Starts the end-to-end server with temporary user folders and the scripted writing service
// (ui/e2e/support/service.js drives it), and hands its address to the tests.
import { startServer } from './server'

export default async function setup({ provide }) {
  const server = process.env.PENLARK_E2E_SERVER
  if (!server) throw new Error('PENLARK_E2E_SERVER must name the penlark_e2e_server binary')
  const { baseUrl, stop, storePath } = await startServer(server, { lan: !!process.env.PENLARK_E2E_ADDRESS })
  provide('baseUrl', baseUrl)
  provide('storePath', storePath)
  return stop
}
