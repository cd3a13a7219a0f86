#include "engine/crypto/libcrypto.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

#include <string>

namespace ordovane::engine::crypto {
namespace {

static_assert(OPENSSL_VERSION_MAJOR == 3, "built against OpenSSL 3: libcrypto.so.3 is loaded at run time");
constexpr const char* kLibrary = "libcrypto.so.3";

Result<const LibCrypto*> load() {
    void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);  // kept for the life of the process
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return make_error(Errc::unsupported, std::string("the cryptographic library ") + kLibrary +
                                                 " cannot be loaded: " + (why != nullptr ? why : "unknown error"));
    }
    static LibCrypto lib;
    std::string missing;
    auto bind = [&](auto& slot, const char* name) {
        void* symbol = ::dlsym(handle, name);
        if (symbol == nullptr && missing.empty()) missing = name;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
    bind(lib.cipher_ctx_new, "EVP_CIPHER_CTX_new");
    bind(lib.cipher_ctx_free, "EVP_CIPHER_CTX_free");
    bind(lib.cipher_ctx_set_padding, "EVP_CIPHER_CTX_set_padding");
    bind(lib.cipher_init, "EVP_CipherInit_ex");
    bind(lib.cipher_update, "EVP_CipherUpdate");
    bind(lib.cipher_final, "EVP_CipherFinal_ex");
    bind(lib.aes_128_ecb, "EVP_aes_128_ecb");
    bind(lib.aes_192_ecb, "EVP_aes_192_ecb");
    bind(lib.aes_256_ecb, "EVP_aes_256_ecb");
    bind(lib.aes_128_cbc, "EVP_aes_128_cbc");
    bind(lib.aes_192_cbc, "EVP_aes_192_cbc");
    bind(lib.aes_256_cbc, "EVP_aes_256_cbc");
    bind(lib.md_ctx_new, "EVP_MD_CTX_new");
    bind(lib.md_ctx_free, "EVP_MD_CTX_free");
    bind(lib.digest_init, "EVP_DigestInit_ex");
    bind(lib.digest_update, "EVP_DigestUpdate");
    bind(lib.digest_final, "EVP_DigestFinal_ex");
    bind(lib.sha1, "EVP_sha1");
    bind(lib.sha256, "EVP_sha256");
    bind(lib.sha384, "EVP_sha384");
    bind(lib.sha512, "EVP_sha512");
    if (!missing.empty())
        return make_error(Errc::unsupported, std::string("the cryptographic library ") + kLibrary + " lacks " + missing);
    return &lib;
}

}  // namespace

Result<const LibCrypto*> libcrypto() {
    static const Result<const LibCrypto*> loaded = load();
    return loaded;
}

}  // namespace ordovane::engine::crypto
