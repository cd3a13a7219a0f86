#include "engine/check.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/catalog.h"
#include "engine/content_hash.h"
#include "engine/structure/index_key.h"
#include "engine/structure/index_tree.h"
#include "engine/page_directory.h"
#include "engine/page_source.h"
#include "engine/structure/row.h"
#include "engine/structure/table_def.h"
#include "engine/table_rows.h"
#include "engine/structure/usage_map.h"

namespace ordovane::engine {

namespace {

// More findings of one kind in one index say nothing new.
constexpr int kFindingsPerIndex = 5;

std::string rp_text(RowPointer rp) { return "page " + std::to_string(rp.page) + " row " + std::to_string(rp.row); }

// The rows of each data page of one table as one hash (slot numbers and bytes), for the pages that hold at
// least two different rows. Two such pages with the same rows in the same slots are one page written over
// the other: a table holds the same sequence of different rows twice, laid out alike, only by such damage.
// (Pages of one repeated row are left alone: a table of many equal rows fills its pages alike.)
class PageRowHashes {
public:
    void add(RowPointer at, Bytes row) {
        if (!open_ || page_ != at.page) {
            close();
            open_ = true;
            page_ = at.page;
            rows_ = ContentHash{};
            first_ = ContentHash{};
            first_.add(row);
            distinct_ = false;
        } else if (!distinct_) {
            ContentHash h;
            h.add(row);
            distinct_ = h.value() != first_.value();
        }
        rows_.add_u64(at.row);
        rows_.add(row);
    }
    // The pages of `later` (a later part of the table's pages) join these.
    void append(PageRowHashes& later) {
        close();
        later.close();
        hashes_.insert(hashes_.end(), later.hashes_.begin(), later.hashes_.end());
    }
    // Pairs of pages with equal hashes, lower page first.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> equal_pages() {
        close();
        std::sort(hashes_.begin(), hashes_.end());
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (std::size_t i = 1; i < hashes_.size(); ++i)
            if (hashes_[i].first == hashes_[i - 1].first) out.emplace_back(hashes_[i - 1].second, hashes_[i].second);
        return out;
    }

private:
    void close() {
        if (open_ && distinct_) hashes_.emplace_back(rows_.value(), page_);
        open_ = false;
    }
    bool open_ = false, distinct_ = false;
    std::uint32_t page_ = 0;
    ContentHash rows_, first_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> hashes_;
};

// The live rows of one table, as a bitmap of 256 slots per data page.
class LiveRows {
public:
    // Room for `pages` data pages at once (the table's owned pages, an upper bound): untouched room costs
    // only address space, where growing by doubling writes the bitmaps into fresh memory again each time.
    void expect_pages(std::size_t pages) {
        pages_.reserve(pages);
        bits_.reserve(pages);
    }
    void add(RowPointer rp) {
        if (pages_.empty() || pages_.back() != rp.page) {
            pages_.push_back(rp.page);
            bits_.emplace_back();
            indexed_ = false;
        }
        bits_.back()[rp.row / 64] |= std::uint64_t{1} << (rp.row % 64);
        ++count_;
    }
    // The rows of `later`, whose pages all follow these.
    void append(const LiveRows& later) {
        pages_.insert(pages_.end(), later.pages_.begin(), later.pages_.end());
        bits_.insert(bits_.end(), later.bits_.begin(), later.bits_.end());
        count_ += later.count_;
        indexed_ = false;
    }
    // Looked up only after the last row is added (by the table's index entries): the directory is built then,
    // or before by prepare_lookups, after which lookups may come from several threads.
    void prepare_lookups() const {
        if (indexed_) return;
        directory_.build(pages_.size(), [this](std::size_t i) { return pages_[i]; });
        indexed_ = true;
    }
    bool contains(RowPointer rp) const {
        prepare_lookups();
        const auto [at, end] = directory_.find(rp.page, pages_.size(), [this](std::size_t i) { return pages_[i]; });
        if (at == end) return false;
        return (bits_[at][rp.row / 64] >> (rp.row % 64)) & 1u;
    }
    std::uint64_t count() const { return count_; }

private:
    std::vector<std::uint32_t> pages_;  // ascending: rows arrive in page order
    std::vector<std::array<std::uint64_t, 4>> bits_;
    mutable PageDirectory directory_;
    mutable bool indexed_ = false;
    std::uint64_t count_ = 0;
};

// The per-table checks run inside the liveness walk's scan of each table (one read of its rows for both);
// the catalog-wide ones after the walk. Findings are kept apart until the walk succeeded: a walk that fails
// is the one finding.
class Checker final : public LiveRowObserver {
public:
    Checker(const PageSource& src, const std::atomic<bool>* stop, LiveRowObserver* also)
        : src_(src), stop_(stop), also_(also) {}

