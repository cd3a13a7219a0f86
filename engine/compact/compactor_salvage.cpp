// The parts of the copy that only salvage mode uses: the catalog read from whatever of it reads, index
// evidence gathered from the trees that still walk, keys rebuilt from the rows kept, long values emptied,
// and a fresh global map.

#include <algorithm>

#include "engine/catalog.h"
#include "engine/compact/compactor.h"
#include "engine/salvage/salvage_scan.h"
#include "engine/structure/index_key.h"
#include "engine/structure/index_tree.h"
#include "engine/structure/long_value.h"
#include "engine/structure/long_value_builder.h"
#include "engine/structure/usage_map_builder.h"
#include "engine/value_format.h"

namespace ordovane::engine::compact {
namespace {

// More sentences of one kind for one table say nothing new.
constexpr std::size_t kFindingsPerTable = 100;
constexpr std::size_t kLostKeysPerTable = 1000;

std::string rp_text(RowPointer rp) { return "page " + std::to_string(rp.page) + " row " + std::to_string(rp.row); }

void add_finding(TableRepair& r, std::string text) {
    if (r.findings.size() < kFindingsPerTable) r.findings.push_back(std::move(text));
}

}  // namespace

Status Compactor::salvage_catalog(std::map<std::uint32_t, std::string>& table_pages) {
    auto def = read_table_def(src_, kCatalogTablePage);
    if (!def) return make_error(Errc::damaged, "the catalog's definition does not read: " + def.error().message);
    auto columns = CatalogColumns::of(*def);
    if (!columns) return columns.error();
    TableRepair scratch;  // the catalog's losses are logged when its rows are copied
    // No index evidence here (the names come first), so no page is judged by its confirmed rows.
    auto pages = salvage_table_pages(
        src_, *def, salvage_->census, {}, [](std::uint32_t) -> Result<std::size_t> { return std::size_t{0}; }, scratch);
    if (!pages) return pages.error();
    return salvage_rows(src_, *def, *pages, [&](RowPointer where, Bytes bytes) -> Status {
        if (auto st = stopped(); !st) return st;
        auto e = columns->entry(src_, *def, where, bytes);
        if (!e) return ok_status();
        catalog_ids_.insert(e->id);
        if (e->type != static_cast<std::int16_t>(ObjectType::local_table) || e->id == kCatalogTablePage)
            return ok_status();
        if (!is_page_id(e->id) || static_cast<std::uint32_t>(e->id) >= src_.page_count() ||
            static_cast<std::uint32_t>(e->id) < kCatalogTablePage) {
            salvage_->log.tables_lost.push_back(
                LostTable{e->name, "its Id " + std::to_string(e->id) + " is not a page of the file"});
            return ok_status();
        }
        table_pages[static_cast<std::uint32_t>(e->id)] = e->name;
        return ok_status();
    }, scratch);
}

Result<bool> Compactor::keeps_catalog_row(TableWork& t, RowPointer where, Bytes row) {
    auto columns = CatalogColumns::of(t.def);
    if (!columns) return columns.error();
    auto e = columns->entry(src_, t.def, where, row);
    if (!e) return make_error(Errc::damaged, e.error().message);
    if (e->type != static_cast<std::int16_t>(ObjectType::local_table)) return true;
    if (is_page_id(e->id) && table_id_.contains(static_cast<std::uint32_t>(e->id))) return true;
    const bool reported = std::any_of(salvage_->log.tables_lost.begin(), salvage_->log.tables_lost.end(),
                                      [&](const LostTable& l) { return l.name == e->name; });
    if (!reported) salvage_->log.tables_lost.push_back(LostTable{e->name, "its definition was not found"});
    // The table is gone from the output: rows that name it (permissions, say) are treated as those of a dropped
    // table. The catalog is copied before every other table, so they all see it.
    catalog_ids_.erase(static_cast<std::int32_t>(e->id));
    return false;
}

Status Compactor::name_unnamed_tables(const std::set<std::uint32_t>& chain_pages) {
    const PageCensus& census = salvage_->census;
    std::set<std::uint32_t> continuations;
    std::vector<TableDef> unnamed;
    for (std::uint32_t p = kCatalogTablePage + 1; p < census.page_count(); ++p) {
        if (census.page(p).type != static_cast<std::uint8_t>(PageType::table_def) || census.marked_free(p) ||
            chain_pages.contains(p) || lost_tables_.contains(p))
            continue;
        auto def = read_table_def(src_, p);
        if (!def) continue;
        continuations.insert(def->pages.begin() + 1, def->pages.end());
        unnamed.push_back(std::move(*def));
    }
    for (const TableDef& def : unnamed) {
        if (continuations.contains(def.page)) continue;
        const std::size_t data_pages = census.data_pages_of(def.page).size();
        salvage_->log.tables_lost.push_back(
            LostTable{"(the table defined at page " + std::to_string(def.page) + ")",
                      "no catalog row names it any more, so its name is not known; it has " +
                          std::to_string(def.columns.size()) + " columns and " + std::to_string(data_pages) +
                          " data pages"});
    }
    return ok_status();
}

// A damaged error from copying a row: the row is left out.
void Compactor::lose_row(TableWork& t, RowPointer where, const std::string& why) {
    TableRepair& r = repair_of(t);
    ++r.rows_lost;
    r.lost_row_pages.insert(where.page);
    add_finding(r, "the row at " + rp_text(where) + " is lost: " + why);
}

std::string Compactor::index_name(const TableWork& t, std::size_t physical) const {
    std::string name;
    for (const LogicalIndex& l : t.def.logical_indexes) {
        if (l.physical_index != physical) continue;
        if (!name.empty()) name += "/";
        name += l.name;
    }
    return name.empty() ? "index " + std::to_string(physical) : name;
}

// The keys the trees that still walk give the source rows. A tree that stops half-way keeps what it gave.
Status Compactor::gather_evidence(TableWork& t) {
    t.evidence.assign(t.def.physical_indexes.size(), {});
    t.entries.assign(t.def.physical_indexes.size(), {});
    for (std::size_t i = 0; i < t.def.physical_indexes.size(); ++i) {
        auto& keys = t.evidence[i];
        auto walked = walk_index(page_reader(src_), src_.page_count(), index_layout_, t.def.physical_indexes[i].root_page,
                                 t.def.page, [&](const IndexEntry& e, std::uint32_t) -> Status {
                                     if (auto st = stopped(); !st) return st;
                                     keys.emplace(rp_key(e.row), e.key);
                                     return ok_status();
                                 });
        if (!walked) {
            if (walked.error().code == Errc::cancelled || walked.error().code == Errc::io) return walked.error();
            add_finding(repair_of(t), "index " + index_name(t, i) + " is damaged (" + walked.error().message + ")");
        }
    }
    return ok_status();
}

// Keys of an index on a table-Id column are renumbered in the copy, so they cannot be compared with the
// source's index pages.
bool Compactor::index_has_id_column(const TableWork& t, const PhysicalIndex& ix) const {
    return std::any_of(ix.columns.begin(), ix.columns.end(), [&](const IndexColumn& ic) {
        return std::any_of(t.id_columns.begin(), t.id_columns.end(),
                           [&](const Column* c) { return c->number == ic.column_number; });
    });
}

// Whether the key index `i` gives the row's slot is the key its values give once the null-mask bit of one
// of the index's columns is read the other way: then the mask, not the value, was damaged.
Result<bool> Compactor::null_bit_explains(const TableWork& t, std::size_t i, Bytes row, Bytes said) const {
    const PhysicalIndex& ix = t.def.physical_indexes[i];
    std::vector<std::uint8_t> flipped(row.begin(), row.end());
    for (const IndexColumn& ic : ix.columns) {
        auto cracked = crack_row(src_.format(), t.def, flipped);
        if (!cracked) return cracked.error();
        if (ic.column_number >= cracked->column_count) continue;
        const std::size_t at = cracked->offset_of(cracked->null_mask) + ic.column_number / 8u;
        const auto bit = static_cast<std::uint8_t>(1u << (ic.column_number % 8u));
        flipped[at] ^= bit;
        auto again = crack_row(src_.format(), t.def, flipped);
        if (!again) return again.error();
        auto key = row_index_key(src_, t.def, ix, *again);
        flipped[at] ^= bit;
        if (key && *key && std::equal((*key)->begin(), (*key)->end(), said.begin(), said.end())) return true;
    }
    return false;
}

// How the index pages that still walk judge the row at `from`: the indexes whose key for its slot is the
// key the row's values give, and those that give another. Indexes on table-Id columns are left out (their
// keys are renumbered in the copy).
Result<Compactor::Witness> Compactor::witness(const TableWork& t, const CrackedRow& row, RowPointer from) const {
    Witness w;
    for (std::size_t i = 0; i < t.def.physical_indexes.size(); ++i) {
        const PhysicalIndex& ix = t.def.physical_indexes[i];
        auto said = t.evidence[i].find(rp_key(from));
        if (said == t.evidence[i].end() || index_has_id_column(t, ix)) continue;
        auto key = row_index_key(src_, t.def, ix, row);
        if (!key) return key.error();
        if (!*key) continue;
        if (**key == said->second) {
            ++w.agreeing;
            continue;
        }
        w.disagreeing.push_back(i);
        auto explained = null_bit_explains(t, i, row.row, said->second);
        if (!explained) return explained.error();
        w.null_mask_damaged = w.null_mask_damaged || *explained;
    }
    return w;
}

// The rows of a data page that every index naming them confirms (see witness), for telling a page from
// its copy. Overflow rows are not counted.
Result<std::size_t> Compactor::confirmed_rows(const TableWork& t, std::uint32_t page_no) const {
    std::vector<std::uint8_t> page(src_.page_size());
    if (auto st = src_.read(page_no, page); !st) return st.error();
    auto dp = DataPage::parse(src_.format(), page, page_no);
    if (!dp) return std::size_t{0};
    std::size_t confirmed = 0;
    for (std::uint16_t r = 0; r < dp->row_count(); ++r) {
        const RowSlot slot = dp->slot(r);
        if (slot.deleted() || slot.overflow()) continue;
        auto row = crack_row(src_.format(), t.def, dp->row_bytes(r));
        if (!row) continue;
        auto w = witness(t, *row, RowPointer{page_no, static_cast<std::uint8_t>(r)});
        if (!w) continue;
        if (w->agreeing > 0 && w->disagreeing.empty()) ++confirmed;
    }
    return confirmed;
}

Result<bool> Compactor::salvage_keys(TableWork& t, Bytes row, RowPointer from,
                                     std::vector<std::vector<std::uint8_t>>& keys) {
    auto cracked = crack_row(src_.format(), t.def, row);
    if (!cracked) return cracked.error();
    // An index page that still names the row's slot with another key than its values give: when reading one
    // of the index's null-mask bits the other way makes them agree, the row's null mask is damaged and the
    // row is lost (it would come back with a value hidden or made up). Otherwise a value's bytes changed, or
    // the index page did; nothing tells which, so the row is kept as it reads and named in the report.
    auto w = witness(t, *cracked, from);
    if (!w) return w.error();
    if (w->null_mask_damaged) {
        lose_row(t, from, "its null mask disagrees with index " + index_name(t, w->disagreeing.front()));
        return false;
    }
    for (std::size_t d : w->disagreeing)
        add_finding(repair_of(t), "the row at " + rp_text(from) + " is kept as it reads, but index " +
                                      index_name(t, d) + " gives its slot another key: a value may have changed");
    keys.assign(t.def.physical_indexes.size(), {});
    for (std::size_t i = 0; i < t.def.physical_indexes.size(); ++i) {
        const PhysicalIndex& ix = t.def.physical_indexes[i];
        if ((ix.flags & kIndexIgnoresNulls) != 0) {
            bool all_null = !ix.columns.empty();
            for (const IndexColumn& ic : ix.columns) {
                auto c = std::find_if(t.def.columns.begin(), t.def.columns.end(),
                                      [&](const Column& col) { return col.number == ic.column_number; });
                all_null = all_null && c != t.def.columns.end() && !cracked->present(*c);
            }
            if (all_null) continue;  // such an index holds no entry for the row
        }
        auto key = row_index_key(src_, t.def, ix, *cracked);
        if (!key) return key.error();
        if (*key) {
            keys[i] = std::move(**key);
            continue;
        }
        // Keys that are not rebuilt here (text Access orders by tables we do not have, GUIDs, ...) come from
        // the index page that names the row, renumbered where they start with a table Id.
        auto found = t.evidence[i].find(rp_key(from));
        if (found == t.evidence[i].end()) {
            lose_row(t, from, "its key in index " + index_name(t, i) +
                                  " can be neither rebuilt from its values nor found on an index page");
            return false;
        }
        keys[i] = found->second;
        const bool id_key = !ix.columns.empty() &&
                            std::any_of(t.id_columns.begin(), t.id_columns.end(), [&](const Column* c) {
                                return c->number == ix.columns.front().column_number;
                            });
        const auto id = id_key ? leading_int32_of_key(keys[i]) : std::nullopt;
        if (id && is_page_id(*id)) {
            auto new_id = new_table_id(*id);
            if (!new_id) return make_error(Errc::damaged, new_id.error().message);
            set_leading_int32_of_key(keys[i], static_cast<std::int32_t>(*new_id));
        }
    }
    return true;
}

void Compactor::add_index_entries(TableWork& t, std::vector<std::vector<std::uint8_t>>& keys, RowPointer to) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].empty()) continue;
        IndexEntry e;
        e.key = std::move(keys[i]);
        e.row = to;
        t.entries[i].push_back(std::move(e));
    }
}

