#pragma once
// Checks a freshly written output against its source before it is put in place: the output opens,
// every table has the same rows (count and a content hash, long values followed) and every index tree
// walks cleanly with each entry naming a live row.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/compact/compact.h"
#include "engine/error.h"
#include "engine/page_source.h"

namespace ordovane::engine::compact {

struct TableDigest {
    std::string name;
    std::uint64_t rows = 0;
    std::uint64_t hash = 0;     // over every row's bytes, long values expanded, table Ids left out
    std::uint64_t index_entries = 0;
};

// One digest per table of the catalog, in catalog order. Errc::damaged when a structure does not hold.
Result<std::vector<TableDigest>> digest_tables(const PageSource& source, const std::atomic<bool>* stop = nullptr);

// Errc::verify_failed with the first difference found.
Status verify_output(const PageSource& source, const std::filesystem::path& output, const CompactOptions& options);

}  // namespace ordovane::engine::compact
