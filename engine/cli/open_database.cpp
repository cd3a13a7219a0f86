#include "open_database.h"

namespace ordovane::cli {

ordovane::engine::Result<ordovane::engine::Database> open_database(const std::string& file,
                                                                   const PasswordOptions& password) {
    auto pwd = password.obtain();
    if (!pwd) return pwd.error();
    ordovane::engine::OpenOptions options;
    options.password = std::move(*pwd);
    return ordovane::engine::Database::open(file, options);
}

}  // namespace ordovane::cli