    // Before the walk.
    void set_catalog(const std::vector<CatalogEntry>& catalog) {
        catalog_ids_ = catalog_ids(catalog);
        tables_.insert(kCatalogTablePage);
        for (const CatalogEntry& e : catalog)
            if (e.is_local_table()) {
                names_[e.table_page()] = e.name;
                tables_.insert(e.table_page());
            }
        // The table each table-Id column lies in: the catalog's last local table of that name.
        id_scans_.assign(table_id_columns().size(), IdColumnScan{});
        for (std::size_t r = 0; r < id_scans_.size(); ++r)
            for (const CatalogEntry& e : catalog)
                if (e.is_local_table() && e.name == table_id_columns()[r].table) id_scans_[r].table_page = e.table_page();
    }

    // After a walk that succeeded: the catalog-wide checks, then every finding into the report.
    Status finish(CheckReport& report) {
        // Compaction numbers every definition page in page order from page 2: the tables' Ids after it.
        std::sort(chain_pages_.begin(), chain_pages_.end());
        for (std::uint32_t t : report.liveness.tables) {
            auto at = std::lower_bound(chain_pages_.begin(), chain_pages_.end(), t);
            if (at != chain_pages_.end() && *at == t)
                ids_after_compaction_.insert(2 + static_cast<std::uint32_t>(at - chain_pages_.begin()));
        }
        for (std::size_t r = 0; r < id_scans_.size(); ++r) check_id_column(table_id_columns()[r], id_scans_[r]);
        report.damage.insert(report.damage.end(), damage_.begin(), damage_.end());
        report.notes.insert(report.notes.end(), notes_.begin(), notes_.end());
        return ok_status();
    }

    // Structural damage becomes a finding; failures to read at all stay errors.
    Status finding_or_error(const Error& e) {
        if (e.code == Errc::damaged || e.code == Errc::refused || e.code == Errc::unsupported) {
            damage_.push_back(e.message);
            return ok_status();
        }
        return e;
    }

    Status begin_table(const TableDef& def, const UsageMap& owned, LiveRowVisitor& visit) override {
        also_rows_ = {};
        whole_.reset();
        if (also_)
            if (auto s = also_->begin_table(def, owned, also_rows_); !s) return s;
        visit = [this](RowPointer at, const CrackedRow& row) -> Status {
            if (whole_)
                if (auto s = whole_->check(at, row); !s) return s;
            return also_rows_ ? also_rows_(at, row) : ok_status();
        };
        if (auto s = begin_checks(def, owned); !s) return s;
        if (table_) whole_.emplace(src_, *table_, owned.pages.size(), stop_);
        return ok_status();
    }

    Status long_value_data(const Column& column, Bytes data) override {
        return also_ ? also_->long_value_data(column, data) : ok_status();
    }

    bool takes_parts() const override { return !also_ || also_->takes_parts(); }

    std::unique_ptr<LiveRowPart> begin_part(const TableDef& def, const PageSource& source, std::size_t pages) override {
        std::unique_ptr<LiveRowPart> also = also_ ? also_->begin_part(def, source, pages) : nullptr;
        if (!table_) return also;
        return std::make_unique<RowCheck>(source, *table_, pages, stop_, std::move(also));
    }

    Status end_part(const TableDef& def, std::unique_ptr<LiveRowPart> part) override {
        whole_.reset();  // the rows came in parts
        if (!table_) return also_ ? also_->end_part(def, std::move(part)) : ok_status();
        auto& check = static_cast<RowCheck&>(*part);
        if (!table_->rows) table_->rows.emplace(table_->infos.size(), table_->owned_pages);
        table_->rows->append(check.findings());
        return also_ ? also_->end_part(def, std::move(check.also())) : ok_status();
    }

    // Each index's entries touch only that index's counts, once the rows are joined and their lookup built.
    bool takes_indexes_apart() const override { return !also_ || also_->takes_indexes_apart(); }
    Status begin_indexes(const TableDef& def) override {
        if (table_) table_rows().rows.prepare_lookups();
        return also_ ? also_->begin_indexes(def) : ok_status();
    }

