// `repair [password options] [--json] [--quiet] --output OUT IN` and `repair ... --output-dir DIR IN...`:
// writes a repaired, compacted copy of each database (in a folder: as <name>-repaired.<ext>) and says what
// was damaged and what was lost, table by table. The inputs are only read; an output is complete or absent.
// A file that needs no repair is compacted as `compact` does.

#include <filesystem>
#include <iostream>

#include "common/reduced_name.h"
#include "common/size_text.h"
#include "engine/cli/command_registry.h"
#include "engine/cli/file_report.h"
#include "engine/cli/parallel_files.h"
#include "engine/cli/password_options.h"
#include "engine/cli/progress_bar.h"
#include "engine/repair/repair.h"

namespace ordovane::cli {
namespace {

namespace fs = std::filesystem;
using namespace ordovane::engine;

std::string size_text(std::uint64_t bytes) { return common::FormatFileSize(static_cast<std::int64_t>(bytes)); }

nlohmann::ordered_json table_json(const TableRepair& t) {
    nlohmann::ordered_json j;
    j["name"] = t.name;
    j["rows_kept"] = t.rows_kept;
    j["rows_lost"] = t.rows_lost;
    j["lost_row_pages"] = t.lost_row_pages;
    j["lost_keys"] = t.lost_keys;
    j["long_values_emptied"] = t.long_values_emptied;
    j["indexes_rebuilt"] = t.indexes_rebuilt;
    j["indexes_made_non_unique"] = t.indexes_made_non_unique;
    j["findings"] = t.findings;
    return j;
}

nlohmann::ordered_json repair_json(const repair::RepairReport& r) {
    nlohmann::ordered_json j;
    j["damaged"] = r.damaged();
    j["source_damage"] = r.source_damage;
    j["tables"] = nlohmann::ordered_json::array();
    for (const TableRepair& t : r.log.tables) j["tables"].push_back(table_json(t));
    j["tables_lost"] = nlohmann::ordered_json::array();
    for (const LostTable& t : r.log.tables_lost) j["tables_lost"].push_back({{"name", t.name}, {"reason", t.reason}});
    j["findings"] = r.log.findings;
    return j;
}

template <typename Range>
std::string joined(const Range& items, std::size_t most = 20) {
    std::string out;
    std::size_t n = 0;
    for (const auto& item : items) {
        if (n == most) return out + ", ...";
        if (n++ != 0) out += ", ";
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(item)>>)
            out += std::to_string(item);
        else
            out += item;
    }
    return out;
}

// The loss report for people: only what was damaged, table by table.
void print_report(std::ostream& out, const std::string& input, const std::string& output, const repair::RepairReport& r) {
    if (!r.damaged()) {
        out << input << ": nothing was damaged; " << size_text(r.bytes_before) << " -> " << size_text(r.bytes_after)
            << " (" << output << ")\n";
        return;
    }
    out << input << ": repaired; " << size_text(r.bytes_before) << " -> " << size_text(r.bytes_after) << " (" << output
        << ")\n";
    for (const std::string& d : r.source_damage) out << "  damage found: " << d << "\n";
    for (const std::string& f : r.log.findings) out << "  " << f << "\n";
    for (const LostTable& t : r.log.tables_lost) out << "  table " << t.name << " could not be saved: " << t.reason << "\n";
    for (const TableRepair& t : r.log.tables) {
        if (!t.damaged()) continue;
        out << "  table " << t.name << ": " << t.rows_kept << " rows kept, " << t.rows_lost << " lost";
        if (!t.lost_row_pages.empty()) out << " (from pages " << joined(t.lost_row_pages) << ")";
        out << "\n";
        if (!t.lost_keys.empty()) out << "    keys of rows lost: " << joined(t.lost_keys) << "\n";
        if (t.long_values_emptied != 0) out << "    long values emptied: " << t.long_values_emptied << "\n";
        if (!t.indexes_made_non_unique.empty())
            out << "    written as not unique: " << joined(t.indexes_made_non_unique) << "\n";
        for (const std::string& f : t.findings) out << "    " << f << "\n";
    }
}

class RepairCommand final : public Command {
public:
    void configure(CLI::App& sub) override {
        auto* out = sub.add_option("--output,-o", output_, "Repaired file to write (one input)");
        auto* dir = sub.add_option("--output-dir,-d", output_dir_,
                                   "Folder for the repaired files, each named <name>-repaired.<ext>");
        out->excludes(dir);
        sub.add_option("IN", inputs_, "Database files to repair")->required();
        password_.add_to(sub);
        output_options_.add_to(sub);
        sub.footer(
            "Exit status of repair:\n"
            "  0  nothing was damaged (the output is the compacted file)\n"
            "  1  nothing could be saved from a file (no output is written for it)\n"
            "  2  usage error\n"
            "  3  a file was damaged and is repaired, with the losses reported");
    }

    int run() override {
        if (output_.empty() == output_dir_.empty()) {
            std::cerr << "repair: give either --output OUT or --output-dir DIR\n";
            return kExitUsage;
        }
        if (!output_.empty() && inputs_.size() != 1) {
            std::cerr << "repair: --output takes exactly one input; use --output-dir for several\n";
            return kExitUsage;
        }
        auto password = password_.obtain();
        if (!password) return report_failure("repair", password.error().message);
        FileReporter reporter(output_options_);
        bool repaired = false;
        for (const std::string& input : inputs_) {
            const fs::path destination =
                !output_.empty() ? fs::path(output_)
                                 : fs::path(output_dir_) / common::SuffixedName(fs::path(input).filename().string(), "-repaired");
            ProgressBar bar(fs::path(input).filename().string(), !output_options_.quiet());
            FileOutcome outcome = describe_file(input, PageSource::PartialPage::ignore);
            outcome.details["output"] = nullptr;
            std::optional<repair::RepairReport> report;
            if (!outcome.failed()) {
                repair::RepairOptions options;
                options.password = password->value_or(std::string());
                options.progress = [&](double f) { bar.update(f); };
                auto result = repair::repair_database(input, destination, options);
                if (result) {
                    report = std::move(*result);
                    outcome.size_before = report->bytes_before;
                    outcome.size_after = report->bytes_after;
                    outcome.details["output"] = destination.string();
                    if (report->damaged()) outcome.status = "repaired";
                    outcome.details["repair"] = repair_json(*report);
                    repaired = repaired || report->damaged();
                } else {
                    outcome.fail(result.error());
                }
            }
            bar.clear();
            reporter.report(outcome, [&](std::ostream& out) {
                if (report) print_report(out, input, destination.string(), *report);
            });
        }
        // A password failure is a file that could not be saved too.
        if (reporter.exit_code() != kExitOk) return kExitFailed;
        return repaired ? kExitRepaired : kExitOk;
    }

private:
    std::string output_;
    std::string output_dir_;
    std::vector<std::string> inputs_;
    PasswordOptions password_;
    OutputOptions output_options_;
};

const CommandRegistration registration{"repair",
                                       "Save what a damaged database still holds into a new, compacted file",
                                       [] { return std::make_unique<RepairCommand>(); }};

}  // namespace
}  // namespace ordovane::cli
