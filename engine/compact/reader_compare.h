#pragma once
// Compares source and output through the engine's general reader (engine/database.h), which shares no
// code with the compaction writer: every local table, found by name, must hold the same rows (count and
// an order-independent hash of every decoded value, long values included). The catalog columns that
// hold table Ids are left out, since compaction renumbers them.

#include <atomic>
#include <filesystem>
#include <string>

#include "engine/error.h"

namespace ordovane::engine::compact {

// Errc::verify_failed naming the first table that differs.
Status compare_with_reader(const std::filesystem::path& source, const std::filesystem::path& output,
                           const std::string& password, const std::atomic<bool>* stop);

}  // namespace ordovane::engine::compact
