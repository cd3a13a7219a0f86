// `tables FILE`: the names of the user tables, one per line.

#include <iostream>

#include "engine/cli/command_registry.h"
#include "engine/cli/open_database.h"

namespace ordovane::cli {
namespace {

class TablesCommand final : public Command {
public:
    // The options are bound to file_ and password_ by reference, so parsing must have filled them
    // before run() reads them.
    void configure(CLI::App& sub) override {
        sub.add_option("FILE", file_, "Database file")->required();
        password_.add_to(sub);
    }
    int run() override {
        auto db = open_database(file_, password_);
        // A failed open ends here, before any name is printed, and the value of report_failure
        // becomes the exit code.
        if (!db) return report_failure(file_, db.error());
        for (const auto* t : db->user_tables()) std::cout << t->name << "\n";
        return kExitOk;
    }

private:
    std::string file_;
    PasswordOptions password_;
};

// Each call of the lambda builds a fresh TablesCommand, so no file name or password carries over.
const CommandRegistration kRegistration{"tables", "List the user tables of a database",
                                        [] { return std::make_unique<TablesCommand>(); }};

}  // namespace
}  // namespace ordovane::cli
