#include "pairing/code_generator.h"

#include <cstdlib>

#include "common/random_bytes.h"

namespace penlark::pairing {

char pick_pairing_code_char() {
  unsigned char byte = 0;
  // The alphabet has 32 symbols, so the low five bits of a random byte pick one uniformly.
  // A failing random source is not papered over with a weak one.
  if (!random_bytes(&byte, 1)) std::abort();
  return kCodeAlphabet[byte & 31];
}

PairingCode generate_code(UtcTime now) {
  PairingCode code;
  code.code.reserve(kCodeLength);
  for (std::size_t i = 0; i < kCodeLength; ++i) code.code.push_back(pick_pairing_code_char());
  code.created_at = now;
  code.expires_at = now + kCodeLifetime;
  return code;
}

bool is_code_alphabet_text(std::string_view text) {
  if (text.size() != kCodeLength) return false;
  for (char c : text)
    if (kCodeAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

bool has_pairing_code_form(std::string_view text) {
  if (text.size() != kCodeLength) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

}  // namespace penlark::pairing
