#pragma once
// A plain copy of an encrypted database, page by page: what the owner of a file gets by removing its
// encryption. Page 0 is made plain (see plain_header.h); every other page is the decrypted page as stored at the
// same number, so the copy's contents are the source's, byte for byte.

#include <cstdint>
#include <functional>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/page_source.h"

namespace ordovane::engine::crypto {

using PageWriter = std::function<Status(std::uint32_t page_no, Bytes page)>;

// Hands every page of the plain copy to `write`, in page order. `source` must be unlocked (see
// codec_factory.h). Errors: refused for a file that is not encrypted, damaged when the catalog's table definition
// does not decrypt as one, and whatever reading or `write` reports.
Status write_decrypted_pages(const PageSource& source, const PageWriter& write);

}  // namespace ordovane::engine::crypto
