#pragma once
// Opening a database for a command, with the password from the shared options.

#include <string>

#include "engine/cli/password_options.h"
#include "engine/database.h"

namespace ordovane::cli {

// Opens `file` with the password the options supply. Fails when the password cannot be obtained too.
ordovane::engine::Result<ordovane::engine::Database> open_database(const std::string& file,
                                                                   const PasswordOptions& password);

}  // namespace ordovane::cli
