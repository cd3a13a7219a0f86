#pragma once
// The copy at the heart of compaction and repair: every table's live rows into fresh full pages, long
// values beside them, indexes and usage maps rebuilt, definitions and the global map rewritten for the new
// page numbers. Compaction runs it on a sound file and fails at the first thing that does not read; a repair
// runs it in salvage mode, where rows come from a salvage of the pages that hold them (engine/salvage), what
// does not read is left out and logged, and indexes are rebuilt from the rows kept.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/compact/background_task.h"
#include "engine/compact/compact.h"
#include "engine/compact/output_file.h"
#include "engine/compact/prepared_rows.h"
#include "engine/error.h"
#include "engine/page_directory.h"
#include "engine/page_source.h"
#include "engine/salvage/page_census.h"
#include "engine/salvage/repair_log.h"
#include "engine/structure/data_page.h"
#include "engine/structure/data_page_builder.h"
#include "engine/structure/index_builder.h"
#include "engine/structure/index_page.h"
#include "engine/structure/row.h"
#include "engine/structure/table_def.h"

namespace ordovane::engine::compact {

// What salvage mode works from and writes to. The census is taken before the copy starts.
struct Salvage {
    const PageCensus& census;
    RepairLog& log;
};

inline std::uint32_t rp_key(RowPointer rp) { return (rp.page << 8) | rp.row; }

inline constexpr std::uint32_t kMovedStaleIdBit = 1u << 23;

// Where each live row of a table went: (old page << 8 | slot, new page << 8 | slot), ascending in both,
// since rows are copied in page and slot order. Eight bytes a row.
class RowMoves {
public:
    // Room for the rows the definition counts, taken at once: a list grown by doubling writes every
    // move into fresh memory again at each step. Untouched room costs only address space, so a wrong
    // count costs little; a count past any sensible table is not trusted that far.
    void expect(std::uint32_t rows) { moves_.reserve(std::min<std::uint32_t>(rows, 1u << 22)); }
    void add(std::uint32_t from, std::uint32_t to) { moves_.emplace_back(from, to); }
    // After the last add(), before the first find(). The rows are copied in page and slot order, so the
    // keys mostly arrive sorted already.
    void finish() {
        if (!std::is_sorted(moves_.begin(), moves_.end())) std::sort(moves_.begin(), moves_.end());
        directory_.build(moves_.size(), [this](std::size_t i) { return moves_[i].first >> 8; });
    }
    std::optional<std::uint32_t> find(std::uint32_t from) const {
        const auto page_of = [this](std::size_t i) { return moves_[i].first >> 8; };
        const auto [begin, end] = directory_.find(from >> 8, moves_.size(), page_of);
        // A page's rows are in slot order: a binary search, as every index entry of the table comes here.
        const auto first = moves_.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto last = moves_.begin() + static_cast<std::ptrdiff_t>(end);
        const auto at = std::lower_bound(first, last, from, [](const auto& m, std::uint32_t key) { return m.first < key; });
        if (at != last && at->first == from) return at->second;
        return std::nullopt;
    }

private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moves_;
    PageDirectory directory_;
};

struct TableWork {
    TableDef def;
    std::string name;
    std::uint32_t new_tdef = 0;
    std::vector<const Column*> id_columns;  // catalog columns holding table Ids
    const Column* permission_column = nullptr;  // MSysACEs.ObjectId: rows of dropped tables are left out
    std::vector<std::uint32_t> dropped;         // the source rows left out (rp_key), ascending
    std::uint32_t rows = 0;
    std::vector<std::uint32_t> data_pages;
    std::map<std::uint16_t, std::vector<std::uint32_t>> lval_pages;  // by column number
    std::vector<BuiltIndex> indexes;

