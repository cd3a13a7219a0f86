#pragma once
// Checks a freshly written output against its source before it is put in place: the output opens,
// every table has the same rows (count and a content hash, long values followed), every index tree
// walks cleanly with each entry naming a live row, the output passes the structure check, and the general
// reader finds the same values in both. The source's side is gathered on its own (it can run while the
// output is written and checked), the check, the digests and the general reader's values in one walk; on
// the output's side the check and the digests share one walk of the file, and the general reader's pass
// may run on another thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/compact/compact.h"
#include "engine/compact/reader_compare.h"
#include "engine/error.h"
#include "engine/page_source.h"

namespace ordovane::engine::compact {

struct TableDigest {
    std::string name;
    std::uint64_t rows = 0;
    std::uint64_t hash = 0;     // over every row's bytes, long values expanded, table Ids left out
    std::uint64_t index_entries = 0;  // of the rows counted
    // Rows left out of the count, the hash and the index entries: the permission rows of dropped tables,
    // which compaction does not copy (see catalog.h).
    std::uint64_t dropped = 0;
};

// One digest per table of the catalog, in catalog order, gathered in a liveness walk of the file.
// Errc::damaged when a structure does not hold. Index entries are counted, not judged: that each names a
// live row is the structure check's finding (check_and_digest).
Result<std::vector<TableDigest>> digest_tables(const PageSource& source, const std::atomic<bool>* stop = nullptr);

// The structure check of a file and the digests of its tables, from one walk: the rows are read once for both.
struct CheckedDigests {
    CheckReport health;
    Result<std::vector<TableDigest>> digests;  // an error when the digest could not be made (the file is damaged)
    // When asked for, the general reader's value sums from the same walk (ValueSummarizer::take).
    std::optional<Result<ReaderSummary>> values;
};
// Fails only as check_file fails.
Result<CheckedDigests> check_and_digest(const PageSource& source, const std::atomic<bool>* stop = nullptr,
                                        bool with_values = false);
// check_and_digest over a page source of its own for `source`'s file (sharing its codec), so that it may run
// beside the compaction, which reads through `source`.
Result<CheckedDigests> check_and_digest_source(const PageSource& source, const std::atomic<bool>* stop,
                                               bool with_values = false);

// What the output is compared with, read from the source.
struct SourceFacts {
    std::vector<TableDigest> digests;
    ReaderSummary values;
};

// Reads the output's side (the structure check with the digests, and the general reader's values), then
// asks `source_facts` for the source's side, which may have been gathered meanwhile, and compares the two.
// The general reader's values of the output come from `output_values`, called after `source_facts` (the
// caller has them read on a thread of its choice). Errc::verify_failed with the first difference found; an
// error of `source_facts` is returned as it is, before any of the output's.
Status verify_output(const std::function<Result<SourceFacts>()>& source_facts,
                     const std::function<Result<ReaderSummary>()>& output_values, const PageSource& source,
                     const std::filesystem::path& output, const CompactOptions& options);

}  // namespace ordovane::engine::compact
