#pragma once
// The name a compacted file is saved under: its source's name with "-reduced" put before the last dot.

#include <string>
#include <string_view>

namespace ordovane::common {

// "Sales.mdb" -> "Sales-reduced.mdb", "Q1.2024.accdb" -> "Q1.2024-reduced.accdb" (every dot but the last
// kept, letter case kept). A name without a dot gets "-reduced" appended: "README" -> "README-reduced".
// fileName is a bare file name, without folders.
std::string ReducedName(std::string_view fileName);

// The same with another mark: SuffixedName("Sales.mdb", "-repaired") -> "Sales-repaired.mdb".
std::string SuffixedName(std::string_view fileName, std::string_view suffix);

}  // namespace ordovane::common
