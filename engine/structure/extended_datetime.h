#pragma once
// Date/Time Extended values (ACE17+, type 0x14), decoder and builder side by side. The field is 42 bytes of
// ASCII: 19 digits of days since 0001-01-01, ':', 19 digits of 100-ns units into the day (12 digits of
// seconds then 7 of the fraction, as the readers split them), then the trailer ":7" and a zero byte. The
// reader keeps the field as text, without the zero byte.

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/error.h"

namespace ordovane::engine {

inline constexpr std::size_t kExtendedDateTimeSize = 42;

struct ExtendedDateTimeParts {
    std::int64_t days = 0;   // since 0001-01-01
    std::int64_t ticks = 0;  // 100-ns units into the day
};

// The day and time the first 39 characters of `text` name. Errc::refused unless they are 19 digits, ':' and
// 19 digits naming a day up to 9999-12-31 and a time within the day.
Result<ExtendedDateTimeParts> parse_extended_datetime(std::string_view text);

// digits: the 39 characters before the trailer, or those and the ":7" trailer as the reader hands them
// out (it drops the zero byte). Refused unless parse_extended_datetime accepts them.
Result<std::array<std::uint8_t, kExtendedDateTimeSize>> extended_datetime_field(std::string_view digits);

}  // namespace ordovane::engine
