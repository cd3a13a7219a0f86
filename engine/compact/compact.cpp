#include "engine/compact/compact.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/compact/background_task.h"
#include "engine/compact/index_builder.h"
#include "engine/crypto/office_codec.h"
#include "engine/compact/output_file.h"
#include "engine/compact/page_builder.h"
#include "engine/compact/source_rows.h"
#include "engine/compact/verify.h"
#include "engine/index_tree.h"
#include "engine/inventory.h"
#include "engine/page_source.h"

namespace ordovane::engine::compact {
namespace {

constexpr std::uint32_t kCatalogPage = 2;
constexpr std::uint32_t kLongValueInline = 0x80000000u;
constexpr std::uint32_t kLongValueSingle = 0x40000000u;
constexpr std::uint32_t kLongValueTypeMask = 0xC0000000u;
constexpr std::size_t kLongValueHeader = 12;
constexpr std::size_t kMaxOverflowHops = 8;

std::uint32_t rp_key(RowPointer rp) { return (rp.page << 8) | rp.row; }

std::string page_text(std::uint32_t p) { return "page " + std::to_string(p); }

// Text of a catalog name: Jet3 8-bit, Jet4 UCS-2 or "compressed" (FF FE, then runs of 8-bit and UCS-2
// characters switched by a 0 byte). Only ASCII matters here: the names compared are system tables'.
std::string catalog_text(Bytes b, bool jet3) {
    std::string out;
    if (jet3) {
        for (auto c : b) out += static_cast<char>(c);
        return out;
    }
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        bool compressed = true;
        for (std::size_t i = 2; i < b.size();) {
            if (b[i] == 0) {
                compressed = !compressed;
                ++i;
                continue;
            }
            if (compressed) {
                out += static_cast<char>(b[i]);
                ++i;
            } else {
                if (i + 1 >= b.size()) break;
                const std::uint16_t u = le16(b, i);
                out += u < 0x80 ? static_cast<char>(u) : '?';
                i += 2;
            }
        }
        return out;
    }
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        const std::uint16_t u = le16(b, i);
        out += u < 0x80 ? static_cast<char>(u) : '?';
    }
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Where each live row of a table went: (old page << 8 | slot, new page << 8 | slot), ascending in both,
// since rows are copied in page and slot order. Eight bytes a row.
class RowMoves {
public:
    void add(std::uint32_t from, std::uint32_t to) { moves_.emplace_back(from, to); }
    std::optional<std::uint32_t> find(std::uint32_t from) const {
        auto it = std::lower_bound(moves_.begin(), moves_.end(), std::make_pair(from, std::uint32_t{0}));
        if (it == moves_.end() || it->first != from) return std::nullopt;
        return it->second;
    }

private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moves_;
};

struct TableWork {
    TableLayout layout;
    std::string name;
    std::uint32_t new_tdef = 0;
    std::vector<const ColumnDef*> id_columns;  // catalog columns holding table Ids
    std::uint32_t rows = 0;
    std::vector<std::uint32_t> data_pages;
    std::map<std::uint16_t, std::vector<std::uint32_t>> lval_pages;  // by column number
    std::vector<BuiltIndex> indexes;
};

class Compactor {
public:
    Compactor(const PageSource& source, OutputFile& out, const CompactOptions& options)
        : src_(source), out_(out), options_(options), L_(*source.format().layout), ps_(source.page_size()),
          jet3_(source.format().jet3()),
          index_layout_(IndexPageLayout::for_format(jet3_, ps_)) {}

    Result<CompactReport> run();

private:
    Status stopped() const {
        if (options_.stop && options_.stop->load()) return make_error(Errc::cancelled, "the compaction was stopped");
        return ok_status();
    }
    void progress(double fraction) const {
        if (options_.progress) options_.progress(std::clamp(fraction, 0.0, 1.0));
    }
    Status read(std::uint32_t page, std::vector<std::uint8_t>& buf) const {
        if (auto st = stopped(); !st) return st;
        buf.resize(ps_);
        return src_.read(page, buf);
    }
    std::uint32_t allocate() { return next_page_++; }
    Status write(std::uint32_t page_no, std::vector<std::uint8_t> image);

