#pragma once
// The password options every command that opens a database shares. A password is never taken from the
// command line itself (other users can read it there): it comes from the first line of a file or from a
// prompt on the terminal without echo.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "engine/error.h"

namespace ordovane::cli {

class PasswordOptions {
public:
    // Adds --password-file FILE and --ask-password (mutually exclusive) to `sub`.
    void add_to(CLI::App& sub);

    // The password, or nullopt when neither option was given. Fails when the file cannot be read or no
    // terminal is available to ask on. The text is never logged.
    ordovane::engine::Result<std::optional<std::string>> obtain() const;

    bool given() const { return !file_.empty() || ask_; }

private:
    std::string file_;
    bool ask_ = false;
};

// The first line of `text`, without its line ending ("\n" or "\r\n"); every other character is kept.
std::string first_line(const std::string& text);

}  // namespace ordovane::cli
