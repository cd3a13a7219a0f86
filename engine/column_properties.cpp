/*
 * Looks up a table's own row in the catalog table, decodes its LvProp value and matches the
 * property blocks in it to calculated columns by name. Absent properties count as success and
 * leave the definition as it was; a failed read or parse is returned as an error.
 */
#include "column_properties.h"

#include <algorithm>

#include "engine/structure/property_blob.h"
#include "engine/structure/row.h"
#include "engine/table_rows.h"

namespace ordovane::engine {

Status read_result_types(const PageSource& src, const CatalogEntry& table, TableDef& def) {
    if (std::none_of(def.columns.begin(), def.columns.end(), [](const Column& c) { return c.calculated(); }))
        return ok_status();
    auto catalog = read_table_def(src, kCatalogTablePage);
    if (!catalog) return catalog.error();
    const Column* lv_prop = catalog->find_column("LvProp");
    if (!lv_prop) return ok_status();
    RowFetcher fetcher(src, *catalog);
    auto bytes = fetcher.fetch(table.where);
    if (!bytes) return bytes.error();
    auto row = crack_row(src.format(), *catalog, *bytes);
    if (!row) return row.error();
    auto value = decode_value(src, *lv_prop, *row);
    if (!value) return value.error();
    const auto* blob = std::get_if<Binary>(&*value);
    // A null value, or one of another type, holds no property list.
    if (!blob) return ok_status();
    auto blocks = parse_property_blob(blob->bytes);
    if (!blocks) {
        return make_error(Errc::damaged, "the properties of table \"" + table.name + "\": " + blocks.error().message);
    }
    for (const PropertyBlock& block : *blocks) {
        const Property* result = block.find("ResultType");
        // Skipping empty values keeps value[0] below in range; only that first byte is used, so
        // bytes {4, 0} give type 4.
        if (!result || result->value.empty()) continue;
        for (Column& c : def.columns)
            if (c.calculated() && c.name == block.name) c.result_type = result->value[0];
    }
    return ok_status();
}

}  // namespace ordovane::engine
