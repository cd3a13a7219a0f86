#pragma once
// Object properties (MSysObjects.LvProp): "MR2\0" (ACE and Jet 4) or "KKD\0" (Jet 3), then chunks of
//   u32 chunk length (with this header) | u16 chunk type | chunk bytes
// Chunk 0x80 lists the property names (u16 byte length, UTF-16LE name, repeated). Chunks 0x00-0x02 are
// property blocks: u32 block length | u16 name length | name (UTF-16LE; the column, or empty for the
// object itself), then entries of
//   u16 entry length | u8 DDL flag | u8 value type | u16 name index | u16 value length | value.
// The engine reads only what it needs to decode values (a calculated column's result type).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"

namespace ordovane::engine {

struct Property {
    std::string name;
    std::uint8_t type = 0;  // a column type code (§9.2 of docs/file-format.md)
    std::vector<std::uint8_t> value;
};

struct PropertyBlock {
    std::string name;  // the column's name; empty for the object's own properties
    std::vector<Property> properties;

    const Property* find(std::string_view property) const;
};

// Errc::damaged for a blob whose chunks or entries run past their bounds or name no listed property.
Result<std::vector<PropertyBlock>> parse_property_blob(Bytes blob);

}  // namespace ordovane::engine