    Status find_tables();
    Status copy_table(TableWork& t);
    Status copy_rows(TableWork& t, RowMoves& moved);
    Status copy_long_values(TableWork& t, std::vector<std::uint8_t>& row, const RowFields& fields,
                            std::map<std::uint16_t, DataPageBuilder>& builders);
    Result<RowPointer> place_lval_row(TableWork& t, std::uint16_t column, Bytes row,
                                      std::map<std::uint16_t, DataPageBuilder>& builders);
    Status rebuild_indexes(TableWork& t, const RowMoves& moved);
    Result<std::uint32_t> new_table_id(std::int64_t old_id) const;
    Status write_maps_and_definitions();
    Status write_global_map();
    Result<RowPointer> place_map(const std::vector<std::uint32_t>& pages);
    Status flush_host();

    const PageSource& src_;
    OutputFile& out_;
    const CompactOptions& options_;
    const Layout& L_;
    const std::uint32_t ps_;
    const bool jet3_;
    const IndexPageLayout index_layout_;

    std::vector<TableWork> tables_;                          // in definition page order
    std::unordered_map<std::uint32_t, std::uint32_t> tdef_;  // old definition page -> new (every chain page)
    std::unordered_map<std::uint32_t, std::uint32_t> table_id_;  // old table Id (first page) -> new
    std::set<std::uint32_t> new_ids_;                             // the table Ids of the output
    std::vector<std::uint32_t> global_bitmaps_;              // old 0x05 pages of the global maps
    std::uint32_t next_page_ = 0;
    std::uint32_t pages_done_ = 0;

