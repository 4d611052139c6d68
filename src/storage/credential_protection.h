// Credentials at rest: AES-256-GCM under a random per-user key.
//
// The key is 32 random bytes in "pen_lark/credential.key" under the local data folder
// (0700 folder, 0600 file), created on first use. A protected credential is the text
// "enc:v1:" + base64(nonce | ciphertext | tag); the member's name is bound in as
// associated data, so a value moved to another member does not decrypt.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace penlark::storage {

inline constexpr std::string_view kProtectedPrefix = "enc:v1:";

// The key bytes; wiped when the object goes away.
class CredentialKey {
 public:
  explicit CredentialKey(const std::array<unsigned char, 32>& bytes) : bytes_(bytes) {}
  CredentialKey(const CredentialKey&) = default;
  CredentialKey& operator=(const CredentialKey&) = default;
  ~CredentialKey();
  const unsigned char* data() const { return bytes_.data(); }

 private:
  std::array<unsigned char, 32> bytes_;
};

// Where the key lives; none when the local data folder cannot be found.
std::optional<std::filesystem::path> credential_key_path();

// The key, when a valid one exists (a regular 32-byte file of ours).
std::optional<CredentialKey> load_credential_key();

// The existing valid key, or a new one written in its place. Error: the cause.
Expected<CredentialKey, std::string> load_or_create_credential_key();

bool is_protected_credential(std::string_view stored);

// The stored form of `token` for the member named `member`. Error: the cause.
Expected<std::string, std::string> protect_credential(const CredentialKey& key,
                                                      std::string_view member,
                                                      std::string_view token);

// The plain token of a stored member value: text without the marker is returned as it is
// (a file written before protection existed); a marked value is decrypted, and is none when
// that fails (no key, another key, altered text).
std::optional<std::string> unprotect_credential(const std::optional<CredentialKey>& key,
                                                std::string_view member, std::string_view stored);

}  // namespace penlark::storage
