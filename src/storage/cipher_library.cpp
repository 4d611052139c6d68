/*
 * Loads OpenSSL 3's libcrypto at run time and hands out one shared table of its AES-256-GCM
 * functions, or null when the library or any of those functions cannot be found.
 */
#include "storage/cipher_library.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

#include <type_traits>

namespace penlark::storage {

static_assert(OPENSSL_VERSION_MAJOR == 3,
              "built against OpenSSL 3, whose library is libcrypto.so.3");

const CipherLibrary* cipher_library() {
  // The static's initializer runs once, even when threads call together. A failure is kept too, so
  // later calls return null without trying again.
  static const CipherLibrary* loaded = []() -> const CipherLibrary* {
    void* lib = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    static CipherLibrary f{};
    bool found = true;
    auto take = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(lib, name));
      // One missing name keeps found false through the remaining lookups, so a partly filled table
      // is never handed out.
      found = found && slot != nullptr;
    };
    take(f.ctx_new, "EVP_CIPHER_CTX_new");
    take(f.ctx_free, "EVP_CIPHER_CTX_free");
    take(f.ctx_ctrl, "EVP_CIPHER_CTX_ctrl");
    take(f.aes_256_gcm, "EVP_aes_256_gcm");
    take(f.encrypt_init, "EVP_EncryptInit_ex");
    take(f.encrypt_update, "EVP_EncryptUpdate");
    take(f.encrypt_final, "EVP_EncryptFinal_ex");
    take(f.decrypt_init, "EVP_DecryptInit_ex");
    take(f.decrypt_update, "EVP_DecryptUpdate");
    take(f.decrypt_final, "EVP_DecryptFinal_ex");
    return found ? &f : nullptr;
  }();
  return loaded;
}

}  // namespace penlark::storage
