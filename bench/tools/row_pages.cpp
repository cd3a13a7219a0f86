// Where each live row of a database lives, and what it holds: for bench/repair, which damages copies of a
// file and compares what a repair saves with what the undamaged file held.
//
//   ordovane-bench-row-pages FILE
//
// Prints JSON lines. First one line per user table:
//   {"table", "tdef_pages", "catalog_slot", "catalog_slots", "row_count", "columns": [{"name", "type", "long_value"}],
//    "owned_map", "free_map", "index_maps", "index_roots", "long_value_maps", "data_pages"}
// then one line per live row, in scan order:
//   {"row": table, "slots": [[page, row], ...], "long_value_slots": [[page, row], ...], "values": [...]}
// "slots" holds the row's own slot first, then the slots its overflow pointers lead to; "long_value_slots"
// every row its long values occupy outside the row. Values are export's text of each column in definition
// order (null stays null). A table that cannot be read gives {"table_error": name, "message"} and the rest
// go on; the exit code is 1 then, 2 when the file does not open.

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/database.h"
#include "engine/structure/data_page.h"
#include "engine/structure/long_value.h"
#include "engine/structure/overflow_row.h"
#include "engine/structure/row.h"
#include "engine/structure/usage_map.h"
#include "engine/value_format.h"

namespace {

using namespace ordovane::engine;
using nlohmann::json;

json slot_json(RowPointer p) { return json::array({p.page, p.row}); }

void emit(const json& line) { std::puts(line.dump(-1, ' ', false, json::error_handler_t::replace).c_str()); }

// The catalog row's own slot and the slots its overflow pointers lead to: all of them hold the table's name.
json catalog_slots(const PageSource& src, RowPointer where) {
    json slots = json::array({slot_json(where)});
    LoadedDataPage page, other;
    if (!page.load(src, where.page) || where.row >= page.page->row_count() || !page.page->slot(where.row).overflow())
        return slots;
    (void)follow_overflow(src, kCatalogTablePage, where, page.page->row_bytes(where.row), other,
                          [&](RowPointer t) -> Status {
                              slots.push_back(slot_json(t));
                              return ok_status();
                          });
    return slots;
}

json table_line(const PageSource& src, const CatalogEntry& entry, const TableDef& def, const UsageMap& owned) {
    json t;
    t["table"] = entry.name;
    t["tdef_pages"] = def.pages;
    t["catalog_slot"] = slot_json(entry.where);
    t["catalog_slots"] = catalog_slots(src, entry.where);
    t["row_count"] = def.row_count;
    json columns = json::array();
    for (const Column& c : def.columns)
        columns.push_back({{"name", c.name}, {"type", c.raw_type}, {"long_value", is_long_value_type(c.stored_type())}});
    t["columns"] = columns;
    t["owned_map"] = slot_json(def.owned_map);
    t["free_map"] = slot_json(def.free_map);
    json maps = json::array(), roots = json::array();
    for (const PhysicalIndex& ix : def.physical_indexes) {
        maps.push_back(slot_json(ix.usage_map));
        roots.push_back(ix.root_page);
    }
    t["index_maps"] = maps;
    t["index_roots"] = roots;
    json lv = json::array();
    for (const LongValueColumnMap& m : def.long_value_maps) {
        lv.push_back(slot_json(m.owned_map));
        if (m.free_map.page != 0) lv.push_back(slot_json(m.free_map));
    }
    t["long_value_maps"] = lv;
    t["data_pages"] = owned.pages;
    return t;
}

// The rows a long value occupies outside its row; none for inline and empty values.
Status long_value_slots(const PageSource& src, Bytes field, LoadedDataPage& scratch, json& out) {
    auto ref = parse_long_value_ref(field);
    if (!ref) return ref.error();
    return visit_long_value(src, *ref, scratch, [&](const LongValueSegment& seg) -> Status {
        out.push_back(slot_json(seg.where));
        return ok_status();
    });
}

Status list_rows(const Database& db, const CatalogEntry& entry, const TableDef& def, const UsageMap& owned) {
    const PageSource& src = db.pages();
    std::vector<std::uint8_t> page(src.page_size());
    LoadedDataPage other, scratch;
    for (std::uint32_t page_no : owned.pages) {
        if (auto s = src.read(page_no, page); !s) return s;
        if (page[0] != static_cast<std::uint8_t>(PageType::data) || le32(page, kDataOwnerOffset) != def.page) continue;
        auto dp = DataPage::parse(src.format(), page, page_no);
        if (!dp) return dp.error();
        for (std::uint16_t r = 0; r < dp->row_count(); ++r) {
            if (dp->slot(r).deleted()) continue;
            const RowPointer where{page_no, static_cast<std::uint8_t>(r)};
            json slots = json::array({slot_json(where)});
            Bytes bytes = dp->row_bytes(r);
            if (dp->slot(r).overflow()) {
                auto target = follow_overflow(src, def.page, where, bytes, other, [&](RowPointer t) -> Status {
                    slots.push_back(slot_json(t));
                    return ok_status();
                });
                if (!target) return target.error();
                bytes = *target;
            }
            auto row = crack_row(src.format(), def, bytes);
            if (!row) return row.error();
            json values = json::array(), lv_slots = json::array();
            for (const Column& c : def.columns) {
                auto v = decode_value(src, c, *row);
                if (!v) return v.error();
                values.push_back(is_null(*v) ? json(nullptr) : json(format_value(*v)));
                if (!is_long_value_type(c.stored_type())) continue;
                auto field = row->field(c);
                if (!field) return field.error();
                if (*field) {
                    if (auto s = long_value_slots(src, **field, scratch, lv_slots); !s) return s;
                }
            }
            emit({{"row", entry.name}, {"slots", slots}, {"long_value_slots", lv_slots}, {"values", values}});
        }
    }
    return ok_status();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    auto db = Database::open(argv[1]);
    if (!db) {
        std::fprintf(stderr, "%s: %s\n", argv[1], db.error().message.c_str());
        return 2;
    }
    int exit_code = 0;
    for (const CatalogEntry* entry : db->user_tables()) {
        auto fail = [&](const std::string& message) {
            emit({{"table_error", entry->name}, {"message", message}});
            exit_code = 1;
        };
        auto def = db->table_def(*entry);
        if (!def) {
            fail(def.error().message);
            continue;
        }
        auto owned = read_usage_map(db->pages(), def->owned_map, true);
        if (!owned) {
            fail(owned.error().message);
            continue;
        }
        emit(table_line(db->pages(), *entry, *def, *owned));
        if (auto s = list_rows(*db, *entry, *def, *owned); !s) fail(s.error().message);
    }
    std::fflush(stdout);
    return exit_code;
}
