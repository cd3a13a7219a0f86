#include "engine/crypto/codec_factory.h"

#include "engine/crypto/office_codec.h"

namespace ordovane::engine::crypto {

Status unlock_office_encryption(PageSource& source, std::string_view password) {
    if (!is_office(source.header().encryption)) return ok_status();
    auto codec = open_office_codec(source.unmasked_header_page(), source.page_size(), password);
    if (!codec) return codec.error();
    source.set_codec(std::move(*codec));
    return ok_status();
}

}  // namespace ordovane::engine::crypto
