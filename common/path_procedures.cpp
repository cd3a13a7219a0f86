#include "common/path_procedures.h"

namespace ordovane::common {

std::string GetFileNameFromPath(std::string_view path, PathRules rules) {
    const auto last = path.rfind(rules.separator);
    if (last == std::string_view::npos) return std::string(path);
    return std::string(path.substr(last + 1));
}

std::string GetFolderFromPath(std::string_view path, PathRules rules) {
    const auto last = path.rfind(rules.separator);
    if (last == std::string_view::npos) return {};
    return std::string(path.substr(0, last + 1));
}

std::string GetExtension(std::string_view path) {
    if (path.empty()) return {};
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(path);
    return std::string(path.substr(dot + 1));
}

namespace {

std::string collapse_pairs(std::string_view text, char separator) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == separator && i + 1 < text.size() && text[i + 1] == separator) ++i;
    }
    return out;
}

}  // namespace

std::string NormalizeBackslashes(std::string_view path, PathRules rules) {
    if (path.empty() || path.front() != rules.separator) return collapse_pairs(path, rules.separator);
    const auto first_other = path.find_first_not_of(rules.separator);
    const std::string_view rest = first_other == std::string_view::npos ? std::string_view{} : path.substr(first_other);
    return std::string(static_cast<std::size_t>(rules.leadingSeparators), rules.separator) +
           collapse_pairs(rest, rules.separator);
}

}  // namespace ordovane::common
