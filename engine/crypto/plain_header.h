#pragma once
// Page 0 of a decrypted copy. Access marks an Office-encrypted ACE file in three places of page 0: the key at
// 0x3E, the encryption information at 0x299 (u16 length, then the blob), and the database password field at
// 0x42, which holds the key's first byte in every position (under the creation-date mask) where a plain file
// holds zeros. A plain copy has all three as in a file that was never encrypted. For a Jet "encoded" file only
// the key is cleared: its database password is a separate matter and stays.

#include <cstdint>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/format.h"

namespace ordovane::engine::crypto {

// `raw_page0`: page 0 as stored (masked), one page of `format`. Returns it as stored for the plain copy.
Result<std::vector<std::uint8_t>> plain_header_page(Bytes raw_page0, const Format& format);

}  // namespace ordovane::engine::crypto