    // The walk's one read of each index, after the rows: every entry must name a live row, and the (row,
    // key) pairs are summed as the rows' were.
    Status index_entry(std::size_t i, const IndexEntry& e, std::uint32_t leaf) override {
        if (auto s = stopped(); !s) return s;
        if (also_)
            if (auto s = also_->index_entry(i, e, leaf); !s) return s;
        if (!table_ || i >= table_->infos.size()) return ok_status();
        const RowFindings& rows = table_rows();
        IndexInfo& info = table_->infos[i];
        ++info.entries;
        if (!rows.rows.contains(e.row)) {
            if (info.dangling++ < kFindingsPerIndex)
                info.dangling_found.push_back(table_->name + ", index " + std::to_string(i) + ": the entry on page " +
                                              std::to_string(leaf) + " points at " + rp_text(e.row) +
                                              ", which is not a live row");
            return ok_status();
        }
        info.found_pairs += pair_hash(e.row, e.key);
        return ok_status();
    }

    Status end_table(const TableDef& def) override {
        Status s = table_ ? check_indexes(*table_) : ok_status();
        if (table_)
            for (const auto& [r, at, id] : table_rows().table_ids)
                if (tables_.count(static_cast<std::uint32_t>(id)) == 0) id_scans_[r].no_table.emplace_back(at, id);
        table_.reset();
        whole_.reset();
        if (!s) return s;
        return also_ ? also_->end_table(def) : ok_status();
    }

private:
    // Sets table_ unless the table's checks end before its rows.
    Status begin_checks(const TableDef& def, const UsageMap& owned) {
        table_.reset();
        chain_pages_.insert(chain_pages_.end(), def.pages.begin(), def.pages.end());
        const std::string name = table_name(def.page);
        check_fixed_layout(def, name);
        for (const LogicalIndex& li : def.logical_indexes)
            if (li.foreign_key() && tables_.count(li.related_table_page) == 0)
                add(name + ": the relationship " + li.name + " names table " + std::to_string(li.related_table_page) +
                    ", which does not exist");
        if (def.free_map.page != 0) {
            auto free_space = read_usage_map(src_, def.free_map, false);
            if (!free_space) return finding_or_error(free_space.error());
            for (std::uint32_t p : free_space->pages)
                if (!owned.contains(p))
                    note(name + ": its free-space map lists page " + std::to_string(p) + ", which it does not own");
        }

        TableState& t = table_.emplace();
        t.def = &def;
        t.name = name;
        for (std::size_t r = 0; r < id_scans_.size(); ++r) {
            if (id_scans_[r].table_page != def.page) continue;
            const TableIdColumn& rule = table_id_columns()[r];
            const Column* column = def.find_column(rule.column);
            if (!column) continue;
            id_scans_[r].walked = true;
            id_scans_[r].permissions = permission_object_column(rule.table, def) == column;
            t.id_columns.emplace_back(r, column);
        }
        t.owned_pages = owned.pages.size();
        t.infos.resize(def.physical_indexes.size());
        for (std::size_t i = 0; i < t.infos.size(); ++i) {
            IndexInfo& info = t.infos[i];
            info.can_be_null = true;
            for (const IndexColumn& ic : def.physical_indexes[i].columns) {
                const Column* c = nullptr;
                for (const Column& col : def.columns)
                    if (col.number == ic.column_number) c = &col;
                if (!c) {  // the definition's decoder refuses such an index
                    info.checkable_keys = false;
                    continue;
                }
                info.columns.emplace_back(c, (ic.flags & kIndexColumnAscending) != 0);
                if (key_value_size(c->raw_type) == 0 || c->calculated()) info.checkable_keys = false;
                if (c->type() == ColumnType::boolean) info.can_be_null = false;
            }
        }
        return ok_status();
    }

    // A column of a type no reader knows over another column's bytes (unknown_fixed_overlaps).
    void check_fixed_layout(const TableDef& def, const std::string& name) {
        for (const FixedOverlap& o : unknown_fixed_overlaps(def))
            add(name + ": column " + o.unknown->name + " has a type no reader knows (" +
                std::to_string(o.unknown->raw_type) + ") and lies on the bytes of column " + o.other->name);
    }

