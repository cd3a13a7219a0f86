#include "common/size_text.h"

#include <cmath>

namespace ordovane::common {
namespace {

// Digits of a non-negative whole number with the grouping text between every three; 0 gives "" as the
// "#" pattern prints no leading zeros.
std::string grouped(std::uint64_t whole, std::string_view grouping) {
    if (whole == 0) return {};
    std::string digits = std::to_string(whole);
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += grouping;
        out += digits[i];
    }
    return out;
}

// "#,###": rounded to the nearest whole number, halves away from zero.
std::string whole_pattern(double value, std::string_view grouping) {
    return grouped(static_cast<std::uint64_t>(std::llround(value)), grouping);
}

// "#,###.##": rounded to hundredths, trailing zeros of the fraction dropped, the decimal character kept.
std::string hundredths_pattern(double value, std::string_view grouping, std::string_view decimal) {
    const auto cents = static_cast<std::uint64_t>(std::llround(value * 100.0));
    std::string out = grouped(cents / 100, grouping);
    out += decimal;
    const unsigned fraction = static_cast<unsigned>(cents % 100);
    if (fraction != 0) {
        out += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) out += static_cast<char>('0' + fraction % 10);
    }
    return out;
}

}  // namespace

std::string FormatFileSize(std::int64_t bytes, std::string_view grouping, std::string_view decimal) {
    const double count = static_cast<double>(bytes);
    const double kb = 1024.0;
    const double mb = kb * kb;
    const double gb = mb * kb;
    if (count > 1.0 && count < kb) return whole_pattern(count, grouping) + " Bytes";
    if (count >= kb && count < mb) return whole_pattern(count / kb, grouping) + " KB";
    if (count >= mb && count < gb) return hundredths_pattern(count / mb, grouping, decimal) + " MB";
    if (count >= gb) return hundredths_pattern(count / gb, grouping, decimal) + " GB";
    return {};
}

}  // namespace ordovane::common