    std::optional<DataPageBuilder> host_;
    std::uint32_t host_page_ = 0;
};

Status Compactor::write(std::uint32_t page_no, std::vector<std::uint8_t> image) {
    if (auto st = stopped(); !st) return st;
    if (page_no > 0 && src_.codec()) {
        if (auto st = src_.codec()->encode(page_no, image); !st) return st;
    }
    ++pages_done_;
    if ((pages_done_ & 63) == 0) progress(0.9 * pages_done_ / std::max<std::uint32_t>(1, src_.page_count()));
    return out_.write_at(std::uint64_t{page_no} * ps_, image);
}

// The catalog's live rows name every table: MSysObjects (page 2) and the rows of type 1.
Status Compactor::find_tables() {
    auto catalog = read_table_layout(src_, kCatalogPage);
    if (!catalog) return catalog.error();
    const ColumnDef* id = catalog->column_named("Id");
    const ColumnDef* type = catalog->column_named("Type");
    const ColumnDef* name = catalog->column_named("Name");
    if (!id || !type || !name || !id->fixed() || !type->fixed())
        return make_error(Errc::damaged, "the catalog lacks its Id, Type or Name column");
    auto pages = read_usage_map(src_, catalog->owned_map);
    if (!pages) return pages.error();
    std::map<std::uint32_t, std::string> table_pages{{kCatalogPage, "MSysObjects"}};
    std::vector<std::uint8_t> buf;
    for (std::uint32_t p : *pages) {
        if (auto st = read(p, buf); !st) return st;
        if (buf[0] != 0x01 || le32(buf, 4) != kCatalogPage) continue;
        auto slots = row_slots(buf, L_, p);
        if (!slots) return slots.error();
        for (std::size_t i = 0; i < slots->size(); ++i) {
            const RowSlot s = (*slots)[i];
            if (s.flags & kRowDeleted) continue;
            std::vector<std::uint8_t> row(buf.begin() + s.start, buf.begin() + s.end);
            if (s.flags & kRowOverflow) {
                if (row.size() < 4) return make_error(Errc::damaged, "short overflow row in the catalog");
                auto target = read_row(src_, read_rp_le(row, 0));
                if (!target) return target.error();
                row = std::move(target->bytes);
            }
            auto f = RowFields::parse(row, jet3_, catalog->has_variable());
            if (!f) return f.error();
            auto type_at = f->fixed(*type);
            auto id_at = f->long_integer(*id);
            if (!type_at) return type_at.error();
            if (!id_at) return id_at.error();
            if (!*type_at || !*id_at) continue;
            const std::int16_t kind = static_cast<std::int16_t>(le16(row, **type_at));
            if (kind != 1) continue;
            const auto table_id = static_cast<std::int32_t>(le32(row, **id_at));
            if (!is_page_id(table_id) || static_cast<std::uint32_t>(table_id) >= src_.page_count())
                return make_error(Errc::refused, "a catalog table Id is not a page of the file");
            std::string table_name;
            if (auto span = f->variable(*name)) table_name = catalog_text(Bytes(row).subspan(span->first, span->second - span->first), jet3_);
            table_pages[static_cast<std::uint32_t>(table_id)] = table_name;
        }
    }
    for (auto& [page, table_name] : table_pages) {
        auto layout = read_table_layout(src_, page);
        if (!layout) return layout.error();
        TableWork t;
        t.layout = std::move(*layout);
        t.name = table_name;
        for (const auto& rule : id_column_rules()) {
            if (!iequals(rule.table, t.name)) continue;
            if (const ColumnDef* c = t.layout.column_named(rule.column); c && c->type == kTypeLong)
                t.id_columns.push_back(c);
        }
        tables_.push_back(std::move(t));
    }
    // Definition pages keep their order and come first, after pages 0 and 1 and the global bitmaps.
    std::vector<std::uint32_t> chain_pages;
    for (const auto& t : tables_) chain_pages.insert(chain_pages.end(), t.layout.pages.begin(), t.layout.pages.end());
    std::sort(chain_pages.begin(), chain_pages.end());
    if (std::adjacent_find(chain_pages.begin(), chain_pages.end()) != chain_pages.end())
        return make_error(Errc::damaged, "two tables share a definition page");
    next_page_ = 2;
    for (auto p : chain_pages) tdef_[p] = allocate();
    for (auto& t : tables_) {
        t.new_tdef = tdef_.at(t.layout.tdef_page);
        table_id_[t.layout.tdef_page] = t.new_tdef;
        new_ids_.insert(t.new_tdef);
    }
    if (tables_.front().new_tdef != kCatalogPage) return make_error(Errc::damaged, "the catalog is not at page 2");
    return ok_status();
}

Result<std::uint32_t> Compactor::new_table_id(std::int64_t old_id) const {
    auto it = table_id_.find(static_cast<std::uint32_t>(old_id));
    if (it != table_id_.end()) return it->second;
    // A stale reference (navigation-pane rows of dropped tables, say) stays as it is, as long as it cannot
    // be taken for a table of the output.
    if (old_id == 0 || !new_ids_.count(static_cast<std::uint32_t>(old_id))) return static_cast<std::uint32_t>(old_id);
    return make_error(Errc::refused, "a catalog row refers to table Id " + std::to_string(old_id) +
                                         ", which is no table of the file and would name another table after compaction");
}

Result<RowPointer> Compactor::place_lval_row(TableWork& t, std::uint16_t column, Bytes row,
                                             std::map<std::uint16_t, DataPageBuilder>& builders) {
    if (row.size() > DataPageBuilder::max_row_size(L_))
        return make_error(Errc::damaged, "a long-value row is larger than a page");
    auto [it, inserted] = builders.try_emplace(column, L_, kLvalOwner);
    DataPageBuilder& b = it->second;
    auto& pages = t.lval_pages[column];
    if (!b.fits(row.size())) {
        if (auto st = write(pages.back(), b.take()); !st) return st.error();
    }
    if (b.empty()) pages.push_back(allocate());
    const std::uint8_t slot = b.add(row);
    return RowPointer{pages.back(), slot};
}

// Long values stored outside the row move to fresh pages of their column; the row's pointer follows.
Status Compactor::copy_long_values(TableWork& t, std::vector<std::uint8_t>& row, const RowFields& fields,
                                   std::map<std::uint16_t, DataPageBuilder>& builders) {
    for (const auto& c : t.layout.columns) {
        if (!c.long_value()) continue;
        auto span = fields.variable(c);
        if (!span || span->second - span->first < kLongValueHeader) continue;
        const std::size_t at = span->first;
        const std::uint32_t head = le32(row, at);
        const std::uint32_t kind = head & kLongValueTypeMask;
        if (kind == kLongValueInline) continue;
        const RowPointer first = read_rp_le(row, at + 4);
        if (first.page == 0) continue;
        // Maps keep a column's own pages; columns without maps share one unmapped run per table.
        const bool mapped = std::any_of(t.layout.long_value_maps.begin(), t.layout.long_value_maps.end(),
                                        [&](const LongValueMaps& m) { return m.column == c.number; });
        const std::uint16_t key = mapped ? c.number : 0xFFFF;
        std::vector<std::vector<std::uint8_t>> segments;
        if (kind == kLongValueSingle) {
            auto r = read_row(src_, first);
            if (!r) return r.error();
            segments.push_back(std::move(r->bytes));
        } else if (kind == 0) {
            std::set<std::uint32_t> seen;
            for (RowPointer rp = first; rp.page != 0;) {
                if (!seen.insert(rp_key(rp)).second) return make_error(Errc::damaged, "a long-value chain loops");
                auto r = read_row(src_, rp);
                if (!r) return r.error();
                if (r->bytes.size() < 4) return make_error(Errc::damaged, "a long-value chain row is too short");
                rp = read_rp_le(r->bytes, 0);
                segments.push_back(std::move(r->bytes));
            }
        } else {
            return make_error(Errc::damaged, "a long value of unknown storage type in table " + t.name);
        }
        // Last segment first, so that each segment's next pointer is known when it is placed.
        RowPointer next{};
        for (auto s = segments.rbegin(); s != segments.rend(); ++s) {
            if (kind == 0) write_rp_le(*s, 0, next);
            auto placed = place_lval_row(t, key, *s, builders);
            if (!placed) return placed.error();
            next = *placed;
        }
        write_rp_le(row, at + 4, next);
    }
    return ok_status();
}

// Live rows in page and slot order, overflow resolved, into fresh full pages.
Status Compactor::copy_rows(TableWork& t, RowMoves& moved) {
    auto pages = read_usage_map(src_, t.layout.owned_map);
    if (!pages) return pages.error();
    DataPageBuilder data(L_, t.new_tdef);
    std::map<std::uint16_t, DataPageBuilder> lval_builders;
    std::vector<std::uint8_t> buf;
    std::vector<RowPointer> pending;  // source rows of the page being filled
    auto flush_data = [&]() -> Status {
        if (data.empty()) return ok_status();
        const std::uint32_t page = t.data_pages.back();
        for (std::size_t i = 0; i < pending.size(); ++i) moved.add(rp_key(pending[i]), (page << 8) | static_cast<std::uint32_t>(i));
        pending.clear();
        return write(page, data.take());
    };
    for (std::uint32_t p : *pages) {
        if (auto st = read(p, buf); !st) return st;
        if (buf[0] != 0x01 || le32(buf, 4) != t.layout.tdef_page) continue;  // listed but not the table's
        auto slots = row_slots(buf, L_, p);
        if (!slots) return slots.error();
        for (std::size_t i = 0; i < slots->size(); ++i) {
            const RowSlot s = (*slots)[i];
            if (s.flags & kRowDeleted) continue;  // deleted, or the moved body of an overflow row
            std::vector<std::uint8_t> row(buf.begin() + s.start, buf.begin() + s.end);
            for (std::size_t hop = 0; (s.flags & kRowOverflow) && hop < kMaxOverflowHops; ++hop) {
                if (row.size() < 4) return make_error(Errc::damaged, "short overflow row at " + page_text(p));
                auto target = read_row(src_, read_rp_le(row, 0));
                if (!target) return target.error();
                row = std::move(target->bytes);
                if (!(target->flags & kRowOverflow)) break;
                if (hop + 1 == kMaxOverflowHops) return make_error(Errc::damaged, "an overflow chain does not end");
            }
            auto fields = RowFields::parse(row, jet3_, t.layout.has_variable());
            if (!fields) return fields.error();
            if (auto st = copy_long_values(t, row, *fields, lval_builders); !st) return st;
            for (const ColumnDef* c : t.id_columns) {
                auto at = fields->long_integer(*c);
                if (!at) return at.error();
                if (!*at) continue;
                const auto id = static_cast<std::int32_t>(le32(row, **at));
                if (!is_page_id(id)) continue;
                auto new_id = new_table_id(id);
                if (!new_id) return new_id.error();
                put_le32(row, **at, *new_id);
            }
            if (row.size() > DataPageBuilder::max_row_size(L_))
                return make_error(Errc::damaged, "a row is larger than a page at " + page_text(p));
            if (!data.fits(row.size())) {
                if (auto st = flush_data(); !st) return st;
            }
            if (data.empty()) t.data_pages.push_back(allocate());
            data.add(row);
            pending.push_back(RowPointer{p, static_cast<std::uint8_t>(i)});
            ++t.rows;
        }
    }
    if (auto st = flush_data(); !st) return st;
    for (auto& [column, b] : lval_builders) {
        if (!b.empty()) {
            if (auto st = write(t.lval_pages[column].back(), b.take()); !st) return st;
        }
    }
    return ok_status();
}

Status Compactor::rebuild_indexes(TableWork& t, const RowMoves& moved) {
    const auto reader = page_reader(src_);
    for (std::size_t x = 0; x < t.layout.indexes.size(); ++x) {
        const PhysicalIndexDef& def = t.layout.indexes[x];
        // A key that starts with a table-Id column is re-encoded with the new Id (integer keys: a flag
        // byte, then the value big-endian with its sign bit flipped, every byte inverted if descending).
        const bool id_key = !def.columns.empty() &&
                            std::any_of(t.id_columns.begin(), t.id_columns.end(),
                                        [&](const ColumnDef* c) { return c->number == def.columns.front().first; });
        for (const ColumnDef* c : t.id_columns)
            for (std::size_t k = 1; k < def.columns.size(); ++k)
                if (def.columns[k].first == c->number)
                    return make_error(Errc::unsupported, "table " + t.name + " has an index on a table Id after another column");
        std::vector<IndexEntry> entries;
        Status failed = ok_status();
        auto walked = walk_index(reader, src_.page_count(), index_layout_, def.root, t.layout.tdef_page,
                                 [&](const IndexEntry& e, std::uint32_t) -> Status {
                                     if (auto st = stopped(); !st) return st;
                                     const auto to = moved.find(rp_key(e.row));
                                     if (!to)
                                         return make_error(Errc::damaged, "an index of table " + t.name +
                                                                              " names a row that is not live");
                                     IndexEntry n = e;
                                     n.row = RowPointer{*to >> 8, static_cast<std::uint8_t>(*to & 0xFF)};
                                     n.child = 0;
                                     if (id_key && n.key.size() >= 5 && (n.key[0] == 0x7F || n.key[0] == 0x80)) {
                                         const bool desc = n.key[0] == 0x80;
                                         std::uint32_t v = be32(n.key, 1);
                                         if (desc) v = ~v;
                                         const auto id = static_cast<std::int32_t>(v ^ 0x80000000u);
                                         if (is_page_id(id)) {
                                             auto new_id = new_table_id(id);
                                             if (!new_id) return new_id.error();
                                             std::uint32_t w = static_cast<std::uint32_t>(*new_id) ^ 0x80000000u;
                                             if (desc) w = ~w;
                                             put_be32(n.key, 1, w);
                                         }
                                     }
                                     entries.push_back(std::move(n));
                                     return ok_status();
                                 });
        if (!walked) return walked.error();
        std::sort(entries.begin(), entries.end(),
                  [](const IndexEntry& a, const IndexEntry& b) { return compare_index_entries(a, b) < 0; });
        auto built = build_index(
            entries, index_layout_, t.new_tdef, [this] { return allocate(); },
            [this](std::uint32_t page, std::vector<std::uint8_t> image) { return write(page, std::move(image)); });
        if (!built) return built.error();
        t.indexes.push_back(std::move(*built));
    }
    return ok_status();
}

Status Compactor::copy_table(TableWork& t) {
    RowMoves moved;
    if (auto st = copy_rows(t, moved); !st) return st;
    return rebuild_indexes(t, moved);
}

Status Compactor::flush_host() {
    if (!host_ || host_->empty()) return ok_status();
    return write(host_page_, host_->take());
}

// A usage-map row on a host page listing pages: inline when the pages fit one row, else a reference
// map with fresh bitmap pages.
Result<RowPointer> Compactor::place_map(const std::vector<std::uint32_t>& pages) {
    std::vector<std::uint8_t> row;
    const std::size_t standard = jet3_ ? 128 : 64;  // the bitmap bytes Access gives a new map
    const std::size_t largest_inline = DataPageBuilder::max_row_size(L_) - 5 - 64;
    const std::uint32_t start = pages.empty() ? 0 : pages.front() / 8 * 8;
    const std::size_t needed = pages.empty() ? 0 : (pages.back() - start) / 8 + 1;
    if (needed <= largest_inline) {
        row = encode_inline_map(start, std::max(standard, needed), pages);
    } else {
        auto bitmaps = encode_reference_bitmaps(L_, pages);
        std::vector<std::pair<std::size_t, std::uint32_t>> slots;
        for (auto& [slot, image] : bitmaps.bitmaps) {
            const std::uint32_t p = allocate();
            slots.emplace_back(slot, p);
            if (auto st = write(p, std::move(image)); !st) return st.error();
        }
        const std::size_t slot_count = std::max<std::size_t>((standard + 4) / 4, slots.back().first + 1);
        row = encode_reference_map(slot_count, slots);
    }
    if (!host_) host_.emplace(L_, 0);
    if (!host_->fits(row.size())) {
        if (auto st = flush_host(); !st) return st.error();
    }
    if (host_->empty()) host_page_ = allocate();
    const std::uint8_t slot = host_->add(row);
    return RowPointer{host_page_, slot};
}

Status Compactor::write_maps_and_definitions() {
    std::vector<std::uint8_t> buf;
    for (auto& t : tables_) {
        std::vector<std::uint8_t> d = t.layout.logical;
        put_le32(d, L_.tdef_row_count, t.rows);
        for (const TdefPointerField& f : t.layout.pointers) {
            switch (f.kind) {
            case TdefPointer::tdef_next: break;
            case TdefPointer::owned_map:
            case TdefPointer::free_map: {
                std::vector<std::uint32_t> pages = t.data_pages;
                if (f.kind == TdefPointer::free_map && !pages.empty()) pages = {pages.back()};
                auto rp = place_map(pages);
                if (!rp) return rp.error();
                write_rp_le(d, f.offset, *rp);
                break;
            }
            case TdefPointer::index_map: {
                auto rp = place_map(t.indexes.at(f.owner).pages);
                if (!rp) return rp.error();
                write_rp_le(d, f.offset, *rp);
                break;
            }
            case TdefPointer::index_root: put_le32(d, f.offset, t.indexes.at(f.owner).root); break;
            case TdefPointer::related_table: {
                auto live = table_id_.find(le32(d, f.offset));
                if (live == table_id_.end())
                    return make_error(Errc::refused, "table " + t.name + " has a relationship to a table that does not exist");
                const Result<std::uint32_t> id = live->second;
                put_le32(d, f.offset, *id);
                break;
            }
            case TdefPointer::lval_owned_map:
            case TdefPointer::lval_free_map: {
                if (f.kind == TdefPointer::lval_free_map && read_rp_le(d, f.offset).page == 0) break;
                std::vector<std::uint32_t> pages = t.lval_pages[f.owner];
                if (f.kind == TdefPointer::lval_free_map && !pages.empty()) pages = {pages.back()};
                auto rp = place_map(pages);
                if (!rp) return rp.error();
                write_rp_le(d, f.offset, *rp);
                break;
            }
            }
        }
        // Back onto the chain's pages: each keeps its own first 8 bytes but the next pointer.
        for (std::size_t k = 0; k < t.layout.pages.size(); ++k) {
            if (auto st = read(t.layout.pages[k], buf); !st) return st;
            const std::size_t from = k == 0 ? 0 : ps_ + (k - 1) * (ps_ - 8);
            const std::size_t skip = k == 0 ? 0 : 8;
            std::copy(d.begin() + static_cast<std::ptrdiff_t>(from),
                      d.begin() + static_cast<std::ptrdiff_t>(from + ps_ - skip), buf.begin() + static_cast<std::ptrdiff_t>(skip));
            put_le32(buf, 4, k + 1 < t.layout.pages.size() ? tdef_.at(t.layout.pages[k + 1]) : 0);
            if (auto st = write(tdef_.at(t.layout.pages[k]), buf); !st) return st;
        }
    }
    return flush_host();
}

// Page 1: row 0 is the free-page map (a set bit = free). Every page of the new file is in use; pages
// past its end up to the end of the bitmap are marked free, as Access does. Row 1 is kept when empty.
Status Compactor::write_global_map() {
    std::vector<std::uint8_t> page;
    if (auto st = read(1, page); !st) return st;
    auto slots = row_slots(page, L_, 1);
    if (!slots) return slots.error();
    const std::uint32_t total = next_page_;
    std::size_t bitmap_index = 0;
    for (std::size_t r = 0; r < slots->size() && r < 2; ++r) {
        const RowSlot s = (*slots)[r];
        if (s.flags & kRowDeleted) continue;
        MutableBytes row(page.data() + s.start, s.end - s.start);
        if (row.empty()) continue;
        if (row[0] == 0x00 && row.size() >= 5) {
            const std::uint32_t start = le32(row, 1);
            for (std::size_t i = 5; i < row.size(); ++i) {
                std::uint8_t v = 0;
                for (int b = 0; b < 8; ++b) {
                    const std::uint64_t p = start + (i - 5) * 8 + static_cast<std::uint64_t>(b);
                    if (r == 0 ? p >= total : false) v |= static_cast<std::uint8_t>(1u << b);
                }
                if (r == 1 && row[i] != 0)
                    return make_error(Errc::unsupported, "the second global map of page 1 is not empty");
                row[i] = v;
            }
        } else if (row[0] == 0x01) {
            const std::uint32_t span = L_.reference_map_span();
            for (std::size_t slot = 0; 1 + 4 * slot + 4 <= row.size(); ++slot) {
                const std::uint32_t old = le32(row, 1 + 4 * slot);
                if (old == 0) continue;
                if (bitmap_index >= global_bitmaps_.size() || global_bitmaps_[bitmap_index] != old)
                    return make_error(Errc::damaged, "the global map's bitmap pages are inconsistent");
                std::vector<std::uint8_t> bitmap;
                if (auto st = read(old, bitmap); !st) return st;
                for (std::size_t i = 4; i < bitmap.size(); ++i) {
                    if (r == 1 && bitmap[i] != 0)
                        return make_error(Errc::unsupported, "the second global map of page 1 is not empty");
                    std::uint8_t v = 0;
                    for (int b = 0; b < 8; ++b)
                        if (r == 0 && slot * span + (i - 4) * 8 + static_cast<std::size_t>(b) >= total)
                            v |= static_cast<std::uint8_t>(1u << b);
                    bitmap[i] = v;
                }
                const std::uint32_t now = tdef_.size() + 2 + static_cast<std::uint32_t>(bitmap_index);
                put_le32(row, 1 + 4 * slot, now);
                ++bitmap_index;
                if (auto st = write(now, std::move(bitmap)); !st) return st;
            }
        } else {
            return make_error(Errc::unsupported, "a global map of unknown type");
        }
    }
    return write(1, std::move(page));
}

Result<CompactReport> Compactor::run() {
    progress(0.0);
    if (auto st = find_tables(); !st) return st.error();
    // The global maps' bitmap pages (reference type) follow the definitions.
    {
        std::vector<std::uint8_t> page;
        if (auto st = read(1, page); !st) return st.error();
        auto slots = row_slots(page, L_, 1);
        if (!slots) return slots.error();
        for (std::size_t r = 0; r < slots->size() && r < 2; ++r) {
            const RowSlot s = (*slots)[r];
            if ((s.flags & kRowDeleted) || s.end <= s.start || page[s.start] != 0x01) continue;
            for (std::size_t at = s.start + 1; at + 4 <= s.end; at += 4) {
                const std::uint32_t p = le32(page, at);
                if (p == 0) continue;
                if (p >= src_.page_count()) return make_error(Errc::damaged, "the global map names a page beyond the file");
                global_bitmaps_.push_back(p);
                allocate();
            }
        }
    }
    for (auto& t : tables_) {
        if (auto st = copy_table(t); !st) return st.error();
    }
    if (auto st = write_maps_and_definitions(); !st) return st.error();
    if (auto st = write_global_map(); !st) return st.error();
    if (auto st = out_.write_at(0, src_.raw_header_page()); !st) return st.error();
    CompactReport report;
    report.bytes_before = src_.file_size();
    report.pages_before = src_.page_count();
    report.pages_after = next_page_;
    report.bytes_after = std::uint64_t{next_page_} * ps_;
    return report;
}

}  // namespace