    // A table-Id column (a rule of table_id_columns()): its table, and the values in its rows that name no
    // table, gathered in the walk's scan of those rows for the catalog-wide check after the walk.
    struct IdColumnScan {
        std::uint32_t table_page = 0;  // 0: the catalog has no such table
        bool walked = false;           // the table has the column, and its rows were scanned
        bool permissions = false;      // the column is MSysACEs.ObjectId (permission_object_column)
        std::vector<std::pair<RowPointer, std::int64_t>> no_table;  // in row order
    };

    // Per physical index: its columns, and what the walk's read of the index found.
    struct IndexInfo {
        std::vector<std::pair<const Column*, bool>> columns;  // column, ascending
        bool checkable_keys = true;
        bool can_be_null = false;  // false when a column is Boolean (never null in a key)
        // From the walk's read of the index.
        std::uint64_t entries = 0;
        std::uint64_t found_pairs = 0;
        int dangling = 0;  // entries naming no live row
        std::vector<std::string> dangling_found;  // the first few, named
    };

    // What the checks gather from a run of a table's rows: all of them, or a part of its pages scanned on a
    // thread of its own, joined in order afterwards. While the rows are read in file order, every index's
    // expected (row, key) pairs are summed up as hashes; the walk's read of the index after the rows sums
    // its entries the same way. Equal sums show every entry's key matches its row without visiting rows in
    // key order, one random page read per entry; only when they differ is the index walked again row by row
    // to name the entries that are wrong.
    struct RowFindings {
        LiveRows rows;
        PageRowHashes page_rows;
        std::vector<std::uint64_t> expected_pairs;  // per index
        std::vector<std::uint64_t> all_null_rows;   // per index
        std::vector<bool> keys_unsure;              // per index: a row's key could not be made
        // In row order; `true` marks a value that does not decode (only the first few are named).
        std::vector<std::pair<bool, std::string>> found;
        int bad_values = 0;
        // In row order: (rule, row, value) for each table-Id column's value in the range of table Ids.
        std::vector<std::tuple<std::size_t, RowPointer, std::int64_t>> table_ids;

        // `pages`: how many pages the run has at most (room for their rows is taken at once).
        RowFindings(std::size_t indexes, std::size_t pages)
            : expected_pairs(indexes, 0), all_null_rows(indexes, 0), keys_unsure(indexes, false) {
            rows.expect_pages(pages);
        }

        // The findings of `later`, whose pages all follow these.
        void append(RowFindings& later) {
            rows.append(later.rows);
            page_rows.append(later.page_rows);
            for (std::size_t i = 0; i < expected_pairs.size(); ++i) {
                expected_pairs[i] += later.expected_pairs[i];
                all_null_rows[i] += later.all_null_rows[i];
                keys_unsure[i] = keys_unsure[i] || later.keys_unsure[i];
            }
            int named = std::min(bad_values, kFindingsPerIndex);
            for (auto& f : later.found)
                if (!f.first || named++ < kFindingsPerIndex) found.push_back(std::move(f));
            bad_values += later.bad_values;
            table_ids.insert(table_ids.end(), later.table_ids.begin(), later.table_ids.end());
        }
    };

    struct TableState {
        const TableDef* def = nullptr;
        std::string name;
        std::vector<std::pair<std::size_t, const Column*>> id_columns;  // (rule, column) of its table-Id columns
        std::size_t owned_pages = 0;
        std::vector<IndexInfo> infos;
        std::optional<RowFindings> rows;  // of every row, once scanned
    };

    // The checks of each row of a run, into its findings. Reads only the table's settings.
    class RowCheck final : public LiveRowPart {
    public:
        RowCheck(const PageSource& src, const TableState& table, std::size_t pages, const std::atomic<bool>* stop,
                 std::unique_ptr<LiveRowPart> also = nullptr)
            : src_(src), table_(table), stop_(stop), also_(std::move(also)), findings_(table.infos.size(), pages) {}

        RowFindings& findings() { return findings_; }
        std::unique_ptr<LiveRowPart>& also() { return also_; }

        Status long_value_data(const Column& column, Bytes data) override {
            return also_ ? also_->long_value_data(column, data) : ok_status();
        }

        Status row(RowPointer at, const CrackedRow& row) override {
            if (auto s = check(at, row); !s) return s;
            return also_ ? also_->row(at, row) : ok_status();
        }

