#pragma once
// Hash functions of the Office encryption schemes, through OpenSSL's EVP interface.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/bytes.h"
#include "engine/crypto/secret_bytes.h"
#include "engine/error.h"

struct evp_md_ctx_st;

namespace ordovane::engine::crypto {

enum class HashAlgorithm { sha1, sha256, sha384, sha512 };

struct LibCrypto;

std::size_t digest_size(HashAlgorithm algorithm);
const char* hash_name(HashAlgorithm algorithm);

// The algorithm an Agile descriptor names ("SHA1", "SHA512", ...); nothing for names not handled here.
std::optional<HashAlgorithm> hash_algorithm_named(std::string_view name);

// One reusable hashing context. Any OpenSSL failure is kept and reported by finish().
class Digest {
public:
    explicit Digest(HashAlgorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    std::size_t size() const { return digest_size(algorithm_); }

    // Starts a new hash.
    void begin();
    void update(Bytes bytes);
    // Ends the hash and writes it into `out` (at least size() bytes); the context can begin() again.
    Status finish(std::span<std::uint8_t> out);
    Result<SecretBytes> finish();

    // Hash of the concatenated parts.
    Result<SecretBytes> of(std::initializer_list<Bytes> parts);

private:
    HashAlgorithm algorithm_;
    const LibCrypto* lib_ = nullptr;  // nullptr when libcrypto cannot be loaded
    evp_md_ctx_st* ctx_ = nullptr;
    bool failed_ = false;
};

}  // namespace ordovane::engine::crypto
