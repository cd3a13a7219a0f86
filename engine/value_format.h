#pragma once
// Values as text for export: integers and floating point in shortest exact form, Currency and Decimal as
// exact decimals, dates in ISO 8601, GUIDs in braces, binary as lowercase hex.

#include <string>

#include "engine/structure/row.h"

namespace ordovane::engine {

// Null becomes the empty string; Boolean "true"/"false".
std::string format_value(const Value& v);

// ISO 8601 of an OLE automation date: "YYYY-MM-DDTHH:MM:SS", with ".mmm" when the milliseconds are not zero.
std::string format_ole_date(double days);

// An extended date/time as stored (ASCII: days since 0001-01-01, ':', seconds into the day, 100 ns units) in
// ISO 8601 to the 100 ns: "YYYY-MM-DDTHH:MM:SS.fffffff". Stored text of another shape is returned unchanged.
std::string format_extended_datetime(const std::string& stored);

std::string format_decimal(const Decimal& d);
std::string format_money(const Money& m);
std::string format_guid(const Guid& g);
std::string to_hex(const std::vector<std::uint8_t>& bytes);

// One CSV field per RFC 4180: quoted when it holds a comma, quote, CR or LF (or is empty text, to tell
// it from null), quotes doubled.
std::string csv_field(const std::string& text, bool quote_if_empty);

}  // namespace ordovane::engine
