/*
 * Fills sixteen bytes with random data, stamps the UUID version and variant into them and prints
 * them as hex.
 */
#include "common/uuid.h"

#include <cstdio>
#include <random>

#include "common/random_bytes.h"

namespace penlark {

std::string new_uuid_v4() {
  unsigned char b[16];
  if (!random_bytes(b, sizeof b)) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<unsigned char>(rd());
  }
  // Only six bits are fixed: 0xFF becomes 0x4F here and 0xBF in byte 8.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

}  // namespace penlark