        Status check(RowPointer at, const CrackedRow& row) {
            if (stop_ && stop_->load()) return make_error(Errc::cancelled, "the check was stopped");
            const TableState& t = table_;
            const TableDef& def = *t.def;
            RowFindings& f = findings_;
            f.rows.add(at);
            f.page_rows.add(at, row.row);
            // Every row Jet writes starts with a column count of at least one: a row of zeros is one whose
            // page was cut off mid-write.
            if (std::all_of(row.row.begin(), row.row.end(), [](std::uint8_t b) { return b == 0; }))
                f.found.emplace_back(false, t.name + ": the row at " + rp_text(at) +
                                                " is nothing but zeros: its page was not completely written");
            // Every value as compaction and its verification read it: a value that does not decode is
            // one the copy would lose or misread.
            for (const Column& c : def.columns) {
                Status v = value_decodes(c, row);
                if (v) continue;
                if (v.error().code == Errc::io) return v;
                if (f.bad_values++ < kFindingsPerIndex)
                    f.found.emplace_back(true, t.name + ", column " + c.name + " of the row at " + rp_text(at) + ": " +
                                                   v.error().message);
            }
            for (const auto& [r, c] : t.id_columns) {
                if (!decode_value_into(src_, *c, row, scratch_)) continue;  // the value's own check reports it
                const auto* id = std::get_if<std::int64_t>(&scratch_);
                if (id && *id > 0 && *id < (std::int64_t{1} << 24)) f.table_ids.emplace_back(r, at, *id);
            }
            for (std::size_t i = 0; i < t.infos.size(); ++i) {
                const IndexInfo& info = t.infos[i];
                bool all_null = !info.columns.empty();
                for (const auto& [c, asc] : info.columns) all_null = all_null && !row.present(*c);
                if (info.can_be_null && all_null) ++f.all_null_rows[i];
                if (!info.checkable_keys || f.keys_unsure[i]) continue;
                if (all_null && info.can_be_null && (def.physical_indexes[i].flags & kIndexIgnoresNulls) != 0) continue;
                if (!key_of(row, info.columns, at, key_)) {
                    f.keys_unsure[i] = true;  // the index is walked again entry by entry
                    continue;
                }
                f.expected_pairs[i] += pair_hash(at, key_);
            }
            return ok_status();
        }

    private:
        // Whether a value decodes as decode_value reads it. A stored Memo or OLE value decodes when it can be
        // followed to its end, which is all that can fail in decoding it: the walk has done so before it hands
        // the row over (a value it cannot follow ends the walk), so it is not read again here. Text and binary
        // values decode whenever their bytes lie within the row (their conversion cannot fail), so they are
        // not turned into UTF-8 or copied only to be dropped.
        Status value_decodes(const Column& c, const CrackedRow& row) {
            if (!c.calculated()) {
                switch (c.type()) {
                case ColumnType::memo:
                case ColumnType::ole: return ok_status();
                case ColumnType::text:
                case ColumnType::binary:
                case ColumnType::binary_11: {
                    auto field = row.field(c);
                    if (!field) return field.error();
                    return ok_status();
                }
                default: break;
                }
            }
            return decode_value_into(src_, c, row, scratch_);
        }

        const PageSource& src_;
        const TableState& table_;
        const std::atomic<bool>* stop_;
        std::unique_ptr<LiveRowPart> also_;
        RowFindings findings_;
        std::vector<std::uint8_t> key_;  // a row's key in one index, built again for each
        Value scratch_;                  // a value decoded only to see that it decodes
    };

    std::string table_name(std::uint32_t page) const {
        auto it = names_.find(page);
        const std::string name = it == names_.end() ? std::string("?") : it->second;
        return "table " + name + " (page " + std::to_string(page) + ")";
    }

    void add(std::string text) { damage_.push_back(std::move(text)); }
    void note(std::string text) { notes_.push_back(std::move(text)); }
    Status stopped() const {
        if (stop_ && stop_->load()) return make_error(Errc::cancelled, "the check was stopped");
        return ok_status();
    }

    // The findings of every row of the table being walked: those of its scan in one go, unless its rows came
    // in parts, which end_part joined.
    RowFindings& table_rows() {
        TableState& t = *table_;
        if (!t.rows) {
            if (whole_) {
                t.rows.emplace(std::move(whole_->findings()));
                whole_.reset();
            } else {
                t.rows.emplace(t.infos.size(), 0);
            }
        }
        return *t.rows;
    }

