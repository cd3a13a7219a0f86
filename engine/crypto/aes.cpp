#include "engine/crypto/aes.h"

#include <openssl/evp.h>

namespace ordovane::engine::crypto {

namespace {

const EVP_CIPHER* cipher_for(AesMode mode, std::size_t key_size) {
    const bool cbc = mode == AesMode::cbc;
    switch (key_size) {
    case 16: return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: return nullptr;
    }
}

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }  // also wipes the key schedule
};

}  // namespace

Status aes_apply(AesDirection direction, AesMode mode, Bytes key, Bytes iv, MutableBytes data) {
    const EVP_CIPHER* cipher = cipher_for(mode, key.size());
    if (cipher == nullptr) return make_error(Errc::unsupported, "AES key of unexpected length");
    if (data.size() % aes_block_size != 0) {
        return make_error(Errc::damaged, "encrypted data is not a whole number of AES blocks");
    }
    if (mode == AesMode::cbc && iv.size() != aes_block_size) {
        return make_error(Errc::damaged, "AES initialisation vector of unexpected length");
    }
    if (data.empty()) return ok_status();
    if (data.size() > 0x40000000) return make_error(Errc::unsupported, "AES input too large");

    CipherContext c;
    const int enc = direction == AesDirection::encrypt ? 1 : 0;
    int written = 0;
    int tail = 0;
    // OpenSSL allows the output to be the input itself for these modes.
    const bool ok = c.ctx != nullptr &&
                    EVP_CipherInit_ex(c.ctx, cipher, nullptr, key.data(),
                                      mode == AesMode::cbc ? iv.data() : nullptr, enc) == 1 &&
                    EVP_CIPHER_CTX_set_padding(c.ctx, 0) == 1 &&
                    EVP_CipherUpdate(c.ctx, data.data(), &written, data.data(), static_cast<int>(data.size())) == 1 &&
                    static_cast<std::size_t>(written) == data.size() &&
                    EVP_CipherFinal_ex(c.ctx, data.data() + written, &tail) == 1 && tail == 0;
    if (!ok) return make_error(Errc::unsupported, "the cryptographic library could not run AES");
    return ok_status();
}

}  // namespace ordovane::engine::crypto
