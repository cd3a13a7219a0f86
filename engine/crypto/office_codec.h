#pragma once
// Unlocks an Office-encrypted ACE file: checks the password through the file's own verifier and returns the
// codec that decrypts its pages and re-encrypts them (under any page number, with the same keys, so a
// rewritten file can keep page 0's encryption information as it is).

#include <memory>
#include <string_view>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/page_source.h"

namespace ordovane::engine::crypto {

// `unmasked_page0`: page 0 with the header mask removed, at least `page_size` bytes. `password`: UTF-8.
// Errors: wrong_password (also for an empty password), unsupported for encryption schemes not handled here,
// damaged for inconsistent encryption information. The password and the keys computed from it along the way
// are wiped before returning; the codec keeps only the key material that page keys are derived from.
Result<std::shared_ptr<const PageCodec>> open_office_codec(Bytes unmasked_page0, std::size_t page_size,
                                                           std::string_view password);

}  // namespace ordovane::engine::crypto
