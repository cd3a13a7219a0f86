// `compact [password options] [--json] [--quiet] --output OUT IN` and `compact ... --output-dir DIR IN...`:
// writes a compacted copy of each database (in a folder: under its reduced name) and prints one line per
// file with its size before and after. The inputs are only read; an output is complete or absent. A file that
// takes more than a moment shows a progress bar on stderr when that is a terminal.

#include <filesystem>
#include <iostream>

#include "common/reduced_name.h"
#include "common/size_text.h"
#include "engine/cli/command_registry.h"
#include "engine/cli/file_report.h"
#include "engine/cli/password_options.h"
#include "engine/cli/progress_bar.h"
#include "engine/compact/compact.h"

namespace ordovane::cli {
namespace {

namespace fs = std::filesystem;
using namespace ordovane::engine;

class CompactCommand final : public Command {
public:
    void configure(CLI::App& sub) override {
        auto* out = sub.add_option("--output,-o", output_, "Compacted file to write (one input)");
        auto* dir = sub.add_option("--output-dir,-d", output_dir_,
                                   "Folder for the compacted files, each named <name>-reduced.<ext>");
        out->excludes(dir);
        sub.add_option("IN", inputs_, "Database files to compact")->required();
        password_.add_to(sub);
        output_options_.add_to(sub);
    }

    int run() override {
        if (output_.empty() == output_dir_.empty()) {
            std::cerr << "compact: give either --output OUT or --output-dir DIR\n";
            return kExitUsage;
        }
        if (!output_.empty() && inputs_.size() != 1) {
            std::cerr << "compact: --output takes exactly one input; use --output-dir for several\n";
            return kExitUsage;
        }
        auto password = password_.obtain();
        if (!password) return report_failure("compact", password.error().message);

        FileReporter reporter(output_options_);
        for (const auto& input : inputs_) {
            const fs::path destination = !output_.empty()
                                             ? fs::path(output_)
                                             : fs::path(output_dir_) / common::ReducedName(fs::path(input).filename().string());
            const FileOutcome outcome = compact_one(input, destination, password->value_or(std::string()));
            reporter.report(outcome, [&](std::ostream& out) {
                if (outcome.failed()) return;
                out << input << ": " << common::FormatFileSize(static_cast<std::int64_t>(*outcome.size_before)) << " -> "
                    << common::FormatFileSize(static_cast<std::int64_t>(*outcome.size_after)) << " ("
                    << destination.string() << ")\n";
            });
        }
        return reporter.exit_code();
    }

private:
    FileOutcome compact_one(const std::string& input, const fs::path& destination, const std::string& password) const {
        FileOutcome outcome = describe_file(input);
        outcome.details["output"] = nullptr;  // the compacted file, once there is one
        if (outcome.failed()) return outcome;
        compact::CompactOptions options;
        options.password = password;
        ProgressBar bar(fs::path(input).filename().string(), !output_options_.quiet());
        options.progress = [&bar](double fraction) { bar.update(fraction); };
        auto result = compact::compact_database(input, destination, options);
        if (!result) {
            outcome.fail(result.error());
            return outcome;
        }
        outcome.size_before = result->bytes_before;
        outcome.size_after = result->bytes_after;
        outcome.details["output"] = destination.string();
        return outcome;
    }

    std::string output_;
    std::string output_dir_;
    std::vector<std::string> inputs_;
    PasswordOptions password_;
    OutputOptions output_options_;
};

const CommandRegistration registration{"compact", "Write a compacted copy of each database",
                                       [] { return std::make_unique<CompactCommand>(); }};

}  // namespace
}  // namespace ordovane::cli
