#pragma once
// The password hash all Office schemes start from: H0 = H(salt || password), then H(i+1) = H(LE32(i) || H(i))
// for each of `iterations` rounds.

#include "engine/bytes.h"
#include "engine/crypto/digest.h"
#include "engine/crypto/secret_bytes.h"
#include "engine/error.h"

namespace ordovane::engine::crypto {

Result<SecretBytes> iterated_password_hash(HashAlgorithm algorithm, Bytes salt, Bytes password_utf16le,
                                           std::uint32_t iterations);

}  // namespace ordovane::engine::crypto
