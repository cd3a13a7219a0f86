#pragma once
// ordovane-cli's exit status, the same for every command; --help and the manual page list it.

namespace ordovane::cli {

inline constexpr int kExitOk = 0;             // every file was handled
inline constexpr int kExitFailed = 1;         // at least one file could not be handled (the reason on stderr)
inline constexpr int kExitUsage = 2;          // the command line itself was wrong
inline constexpr int kExitWrongPassword = 3;  // the only failures were a missing or wrong database password
inline constexpr int kExitRepaired = 3;       // repair: a file was damaged and is repaired, with losses

// The paragraph --help ends with.
inline constexpr const char* kExitStatusHelp =
    "Exit status:\n"
    "  0  success (check: every file is ok or has only notes, leftovers that lose no data)\n"
    "  1  a file could not be read, checked or compacted (check: a file has damage; compact: a damaged file\n"
    "     is refused and nothing is written)\n"
    "  2  usage error\n"
    "  3  a database password is missing or wrong (and nothing else failed)\n"
    "repair: 0 nothing was damaged, 1 nothing could be saved from a file, 2 usage error, 3 repaired with\n"
    "  losses (reported on standard output)";

}  // namespace ordovane::cli
