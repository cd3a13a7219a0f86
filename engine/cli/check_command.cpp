// `check [--json] [--quiet] [password options] FILE...`: the structure check. For one file it prints "ok" when
// the file is consistent, otherwise one finding per line; with several files each line starts with the file's
// name. A file with findings, or one that cannot be opened or read, fails (its reason on stderr).

#include <iostream>

#include "engine/check.h"
#include "engine/cli/command_registry.h"
#include "engine/cli/file_report.h"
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
                if (outcome.status == "ok") out << prefix << "ok\n";
                for (const auto& f : outcome.details.value("findings", nlohmann::ordered_json::array()))
                    out << prefix << f.get<std::string>() << "\n";
            });
        }
        return reporter.exit_code();
    }

private:
    static FileOutcome check_one(const std::string& file, const std::optional<std::string>& password) {
        FileOutcome outcome = describe_file(file);
        outcome.details["findings"] = nullptr;  // a list once the check has run
        if (outcome.failed()) return outcome;
        OpenOptions options;
        options.password = password;
        auto db = Database::open(file, options);
        if (!db) {
            outcome.fail(db.error());
            return outcome;
        }
        auto report = check_file(db->pages());
        if (!report) {
            outcome.fail(report.error());
            return outcome;
        }
        outcome.details["findings"] = report->findings;
        if (!report->consistent()) {
            const auto n = report->findings.size();
            const std::string count = std::to_string(n) + (n == 1 ? " inconsistency" : " inconsistencies");
            outcome.error = make_error(Errc::damaged, count + ", the first: " + report->findings.front());
            outcome.status = "inconsistent";
        }
        return outcome;
    }

    std::vector<std::string> files_;
    PasswordOptions password_;
    OutputOptions output_;
};

const CommandRegistration kRegistration{"check", "Check the structure of databases",
                                        [] { return std::make_unique<CheckCommand>(); }};

}  // namespace
}  // namespace ordovane::cli
