// `compact [password options] [--json] [--quiet] --output OUT IN` and `compact ... [--jobs N] --output-dir DIR IN...`:
// writes a compacted copy of each database (in a folder: under its reduced name) and prints one line per
// file with its size before and after, as each file finishes; with several files, a summary in input order
// follows. Files are compacted N at a time (default: one per core). The inputs are only read; an output is
// complete or absent. A run that takes more than a moment shows a progress bar on stderr when that is a
// terminal.

#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>

#include "common/reduced_name.h"
#include "common/size_text.h"
#include "engine/cli/command_registry.h"
#include "engine/cli/file_report.h"
#include "engine/cli/parallel_files.h"
#include "engine/cli/password_options.h"
#include "engine/cli/progress_bar.h"
#include "engine/compact/compact.h"
#include "engine/compact/output_file.h"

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
        sub.add_option("--jobs,-j", jobs_,
                       "How many files to compact at once; fewer files share the cores out (default: the number of cores)")
            ->check(CLI::Range(1u, 256u));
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
        const auto destination_of = [&](const std::string& input) {
            return !output_.empty() ? fs::path(output_)
                                    : fs::path(output_dir_) / common::ReducedName(fs::path(input).filename().string());
        };
        // Two inputs of one name would write one output: the later ones are refused rather than racing.
        std::vector<fs::path> destinations;
        destinations.reserve(inputs_.size());
        for (const std::string& input : inputs_) destinations.push_back(destination_of(input));
        std::vector<bool> duplicate(inputs_.size(), false);
        std::set<fs::path> taken;
        for (std::size_t i = 0; i < inputs_.size(); ++i) duplicate[i] = !taken.insert(destinations[i]).second;
        // One bar for the whole run: the mean of every file's progress.
        const std::string label = inputs_.size() == 1 ? fs::path(inputs_.front()).filename().string()
                                                      : std::to_string(inputs_.size()) + " files";
        ProgressBar bar(label, !output_options_.quiet());
        std::vector<double> progress(inputs_.size(), 0.0);
        double progress_sum = 0;
        std::mutex progress_mutex;
        // The cores are shared out among the files at work: with as many files as jobs, each file has one
        // thread (running more would only make them take turns); fewer files may each use the spare cores.
        const unsigned threads = threads_per_file(jobs_, inputs_.size());
        const auto outcomes = for_each_file<FileOutcome>(
            inputs_.size(), jobs_,
            [&](std::size_t i, const WaitingSignal& waiting) {
                if (duplicate[i]) {
                    FileOutcome outcome = describe_file(inputs_[i]);
                    outcome.details["output"] = nullptr;
                    outcome.details["dropped_permission_rows"] = nullptr;
                    if (!outcome.failed())
                        outcome.fail(make_error(Errc::destination, "an earlier file of this run has the same output name " +
                                                                       destinations[i].string()));
                    return outcome;
                }
                return compact_one(inputs_[i], destinations[i], password->value_or(std::string()), threads, waiting,
                                   [&, i](double fraction) {
                                       std::lock_guard lock(progress_mutex);
                                       progress_sum += fraction - progress[i];
                                       progress[i] = fraction;
                                       bar.update(progress_sum / static_cast<double>(progress.size()));
                                   });
            },
            [&](std::size_t i, const FileOutcome& outcome) {
                // The bar gives way to the file's line and comes back with the next update.
                std::lock_guard lock(progress_mutex);
                progress_sum += 1.0 - progress[i];
                progress[i] = 1.0;
                bar.clear();
                reporter.report(outcome, [&](std::ostream& out) { print_line(out, inputs_[i], outcome); });
            });
        // The outputs' folders are flushed once each, after the last file: flushes of one folder by files
        // finishing together would wait for one another (each is a disk flush), and every file is complete
        // before it gets its name, so a power loss until then can only leave an output absent.
        std::set<fs::path> folders;
        for (std::size_t i = 0; i < outcomes.size(); ++i)
            if (!outcomes[i].failed()) folders.insert(destinations[i].parent_path());
        for (const fs::path& folder : folders) compact::sync_folder(folder);
        if (outcomes.size() > 1 && !output_options_.json() && !output_options_.quiet()) print_summary(outcomes);
        return reporter.exit_code();
    }

private:
    static void print_line(std::ostream& out, const std::string& input, const FileOutcome& outcome) {
        if (outcome.failed()) return;
        out << input << ": " << common::FormatFileSize(static_cast<std::int64_t>(*outcome.size_before)) << " -> "
            << common::FormatFileSize(static_cast<std::int64_t>(*outcome.size_after)) << " ("
            << outcome.details["output"].get<std::string>() << ")\n";
        // Rows the output does not keep are always named.
        const auto dropped = outcome.details["dropped_permission_rows"].get<std::uint64_t>();
        if (dropped != 0)
            out << input << ": left out " << dropped
                << " permission rows (MSysACEs) of tables that no longer exist\n";
    }

    // Every file in the order given, then the totals of the files compacted.
    void print_summary(const std::vector<FileOutcome>& outcomes) const {
        std::uint64_t before = 0, after = 0;
        std::size_t failed = 0;
        std::cout << "\nSummary:\n";
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            const FileOutcome& o = outcomes[i];
            std::cout << "  " << inputs_[i] << ": ";
            if (o.failed()) {
                ++failed;
                std::cout << "failed: " << o.error->message << "\n";
                continue;
            }
            before += *o.size_before;
            after += *o.size_after;
            std::cout << common::FormatFileSize(static_cast<std::int64_t>(*o.size_before)) << " -> "
                      << common::FormatFileSize(static_cast<std::int64_t>(*o.size_after)) << "\n";
        }
        std::cout << outcomes.size() - failed << " of " << outcomes.size() << " files compacted: "
                  << common::FormatFileSize(static_cast<std::int64_t>(before)) << " -> "
                  << common::FormatFileSize(static_cast<std::int64_t>(after)) << "\n"
                  << std::flush;
    }

    FileOutcome compact_one(const std::string& input, const fs::path& destination, const std::string& password,
                            unsigned threads, const WaitingSignal& waiting,
                            const std::function<void(double)>& progress) const {
        FileOutcome outcome = describe_file(input);
        outcome.details["output"] = nullptr;  // the compacted file, once there is one
        outcome.details["dropped_permission_rows"] = nullptr;
        if (outcome.failed()) return outcome;
        compact::CompactOptions options;
        options.password = password;
        options.progress = progress;
        options.threads = compact::threads_worth(input, threads);
        options.waiting = waiting;
        options.sync_folder = false;  // once per folder after the last file (run)
        auto result = compact::compact_database(input, destination, options);
        if (!result) {
            outcome.fail(result.error());
            return outcome;
        }
        outcome.size_before = result->bytes_before;
        outcome.size_after = result->bytes_after;
        outcome.details["output"] = destination.string();
        outcome.details["dropped_permission_rows"] = result->dropped_permission_rows;
        return outcome;
    }

    std::string output_;
    std::string output_dir_;
    std::vector<std::string> inputs_;
    unsigned jobs_ = default_jobs();
    PasswordOptions password_;
    OutputOptions output_options_;
};

const CommandRegistration registration{"compact", "Write a compacted copy of each database",
                                       [] { return std::make_unique<CompactCommand>(); }};

}  // namespace
}  // namespace ordovane::cli
