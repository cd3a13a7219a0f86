#pragma once
// The stored form of a Date/Time Extended value (ACE17+, type 0x14): 42 bytes of ASCII, 19 digits of days
// since 0001-01-01, ':', 19 digits of 100-ns units into the day (12 digits of seconds then 7 of the
// fraction, as the readers split them), then the trailer ":7" and a zero byte.

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/error.h"

namespace ordovane::engine::write {

inline constexpr std::size_t kExtendedDateTimeSize = 42;

// digits: the 39 characters before the trailer, or those and the ":7" trailer as the reader hands them
// out (it drops the zero byte). Refused unless it names a day up to 9999-12-31 and a time within the day.
Result<std::array<std::uint8_t, kExtendedDateTimeSize>> extended_datetime_field(std::string_view digits);

}  // namespace ordovane::engine::write
