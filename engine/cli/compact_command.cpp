// `compact [password options] --output OUT IN` and `compact [password options] --output-dir DIR IN...`:
// writes a compacted copy of each database (in a folder: under its reduced name) and prints one line per
// file with its size before and after. The inputs are only read; an output is complete or absent.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "common/reduced_name.h"
#include "common/size_text.h"
#include "engine/cli/command_registry.h"
#include "engine/cli/password_options.h"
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

        int exit_code = kExitOk;
        for (const auto& input : inputs_) {
            const fs::path destination = !output_.empty()
                                             ? fs::path(output_)
                                             : fs::path(output_dir_) / common::ReducedName(fs::path(input).filename().string());
            if (compact_one(input, destination, password->value_or(std::string())) != kExitOk) exit_code = kExitFailed;
        }
        return exit_code;
    }

private:
    int compact_one(const std::string& input, const fs::path& destination, const std::string& password) {
        const bool terminal = ::isatty(STDERR_FILENO) == 1;
        compact::CompactOptions options;
        options.password = password;
        int shown = -1;
        if (terminal) {
            options.progress = [&](double fraction) {
                const int percent = static_cast<int>(fraction * 100);
                if (percent == shown) return;
                shown = percent;
                std::cerr << "\r" << input << ": " << percent << "%" << std::flush;
            };
        }
        auto result = compact::compact_database(input, destination, options);
        if (terminal && shown >= 0) std::cerr << "\r\033[K" << std::flush;
        if (!result) return report_failure(input, result.error().message);
        std::cout << input << ": " << common::FormatFileSize(static_cast<std::int64_t>(result->bytes_before)) << " -> "
                  << common::FormatFileSize(static_cast<std::int64_t>(result->bytes_after)) << " ("
                  << destination.string() << ")\n";
        return kExitOk;
    }

    std::string output_;
    std::string output_dir_;
    std::vector<std::string> inputs_;
    PasswordOptions password_;
};

const CommandRegistration registration{"compact", "Write a compacted copy of each database",
                                       [] { return std::make_unique<CompactCommand>(); }};

}  // namespace
}  // namespace ordovane::cli
