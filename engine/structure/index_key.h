#pragma once
// Index keys of fixed-width column values: a flag byte (0x7F ascending, 0x80 descending; a null is the
// flag 0x00 or 0xFF alone), then the value big-endian with its sign bit flipped, every byte inverted when
// descending. Text keys are encoded by text_key.h.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"

namespace ordovane::engine {

// Bytes of a column type's value in a key; 0 for types whose keys are not encoded here.
std::size_t key_value_size(std::uint8_t column_type);

// Key bytes an index stores for one fixed-width column value (`field` as stored in the row, little-endian;
// empty = null). nullopt for column types whose keys are not encoded here (text, GUID, Boolean, ...) and for
// a field of another width than its type's.
std::optional<std::vector<std::uint8_t>> index_key_of(std::uint8_t column_type, bool ascending,
                                                      std::optional<Bytes> field);
// The same appended to `key`, for a key built part by part into one buffer; false (nothing appended) where
// index_key_of gives nullopt.
bool append_index_key_of(std::uint8_t column_type, bool ascending, std::optional<Bytes> field,
                         std::vector<std::uint8_t>& key);

// The field (little-endian, as a row stores it) behind one column's key part: index_key_of undone.
// REQUIRES: part.size() == 1 + key_value_size(column_type) > 1, and part is not a null.
std::vector<std::uint8_t> field_of_key_part(std::uint8_t column_type, bool ascending, Bytes part);

// Keys that start with a Long column: the value there, or nullopt for a null or a key too short to hold one.
std::optional<std::int32_t> leading_int32_of_key(Bytes key);
// Replaces that value, keeping the key's direction. REQUIRES: leading_int32_of_key(key) has a value.
void set_leading_int32_of_key(MutableBytes key, std::int32_t value);

class PageSource;
struct CrackedRow;
struct PhysicalIndex;
struct TableDef;

// The key `index` of table `def` holds for a row: each column's part in turn. nullopt when some column's
// key is not encoded here: types other than fixed-width numbers and dates and text, calculated columns, and
// text that text_key.h does not know (in Jet 3 files: of sort orders other than General, or descending).
// Errc::damaged when a value lies outside its row or does not decode.
Result<std::optional<std::vector<std::uint8_t>>> row_index_key(const PageSource& src, const TableDef& def,
                                                               const PhysicalIndex& index, const CrackedRow& row);

}  // namespace ordovane::engine
