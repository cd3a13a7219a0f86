#pragma once
// OpenSSL's libcrypto, loaded the first time a file needs it. Most databases are not encrypted, and a program
// linked against it pays for loading it on every start (relocating it and copying the pages that holds), a
// few milliseconds of a command that compacts a small file in a few tens. The functions keep their OpenSSL
// types, checked against its headers.

#include <openssl/evp.h>

#include "engine/error.h"

namespace ordovane::engine::crypto {

struct LibCrypto {
    decltype(&::EVP_CIPHER_CTX_new) cipher_ctx_new;
    decltype(&::EVP_CIPHER_CTX_free) cipher_ctx_free;
    decltype(&::EVP_CIPHER_CTX_set_padding) cipher_ctx_set_padding;
    decltype(&::EVP_CipherInit_ex) cipher_init;
    decltype(&::EVP_CipherUpdate) cipher_update;
    decltype(&::EVP_CipherFinal_ex) cipher_final;
    decltype(&::EVP_aes_128_ecb) aes_128_ecb;
    decltype(&::EVP_aes_192_ecb) aes_192_ecb;
    decltype(&::EVP_aes_256_ecb) aes_256_ecb;
    decltype(&::EVP_aes_128_cbc) aes_128_cbc;
    decltype(&::EVP_aes_192_cbc) aes_192_cbc;
    decltype(&::EVP_aes_256_cbc) aes_256_cbc;
    decltype(&::EVP_MD_CTX_new) md_ctx_new;
    decltype(&::EVP_MD_CTX_free) md_ctx_free;
    decltype(&::EVP_DigestInit_ex) digest_init;
    decltype(&::EVP_DigestUpdate) digest_update;
    decltype(&::EVP_DigestFinal_ex) digest_final;
    decltype(&::EVP_sha1) sha1;
    decltype(&::EVP_sha256) sha256;
    decltype(&::EVP_sha384) sha384;
    decltype(&::EVP_sha512) sha512;
};

// The library, loaded on the first call (from any thread); Errc::unsupported naming the library and why when
// it cannot be loaded or lacks a function.
Result<const LibCrypto*> libcrypto();

}  // namespace ordovane::engine::crypto
