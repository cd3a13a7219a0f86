#include "open_database.h"

#include "engine/cli/command_registry.h"

namespace ordovane::cli {

std::optional<ordovane::engine::Database> open_database(const std::string& file, const PasswordOptions& password) {
    auto pwd = password.obtain();
    if (!pwd) {
        report_failure(file, pwd.error().message);
        return std::nullopt;
    }
    ordovane::engine::OpenOptions options;
    options.password = std::move(*pwd);
    auto db = ordovane::engine::Database::open(file, options);
    if (!db) {
        report_failure(file, db.error().message);
        return std::nullopt;
    }
    return std::move(*db);
}

}  // namespace ordovane::cli