std::string Compactor::key_text(const TableWork& t, const PhysicalIndex& index, Bytes key) const {
    std::string out;
    std::size_t at = 0;
    for (const IndexColumn& ic : index.columns) {
        auto c = std::find_if(t.def.columns.begin(), t.def.columns.end(),
                              [&](const Column& col) { return col.number == ic.column_number; });
        if (c == t.def.columns.end() || at >= key.size()) break;
        if (!out.empty()) out += ", ";
        out += c->name + "=";
        const bool ascending = (ic.flags & kIndexColumnAscending) != 0;
        const std::size_t size = key_value_size(c->raw_type);
        if (key[at] == (ascending ? 0x00 : 0xFF)) {
            out += "null";
            ++at;
            continue;
        }
        auto field = size != 0 && at + 1 + size <= key.size() && !c->calculated()
                         ? std::optional(field_of_key_part(c->raw_type, ascending, key.subspan(at, 1 + size)))
                         : std::nullopt;
        auto value = field ? decode_field(src_, *c, *field) : Result<Value>(make_error(Errc::unsupported, ""));
        if (!value) {
            // Text keys keep Access's sort codes, not the text: the rest is shown as stored.
            out += "key bytes " + to_hex(std::vector<std::uint8_t>(key.begin() + static_cast<std::ptrdiff_t>(at), key.end()));
            break;
        }
        out += format_value(*value);
        at += 1 + size;
    }
    return out;
}

