// AES-256-GCM from the system's libcrypto, loaded the first time a credential is protected or
// read, so that a process that never touches one (the one-command tool listing a book's
// characters) does not load the library at start.
#pragma once

#include <openssl/evp.h>

namespace penlark::storage {

struct CipherLibrary {
  decltype(&EVP_CIPHER_CTX_new) ctx_new;
  decltype(&EVP_CIPHER_CTX_free) ctx_free;
  decltype(&EVP_CIPHER_CTX_ctrl) ctx_ctrl;
  decltype(&EVP_aes_256_gcm) aes_256_gcm;
  decltype(&EVP_EncryptInit_ex) encrypt_init;
  decltype(&EVP_EncryptUpdate) encrypt_update;
  decltype(&EVP_EncryptFinal_ex) encrypt_final;
  decltype(&EVP_DecryptInit_ex) decrypt_init;
  decltype(&EVP_DecryptUpdate) decrypt_update;
  decltype(&EVP_DecryptFinal_ex) decrypt_final;
};

// The library's functions, or null when it cannot be loaded.
const CipherLibrary* cipher_library();

}  // namespace penlark::storage
