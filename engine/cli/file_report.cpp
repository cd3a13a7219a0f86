#include "engine/cli/file_report.h"

#include <iostream>

#include "engine/cli/command_registry.h"

namespace ordovane::cli {

void OutputOptions::add_to(CLI::App& sub) {
    sub.add_flag("--json", json_, "Print one JSON object per file, each on its own line");
    sub.add_flag("--quiet,-q", quiet_, "Print nothing but errors");
}

std::string json_line(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void FileReporter::report(const FileOutcome& outcome, const std::function<void(std::ostream&)>& human) {
    if (options_.json()) {
        std::cout << json_line(to_json(outcome)) << "\n" << std::flush;
    } else if (!options_.quiet() && human) {
        human(std::cout);
        std::cout << std::flush;
    }
    if (!outcome.error) return;
    report_failure(outcome.path, outcome.error->message);
    if (outcome.error->code == ordovane::engine::Errc::wrong_password)
        password_failure_ = true;
    else
        other_failure_ = true;
}

int FileReporter::exit_code() const {
    if (other_failure_) return kExitFailed;
    if (password_failure_) return kExitWrongPassword;
    return kExitOk;
}

}  // namespace ordovane::cli
