#pragma once
// Compares source and output through the engine's general reader (engine/database.h), which shares no
// code with the compaction writer: every local table, found by name, must hold the same rows (count and
// an order-independent hash of every decoded value, long values included). The catalog columns that
// hold table Ids are left out, since compaction renumbers them. The sums are read through `Database`
// (summarize_with_reader) or, for a file whose structure check walks every row anyway, gathered in that walk
// (ValueSummarizer).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/catalog.h"
#include "engine/compact/row_digest.h"
#include "engine/error.h"
#include "engine/liveness.h"
#include "engine/page_source.h"
#include "engine/structure/table_def.h"

namespace ordovane::engine {
class Database;
}

namespace ordovane::engine::compact {

struct ReaderTableSum {
    std::uint64_t rows = 0;
    std::uint64_t sum = 0;  // sum of row hashes: independent of row order
};
// Every local table by name.
using ReaderSummary = std::map<std::string, ReaderTableSum>;

// Reads a whole file through the general reader. Errors are the reader's (Errc::cancelled when stopped).
Result<ReaderSummary> summarize_with_reader(const std::filesystem::path& path, const std::string& password,
                                            const std::atomic<bool>* stop);

// The same pass, which also digests every table's rows as the liveness walk's digest does (row_digest.h),
// one digest per table in the walk's order (MSysObjects, then the catalog's local tables). Index entries
// are not counted here: the reader does not read the indexes.
struct ReadBack {
    ReaderSummary values;
    std::vector<TableDigest> digests;
};
Result<ReadBack> read_back_with_reader(const std::filesystem::path& path, const std::string& password,
                                       const std::atomic<bool>* stop);

// That pass shared out among the threads that call work(): each table's pages a few hundred at a time, each
// thread through a file handle of its own, so that a thread free early reads more of them. The value sums
// add up and the row digests join (RowDigestPart) as if one thread had read the file in order.
class ReadBackJob {
public:
    ReadBackJob(std::filesystem::path path, std::string password, bool with_digests);
    ~ReadBackJob();
    ReadBackJob(const ReadBackJob&) = delete;
    ReadBackJob& operator=(const ReadBackJob&) = delete;

    // Reads parts until none is left.
    void work(const std::atomic<bool>* stop);
    // The whole pass, once: reads what is left, waits for the parts other threads are reading, joins them.
    // The first error in the pass's order.
    Result<ReadBack> take(const std::atomic<bool>* stop);

private:
    static constexpr std::size_t kPagesPerPart = 256;
    struct Table;
    struct Part;
    Result<Database> open() const;
    Status plan(const Database& db, std::vector<std::optional<TableDef>>& defs);
    static Result<TableDef> table_def(const Database& db, const Table& table);
    Status read_part(const Database& db, const std::unordered_set<std::int32_t>& ids, const Table& table,
                     std::optional<TableDef>& def, Part& part, const std::atomic<bool>* stop);

    const std::filesystem::path path_;
    const std::string password_;
    const bool with_digests_;
    std::mutex mutex_;
    std::condition_variable all_done_;
    bool planned_ = false;
    std::optional<Error> failed_;  // the pass could not be planned
    std::vector<Table> tables_;    // fixed once planned
    std::vector<Part> parts_;      // fixed once planned; each part's results written by the thread reading it
    std::atomic<std::size_t> next_{0};
    std::size_t done_ = 0;
};

class TableSummer;

// The same sums from the rows a liveness walk hands over (the structure check's walk of the source), so
// that the file is not read once more for them: the values decoded as the general reader decodes them, with
// its definitions (the result types of calculated columns read from the tables' properties).
class ValueSummarizer final : public LiveRowObserver {
public:
    // `catalog`: the file's (read_catalog), as the walk's other observers have it.
    ValueSummarizer(const PageSource& src, const Result<std::vector<CatalogEntry>>& catalog,
                    const std::atomic<bool>* stop);
    ~ValueSummarizer() override;
    Status begin_table(const TableDef& table, const UsageMap& owned, LiveRowVisitor& rows) override;
    Status end_table(const TableDef& table) override;
    bool takes_parts() const override { return true; }
    std::unique_ptr<LiveRowPart> begin_part(const TableDef& table, const PageSource& source, std::size_t pages) override;
    Status end_part(const TableDef& table, std::unique_ptr<LiveRowPart> part) override;
    bool takes_indexes_apart() const override { return true; }  // it takes no index entries
    // The sums, or the general reader's error (a value that does not decode); nullopt when the walk did not
    // reach every local table of the catalog, which the general reader reads.
    std::optional<Result<ReaderSummary>> take();

private:
    Status fail(const Error& e);

    const PageSource& src_;
    const std::atomic<bool>* stop_;
    std::optional<Error> failed_;
    std::unordered_set<std::int32_t> ids_;
    std::unordered_map<std::uint32_t, CatalogEntry> tables_;  // the local tables, by definition page
    ReaderSummary sums_;
    TableDef def_;  // the table being walked, as the general reader defines it
    std::unique_ptr<TableSummer> summer_;
};

// Errc::verify_failed naming the first table of the source that differs in the output.
Status compare_reader_summaries(const ReaderSummary& source, const ReaderSummary& output);

}  // namespace ordovane::engine::compact