Result<CompactReport> compact_database(const std::filesystem::path& source, const std::filesystem::path& destination,
                                       const CompactOptions& options) {
    auto src = PageSource::open(source);
    if (!src) return src.error();
    const Header& header = (*src)->header();
    if (header.encryption == EncryptionKind::office_unknown)
        return make_error(Errc::unsupported, "the file uses an Office encryption this version does not know");
    if (is_office(header.encryption)) {
        // Pages are decrypted with the password and the output's pages encrypted again under their new
        // numbers with the same keys; page 0 (with the encryption header) is kept as it is.
        if (options.password.empty())
            return make_error(Errc::wrong_password, std::string("the database is encrypted (") +
                                                        encryption_name(header.encryption) + "); a password is needed");
        auto codec = crypto::open_office_codec((*src)->unmasked_header_page(), (*src)->page_size(), options.password);
        if (!codec) return codec.error();
        (*src)->set_codec(std::move(*codec));
    }
    if (auto st = check_password(header, options.password, !options.password.empty()); !st) return st.error();
    auto out = OutputFile::create(destination, source);
    if (!out) return out.error();
    // What the output will be checked against is read from the source while the output is written.
    BackgroundTask<Result<std::vector<TableDigest>>> source_digests(
        [&](const std::atomic<bool>* stop) { return digest_source(**src, stop); });
    BackgroundTask<Result<ReaderSummary>> source_values(
        [&](const std::atomic<bool>* stop) { return summarize_with_reader(source, options.password, stop); });
    Compactor compactor(**src, *out, options);
    auto report = compactor.run();
    if (!report) return report.error();
    if (auto st = out->finish(); !st) return st.error();
    if (options.stop && options.stop->load()) return make_error(Errc::cancelled, "the compaction was stopped");
    auto digests = source_digests.get(options.stop);
    if (!digests) return digests.error();
    auto values = source_values.get(options.stop);
    if (!values) return values.error();
    const SourceFacts facts{std::move(*digests), std::move(*values)};
    if (auto st = verify_output(facts, **src, out->temporary_path(), options); !st) return st.error();
    if (auto st = out->commit(); !st) return st.error();
    if (options.progress) options.progress(1.0);
    return *report;
}

}  // namespace ordovane::engine::compact
