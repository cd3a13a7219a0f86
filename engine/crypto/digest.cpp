#include "engine/crypto/digest.h"

#include "engine/crypto/libcrypto.h"

namespace ordovane::engine::crypto {

namespace {

const EVP_MD* evp_of(const LibCrypto& lib, HashAlgorithm algorithm) {
    switch (algorithm) {
    case HashAlgorithm::sha1: return lib.sha1();
    case HashAlgorithm::sha256: return lib.sha256();
    case HashAlgorithm::sha384: return lib.sha384();
    case HashAlgorithm::sha512: return lib.sha512();
    }
    return nullptr;
}

// The library, or nullptr when it cannot be loaded (the digest then fails with the reason at finish()).
const LibCrypto* loaded_libcrypto() {
    auto lib = libcrypto();
    return lib ? *lib : nullptr;
}

}  // namespace

std::size_t digest_size(HashAlgorithm algorithm) {
    switch (algorithm) {
    case HashAlgorithm::sha1: return 20;
    case HashAlgorithm::sha256: return 32;
    case HashAlgorithm::sha384: return 48;
    case HashAlgorithm::sha512: return 64;
    }
    return 0;
}

const char* hash_name(HashAlgorithm algorithm) {
    switch (algorithm) {
    case HashAlgorithm::sha1: return "SHA-1";
    case HashAlgorithm::sha256: return "SHA-256";
    case HashAlgorithm::sha384: return "SHA-384";
    case HashAlgorithm::sha512: return "SHA-512";
    }
    return "?";
}

std::optional<HashAlgorithm> hash_algorithm_named(std::string_view name) {
    // Descriptors spell them without a dash; accept the dashed form too.
    if (name == "SHA1" || name == "SHA-1") return HashAlgorithm::sha1;
    if (name == "SHA256" || name == "SHA-256") return HashAlgorithm::sha256;
    if (name == "SHA384" || name == "SHA-384") return HashAlgorithm::sha384;
    if (name == "SHA512" || name == "SHA-512") return HashAlgorithm::sha512;
    return std::nullopt;
}

Digest::Digest(HashAlgorithm algorithm) : algorithm_(algorithm), lib_(loaded_libcrypto()) {
    ctx_ = lib_ != nullptr ? lib_->md_ctx_new() : nullptr;
    failed_ = ctx_ == nullptr;
    begin();
}

Digest::~Digest() {
    if (lib_ != nullptr) lib_->md_ctx_free(ctx_);
}

void Digest::begin() {
    if (ctx_ == nullptr) return;
    failed_ = lib_->digest_init(ctx_, evp_of(*lib_, algorithm_), nullptr) != 1;
}

void Digest::update(Bytes bytes) {
    if (failed_ || bytes.empty()) return;
    failed_ = lib_->digest_update(ctx_, bytes.data(), bytes.size()) != 1;
}

Status Digest::finish(std::span<std::uint8_t> out) {
    unsigned int written = 0;
    if (!failed_ && out.size() >= size() && lib_->digest_final(ctx_, out.data(), &written) == 1 && written == size()) {
        return ok_status();
    }
    failed_ = true;
    if (auto lib = libcrypto(); !lib) return lib.error();
    return make_error(Errc::unsupported, std::string("the cryptographic library could not compute ") + hash_name(algorithm_));
}

Result<SecretBytes> Digest::finish() {
    SecretBytes out(size());
    auto status = finish(out.span());
    if (!status) return status.error();
    return out;
}

Result<SecretBytes> Digest::of(std::initializer_list<Bytes> parts) {
    begin();
    for (Bytes part : parts) update(part);
    return finish();
}

}  // namespace ordovane::engine::crypto
