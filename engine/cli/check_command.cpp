// `check [--json] [--quiet] [password options] FILE...`: the judgement of each file's health. For one file it
// prints "ok" when the file is consistent, otherwise one line per damage and one "note: " line per leftover
// that loses no data; with several files each line starts with the file's name. A damaged file, or one that
// cannot be opened or read, fails (its reason on stderr); a file with only notes passes, as compaction takes it.

#include <iostream>

#include "engine/check.h"
#include "engine/cli/command_registry.h"
#include "engine/cli/file_report.h"
#include "engine/cli/parallel_files.h"
#include "engine/cli/password_options.h"
#include "engine/database.h"

namespace ordovane::cli {
namespace {

using namespace ordovane::engine;

class CheckCommand final : public Command {
public:
    void configure(CLI::App& sub) override {
        sub.add_option("FILE", files_, "Database files")->required();
        password_.add_to(sub);
        output_.add_to(sub);
    }

    int run() override {
        auto password = password_.obtain();
        if (!password) return report_failure("check", password.error().message);
        FileReporter reporter(output_);
        for (const auto& file : files_) {
            FileOutcome outcome = check_one(file, *password);
            const std::string prefix = files_.size() > 1 ? file + ": " : "";
            reporter.report(outcome, [&](std::ostream& out) {
                if (outcome.details["health"] == "ok") out << prefix << "ok\n";  // null when the file was not read
                for (const auto& f : outcome.details.value("findings", nlohmann::ordered_json::array()))
                    out << prefix << f.get<std::string>() << "\n";
                for (const auto& f : outcome.details.value("notes", nlohmann::ordered_json::array()))
                    out << prefix << "note: " << f.get<std::string>() << "\n";
            });
        }
        return reporter.exit_code();
    }

private:
    static FileOutcome check_one(const std::string& file, const std::optional<std::string>& password) {
        FileOutcome outcome = describe_file(file);
        // Lists, and the level, once the check has run.
        outcome.details["health"] = nullptr;
        outcome.details["findings"] = nullptr;
        outcome.details["notes"] = nullptr;
        if (outcome.failed()) return outcome;
        OpenOptions options;
        options.password = password;
        auto db = Database::open(file, options);
        if (!db) {
            outcome.fail(db.error());
            return outcome;
        }
        // One file at a time, so each has every core its size is worth for the scan of its rows.
        auto report = check_file(db->pages(), nullptr, nullptr,
                                 check_threads_worth(db->pages().file_size(), default_jobs()));
        if (!report) {
            outcome.fail(report.error());
            return outcome;
        }
        outcome.details["health"] = health_name(report->health());
        outcome.details["findings"] = report->damage;
        outcome.details["notes"] = report->notes;
        if (report->health() == Health::damage) {
            const auto n = report->damage.size();
            outcome.error = make_error(Errc::damaged, std::to_string(n) + (n == 1 ? " inconsistency" : " inconsistencies") +
                                                          ", the first: " + report->damage.front());
            outcome.status = "inconsistent";
        }
        return outcome;
    }

    std::vector<std::string> files_;
    PasswordOptions password_;
    OutputOptions output_;
};

const CommandRegistration kRegistration{"check", "Judge the health of databases: ok, notes (leftovers that lose no data) or damage",
                                        [] { return std::make_unique<CheckCommand>(); }};

}  // namespace
}  // namespace ordovane::cli
