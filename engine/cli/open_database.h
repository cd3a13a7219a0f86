#pragma once
// Opening a database for a command: the password from the shared options, errors as exit codes.

#include <optional>
#include <string>

#include "engine/cli/password_options.h"
#include "engine/database.h"

namespace ordovane::cli {

// Opens `file` with the password the options supply. On failure prints the reason and returns nullopt.
std::optional<ordovane::engine::Database> open_database(const std::string& file, const PasswordOptions& password);

}  // namespace ordovane::cli
