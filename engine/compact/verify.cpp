#include "engine/compact/verify.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "engine/catalog.h"
#include "engine/check.h"
#include "engine/compact/reader_compare.h"
#include "engine/content_hash.h"
#include "engine/liveness.h"
#include "engine/structure/index_page.h"
#include "engine/structure/long_value.h"
#include "engine/structure/row.h"
#include "engine/structure/table_def.h"
#include "engine/table_scan.h"

namespace ordovane::engine::compact {
namespace {

// The digest of each table, gathered from the rows the liveness walk scans (the structure check's own walk
// when both are wanted, so that the rows are read once for both), or only the index entries of each table
// when the rows are digested by the general reader's pass instead. A digest that cannot be made is kept as
// the first error and the walk goes on: the check's own findings say more about the same damage.
class TableDigester final : public LiveRowObserver {
public:
    enum class Rows : std::uint8_t { digest, skip };

    // `catalog`: the file's, read once for every observer of the walk.
    TableDigester(const Result<std::vector<CatalogEntry>>& catalog, const std::atomic<bool>* stop,
                  Rows rows = Rows::digest)
        : stop_(stop), rows_(rows) {
        if (!catalog) {
            failed_ = catalog.error();
            return;
        }
        ids_ = catalog_ids(*catalog);
        for (const CatalogEntry& e : *catalog)
            if (e.is_local_table()) names_.emplace(e.table_page(), e.name);
        names_[kCatalogTablePage] = "MSysObjects";
    }

    // One digest per table walked, in the walk's order (the catalog's, MSysObjects first).
    Result<std::vector<TableDigest>> take() {
        if (failed_) return *failed_;
        return std::move(digests_);
    }

    Status begin_table(const TableDef& t, const UsageMap&, LiveRowVisitor& visit) override {
        if (failed_) return ok_status();
        auto name = names_.find(t.page);
        table_.emplace(name == names_.end() ? std::string() : name->second, t, ids_);
        indexes_.assign(t.physical_indexes.size(), IndexCount{});
        if (rows_ == Rows::digest)
            visit = [this](RowPointer rp, const CrackedRow& row) { return add_row(rp, row); };
        return ok_status();
    }

    // The bytes of the next row's stored long values, as the walk follows them.
    Status long_value_data(const Column& column, Bytes data) override {
        if (failed_ || rows_ == Rows::skip) return ok_status();
        const auto& columns = table_->long_columns();
        for (std::size_t k = 0; k < columns.size(); ++k)
            if (columns[k] == &column) table_->add_long_value(k, data);
        return ok_status();
    }

    // Entries of the table's indexes, from the walk's read of each tree after the rows. Whether the entry
    // names a live row at all is the structure check's to judge (it sees every entry beside this digest,
    // and a dangling one is damage): here the entries are only counted.
    // Each index has counts of its own; the dropped rows are sorted before the indexes are read apart.
    bool takes_indexes_apart() const override { return true; }
    Status begin_indexes(const TableDef&) override {
        if (!failed_ && table_) table_->prepare_lookups();
        return ok_status();
    }

    Status index_entry(std::size_t index, const IndexEntry& e, std::uint32_t) override {
        if (failed_ || index >= indexes_.size()) return ok_status();
        ++indexes_[index].entries;
        if (table_->dropped(e.row)) ++indexes_[index].dropped;
        return ok_status();
    }

    bool takes_parts() const override { return true; }

    // A part's rows into a digest of their own, joined in order by end_part.
    std::unique_ptr<LiveRowPart> begin_part(const TableDef& t, const PageSource&, std::size_t) override {
        if (failed_ || rows_ == Rows::skip) return nullptr;
        return std::make_unique<Part>(table_->digest().name, t, ids_, stop_);
    }

    Status end_part(const TableDef&, std::unique_ptr<LiveRowPart> part) override {
        if (failed_ || !part) return ok_status();
        auto& digested = static_cast<Part&>(*part);
        if (digested.failed)
            failed_ = digested.failed;
        else
            table_->append(digested.digest);
        return ok_status();
    }

