#pragma once
// Base64 as the Agile descriptor stores its salts and wrapped keys.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ordovane::engine::crypto {

// Decodes standard Base64 with '=' padding; whitespace is skipped. Nothing for malformed text.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace ordovane::engine::crypto
