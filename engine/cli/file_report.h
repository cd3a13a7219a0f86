#pragma once
// The output options every command that works through a list of files shares (--json, --quiet), and the
// reporter that prints each file's outcome and works out the exit status. A command builds a FileOutcome
// per input and hands it over with its human-readable text; the reporter decides what is printed where:
//   - stdout: the human text, or with --json one JSON object per file on its own line (never both);
//   - stderr: "ordovane-cli: <file>: <reason>" for every failed file, in every mode;
//   - --quiet: nothing but those failure lines.

#include <functional>
#include <iosfwd>

#include <CLI/CLI.hpp>

#include "engine/cli/file_outcome.h"

namespace ordovane::cli {

class OutputOptions {
public:
    // Adds --json and --quiet (-q) to `sub`.
    void add_to(CLI::App& sub);

    bool json() const { return json_; }
    bool quiet() const { return quiet_; }

private:
    bool json_ = false;
    bool quiet_ = false;
};

class FileReporter {
public:
    explicit FileReporter(const OutputOptions& options) : options_(options) {}

    // Prints one file's outcome. `human` writes the text for people to the stream it is given; it is not
    // called with --json or --quiet.
    void report(const FileOutcome& outcome, const std::function<void(std::ostream&)>& human);

    // 0 when nothing failed; 3 when every failure was a missing or wrong password; else 1.
    int exit_code() const;

private:
    const OutputOptions& options_;
    bool other_failure_ = false;
    bool password_failure_ = false;
};

// One line of JSON, invalid UTF-8 (in a file name) replaced rather than refused.
std::string json_line(const nlohmann::ordered_json& j);

}  // namespace ordovane::cli
