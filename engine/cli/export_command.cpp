// `export FILE TABLE`: the table's rows as CSV (RFC 4180, CRLF line ends) with a header row.
// Null is an empty field; empty text is "" so the two stay apart.

#include <iostream>
#include <string>
#include <variant>

#include "engine/cli/command_registry.h"
#include "engine/cli/open_database.h"
#include "engine/value_format.h"

namespace ordovane::cli {
namespace {

using namespace ordovane::engine;

class ExportCommand final : public Command {
public:
    void configure(CLI::App& sub) override {
        sub.add_option("FILE", file_, "Database file")->required();
        sub.add_option("TABLE", table_, "Table name (exact)")->required();
        password_.add_to(sub);
    }
    int run() override {
        auto db = open_database(file_, password_);
        if (!db) return report_failure(file_, db.error());
        const CatalogEntry* entry = db->find_table(table_);
        if (!entry) return report_failure(file_, "there is no table named \"" + table_ + "\"");
        auto def = db->table_def(*entry);
        if (!def) return report_failure(file_, def.error().message);

        std::string out;
        for (std::size_t i = 0; i < def->columns.size(); ++i) {
            if (i) out += ',';
            out += csv_field(def->columns[i].name, true);
        }
        out += "\r\n";
        Status s = db->for_each_row(*def, [&](RowPointer, const CrackedRow& row) -> Status {
            for (std::size_t i = 0; i < def->columns.size(); ++i) {
                auto v = db->value(def->columns[i], row);
                if (!v) return v.error();
                if (i) out += ',';
                out += csv_field(format_value(*v), std::holds_alternative<std::string>(*v));
            }
            out += "\r\n";
            if (out.size() > (1u << 16)) {
                std::cout << out;
                out.clear();
            }
            return ok_status();
        });
        std::cout << out;
        std::cout.flush();
        if (!s) return report_failure(file_, s.error().message);
        if (!std::cout) return report_failure(file_, "cannot write the output");
        return kExitOk;
    }

private:
    std::string file_;
    std::string table_;
    PasswordOptions password_;
};

const CommandRegistration kRegistration{"export", "Write a table's rows as CSV to standard output",
                                        [] { return std::make_unique<ExportCommand>(); }};

}  // namespace
}  // namespace ordovane::cli
