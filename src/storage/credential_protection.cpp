/*
 * Turns a credential into text that can sit in a file, and back again. Protecting draws a nonce,
 * encrypts, appends the tag and puts the base64 of it all behind a marker; unprotecting undoes
 * these steps in reverse and hands out decrypted text only once the tag has matched. Both
 * directions need the same key and the same member name. The key comes from a per-user file:
 * load_credential_key only reads it, while load_or_create_credential_key also writes one when no
 * usable key is found.
 */
#include "storage/credential_protection.h"

#include <string.h>

#include <memory>
#include <vector>

#include "common/random_bytes.h"
#include "platform/folders.h"
#include "storage/cipher_library.h"
#include "storage/private_file.h"

namespace penlark::storage {
namespace {

// CredentialKey is built from an array of exactly 32 bytes, so this size and that type have to
// change together.
constexpr size_t kKeySize = 32;
// Twelve bytes is the nonce length libcrypto assumes for GCM, which is why no call sets one. Nonce
// and tag size fix the stored layout: with other values, credentials already saved could not be
// read.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(const std::vector<unsigned char>& in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 0x3F];
  }
  // One or two bytes left over still make four characters, filled up with '='. The single byte 77
  // gives v = 77 << 16, whose top two six-bit groups are 19 and 16, hence "TQ==".
  if (size_t rest = in.size() - i; rest > 0) {
    uint32_t v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    out += kAlphabet[(v >> 18) & 0x3F];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view in) {
  if (in.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<unsigned char> out;
  for (size_t i = 0; i < in.size(); i += 4) {
    bool last = i + 4 == in.size();
    // Padding counts only in the last group of four; an '=' anywhere else gets -1 from value() and
    // the whole text is refused. "TQ==" has pad 2, so its last two digits count as 0 and only the
    // byte 77 is kept.
    int pad = last ? (in[i + 3] == '=') + (in[i + 2] == '=' && in[i + 3] == '=') : 0;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int d = k >= 4 - static_cast<size_t>(pad) ? 0 : value(in[i + k]);
      if (d < 0) return std::nullopt;
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    out.push_back(static_cast<unsigned char>(v >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(v >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(v));
  }
  return out;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// A failed allocation leaves the pointer empty, which callers test first in their chain of calls.
CipherCtx new_ctx(const CipherLibrary& c) { return CipherCtx(c.ctx_new(), c.ctx_free); }

// Secrets are wiped where they were held; the compiler may not leave the wipe out.
void wipe(void* bytes, size_t size) { ::explicit_bzero(bytes, size); }

std::optional<CredentialKey> key_from_bytes(const std::string& bytes) {
  if (bytes.size() != kKeySize) return std::nullopt;
  std::array<unsigned char, kKeySize> raw{};
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  CredentialKey key(raw);
  wipe(raw.data(), raw.size());
  return key;
}

}  // namespace

CredentialKey::~CredentialKey() { wipe(bytes_.data(), bytes_.size()); }

std::optional<std::filesystem::path> credential_key_path() {
  auto base = platform::local_data_dir();
  if (!base) return std::nullopt;
  return *base / "pen_lark" / "credential.key";
}

std::optional<CredentialKey> load_credential_key() {
  auto path = credential_key_path();
  if (!path) return std::nullopt;
  auto bytes = read_regular_file(*path, ReadCheck::kSecret);
  if (!bytes) return std::nullopt;
  // The key holds its own copy by now, so the file's bytes are wiped whether or not their length
  // was right.
  auto key = key_from_bytes(*bytes);
  wipe(bytes->data(), bytes->size());
  return key;
}

Expected<CredentialKey, std::string> load_or_create_credential_key() {
  if (auto key = load_credential_key()) return *key;
  auto path = credential_key_path();
  if (!path) return fail("无法获取用户数据目录");
  PL_CHECK(platform::create_private_dirs(path->parent_path()));
  std::string fresh(kKeySize, '\0');
  if (!random_bytes(fresh.data(), kKeySize)) {
    return fail("random source unavailable");
  }
  // A missing key is created without ever replacing one that appears meanwhile; an unusable
  // one is replaced (whatever it protected cannot be read back anyway).
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling one counts as existing and is itself
  // replaced.
  bool exists =
      std::filesystem::symlink_status(*path, ec).type() != std::filesystem::file_type::not_found;
  auto written =
      write_private_file(*path, fresh, exists ? Overwrite::kReplace : Overwrite::kKeepExisting);
  // Wiped before the outcome of the write is looked at, so that a failure does not skip it.
  wipe(fresh.data(), fresh.size());
  PL_CHECK(written);
  // Read back instead of returning the fresh bytes: with kKeepExisting another process may have
  // created the file first, and its key is the one that counts.
  if (auto key = load_credential_key()) return *key;
  return fail("credential key unreadable");
}

bool is_protected_credential(std::string_view stored) {
  return stored.substr(0, kProtectedPrefix.size()) == kProtectedPrefix;
}

Expected<std::string, std::string> protect_credential(const CredentialKey& key,
                                                      std::string_view member,
                                                      std::string_view token) {
  // Laid out as nonce, ciphertext, tag. GCM ciphertext is as long as its text, so a 5-byte token
  // takes 12 + 5 + 16 = 33 bytes, or 44 base64 characters.
  std::vector<unsigned char> out(kNonceSize + token.size() + kTagSize);
  if (!random_bytes(out.data(), kNonceSize)) return fail("random source unavailable");
  const CipherLibrary* c = cipher_library();
  if (c == nullptr) return fail("cipher library unavailable");
  auto ctx = new_ctx(*c);
  int len = 0;
  // The order is fixed by GCM: key and nonce, then the member name with a null output (associated
  // data), then the token, and the tag only after the final call.
  bool ok = ctx &&
            c->encrypt_init(ctx.get(), c->aes_256_gcm(), nullptr, key.data(), out.data()) == 1 &&
            c->encrypt_update(ctx.get(), nullptr, &len,
                              reinterpret_cast<const unsigned char*>(member.data()),
                              static_cast<int>(member.size())) == 1 &&
            c->encrypt_update(ctx.get(), out.data() + kNonceSize, &len,
                              reinterpret_cast<const unsigned char*>(token.data()),
                              static_cast<int>(token.size())) == 1 &&
            c->encrypt_final(ctx.get(), out.data() + kNonceSize + len, &len) == 1 &&
            c->ctx_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                        out.data() + kNonceSize + token.size()) == 1;
  if (!ok) return fail("encryption failed");
  return std::string(kProtectedPrefix) + base64_encode(out);
}

std::optional<std::string> unprotect_credential(const std::optional<CredentialKey>& key,
                                                std::string_view member, std::string_view stored) {
  if (!is_protected_credential(stored)) return std::string(stored);
  if (!key) return std::nullopt;
  auto raw = base64_decode(stored.substr(kProtectedPrefix.size()));
  // Shorter input cannot hold a nonce and a tag, and the subtraction below would wrap around.
  // Exactly 28 bytes is valid and stands for an empty token.
  if (!raw || raw->size() < kNonceSize + kTagSize) return std::nullopt;
  const size_t text_size = raw->size() - kNonceSize - kTagSize;
  const CipherLibrary* c = cipher_library();
  if (c == nullptr) return std::nullopt;
  std::string plain(text_size, '\0');
  auto ctx = new_ctx(*c);
  int len = 0;
  auto* plain_bytes = reinterpret_cast<unsigned char*>(plain.data());
  // Mirrors the calls in protect_credential, except that the tag is handed over before the final
  // call, since that call compares it.
  bool ok = ctx &&
            c->decrypt_init(ctx.get(), c->aes_256_gcm(), nullptr, key->data(), raw->data()) == 1 &&
            c->decrypt_update(ctx.get(), nullptr, &len,
                              reinterpret_cast<const unsigned char*>(member.data()),
                              static_cast<int>(member.size())) == 1 &&
            c->decrypt_update(ctx.get(), plain_bytes, &len, raw->data() + kNonceSize,
                              static_cast<int>(text_size)) == 1 &&
            c->ctx_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                        raw->data() + kNonceSize + text_size) == 1 &&
            c->decrypt_final(ctx.get(), plain_bytes + len, &len) == 1;
  // Text decrypted before the tag check failed must not reach the caller or stay in memory.
  if (!ok) {
    wipe(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace penlark::storage
