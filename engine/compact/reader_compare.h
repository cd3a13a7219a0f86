#pragma once
// Compares source and output through the engine's general reader (engine/database.h), which shares no
// code with the compaction writer: every local table, found by name, must hold the same rows (count and
// an order-independent hash of every decoded value, long values included). The catalog columns that
// hold table Ids are left out, since compaction renumbers them.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "engine/error.h"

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

// Errc::verify_failed naming the first table of the source that differs in the output.
Status compare_reader_summaries(const ReaderSummary& source, const ReaderSummary& output);

}  // namespace ordovane::engine::compact
