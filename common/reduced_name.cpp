#include "common/reduced_name.h"

namespace ordovane::common {

std::string SuffixedName(std::string_view fileName, std::string_view suffix) {
    const auto dot = fileName.rfind('.');
    std::string out(fileName.substr(0, dot));
    out += suffix;
    if (dot != std::string_view::npos) out += fileName.substr(dot);
    return out;
}

std::string ReducedName(std::string_view fileName) { return SuffixedName(fileName, "-reduced"); }

}  // namespace ordovane::common
