#pragma once
// What happened to one input file, in the shape every command reports it: a line for people, or one JSON
// object per file for scripts (see file_report.h).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/error.h"
#include "engine/page_source.h"

namespace ordovane::cli {

struct FileOutcome {
    std::string path;
    // "ok", "failed", or a command's own word for a file that was read but did not pass (check: "inconsistent").
    std::string status = "ok";
    std::optional<std::uint64_t> size_before;  // bytes; unknown when the file could not be opened
    std::optional<std::uint64_t> size_after;   // bytes of the written file (compact only)
    std::optional<std::string> format;         // "Jet3", "Jet4", "ACE12", ...
    std::optional<std::string> encryption;     // "none", "jet-rc4", "office-agile", ...
    std::optional<ordovane::engine::Error> error;
    // The command's own fields, appended after the common ones.
    nlohmann::ordered_json details = nlohmann::ordered_json::object();

    bool failed() const { return error.has_value(); }
    // Sets status "failed" and the error.
    void fail(ordovane::engine::Error e);
};

// Reads the file's header for its size, format and encryption. On failure the outcome is failed with the
// reason (not found, not an Access database, ...).
FileOutcome describe_file(const std::string& path, ordovane::engine::PageSource::PartialPage partial =
                                                        ordovane::engine::PageSource::PartialPage::refuse);

// A stable identifier for scripts: "not_found", "wrong_password", ...
const char* error_code_id(ordovane::engine::Errc code);

// path, status, size_before, size_after, format, encryption, error_code, error_message, then the details.
nlohmann::ordered_json to_json(const FileOutcome& outcome);

}  // namespace ordovane::cli
