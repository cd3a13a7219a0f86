#include "engine/crypto/decrypted_copy.h"

#include <vector>

#include "engine/crypto/plain_header.h"

namespace ordovane::engine::crypto {

namespace {

constexpr std::uint32_t kCatalogPage = 2;

}  // namespace

Status write_decrypted_pages(const PageSource& source, const PageWriter& write) {
    const Header& header = source.header();
    if (header.encryption == EncryptionKind::none) return make_error(Errc::refused, "the file is not encrypted");
    if (source.locked()) return make_error(Errc::wrong_password, "the file is encrypted and needs its password");

    std::vector<std::uint8_t> page(source.page_size());
    // A codec that does not fit the file shows on the catalog's definition before anything is written.
    if (auto s = source.read(kCatalogPage, page); !s) return s;
    if (page[0] != 0x02 || page[1] != 0x01) {
        return make_error(Errc::damaged, "page 2 does not decrypt to the catalog's table definition");
    }

    auto first = plain_header_page(source.raw_header_page(), source.format());
    if (!first) return first.error();
    if (auto s = write(0, *first); !s) return s;
    for (std::uint32_t n = 1; n < source.page_count(); ++n) {
        if (auto s = source.read(n, page); !s) return s;
        if (auto s = write(n, page); !s) return s;
    }
    return ok_status();
}

}  // namespace ordovane::engine::crypto