Status Compactor::build_salvaged_indexes(TableWork& t, const RowMoves& moved) {
    TableRepair& r = repair_of(t);
    for (std::size_t i = 0; i < t.def.physical_indexes.size(); ++i) {
        auto& entries = t.entries[i];
        std::sort(entries.begin(), entries.end(),
                  [](const IndexEntry& a, const IndexEntry& b) { return compare_index_entries(a, b) < 0; });
        if ((t.def.physical_indexes[i].flags & kIndexUnique) != 0) {
            const bool twice = std::adjacent_find(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
                                   return a.key == b.key;
                               }) != entries.end();
            if (twice) {
                t.non_unique.insert(i);
                r.indexes_made_non_unique.push_back(index_name(t, i));
                add_finding(r, "two rows kept share a key of the unique index " + index_name(t, i) +
                                   ": it is written as not unique");
            }
        }
        auto built = build_index(
            entries, index_layout_, t.new_tdef, [this] { return allocate(); },
            [this](std::uint32_t page, std::vector<std::uint8_t> image) { return write(page, std::move(image)); });
        if (!built) return built.error();
        t.indexes.push_back(std::move(*built));
        r.indexes_rebuilt.push_back(index_name(t, i));
        entries = {};
    }
    // Rows an index still names that were not kept: their keys (of the primary key) and, on pages whose rows
    // could not be counted, their number.
    std::set<std::uint32_t> uncounted_lost;
    for (const auto& keys : t.evidence)
        for (const auto& [from, key] : keys)
            if (r.uncounted_pages.contains(from >> 8) && !moved.find(from)) uncounted_lost.insert(from);
    r.rows_lost += uncounted_lost.size();
    // Rows that nothing could count (on pages cut off or not decoding, no index left naming them): the
    // definition's row count says at least how many. Only then: a file left open may hold a stale count.
    if ((r.map_beyond_end || !r.uncounted_pages.empty()) && t.def.row_count > r.rows_kept + r.rows_lost) {
        const std::uint64_t missing = t.def.row_count - r.rows_kept - r.rows_lost;
        r.rows_lost += missing;
        add_finding(r, "its definition counts " + std::to_string(t.def.row_count) + " rows: " +
                           std::to_string(missing) + " more were on pages that are lost");
    }
    for (const LogicalIndex& l : t.def.logical_indexes) {
        if (l.type != 1 || l.physical_index >= t.evidence.size()) continue;
        std::vector<std::pair<std::uint32_t, std::string>> lost;
        for (const auto& [from, key] : t.evidence[l.physical_index])
            if (!moved.find(from) && r.lost_row_pages.contains(from >> 8))
                lost.emplace_back(from, key_text(t, t.def.physical_indexes[l.physical_index], key));
        std::sort(lost.begin(), lost.end());
        for (auto& [from, text] : lost)
            if (r.lost_keys.size() < kLostKeysPerTable) r.lost_keys.push_back(std::move(text));
        break;
    }
    t.evidence = {};
    return ok_status();
}

// A long value that does not read is made null, so that the row is not lost with it. Null rather than an
// empty value: readers take an empty property list (MSysObjects.LvProp) as a damaged one, never a null one.
Status Compactor::empty_long_value(TableWork& t, RowPointer where, MutableBytes row, const CrackedRow& cracked,
                                   const Column& c, const std::string& why) {
    TableRepair& r = repair_of(t);
    ++r.long_values_emptied;
    add_finding(r, "the " + std::string(column_type_name(c.raw_type)) + " value in column \"" + c.name +
                       "\" of the row at " + rp_text(where) + " is emptied: " + why);
    const std::size_t mask = cracked.offset_of(cracked.null_mask);
    row[mask + c.number / 8u] &= static_cast<std::uint8_t>(~(1u << (c.number % 8u)));
    return ok_status();
}

Status Compactor::write_fresh_global_map() {
    BuiltGlobalMap map = build_global_map(
        src_.format(), [this] { return next_page_; }, {}, [this] { return allocate(); });
    for (auto& [page, image] : map.bitmap_pages) {
        if (auto st = write(page, std::move(image)); !st) return st;
    }
    return write(1, std::move(map.page1));
}

}  // namespace ordovane::engine::compact
