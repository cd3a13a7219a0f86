// `check FILE`: the structure check. Prints "ok" and exits 0 when the file is consistent; otherwise one
// finding per line on stdout and exit 1. A file that cannot be opened or read exits 1 with the reason on
// stderr.

#include <iostream>

#include "engine/check.h"
#include "engine/cli/command_registry.h"
#include "engine/cli/open_database.h"

namespace ordovane::cli {
namespace {

class CheckCommand final : public Command {
public:
    void configure(CLI::App& sub) override {
        sub.add_option("FILE", file_, "Database file")->required();
        password_.add_to(sub);
    }

    int run() override {
        auto db = open_database(file_, password_);
        if (!db) return kExitFailed;
        auto report = ordovane::engine::check_file(db->pages());
        if (!report) return report_failure(file_, report.error().message);
        if (report->consistent()) {
            std::cout << "ok\n";
            return kExitOk;
        }
        for (const auto& f : report->findings) std::cout << f << "\n";
        return kExitFailed;
    }

private:
    std::string file_;
    PasswordOptions password_;
};

const CommandRegistration kRegistration{"check", "Check the structure of a database",
                                        [] { return std::make_unique<CheckCommand>(); }};

}  // namespace
}  // namespace ordovane::cli
