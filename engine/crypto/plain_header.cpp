#include "engine/crypto/plain_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/structure/header.h"

namespace ordovane::engine::crypto {

namespace {

// The Jet4+ password mask: the creation date truncated to a 32-bit integer, little-endian, repeated.
std::uint32_t password_mask(Bytes page0) {
    double date = 0;
    const std::uint64_t bits = le64(page0, kCreationDateOffset);
    std::memcpy(&date, &bits, sizeof date);
    if (!std::isfinite(date) || date >= 2147483648.0 || date <= -2147483649.0) return 0;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(date));
}

}  // namespace

Result<std::vector<std::uint8_t>> plain_header_page(Bytes raw_page0, const Format& format) {
    const Layout& layout = *format.layout;
    if (raw_page0.size() != layout.page_size || layout.page_size < kOfficeInfoOffset + 2) {
        return make_error(Errc::damaged, "the header page has an unexpected size");
    }
    auto header = parse_header(raw_page0);
    if (!header) return header.error();
    const bool office = is_office(header->encryption);

    std::vector<std::uint8_t> page(raw_page0.begin(), raw_page0.end());
    apply_header_mask(layout, page);
    const MutableBytes p(page);
    put_le32(p, kEncodingKeyOffset, 0);
    if (office) {
        // No database password: zeros under the mask.
        const std::uint32_t mask = password_mask(p);
        for (std::size_t i = 0; i < layout.password_size; ++i) {
            p[kPasswordOffset + i] = static_cast<std::uint8_t>(mask >> (8 * (i % 4)));
        }
        const std::size_t length = le16(p, kOfficeInfoOffset);
        const std::size_t end = std::min<std::size_t>(kOfficeInfoOffset + 2 + length, p.size());
        std::fill(p.begin() + kOfficeInfoOffset, p.begin() + static_cast<std::ptrdiff_t>(end), 0);
    }
    apply_header_mask(layout, page);
    return page;
}

}  // namespace ordovane::engine::crypto
