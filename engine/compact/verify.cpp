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
// when both are wanted, so that the rows are read once for both). A digest that cannot be made is kept as
// the first error and the walk goes on: the check's own findings say more about the same damage.
class TableDigester final : public LiveRowObserver {
public:
    // `catalog`: the file's, read once for every observer of the walk.
    TableDigester(const Result<std::vector<CatalogEntry>>& catalog, const std::atomic<bool>* stop) : stop_(stop) {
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
        TableDigest& d = digests_.emplace_back();
        auto name = names_.find(t.page);
        d.name = name == names_.end() ? std::string() : name->second;
        // Ids of tables change with compaction: leave out the catalog columns that hold them.
        skip_ = table_id_columns(d.name, t);
        permission_ = permission_object_column(d.name, t);
        hash_ = ContentHash{};
        dropped_.clear();
        sorted_ = false;
        indexes_.assign(t.physical_indexes.size(), IndexCount{});
        long_columns_.clear();
        for (const Column& c : t.columns)
            if (is_long_value_type(c.stored_type())) long_columns_.push_back(&c);
        stored_.assign(long_columns_.size(), ContentHash{});
        visit = [this](RowPointer rp, const CrackedRow& row) { return add_row(rp, row); };
        return ok_status();
    }

    // The bytes of the next row's stored long values, as the walk follows them.
    Status long_value_data(const Column& column, Bytes data) override {
        if (failed_) return ok_status();
        for (std::size_t k = 0; k < long_columns_.size(); ++k)
            if (long_columns_[k] == &column) stored_[k].add(data);
        return ok_status();
    }

    // Entries of the table's indexes, from the walk's read of each tree after the rows.
    Status index_entry(std::size_t index, const IndexEntry& e, std::uint32_t) override {
        if (failed_ || index >= indexes_.size()) return ok_status();
        if (auto st = count_entry(indexes_[index], e); !st) return fail(st.error());
        return ok_status();
    }

    Status end_table(const TableDef& t) override {
        if (failed_) return ok_status();
        TableDigest& d = digests_.back();
        d.hash = hash_.value();
        for (std::size_t i = 0; i < t.physical_indexes.size() && i < indexes_.size(); ++i)
            d.index_entries += indexes_[i].entries - indexes_[i].dropped;
        return ok_status();
    }

private:
    Status add_row(RowPointer rp, const CrackedRow& row) {
        if (failed_) return ok_status();
        Status st = digest_row(rp, row);
        std::fill(stored_.begin(), stored_.end(), ContentHash{});  // the next row's long values start afresh
        return st;
    }

    Status digest_row(RowPointer rp, const CrackedRow& row) {
        if (stop_ && stop_->load()) return make_error(Errc::cancelled, "the compaction was stopped");
        TableDigest& d = digests_.back();
        const Bytes bytes = row.row;
        if (permission_) {
            auto at = row.int32_offset(*permission_);
            if (!at) return fail(at.error());
            if (*at && is_stale_table_id(static_cast<std::int32_t>(le32(bytes, **at)), ids_)) {
                dropped_.push_back((rp.page << 8) | rp.row);
                ++d.dropped;
                return ok_status();
            }
        }
        copy_.assign(bytes.begin(), bytes.end());
        for (const Column* c : skip_) {
            auto at = row.int32_offset(*c);
            if (!at) return fail(at.error());
            if (*at) put_le32(copy_, **at, 0);
        }
        // Long values are hashed by content (a stored one by the hash of its bytes, which the walk handed
        // over), gathered after the row; their pointers change with compaction.
        long_values_.clear();
        for (std::size_t k = 0; k < long_columns_.size(); ++k) {
            auto field = row.field(*long_columns_[k]);
            if (!field) return fail(field.error());
            if (!*field) continue;
            auto ref = parse_long_value_ref(**field);
            if (!ref) return fail(ref.error());
            append_u64(le32(**field, 0));
            if (ref->storage == LongValueStorage::inline_data)
                long_values_.insert(long_values_.end(), ref->inline_data.begin(), ref->inline_data.end());
            else
                append_u64(stored_[k].value());
            const std::size_t at = row.offset_of(**field) + kLongValuePointerOffset;
            std::fill(copy_.begin() + static_cast<std::ptrdiff_t>(at), copy_.begin() + static_cast<std::ptrdiff_t>(at + 4), 0);
        }
        hash_.add_u64(copy_.size());
        hash_.add(copy_);
        hash_.add_u64(long_values_.size());
        hash_.add(long_values_);
        ++d.rows;
        return ok_status();
    }

