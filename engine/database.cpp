#include "database.h"

#include "engine/column_properties.h"
#include "engine/crypto/office_codec.h"

namespace ordovane::engine {

Result<Database> Database::open(const std::filesystem::path& path, const OpenOptions& options) {
    auto src = PageSource::open(path);
    if (!src) return src.error();
    const Header& h = (*src)->header();
    if (h.encryption == EncryptionKind::office_unknown)
        return make_error(Errc::unsupported, "the file uses an Office encryption this version does not know");
    if (is_office(h.encryption)) {
        if (!options.password)
            return make_error(Errc::wrong_password, std::string("the database is encrypted (") + encryption_name(h.encryption) +
                                                        "); a password is needed");
        auto codec = crypto::open_office_codec((*src)->unmasked_header_page(), (*src)->page_size(), *options.password);
        if (!codec) return codec.error();
        (*src)->set_codec(std::move(*codec));
    }
    if (auto s = check_password(h, options.password.value_or(""), options.password.has_value()); !s) return s.error();

    // Decoding check: the catalog's definition must be where every Access file has it.
    std::vector<std::uint8_t> page((*src)->page_size());
    if (auto s = (*src)->read(kCatalogTablePage, page); !s) return s.error();
    if (page[0] != 0x02 || page[1] != 0x01)
        return make_error(Errc::damaged, "page 2 is not the catalog's table definition");

    Database db(std::move(*src));
    auto cat = read_catalog(*db.src_);
    if (!cat) return cat.error();
    db.catalog_ = std::move(*cat);
    return db;
}

std::vector<const CatalogEntry*> Database::user_tables() const {
    std::vector<const CatalogEntry*> out;
    for (const auto& e : catalog_)
        if (e.is_user_table()) out.push_back(&e);
    return out;
}

Result<TableDef> Database::table_def(const CatalogEntry& table) const {
    auto def = read_table_def(*src_, table.table_page());
    if (!def) return def.error();
    if (auto st = read_result_types(*src_, table, *def); !st) return st.error();
    return def;
}

const CatalogEntry* Database::find_table(std::string_view name) const {
    for (const auto& e : catalog_)
        if (e.is_local_table() && e.name == name) return &e;
    return nullptr;
}

}  // namespace ordovane::engine