    Status check_indexes(TableState& t) {
        const TableDef& def = *t.def;
        const std::string& name = t.name;
        RowFindings& found = table_rows();
        for (auto& [bad_value, finding] : found.found) add(std::move(finding));
        found.found.clear();
        const LiveRows& rows = found.rows;
        for (auto [first, second] : found.page_rows.equal_pages()) {
            std::vector<std::uint8_t> a(src_.page_size()), b(src_.page_size());
            if (auto s = src_.read(first, a); !s) return s;
            if (auto s = src_.read(second, b); !s) return s;
            if (a == b)
                add(name + ": pages " + std::to_string(first) + " and " + std::to_string(second) +
                    " hold the same bytes, one written over the other");
        }
        if (found.bad_values > kFindingsPerIndex)
            add(name + ": " + std::to_string(found.bad_values - kFindingsPerIndex) + " more values do not decode");

        const auto layout = IndexPageLayout::for_format(src_.format().jet3(), src_.page_size());
        for (std::size_t i = 0; i < def.physical_indexes.size(); ++i) {
            const PhysicalIndex& idx = def.physical_indexes[i];
            const IndexInfo& info = t.infos[i];
            const std::string where = name + ", index " + std::to_string(i);
            RowFetcher fetcher(src_, def);
            int wrong_keys = 0;
            for (const std::string& finding : info.dangling_found) add(finding);
            if (found.keys_unsure[i] || (info.checkable_keys && info.found_pairs != found.expected_pairs[i])) {
                auto walked = walk_index(page_reader(src_), src_.page_count(), layout, idx.root_page, def.page,
                                         [&](const IndexEntry& e, std::uint32_t) -> Status {
                                             if (!rows.contains(e.row)) return ok_status();
                                             auto expected = row_key(fetcher, def, info.columns, e.row);
                                             if (!expected) return expected.error();
                                             if (*expected != e.key && wrong_keys++ < kFindingsPerIndex)
                                                 add(where + ": the key of the entry for " + rp_text(e.row) +
                                                     " does not match the row's values");
                                             return ok_status();
                                         });
                if (!walked) {
                    if (auto s = finding_or_error(walked.error()); !s) return s;
                    continue;
                }
            }
            if (info.dangling > kFindingsPerIndex)
                add(where + ": " + std::to_string(info.dangling - kFindingsPerIndex) + " more entries point at no live row");
            if (wrong_keys > kFindingsPerIndex)
                add(where + ": " + std::to_string(wrong_keys - kFindingsPerIndex) + " more keys differ from their rows");
            const bool ignores_nulls = (idx.flags & kIndexIgnoresNulls) != 0;
            const std::uint64_t expected = rows.count() - (ignores_nulls ? found.all_null_rows[i] : 0);
            if (info.entries != expected)
                add(where + ": holds " + std::to_string(info.entries) + " entries for " + std::to_string(expected) +
                    " rows");
        }
        return ok_status();
    }

    // The key an index on `columns` should hold for a cracked row, into `key`.
    static Status key_of(const CrackedRow& row, const std::vector<std::pair<const Column*, bool>>& columns,
                         RowPointer at, std::vector<std::uint8_t>& key) {
        key.clear();
        for (const auto& [c, asc] : columns) {
            auto field = row.field(*c);
            if (!field) return field.error();
            if (!append_index_key_of(c->raw_type, asc, *field, key))
                return make_error(Errc::damaged, "column " + c->name + " of " + rp_text(at) + " has a value of the wrong size");
        }
        return ok_status();
    }

    static std::uint64_t pair_hash(RowPointer at, Bytes key) {
        return ContentHash::of((std::uint64_t{at.page} << 8) | at.row, key);
    }

    // The key an index on `columns` should hold for the row at `at`.
    Result<std::vector<std::uint8_t>> row_key(RowFetcher& fetcher, const TableDef& def,
                                              const std::vector<std::pair<const Column*, bool>>& columns,
                                              RowPointer at) {
        auto bytes = fetcher.fetch(at);
        if (!bytes) return bytes.error();
        auto row = crack_row(src_.format(), def, *bytes);
        if (!row) return row.error();
        std::vector<std::uint8_t> key;
        if (auto s = key_of(*row, columns, at, key); !s) return s.error();
        return key;
    }