    // Salvage mode only.
    std::size_t repair = 0;  // the table's record in the log
    // Per physical index: the key an index page gives a source row (rp_key), where a tree walk reached it.
    std::vector<std::unordered_map<std::uint32_t, std::vector<std::uint8_t>>> evidence;
    std::vector<std::vector<IndexEntry>> entries;  // per physical index, for the rows kept
    std::set<std::size_t> non_unique;              // unique indexes written as non-unique
};

class Compactor {
public:
    // `salvage` (salvage mode) must outlive the compactor; null for a compaction.
    Compactor(const PageSource& source, OutputFile& out, const CompactOptions& options, Salvage* salvage = nullptr)
        : src_(source), out_(out), options_(options), salvage_(salvage), L_(*source.format().layout), ps_(source.page_size()),
          jet3_(source.format().jet3()),
          index_layout_(IndexPageLayout::for_format(jet3_, ps_)),
          copy_readers_(copy_readers(source.file_size(), options.threads)) {}

    Result<CompactReport> run();

private:
    // Runs of a table's pages prepared ahead of the copy: so many pages each, cut once they hold so many
    // bytes (rows and long values), so that the runs read ahead take little memory whatever the rows hold.
    static constexpr std::size_t kPreparedRunPages = 8;
    static constexpr std::size_t kPreparedRunBytes = 4 * 1024 * 1024;
    // Readers preparing runs ahead of the copy, given `threads` for the file: none unless there are more
    // than the copy's and the source's check's two, and two at most, which keep a copy supplied (more
    // made it slower: 1 GiB on 15 cores, the copy 330-360 ms with two or three, 420-440 with six).
    static unsigned copy_readers(std::uint64_t file_bytes, unsigned threads) {
        if (threads <= 2 || !worth_threads(file_bytes, threads)) return 0;
        return std::min(threads - 2, 2u);
    }

    // The output side of one table's copy: the data page being filled and the source rows on it, and the
    // long-value pages being filled (by column number, or 0xFFFF).
    struct Placement {
        Placement(const Layout& layout, std::uint32_t tdef, RowMoves& moves) : data(layout, tdef), moved(moves) {}
        DataPageBuilder data;
        std::map<std::uint16_t, DataPageBuilder> lval;
        std::vector<RowPointer> pending;
        RowMoves& moved;
    };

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
    Status write(std::uint32_t page_no, std::vector<std::uint8_t> image) { return write_page(page_no, image); }
    // Encodes the image in place (for an encrypted file) and writes it.
    Status write_page(std::uint32_t page_no, MutableBytes image);

