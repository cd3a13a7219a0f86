#pragma once
// The password as the Office key derivations hash it: UTF-16LE code units, no terminator.

#include <string_view>

#include "engine/crypto/secret_bytes.h"
#include "engine/error.h"

namespace ordovane::engine::crypto {

// Office refuses longer passwords, so a longer one cannot open any file.
inline constexpr std::size_t max_password_units = 255;

// Converts a UTF-8 password. Text that is not valid UTF-8, or longer than max_password_units UTF-16 units,
// cannot be the password of any file: wrong_password.
Result<SecretBytes> password_utf16le(std::string_view utf8);

}  // namespace ordovane::engine::crypto
