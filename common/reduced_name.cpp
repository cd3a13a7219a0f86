#include "common/reduced_name.h"

namespace ordovane::common {

std::string ReducedName(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return std::string(fileName) + "-reduced";
    std::string out(fileName.substr(0, dot));
    out += "-reduced";
    out += fileName.substr(dot);
    return out;
}

}  // namespace ordovane::common
