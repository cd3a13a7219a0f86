#include "catalog.h"

#include <cctype>
#include <variant>

#include "engine/structure/row.h"
#include "engine/structure/table_def.h"
#include "engine/table_scan.h"

namespace ordovane::engine {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::int64_t as_int(const Value& v) {
    if (auto p = std::get_if<std::int64_t>(&v)) return *p;
    return 0;
}

}  // namespace

Result<CatalogColumns> CatalogColumns::of(const TableDef& def) {
    CatalogColumns c{def.find_column("Id"), def.find_column("ParentId"), def.find_column("Name"), def.find_column("Type"),
                     def.find_column("Flags")};
    if (!c.id || !c.parent || !c.name || !c.type || !c.flags)
        return make_error(Errc::damaged, "the catalog (MSysObjects) lacks one of its columns Id, ParentId, Name, Type, Flags");
    return c;
}

Result<CatalogEntry> CatalogColumns::entry(const PageSource& src, const TableDef& def, RowPointer where,
                                           Bytes bytes) const {
    auto row = crack_row(src.format(), def, bytes);
    if (!row) return row.error();
    CatalogEntry e;
    e.where = where;
    for (auto [col, target] : {std::pair{id, 0}, std::pair{parent, 1}, std::pair{type, 2}, std::pair{flags, 3}}) {
        auto v = decode_value(src, *col, *row);
        if (!v) return v.error();
        std::int64_t n = as_int(*v);
        switch (target) {
        case 0: e.id = static_cast<std::int32_t>(n); break;
        case 1: e.parent_id = static_cast<std::int32_t>(n); break;
        case 2: e.type = static_cast<std::int16_t>(n); break;
        default: e.flags = static_cast<std::uint32_t>(n); break;
        }
    }
    auto n = decode_value(src, *name, *row);
    if (!n) return n.error();
    if (auto p = std::get_if<std::string>(&*n)) e.name = *p;
    return e;
}

Result<std::vector<CatalogEntry>> read_catalog(const PageSource& src) {
    auto def = read_table_def(src, kCatalogTablePage);
    if (!def) return def.error();
    auto columns = CatalogColumns::of(*def);
    if (!columns) return columns.error();
    std::vector<CatalogEntry> out;
    Status s = scan_table(src, *def, [&](RowPointer where, Bytes bytes) -> Status {
        auto e = columns->entry(src, *def, where, bytes);
        if (!e) return e.error();
        out.push_back(std::move(*e));
        return ok_status();
    });
    if (!s) return s.error();
    return out;
}

const std::vector<TableIdColumn>& table_id_columns() {
    static const std::vector<TableIdColumn> columns{
        {"MSysObjects", "Id", false},
        {"MSysACEs", "ObjectId", true},
        {"MSysComplexColumns", "ConceptualTableID", true},
        {"MSysComplexColumns", "FlatTableID", true},
        {"MSysComplexColumns", "ComplexTypeObjectID", true},
        {"MSysNavPaneObjectIDs", "Id", false},
        {"MSysNavPaneGroupToObjects", "ObjectID", false},
        {"MSysNavPaneGroups", "ObjectID", false},
    };
    return columns;
}

std::unordered_set<std::int32_t> catalog_ids(const std::vector<CatalogEntry>& catalog) {
    std::unordered_set<std::int32_t> ids;
    for (const CatalogEntry& e : catalog) ids.insert(e.id);
    return ids;
}

bool is_stale_table_id(std::int64_t id, const std::unordered_set<std::int32_t>& ids) {
    return id > 0 && id < (std::int64_t{1} << 24) && ids.count(static_cast<std::int32_t>(id)) == 0;
}

const Column* permission_object_column(std::string_view table, const TableDef& def) {
    if (!iequals(table, "MSysACEs")) return nullptr;
    for (const Column& c : def.columns)
        if (iequals(c.name, "ObjectId") && c.type() == ColumnType::int32) return &c;
    return nullptr;
}

std::vector<const Column*> table_id_columns(std::string_view table, const TableDef& def) {
    std::vector<const Column*> out;
    for (const TableIdColumn& rule : table_id_columns()) {
        if (!iequals(rule.table, table)) continue;
        for (const Column& c : def.columns)
            if (iequals(c.name, rule.column) && c.type() == ColumnType::int32) out.push_back(&c);
    }
    return out;
}

}  // namespace ordovane::engine
