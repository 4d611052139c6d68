// The pairing QR code: what the phone scans to find this desktop and present its code.
import QRCode from 'qrcode'

export function pairingPayload(address, code) {
  return `DESKTOP:${address ?? ''}:${code ?? ''}`
}

// A PNG data URL of the payload.
export function drawPairingQr(payload) {
  return QRCode.toDataURL(payload, {
    width: 200,
    margin: 2,
    color: { dark: '#1a1a1a', light: '#ffffff' },
  })
}
