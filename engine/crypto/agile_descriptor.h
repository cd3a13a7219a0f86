#pragma once
// The Agile encryption descriptor: version 4.4, a reserved 0x40, then XML. Only the attributes of keyData
// (how pages are encrypted) and of the password key encryptor (how the page key is wrapped) are needed.

#include <cstdint>
#include <vector>

#include "engine/bytes.h"
#include "engine/crypto/digest.h"
#include "engine/error.h"

namespace ordovane::engine::crypto {

// One set of cipher parameters; Access writes AES in CBC mode, which is all this engine accepts.
struct AgileCipherParams {
    std::uint32_t salt_size = 0;
    std::uint32_t block_size = 0;
    std::uint32_t key_bits = 0;
    std::uint32_t hash_size = 0;
    HashAlgorithm hash = HashAlgorithm::sha1;
    std::vector<std::uint8_t> salt;
};

struct AgilePasswordKey {
    AgileCipherParams params;
    std::uint32_t spin_count = 0;
    std::vector<std::uint8_t> encrypted_verifier_hash_input;
    std::vector<std::uint8_t> encrypted_verifier_hash_value;
    std::vector<std::uint8_t> encrypted_key_value;
};

struct AgileDescriptor {
    AgileCipherParams key_data;
    AgilePasswordKey password_key;
    // Whether a dataIntegrity element is present. Access does not write one (none of the sample files has it);
    // Office defines it over a package stream that Access files do not have.
    bool has_data_integrity = false;
};

// Parses the blob that follows the length at 0x299 (starting with the version).
Result<AgileDescriptor> read_agile_descriptor(Bytes blob);

}  // namespace ordovane::engine::crypto