    Status find_tables();
    Status salvage_catalog(std::map<std::uint32_t, std::string>& table_pages);
    // Logs as lost each table definition in use that no catalog row names (its row was lost with the
    // catalog's page): without its name it cannot be saved, but it must not vanish unsaid.
    Status name_unnamed_tables(const std::set<std::uint32_t>& chain_pages);
    TableRepair& repair_of(const TableWork& t) { return salvage_->log.tables[t.repair]; }
    void lose_row(TableWork& t, RowPointer where, const std::string& why);
    // A catalog row names a table that is copied, or is no table row; the row of a table that was lost goes.
    Result<bool> keeps_catalog_row(TableWork& t, RowPointer where, Bytes row);
    Status gather_evidence(TableWork& t);
    bool index_has_id_column(const TableWork& t, const PhysicalIndex& ix) const;
    struct Witness {
        int agreeing = 0;
        std::vector<std::size_t> disagreeing;  // physical indexes
        bool null_mask_damaged = false;
    };
    Result<bool> null_bit_explains(const TableWork& t, std::size_t i, Bytes row, Bytes said) const;
    Result<Witness> witness(const TableWork& t, const CrackedRow& row, RowPointer from) const;
    Result<std::size_t> confirmed_rows(const TableWork& t, std::uint32_t page_no) const;
    // The row's key in each physical index (empty for a row an index that ignores nulls leaves out); false
    // when some key can be neither computed nor found on an index page, and the row is left out and logged.
    Result<bool> salvage_keys(TableWork& t, Bytes row, RowPointer from, std::vector<std::vector<std::uint8_t>>& keys);
    void add_index_entries(TableWork& t, std::vector<std::vector<std::uint8_t>>& keys, RowPointer to);
    Status build_salvaged_indexes(TableWork& t, const RowMoves& moved);
    std::string index_name(const TableWork& t, std::size_t physical) const;
    std::string key_text(const TableWork& t, const PhysicalIndex& index, Bytes key) const;
    Status empty_long_value(TableWork& t, RowPointer where, MutableBytes row, const CrackedRow& cracked, const Column& c,
                            const std::string& why);
    Status copy_table(TableWork& t);
    Status copy_rows(TableWork& t, RowMoves& moved);
    Result<bool> dropped_permission(const TableWork& t, const CrackedRow& cracked, Bytes row) const;
    Status renumber_ids(const TableWork& t, const CrackedRow& cracked, MutableBytes row) const;
    Status prepare_row(const TableWork& t, const PageSource& src, LoadedDataPage& lval_page, RowPointer where,
                       Bytes bytes, PreparedRun& run) const;
    void prepare_run(const TableWork& t, std::span<const std::uint32_t> pages, unsigned worker, PreparedRun& run);
    Status place_run(TableWork& t, Placement& p, PreparedRun& run);
    Status flush_data(TableWork& t, Placement& p);
    Status finish_placement(TableWork& t, Placement& p);
    Status copy_salvaged_rows(TableWork& t, Placement& p);
    Status copy_long_values(TableWork& t, RowPointer where, MutableBytes row, const CrackedRow& cracked,
                            std::map<std::uint16_t, DataPageBuilder>& builders);
    Result<RowPointer> place_long_value(TableWork& t, std::uint16_t key, bool chained, std::size_t count,
                                        const std::function<MutableBytes(std::size_t)>& segment,
                                        std::map<std::uint16_t, DataPageBuilder>& builders);
    Result<RowPointer> place_lval_row(TableWork& t, std::uint16_t column, Bytes row,
                                      std::map<std::uint16_t, DataPageBuilder>& builders);
    Status rebuild_indexes(TableWork& t, const RowMoves& moved);
    Result<std::uint32_t> new_table_id(std::int64_t old_id) const;
    Status write_maps_and_definitions();
    Status write_global_map();
    Status write_fresh_global_map();
    Result<RowPointer> place_map(const std::vector<std::uint32_t>& pages);
    Status flush_host();

    const PageSource& src_;
    OutputFile& out_;
    const CompactOptions& options_;
    Salvage* const salvage_;
    const Layout& L_;
    const std::uint32_t ps_;
    const bool jet3_;
    const IndexPageLayout index_layout_;
    const unsigned copy_readers_;

    std::vector<TableWork> tables_;                          // in definition page order
    std::unordered_map<std::uint32_t, std::uint32_t> tdef_;  // old definition page -> new (every chain page)
    std::unordered_map<std::uint32_t, std::uint32_t> table_id_;  // old table Id (first page) -> new
    std::set<std::uint32_t> new_ids_;                             // the table Ids of the output
    std::unordered_set<std::int32_t> catalog_ids_;                // every Id of the source's catalog
    std::uint64_t dropped_permissions_ = 0;
    std::set<std::uint32_t> lost_tables_;                         // salvage mode: definitions that did not read
    std::vector<std::uint32_t> global_bitmaps_;              // old 0x05 pages of the global maps
    std::uint32_t next_page_ = 0;
    std::uint32_t pages_done_ = 0;

    std::optional<DataPageBuilder> host_;
    std::uint32_t host_page_ = 0;
    LoadedDataPage lval_page_;                                // the source page of the long value being copied
    std::vector<std::vector<std::uint8_t>> segments_;        // the rows of the long value being copied
    // The readers' own sources and long-value pages, by worker (0: this thread, through src_).
    std::vector<std::unique_ptr<PageSource>> readers_;
    std::vector<LoadedDataPage> reader_pages_;
};

}  // namespace ordovane::engine::compact
