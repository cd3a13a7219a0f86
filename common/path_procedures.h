#pragma once
// The path procedures every part of the application shares. They take and return text, show nothing and
// compare exactly; character positions are those of the text's bytes.
//
// Windows paths use "\" and may begin with a UNC prefix "\\server"; POSIX paths use "/" and have no UNC
// form, so there a leading run of separators means the root and becomes exactly one separator.

#include <string>
#include <string_view>

namespace ordovane::common {

struct PathRules {
    char separator;
    // The number of separators a path that begins with one keeps in front after normalising.
    int leadingSeparators;
};

inline constexpr PathRules windows_paths{'\\', 2};
inline constexpr PathRules posix_paths{'/', 1};

// The rules of the platform this program runs on.
inline constexpr PathRules native_paths = posix_paths;

// The text after the last separator; the whole path when it holds none; empty when it ends in one.
std::string GetFileNameFromPath(std::string_view path, PathRules rules);

// The text up to and including the last separator; empty when the path holds none.
std::string GetFolderFromPath(std::string_view path, PathRules rules);

// The text after the last "." when that dot is not the first character; otherwise the whole path (also
// when it holds no dot). The dot is searched in the whole path, folders included.
std::string GetExtension(std::string_view path);

// Collapses every pair of separators into one in one left-to-right pass over non-overlapping pairs (a run
// of three becomes two). A path that begins with a separator loses its leading run, gets the same pass
// over the rest, and gets rules.leadingSeparators separators in front.
std::string NormalizeBackslashes(std::string_view path, PathRules rules);

}  // namespace ordovane::common
