#include "engine/crypto/base64.h"

namespace ordovane::engine::crypto {

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int have = 0;     // sextets in the current quantum
    int padding = 0;  // '=' seen
    for (char c : text) {
        if (is_space(c)) continue;
        if (c == '=') {
            ++padding;
            if (padding > 2) return std::nullopt;
            continue;
        }
        if (padding > 0) return std::nullopt;  // data after padding
        const int v = sextet(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        if (++have == 4) {
            out.push_back(static_cast<std::uint8_t>(acc >> 16));
            out.push_back(static_cast<std::uint8_t>(acc >> 8));
            out.push_back(static_cast<std::uint8_t>(acc));
            acc = 0;
            have = 0;
        }
    }
    // A final quantum of 2 or 3 sextets must be completed by exactly 2 or 1 '='.
    if (have == 0) return padding == 0 ? std::optional(std::move(out)) : std::nullopt;
    if (have == 1 || have + padding != 4) return std::nullopt;
    if (have == 2) {
        out.push_back(static_cast<std::uint8_t>(acc >> 4));
    } else {
        out.push_back(static_cast<std::uint8_t>(acc >> 10));
        out.push_back(static_cast<std::uint8_t>(acc >> 2));
    }
    return out;
}

}  // namespace ordovane::engine::crypto
