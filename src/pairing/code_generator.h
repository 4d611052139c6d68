// Pairing codes: six symbols of an alphabet without look-alikes, valid for five minutes.
#pragma once

#include <string>
#include <string_view>

#include "common/clock.h"

namespace penlark::pairing {

inline constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr std::size_t kCodeLength = 6;
inline constexpr std::chrono::seconds kCodeLifetime{300};

struct PairingCode {
  std::string code;
  UtcTime created_at;
  UtcTime expires_at;
  bool used = false;

  // Unused and not past its expiry (valid at the expiry instant itself).
  bool is_valid(UtcTime now) const { return !used && now <= expires_at; }
};

// One symbol drawn uniformly from the operating system's cryptographic random source.
char pick_pairing_code_char();

// A fresh unused code made at `now`.
PairingCode generate_code(UtcTime now);

// True when `text` is six symbols of the code alphabet (no case folding).
bool is_code_alphabet_text(std::string_view text);

// The form check of validate_pairing_code: six bytes, each an ASCII digit or upper-case
// letter (it admits I, O, 0 and 1, which the generator never makes).
bool has_pairing_code_form(std::string_view text);

}  // namespace penlark::pairing
