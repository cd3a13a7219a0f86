// `info [--json] FILE`: format, page size, pages, live and dead pages (reachability from the catalog), live
// pages by type, user tables, encryption and whether a database password is set (never the password
// itself). What a password guards (everything past the header) is read only when a password option is
// given or none is needed.

#include <iostream>
#include <nlohmann/json.hpp>

#include "engine/cli/command_registry.h"
#include "engine/cli/open_database.h"
#include "engine/liveness.h"
#include "engine/page_source.h"

namespace ordovane::cli {
namespace {

using namespace ordovane::engine;

const char* page_type_name(std::size_t type) {
    switch (type) {
    case 0x00: return "header";
    case 0x01: return "data";
    case 0x02: return "table_definition";
    case 0x03: return "index_node";
    case 0x04: return "index_leaf";
    case 0x05: return "usage_map";
    default: return nullptr;
    }
}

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
        j["live_pages"] = nullptr;  // null until the password (if any) lets the file be walked
        j["dead_pages"] = nullptr;
        j["page_types"] = nullptr;  // live pages by type
        j["tables"] = nullptr;
        j["encryption"] = encryption_name(h.encryption);
        j["password_protected"] = h.password_protected;

        // Without a password, a protected file shows only what its header says.
        if (!h.password_protected || password_.given()) {
            src->reset();
            auto db = open_database(file_, password_);
            if (!db) return kExitFailed;
            j["tables"] = db->user_tables().size();
            // Liveness by reachability from the catalog (the checker's walk).
            auto live = compute_liveness(db->pages());
            if (!live) return report_failure(file_, live.error().message);
            j["live_pages"] = live->live_pages;
            j["dead_pages"] = live->dead_pages;
            nlohmann::ordered_json types = nlohmann::ordered_json::object();
            for (std::size_t t = 0; t < live->live_by_type.size(); ++t) {
                if (live->live_by_type[t] == 0) continue;
                const char* name = page_type_name(t);
                types[name ? name : "type_" + std::to_string(t)] = live->live_by_type[t];
            }
            j["page_types"] = types;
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