    Status end_table(const TableDef& t) override {
        if (failed_) return ok_status();
        table_->finish();
        TableDigest& d = digests_.emplace_back(std::move(table_->digest()));
        for (std::size_t i = 0; i < t.physical_indexes.size() && i < indexes_.size(); ++i)
            d.index_entries += indexes_[i].entries - indexes_[i].dropped;
        table_.reset();
        return ok_status();
    }

private:
    // The rows of one part of a table.
    struct Part final : LiveRowPart {
        Part(const std::string& name, const TableDef& t, const std::unordered_set<std::int32_t>& ids,
             const std::atomic<bool>* stop)
            : digest(name, t, ids), stop(stop) {}
        Status row(RowPointer rp, const CrackedRow& row) override {
            if (failed) return ok_status();
            if (stop && stop->load()) return make_error(Errc::cancelled, "the compaction was stopped");
            if (auto st = digest.add_row(rp, row); !st) return keep_observer_failure(st.error(), failed);
            return ok_status();
        }
        Status long_value_data(const Column& column, Bytes data) override {
            if (failed) return ok_status();
            const auto& columns = digest.long_columns();
            for (std::size_t k = 0; k < columns.size(); ++k)
                if (columns[k] == &column) digest.add_long_value(k, data);
            return ok_status();
        }
        RowDigest digest;
        const std::atomic<bool>* stop;
        std::optional<Error> failed;
    };

    Status add_row(RowPointer rp, const CrackedRow& row) {
        if (failed_) return ok_status();
        if (stop_ && stop_->load()) return make_error(Errc::cancelled, "the compaction was stopped");
        if (auto st = table_->add_row(rp, row); !st) return fail(st.error());
        return ok_status();
    }

    // The entries of one index: all, and those naming permission rows of dropped tables.
    struct IndexCount {
        std::uint64_t entries = 0;
        std::uint64_t dropped = 0;
    };

    // Reading failures end the walk; anything else is this digest's own failure.
    Status fail(const Error& e) { return keep_observer_failure(e, failed_); }

