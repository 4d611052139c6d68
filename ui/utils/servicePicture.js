// Pictures of the trending ideas live on the writing service's web host; the service sends
// only their paths.

// The host's origin is a build setting (VITE_SERVICE_IMAGE_ORIGIN), scheme and host without
// a trailing slash.
const SERVICE_IMAGE_ORIGIN = (
  import.meta.env?.VITE_SERVICE_IMAGE_ORIGIN || 'https://writing.penlark.invalid'
).replace(/\/+$/, '')

// The picture's address, or null for no picture. Only an absolute path is joined: a value
// such as "@other.host/x" would otherwise turn the origin into a user name and load the
// picture from another host.
export function servicePictureUrl(path, origin = SERVICE_IMAGE_ORIGIN) {
  if (typeof path !== 'string' || !path.startsWith('/')) return null
  try {
    const url = new URL(origin + path)
    return url.origin === new URL(origin).origin ? url.href : null
  } catch {
    return null
  }
}
