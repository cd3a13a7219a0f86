// ordovane-cli: the native engine from the command line, for scripts and servers.

#include <malloc.h>

#include <algorithm>
#include <iostream>

#include "engine/cli/command_registry.h"

namespace ordovane::cli {

int report_failure(const std::string& file, const std::string& message) {
    std::cerr << "ordovane-cli: " << file << ": " << message << "\n";
    return kExitFailed;
}

int report_failure(const std::string& file, const ordovane::engine::Error& error) {
    report_failure(file, error.message);
    return error.code == ordovane::engine::Errc::wrong_password ? kExitWrongPassword : kExitFailed;
}

}  // namespace ordovane::cli

int main(int argc, char** argv) {
    using namespace ordovane::cli;
    // A run over many files takes and frees much the same memory for each: glibc gives back to the system
    // what lies free at the top of its heap past 128 KiB, and the next file faulted it in again a page at a
    // time. Kept (up to 16 MiB), it is not (200 small files: 5400-6500 page faults in all instead of 1100).
    mallopt(M_TOP_PAD, 16 << 20);
    CLI::App app{"Reads, checks and compacts Microsoft Access databases (.mdb, .accdb)", "ordovane-cli"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "ordovane-cli " ORDOVANE_VERSION, "Print the version and exit");
    app.footer(kExitStatusHelp);

    auto infos = registered_commands();
    std::sort(infos.begin(), infos.end(), [](const CommandInfo& a, const CommandInfo& b) { return a.name < b.name; });
    // A run that names its command first needs only that command's parser: setting up all of them costs
    // about a millisecond, a tenth of a small file's compaction. Anything else (help, the version, a
    // mistake) gets them all.
    const auto named = argc > 1 ? std::find_if(infos.begin(), infos.end(),
                                               [&](const CommandInfo& info) { return info.name == argv[1]; })
                                : infos.end();
    if (named != infos.end()) infos = {*named};
    std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
    for (const auto& info : infos) {
        CLI::App* sub = app.add_subcommand(info.name, info.description);
        auto command = info.make();
        command->configure(*sub);
        commands.emplace_back(sub, std::move(command));
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version requests succeed; every other parse problem is a usage error.
        app.exit(e);
        return e.get_exit_code() == 0 ? kExitOk : kExitUsage;
    }
    for (auto& [sub, command] : commands)
        if (sub->parsed()) return command->run();
    return kExitUsage;
}
