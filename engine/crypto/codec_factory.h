#pragma once
// Where opening a database meets Office encryption: installs the decrypting codec on a page source.

#include <string_view>

#include "engine/error.h"
#include "engine/page_source.h"

namespace ordovane::engine::crypto {

// For an Office-encrypted source, checks `password` (UTF-8) with the file's verifier and installs the codec
// that decrypts (and re-encrypts) its pages. Any other source is left as it is and ok is returned.
// Errors: wrong_password (wrong or empty), unsupported (a scheme not handled here), damaged. The password is not
// kept.
Status unlock_office_encryption(PageSource& source, std::string_view password);

}  // namespace ordovane::engine::crypto