    const std::atomic<bool>* stop_;
    const Rows rows_;
    std::optional<Error> failed_;
    std::unordered_set<std::int32_t> ids_;
    std::unordered_map<std::uint32_t, std::string> names_;
    std::vector<TableDigest> digests_;
    std::optional<RowDigest> table_;  // the table being walked
    std::vector<IndexCount> indexes_;  // per physical index of the table
};

}  // namespace

Result<std::vector<TableDigest>> digest_tables(const PageSource& src, const std::atomic<bool>* stop) {
    TableDigester digester(read_catalog(src), stop);
    auto walked = compute_liveness(src, &digester);
    if (!walked) return walked.error();
    return digester.take();
}

Result<CheckedDigests> check_and_digest(const PageSource& src, const std::atomic<bool>* stop, bool with_values,
                                        RowScanSharing sharing) {
    const auto catalog = read_catalog(src);
    TableDigester digester(catalog, stop);
    std::optional<ValueSummarizer> values;
    std::optional<ObserverPair> both;
    if (with_values) {
        values.emplace(src, catalog, stop);
        both.emplace(digester, *values);
    }
    auto health = check_file(src, catalog, stop, both ? static_cast<LiveRowObserver*>(&*both) : &digester, sharing);
    if (!health) return health.error();
    CheckedDigests out{std::move(*health), std::vector<TableDigest>{}, std::nullopt};
    if (values) out.values = values->take();
    // A walk that failed saw only some of the tables: its reason is the digest's too.
    if (out.health.liveness.tables.empty() && !out.health.damage.empty())
        out.digests = make_error(Errc::damaged, out.health.damage.front());
    else
        out.digests = digester.take();
    return out;
}

Result<CheckedDigests> check_and_digest_source(const PageSource& source, const std::atomic<bool>* stop,
                                               bool with_values, RowScanSharing sharing) {
    auto own = source.reopen();
    if (!own) return own.error();
    return check_and_digest(**own, stop, with_values, sharing);
}

namespace {

// The output's structure check, counting the index entries of each table (its rows are digested by the
// general reader's pass, beside it).
Result<CheckedDigests> check_output(const PageSource& out, const std::atomic<bool>* stop, RowScanSharing sharing) {
    const auto catalog = read_catalog(out);
    TableDigester counter(catalog, stop, TableDigester::Rows::skip);
    auto health = check_file(out, catalog, stop, &counter, sharing);
    if (!health) return health.error();
    CheckedDigests judged{std::move(*health), std::vector<TableDigest>{}, std::nullopt};
    if (judged.health.liveness.tables.empty() && !judged.health.damage.empty())
        judged.digests = make_error(Errc::damaged, judged.health.damage.front());
    else
        judged.digests = counter.take();
    return judged;
}

// The output's side against the source's: the digests table by table (the rows' from the general reader's
// pass, the index entries' from the check's walk), the structure check, the values.
Status compare(const SourceFacts& source, const CheckedDigests& judged, const ReadBack& read_back) {
    const auto& before = source.digests;
    const auto& counted = judged.digests;
    if (!counted) return make_error(Errc::verify_failed, "the output does not read back: " + counted.error().message);
    const auto& after = read_back.digests;
    if (before.size() != after.size() || counted->size() != after.size())
        return make_error(Errc::verify_failed, "the output has " + std::to_string(after.size()) + " tables, the source " +
                                                   std::to_string(before.size()));
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto& a = before[i];
        TableDigest b = after[i];
        if (b.name != (*counted)[i].name)
            return make_error(Errc::verify_failed, "the output's tables are not in the order its catalog lists them");
        b.index_entries = (*counted)[i].index_entries;
        if (a.rows != b.rows)
            return make_error(Errc::verify_failed, "table " + a.name + " has " + std::to_string(b.rows) +
                                                       " rows in the output, " + std::to_string(a.rows) + " in the source");
        if (a.hash != b.hash) return make_error(Errc::verify_failed, "the rows of table " + a.name + " differ from the source");
        if (a.index_entries != b.index_entries)
            return make_error(Errc::verify_failed, "the indexes of table " + a.name + " differ from the source");
        if (b.dropped != 0)
            return make_error(Errc::verify_failed, "table " + a.name + " of the output keeps " + std::to_string(b.dropped) +
                                                       " permission rows of dropped tables");
    }
    // The structure check of the whole output. Leftovers the source keeps on purpose (catalog rows of
    // dropped tables) are notes in the output too.
    if (judged.health.health() == Health::damage)
        return make_error(Errc::verify_failed, "the output fails the structure check: " + judged.health.damage.front());
    return compare_reader_summaries(source.values, read_back.values);
}

// Reading failures of the output's side are verification failures, unless it was stopped.
Error as_verify_failure(const Error& e, const std::string& what) {
    if (e.code == Errc::cancelled) return e;
    return make_error(Errc::verify_failed, what + e.message);
}

}  // namespace

Result<CheckedDigests> check_output(const PageSource& source, const std::filesystem::path& output,
                                    const std::atomic<bool>* stop, RowScanSharing sharing) {
    auto out = PageSource::open(output);
    if (!out) return make_error(Errc::verify_failed, "the output does not open: " + out.error().message);
    if (source.codec()) (*out)->set_codec(source.codec());
    if ((*out)->format().version != source.format().version)
        return make_error(Errc::verify_failed, "the output has another format");
    auto judged = check_output(**out, stop, sharing);
    if (!judged) return as_verify_failure(judged.error(), "the output cannot be checked: ");
    return judged;
}

Status verify_output(const std::function<Result<SourceFacts>()>& source_facts,
                     const std::function<Result<CheckedDigests>()>& output_check,
                     const std::function<Result<ReadBack>()>& output_values) {
    auto judged = output_check();
    auto facts = source_facts();  // the source's own failures come first
    if (!facts) return facts.error();
    if (!judged) return judged.error();
    auto read_back = output_values();
    if (!read_back) return as_verify_failure(read_back.error(), "the output does not read back: ");
    return compare(*facts, *judged, *read_back);
}

}  // namespace ordovane::engine::compact
