#pragma once
// Checks a freshly written output against its source before it is put in place: the output opens,
// every table has the same rows (count and a content hash, long values followed), every index tree
// walks cleanly with each entry naming a live row, the output passes the structure check, and the general
// reader finds the same values in both. The source's side is gathered on its own (it can run while the
// output is written and checked), the check, the digests and the general reader's values in one walk. On
// the output's side the structure check walks the file on one thread while the general reader's pass, on
// another, sums the values and digests the rows (row_digest.h: the same digest from either reader), so that
// the two threads share the output's verification about evenly.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/compact/compact.h"
#include "engine/compact/reader_compare.h"
#include "engine/compact/row_digest.h"
#include "engine/error.h"
#include "engine/page_source.h"

namespace ordovane::engine::compact {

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
// Fails only as check_file fails. `sharing`: as for check_file; the result is the same either way.
Result<CheckedDigests> check_and_digest(const PageSource& source, const std::atomic<bool>* stop = nullptr,
                                        bool with_values = false, RowScanSharing sharing = {});
// check_and_digest over a page source of its own for `source`'s file (sharing its codec), so that it may run
// beside the compaction, which reads through `source`.
Result<CheckedDigests> check_and_digest_source(const PageSource& source, const std::atomic<bool>* stop,
                                               bool with_values = false, RowScanSharing sharing = {});

// What the output is compared with, read from the source.
struct SourceFacts {
    std::vector<TableDigest> digests;
    ReaderSummary values;
};

// The output's structure check, which also counts each table's index entries, over a page source of its
// own for the file at `output` (with the codec of `source`, whose format it must have). Errc::verify_failed
// when the output does not open or check; Errc::cancelled when stopped. `sharing`: as for check_file.
Result<CheckedDigests> check_output(const PageSource& source, const std::filesystem::path& output,
                                    const std::atomic<bool>* stop, RowScanSharing sharing = {});

// Compares the output's side with the source's: the structure check (`output_check`, check_output) and the
// general reader's values and row digests (`output_values`, read_back_with_reader), each read on a thread
// of the caller's choice, with the source's side (`source_facts`), which may have been gathered meanwhile.
// Errc::verify_failed with the first difference found; an error of `source_facts` is returned as it is,
// before any of the output's.
Status verify_output(const std::function<Result<SourceFacts>()>& source_facts,
                     const std::function<Result<CheckedDigests>()>& output_check,
                     const std::function<Result<ReadBack>()>& output_values);

}  // namespace ordovane::engine::compact
