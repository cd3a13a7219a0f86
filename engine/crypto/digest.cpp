#include "engine/crypto/digest.h"

#include <openssl/evp.h>

namespace ordovane::engine::crypto {

namespace {

const EVP_MD* evp_of(HashAlgorithm algorithm) {
    switch (algorithm) {
    case HashAlgorithm::sha1: return EVP_sha1();
    case HashAlgorithm::sha256: return EVP_sha256();
    case HashAlgorithm::sha384: return EVP_sha384();
    case HashAlgorithm::sha512: return EVP_sha512();
    }
    return nullptr;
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

Digest::Digest(HashAlgorithm algorithm) : algorithm_(algorithm), ctx_(EVP_MD_CTX_new()) {
    failed_ = ctx_ == nullptr;
    begin();
}

Digest::~Digest() { EVP_MD_CTX_free(ctx_); }

void Digest::begin() {
    if (ctx_ == nullptr) return;
    failed_ = EVP_DigestInit_ex(ctx_, evp_of(algorithm_), nullptr) != 1;
}

void Digest::update(Bytes bytes) {
    if (failed_ || bytes.empty()) return;
    failed_ = EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1;
}

Status Digest::finish(std::span<std::uint8_t> out) {
    unsigned int written = 0;
    if (!failed_ && out.size() >= size() && EVP_DigestFinal_ex(ctx_, out.data(), &written) == 1 &&
        written == size()) {
        return ok_status();
    }
    failed_ = true;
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
