/*
 * Checks the text of a Date/Time Extended value and turns it into numbers or into the 42 stored
 * bytes. The field builder first cuts its input down to 39 characters, lets the parser judge them,
 * and then copies the text itself, so leading zeros are kept as given. Neither direction keeps
 * state, and a refusal comes back as an error result.
 */
#include "engine/structure/extended_datetime.h"

#include <algorithm>
#include <string>

namespace ordovane::engine {

namespace {

constexpr std::size_t kDigitsSize = 39;             // days, ':', time of day
constexpr std::string_view kTrailer{":7\0", 3};     // as Access writes it
constexpr std::int64_t kLastDay = 3652058;          // 9999-12-31
constexpr std::int64_t kTicksPerDay = 864000000000;  // 100-ns units

// The value of text[from, from + n) when all of it is digits, else -1. REQUIRES from + n <= text.size().
std::int64_t digits_at(std::string_view text, std::size_t from, std::size_t n) {
    std::int64_t v = 0;
    for (std::size_t i = from; i < from + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

Result<ExtendedDateTimeParts> parse_extended_datetime(std::string_view text) {
    // The length test comes first because digits_at and text[19] index without checking. Longer
    // text passes, and whatever follows the 39th character is ignored here.
    if (text.size() < kDigitsSize) return make_error(Errc::refused, "expected 19 digits, ':' and 19 digits");
    const std::int64_t days = digits_at(text, 0, 19);
    const std::int64_t ticks = digits_at(text, 20, 19);
    if (days < 0 || ticks < 0 || text[19] != ':')
        return make_error(Errc::refused, "expected 19 digits, ':' and 19 digits");
    if (days > kLastDay) return make_error(Errc::refused, "the day lies after 9999-12-31");
    // The last accepted time is 863999999999, which is 23:59:59.9999999; one unit more would be
    // the next midnight.
    if (ticks >= kTicksPerDay) return make_error(Errc::refused, "the time lies beyond the end of the day");
    return ExtendedDateTimeParts{days, ticks};
}

Result<std::array<std::uint8_t, kExtendedDateTimeSize>> extended_datetime_field(std::string_view digits) {
    if (digits.size() == kDigitsSize + 2 && digits.substr(kDigitsSize) == kTrailer.substr(0, 2))
        digits = digits.substr(0, kDigitsSize);
    // The exact length matters because the parser accepts longer text, which the copy below would
    // write past its 39 places.
    if (digits.size() != kDigitsSize)
        return make_error(Errc::refused, "expected 19 digits, ':' and 19 digits, got " + std::to_string(digits.size()) +
                                             " characters");
    if (auto parts = parse_extended_datetime(digits); !parts) return parts.error();
    std::array<std::uint8_t, kExtendedDateTimeSize> field{};
    std::copy(digits.begin(), digits.end(), field.begin());
    std::copy(kTrailer.begin(), kTrailer.end(), field.begin() + kDigitsSize);
    return field;
}

}  // namespace ordovane::engine
