#pragma once
// Subcommands of ordovane-cli register themselves: each cli/*_command.cpp defines a static CommandRegistration
// whose factory builds its Command. main() adds every registered command to the parser, so a new command is
// a new file and nothing else. A command that works through a list of files reports each one through
// file_report.h (--json, --quiet, the exit status) and shows long work with progress_bar.h.
//
// Exit codes: see exit_codes.h.

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cli/exit_codes.h"
#include "engine/error.h"

namespace ordovane::cli {

class Command {
public:
    virtual ~Command() = default;
    // Adds the command's options and positionals to its subcommand.
    virtual void configure(CLI::App& sub) = 0;
    // Runs after a successful parse; returns the exit code.
    virtual int run() = 0;
};

struct CommandInfo {
    std::string name;
    std::string description;
    std::function<std::unique_ptr<Command>()> make;
};

// Every registered command, in registration order (sorted by name when the parser is built).
inline std::vector<CommandInfo>& registered_commands() {
    static std::vector<CommandInfo> commands;
    return commands;
}

struct CommandRegistration {
    CommandRegistration(std::string name, std::string description, std::function<std::unique_ptr<Command>()> make) {
        registered_commands().push_back(CommandInfo{std::move(name), std::move(description), std::move(make)});
    }
};

// Prints "<file>: <message>" on stderr and returns kExitFailed.
int report_failure(const std::string& file, const std::string& message);
// The same for an engine error; returns kExitWrongPassword for a missing or wrong password.
int report_failure(const std::string& file, const ordovane::engine::Error& error);

}  // namespace ordovane::cli