    // The values of a table-Id column that name no table, as the walk's scan of its table found them.
    void check_id_column(const TableIdColumn& rule, const IdColumnScan& scan) {
        if (!scan.walked) return;
        const std::string where = std::string(rule.table) + "." + rule.column;
        int orphans = 0, clashes = 0;
        for (const auto& [at, id] : scan.no_table) {
            const auto table_id = static_cast<std::uint32_t>(id);
            // A leftover of a dropped table loses nothing: compaction leaves out its permission rows and moves
            // its other Ids that an output table would take. An Id of another catalog object that an output
            // table would take cannot move and would name that table.
            const bool stale = is_stale_table_id(id, catalog_ids_);
            const bool taken = ids_after_compaction_.count(table_id) != 0;
            if (taken && !stale) {
                if (clashes++ < kFindingsPerIndex)
                    add(where + " at " + rp_text(at) + " names Id " + std::to_string(id) +
                        ", another object than a table, and would name a table after compaction");
            } else if ((rule.kept_exact || taken) && orphans++ < kFindingsPerIndex) {
                const char* fate = !stale          ? ""
                                   : scan.permissions ? " (compaction leaves the row out)"
                                   : taken            ? " (compaction moves it to an Id no table can take)"
                                                      : "";
                note(where + " at " + rp_text(at) + " names table Id " + std::to_string(id) + ", which is no table" + fate);
            }
        }
        if (clashes > kFindingsPerIndex)
            add(where + ": " + std::to_string(clashes - kFindingsPerIndex) + " more values would name a table");
        if (orphans > kFindingsPerIndex)
            note(where + ": " + std::to_string(orphans - kFindingsPerIndex) + " more values name no table");
    }

    const PageSource& src_;
    const std::atomic<bool>* stop_;
    LiveRowObserver* also_;
    LiveRowVisitor also_rows_;
    std::vector<std::string> damage_, notes_;
    std::optional<TableState> table_;  // the table whose rows the walk is scanning
    std::optional<RowCheck> whole_;    // its rows' checks, when they come in one go
    std::vector<std::uint32_t> chain_pages_;  // every definition page of the tables walked
    std::unordered_set<std::uint32_t> tables_;  // definition pages of the catalog's local tables
    std::unordered_map<std::uint32_t, std::string> names_;
    std::set<std::uint32_t> ids_after_compaction_;
    std::unordered_set<std::int32_t> catalog_ids_;
    std::vector<IdColumnScan> id_scans_;  // per table_id_columns() rule
};

}  // namespace

const char* health_name(Health health) {
    switch (health) {
    case Health::ok: return "ok";
    case Health::notes: return "notes";
    case Health::damage: return "damage";
    }
    return "?";
}

unsigned check_threads_worth(std::uint64_t file_bytes, unsigned threads) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    if (file_bytes < 32 * kMiB) return std::min(threads, 4u);
    if (file_bytes < 256 * kMiB) return std::min(threads, 8u);
    return threads;
}

Result<CheckReport> check_file(const PageSource& source, const std::atomic<bool>* stop, LiveRowObserver* also,
                               RowScanSharing sharing) {
    if (auto st = source.readable(); !st) return st.error();
    return check_file(source, read_catalog(source), stop, also, sharing);
}

Result<CheckReport> check_file(const PageSource& source, const Result<std::vector<CatalogEntry>>& catalog,
                               const std::atomic<bool>* stop, LiveRowObserver* also, RowScanSharing sharing) {
    if (auto st = source.readable(); !st) return st.error();
    CheckReport report;
    // A catalog that does not read fails the walk too, which then names it.
    Checker checker(source, stop, also);
    if (catalog) checker.set_catalog(*catalog);
    auto live = compute_liveness(source, catalog, &checker, sharing);
    if (!live) {
        const Errc code = live.error().code;
        if (code == Errc::io || code == Errc::not_access || code == Errc::cancelled) return live.error();
        report.damage.push_back(live.error().message);
        return report;
    }
    report.liveness = std::move(*live);
    report.notes = report.liveness.notes;
    if (report.liveness.dead_not_marked_free != 0)
        report.notes.push_back(std::to_string(report.liveness.dead_not_marked_free) +
                               " pages are marked in use but nothing reaches them");
    if (!catalog)
        if (auto s = checker.finding_or_error(catalog.error()); !s) return s.error();
    if (auto s = checker.finish(report); !s) return s.error();
    return report;
}

}  // namespace ordovane::engine
