#pragma once
// The application's sample databases (customers and orders, a picture archive, field notes), each written
// in Jet4 (.mdb) and ACE12 (.accdb), with the dead space real files gather: deleted rows and long values
// and a dropped import table. And a bloated database of a requested size for measurements.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/format.h"

namespace ordovane::engine::write {

// Writes every sample into folder (which must exist); existing files of the same names are replaced only
// once the new file is complete. Returns the paths written.
Result<std::vector<std::filesystem::path>> write_sample_databases(const std::filesystem::path& folder);

// Writes a database of about megabytes MiB of which about half is dead (deleted rows and their long values).
Status write_bloated_database(const std::filesystem::path& file, Version version, std::uint64_t megabytes);

}  // namespace ordovane::engine::write
