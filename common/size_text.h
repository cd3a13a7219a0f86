#pragma once
// The size text of a byte count, as shown in the "Size Before" and "Size After" columns and printed by
// the command line: a number in 1024-based units followed by " Bytes", " KB", " MB" or " GB".

#include <cstdint>
#include <string>
#include <string_view>

namespace ordovane::common {

// Counts of 1 or less give the empty text. Bytes and KB are whole numbers ("#,###"); MB and GB keep up
// to two decimals and always their decimal character ("#,###.##", so 1 MB reads "1. MB").
// grouping goes between every three digits of the whole part; decimal separates the fraction. Both may
// be several bytes long (UTF-8) or, for grouping, empty.
std::string FormatFileSize(std::int64_t bytes, std::string_view grouping = ",", std::string_view decimal = ".");

}  // namespace ordovane::common
