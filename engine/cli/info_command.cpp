// `info [--json] FILE`: format, page size, pages, user tables, encryption and whether a database password
// is set (never the password itself). What a password guards (the tables) is read only when a password
// option is given or none is needed.

#include <iostream>
#include <nlohmann/json.hpp>

#include "engine/cli/command_registry.h"
#include "engine/cli/open_database.h"
#include "engine/page_source.h"

namespace ordovane::cli {
namespace {

using namespace ordovane::engine;

class InfoCommand final : public Command {
public:
    void configure(CLI::App& sub) override {
        sub.add_option("FILE", file_, "Database file")->required();
        sub.add_flag("--json", json_, "Print one JSON object");
        password_.add_to(sub);
    }

    int run() override {
        auto src = PageSource::open(file_);
        if (!src) return report_failure(file_, src.error().message);
        const Header& h = (*src)->header();

        nlohmann::ordered_json j;
        j["format"] = version_name(h.format.version);
        j["page_size"] = (*src)->page_size();
        j["pages"] = (*src)->page_count();
        j["tables"] = nullptr;
        j["encryption"] = encryption_name(h.encryption);
        j["password_protected"] = h.password_protected;

        // Without a password, a protected file shows only what its header says.
        if (!h.password_protected || password_.given()) {
            src->reset();
            auto db = open_database(file_, password_);
            if (!db) return kExitFailed;
            j["tables"] = db->user_tables().size();
        }

        if (json_) {
            std::cout << j.dump() << "\n";
        } else {
            for (auto it = j.begin(); it != j.end(); ++it) {
                std::cout << it.key() << ": ";
                if (it->is_string()) {
                    std::cout << it->get<std::string>();
                } else if (it->is_null()) {
                    std::cout << "(needs the password)";
                } else {
                    std::cout << it->dump();
                }
                std::cout << "\n";
            }
        }
        return kExitOk;
    }

private:
    std::string file_;
    bool json_ = false;
    PasswordOptions password_;
};

const CommandRegistration kRegistration{"info", "Show a database's format, size, tables and protection",
                                        [] { return std::make_unique<InfoCommand>(); }};

}  // namespace
}  // namespace ordovane::cli
