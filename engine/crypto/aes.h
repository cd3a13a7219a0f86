#pragma once
// AES over whole blocks, in place and without padding, as the Office encryption schemes use it.

#include "engine/bytes.h"
#include "engine/error.h"

namespace ordovane::engine::crypto {

constexpr std::size_t aes_block_size = 16;

enum class AesMode { ecb, cbc };
enum class AesDirection { encrypt, decrypt };

inline bool is_aes_key_size(std::size_t bytes) { return bytes == 16 || bytes == 24 || bytes == 32; }

// Runs AES with a 16-, 24- or 32-byte key over `data`, whose size must be a multiple of the block size.
// `iv` is used by CBC only and must then be one block long.
Status aes_apply(AesDirection direction, AesMode mode, Bytes key, Bytes iv, MutableBytes data);

}  // namespace ordovane::engine::crypto
