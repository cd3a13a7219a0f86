// `info [--json] [--quiet] [password options] FILE...`: format, page size, pages, live and dead pages
// (reachability from the catalog), live pages by type, user tables, encryption and whether a database
// password is set (never the password itself), and columns of types the engine does not know (by number). What a password guards (everything past the header) is read
// only when a password option is given or none is needed. Several files: each block starts "file: <path>".

#include <iostream>
#include <string_view>
#include <nlohmann/json.hpp>

#include "engine/cli/command_registry.h"
#include "engine/cli/file_report.h"
#include "engine/cli/password_options.h"
#include "engine/database.h"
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

// The keys shown to people, in order (the JSON line has them after the fields every command reports).
constexpr const char* kHumanKeys[] = {"format",     "page_size", "pages",      "live_pages",        "dead_pages",
                                      "page_types", "tables",    "encryption", "password_protected"};

class InfoCommand final : public Command {
public:
    void configure(CLI::App& sub) override {
        sub.add_option("FILE", files_, "Database files")->required();
        password_.add_to(sub);
        output_.add_to(sub);
    }

    int run() override {
        auto password = password_.obtain();
        if (!password) return report_failure("info", password.error().message);
        FileReporter reporter(output_);
        for (const auto& file : files_) {
            const FileOutcome outcome = info_one(file, *password);
            reporter.report(outcome, [&](std::ostream& out) {
                if (outcome.failed()) return;
                if (files_.size() > 1) out << (&file == &files_.front() ? "" : "\n") << "file: " << file << "\n";
                print_human(out, to_json(outcome));
            });
        }
        return reporter.exit_code();
    }

private:
    FileOutcome info_one(const std::string& file, const std::optional<std::string>& password) const {
        FileOutcome outcome;
        outcome.path = file;
        // Every line has every key: null for what could not be read.
        auto& j = outcome.details;
        for (const char* key :
             {"page_size", "pages", "live_pages", "dead_pages", "page_types", "tables", "password_protected",
              "unknown_column_types"})
            j[key] = nullptr;
        auto src = PageSource::open(file);
        if (!src) {
            outcome.fail(src.error());
            return outcome;
        }
        const Header& h = (*src)->header();
        outcome.size_before = (*src)->file_size();
        outcome.format = version_name(h.format.version);
        outcome.encryption = encryption_name(h.encryption);
        j["page_size"] = (*src)->page_size();
        j["pages"] = (*src)->page_count();
        j["live_pages"] = nullptr;  // null until the password (if any) lets the file be walked
        j["dead_pages"] = nullptr;
        j["page_types"] = nullptr;  // live pages by type
        j["tables"] = nullptr;
        j["password_protected"] = h.password_protected;

        // Without a password, a protected file shows only what its header says.
        if (h.password_protected && !password) return outcome;
        src->reset();
        OpenOptions options;
        options.password = password;
        auto db = Database::open(file, options);
        if (!db) {
            outcome.fail(db.error());
            return outcome;
        }
        j["tables"] = db->user_tables().size();
        // Liveness by reachability from the catalog (the checker's walk).
        auto live = compute_liveness(db->pages());
        if (!live) {
            outcome.fail(live.error());
            return outcome;
        }
        j["live_pages"] = live->live_pages;
        j["dead_pages"] = live->dead_pages;
        nlohmann::ordered_json types = nlohmann::ordered_json::object();
        for (std::size_t t = 0; t < live->live_by_type.size(); ++t) {
            if (live->live_by_type[t] == 0) continue;
            const char* name = page_type_name(t);
            types[name ? name : "type_" + std::to_string(t)] = live->live_by_type[t];
        }
        j["page_types"] = types;
        auto unknown = unknown_column_types(*db);
        if (!unknown) {
            outcome.fail(unknown.error());
            return outcome;
        }
        j["unknown_column_types"] = std::move(*unknown);
        return outcome;
    }

    // Every column, system tables included, whose type number this engine has no name for.
    static Result<nlohmann::ordered_json> unknown_column_types(const Database& db) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const CatalogEntry& entry : db.catalog()) {
            if (!entry.is_local_table()) continue;
            auto def = db.table_def(entry);
            if (!def) return def.error();
            for (const Column& c : def->columns)
                if (!known_column_type(c.raw_type))
                    out.push_back({{"table", entry.name}, {"column", c.name}, {"type", c.raw_type}});
        }
        return out;
    }

    static void print_human(std::ostream& out, const nlohmann::ordered_json& j) {
        print_fields(out, j);
        // Shown only when there are any: the engine keeps such columns' bytes as they are.
        const auto& unknown = j["unknown_column_types"];
        if (unknown.is_array() && !unknown.empty()) {
            out << "unknown_column_types:";
            for (const auto& u : unknown)
                out << (&u == &unknown.front() ? " " : ", ") << u["table"].get<std::string>() << "."
                    << u["column"].get<std::string>() << " (type " << u["type"].get<int>() << ")";
            out << "\n";
        }
    }

    static void print_fields(std::ostream& out, const nlohmann::ordered_json& j) {
        for (const char* key : kHumanKeys) {
            const auto& v = j[key];
            out << key << ": ";
            if (v.is_string()) {
                out << v.get<std::string>();
            } else if (v.is_null()) {
                out << "(needs the password)";
            } else {
                out << json_line(v);
            }
            out << "\n";
        }
    }

    std::vector<std::string> files_;
    PasswordOptions password_;
    OutputOptions output_;
};

const CommandRegistration kRegistration{"info", "Show a database's format, size, tables and protection",
                                        [] { return std::make_unique<InfoCommand>(); }};

}  // namespace
}  // namespace ordovane::cli
