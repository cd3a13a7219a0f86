#include "engine/cli/file_outcome.h"

#include "engine/format.h"
#include "engine/structure/header.h"
#include "engine/page_source.h"

namespace ordovane::cli {

using ordovane::engine::Errc;

void FileOutcome::fail(ordovane::engine::Error e) {
    status = "failed";
    error = std::move(e);
}

FileOutcome describe_file(const std::string& path, ordovane::engine::PageSource::PartialPage partial) {
    FileOutcome outcome;
    outcome.path = path;
    auto src = ordovane::engine::PageSource::open(path, partial);
    if (!src) {
        outcome.fail(src.error());
        return outcome;
    }
    outcome.size_before = (*src)->file_size();
    outcome.format = ordovane::engine::version_name((*src)->format().version);
    outcome.encryption = ordovane::engine::encryption_name((*src)->header().encryption);
    return outcome;
}

const char* error_code_id(Errc code) {
    switch (code) {
    case Errc::not_found: return "not_found";
    case Errc::io: return "io";
    case Errc::not_access: return "not_access";
    case Errc::damaged: return "damaged";
    case Errc::unsupported: return "unsupported";
    case Errc::refused: return "refused";
    case Errc::wrong_password: return "wrong_password";
    case Errc::destination: return "destination";
    case Errc::verify_failed: return "verify_failed";
    case Errc::cancelled: return "cancelled";
    }
    return "error";
}

nlohmann::ordered_json to_json(const FileOutcome& o) {
    auto optional = [](const auto& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr); };
    nlohmann::ordered_json j;
    j["path"] = o.path;
    j["status"] = o.status;
    j["size_before"] = optional(o.size_before);
    j["size_after"] = optional(o.size_after);
    j["format"] = optional(o.format);
    j["encryption"] = optional(o.encryption);
    j["error_code"] = o.error ? nlohmann::ordered_json(error_code_id(o.error->code)) : nlohmann::ordered_json(nullptr);
    j["error_message"] = o.error ? nlohmann::ordered_json(o.error->message) : nlohmann::ordered_json(nullptr);
    for (auto it = o.details.begin(); it != o.details.end(); ++it) j[it.key()] = *it;
    return j;
}

}  // namespace ordovane::cli
