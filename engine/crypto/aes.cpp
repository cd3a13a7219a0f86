#include "engine/crypto/aes.h"

#include "engine/crypto/libcrypto.h"

namespace ordovane::engine::crypto {

namespace {

const EVP_CIPHER* cipher_for(const LibCrypto& lib, AesMode mode, std::size_t key_size) {
    const bool cbc = mode == AesMode::cbc;
    switch (key_size) {
    case 16: return cbc ? lib.aes_128_cbc() : lib.aes_128_ecb();
    case 24: return cbc ? lib.aes_192_cbc() : lib.aes_192_ecb();
    case 32: return cbc ? lib.aes_256_cbc() : lib.aes_256_ecb();
    default: return nullptr;
    }
}

struct CipherContext {
    explicit CipherContext(const LibCrypto& l) : lib(l), ctx(l.cipher_ctx_new()) {}
    ~CipherContext() { lib.cipher_ctx_free(ctx); }  // also wipes the key schedule
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
    const LibCrypto& lib;
    EVP_CIPHER_CTX* ctx;
};

}  // namespace

Status aes_apply(AesDirection direction, AesMode mode, Bytes key, Bytes iv, MutableBytes data) {
    if (!is_aes_key_size(key.size())) return make_error(Errc::unsupported, "AES key of unexpected length");
    if (data.size() % aes_block_size != 0) {
        return make_error(Errc::damaged, "encrypted data is not a whole number of AES blocks");
    }
    if (mode == AesMode::cbc && iv.size() != aes_block_size) {
        return make_error(Errc::damaged, "AES initialisation vector of unexpected length");
    }
    if (data.empty()) return ok_status();
    if (data.size() > 0x40000000) return make_error(Errc::unsupported, "AES input too large");

    auto lib = libcrypto();
    if (!lib) return lib.error();
    const EVP_CIPHER* cipher = cipher_for(**lib, mode, key.size());
    CipherContext c(**lib);
    const int enc = direction == AesDirection::encrypt ? 1 : 0;
    int written = 0;
    int tail = 0;
    // OpenSSL allows the output to be the input itself for these modes.
    const bool ok = c.ctx != nullptr &&
                    c.lib.cipher_init(c.ctx, cipher, nullptr, key.data(), mode == AesMode::cbc ? iv.data() : nullptr,
                                      enc) == 1 &&
                    c.lib.cipher_ctx_set_padding(c.ctx, 0) == 1 &&
                    c.lib.cipher_update(c.ctx, data.data(), &written, data.data(), static_cast<int>(data.size())) == 1 &&
                    static_cast<std::size_t>(written) == data.size() &&
                    c.lib.cipher_final(c.ctx, data.data() + written, &tail) == 1 && tail == 0;
    if (!ok) return make_error(Errc::unsupported, "the cryptographic library could not run AES");
    return ok_status();
}

}  // namespace ordovane::engine::crypto