    void append_u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) long_values_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    // The entries of one index: all, and those naming permission rows of dropped tables.
    struct IndexCount {
        std::uint64_t entries = 0;
        std::uint64_t dropped = 0;
    };

    // The dropped rows are sorted once, before the first index entry is looked up.
    void sort_rows() {
        if (sorted_) return;
        std::sort(dropped_.begin(), dropped_.end());
        sorted_ = true;
    }

    // Whether the entry names a live row at all is the structure check's to judge (it sees every entry
    // beside this digest, and a dangling one is damage): here the entries are only counted.
    Status count_entry(IndexCount& count, const IndexEntry& e) {
        sort_rows();
        ++count.entries;
        const std::uint32_t key = (e.row.page << 8) | e.row.row;
        if (std::binary_search(dropped_.begin(), dropped_.end(), key)) ++count.dropped;
        return ok_status();
    }

    // Reading failures end the walk; anything else is this digest's own failure.
    Status fail(const Error& e) {
        if (e.code == Errc::io || e.code == Errc::cancelled) return e;
        failed_ = e;
        return ok_status();
    }

    const std::atomic<bool>* stop_;
    std::optional<Error> failed_;
    std::unordered_set<std::int32_t> ids_;
    std::unordered_map<std::uint32_t, std::string> names_;
    std::vector<TableDigest> digests_;
    // The table being walked.
    std::vector<const Column*> skip_;
    const Column* permission_ = nullptr;
    ContentHash hash_;
    // Row keys (page << 8 | slot), sorted before the index walks look them up.
    std::vector<std::uint32_t> dropped_;
    bool sorted_ = false;
    std::vector<IndexCount> indexes_;  // per physical index of the table
    std::vector<std::uint8_t> copy_;
    std::vector<std::uint8_t> long_values_;  // the row's long values, as they enter the hash
    std::vector<const Column*> long_columns_;  // the table's long-value columns, in order
    std::vector<ContentHash> stored_;          // per long-value column: the next row's stored bytes
};

}  // namespace

Result<std::vector<TableDigest>> digest_tables(const PageSource& src, const std::atomic<bool>* stop) {
    TableDigester digester(read_catalog(src), stop);
    auto walked = compute_liveness(src, &digester);
    if (!walked) return walked.error();
    return digester.take();
}

Result<CheckedDigests> check_and_digest(const PageSource& src, const std::atomic<bool>* stop, bool with_values) {
    const auto catalog = read_catalog(src);
    TableDigester digester(catalog, stop);
    std::optional<ValueSummarizer> values;
    std::optional<ObserverPair> both;
    if (with_values) {
        values.emplace(src, catalog, stop);
        both.emplace(digester, *values);
    }
    auto health = check_file(src, stop, both ? static_cast<LiveRowObserver*>(&*both) : &digester);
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
                                               bool with_values) {
    auto own = PageSource::open(source.path());
    if (!own) return own.error();
    if (source.codec()) (*own)->set_codec(source.codec());
    return check_and_digest(**own, stop, with_values);
}

namespace {

// The output's side against the source's: the digests table by table, the structure check, the values.
Status compare(const SourceFacts& source, const CheckedDigests& judged, const ReaderSummary& read_back) {
    const auto& before = source.digests;
    const auto& after = judged.digests;
    if (!after) return make_error(Errc::verify_failed, "the output does not read back: " + after.error().message);
    if (before.size() != after->size())
        return make_error(Errc::verify_failed, "the output has " + std::to_string(after->size()) + " tables, the source " +
                                                   std::to_string(before.size()));
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto& a = before[i];
        const auto& b = (*after)[i];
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
    return compare_reader_summaries(source.values, read_back);
}

// Reading failures of the output's side are verification failures, unless it was stopped.
Error as_verify_failure(const Error& e, const std::string& what) {
    if (e.code == Errc::cancelled) return e;
    return make_error(Errc::verify_failed, what + e.message);
}

}  // namespace

Status verify_output(const std::function<Result<SourceFacts>()>& source_facts,
                     const std::function<Result<ReaderSummary>()>& output_values, const PageSource& source,
                     const std::filesystem::path& output, const CompactOptions& options) {
    auto out = PageSource::open(output);
    if (!out) {
        auto facts = source_facts();  // the source's own failures come first
        if (!facts) return facts.error();
        return make_error(Errc::verify_failed, "the output does not open: " + out.error().message);
    }
    if (source.codec()) (*out)->set_codec(source.codec());
    // This thread checks the output and digests its tables in one walk; the general reader's values, which
    // share no code with the writer, come from `output_values`, read where the caller chose.
    const bool same_format = (*out)->format().version == source.format().version;
    auto judged = same_format ? check_and_digest(**out, options.stop)
                              : Result<CheckedDigests>(make_error(Errc::verify_failed, "the output has another format"));
    auto facts = source_facts();
    if (!facts) return facts.error();
    if (!same_format) return judged.error();
    if (!judged) return as_verify_failure(judged.error(), "the output cannot be checked: ");
    auto read_back = output_values();
    if (!read_back) return as_verify_failure(read_back.error(), "the output does not read back: ");
    return compare(*facts, *judged, *read_back);
}

}  // namespace ordovane::engine::compact
