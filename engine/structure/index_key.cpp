/*
 * Converts column values to and from index key bytes whose plain unsigned byte order matches the
 * column's order. Each part opens with a flag byte for null or direction, followed by the value in
 * big-endian form with its bits adjusted for sign and direction. row_index_key walks an index's
 * columns, encodes each field of a row, and joins the parts; fixed-size types go through
 * append_index_key_of and text through the text key functions. The remaining functions read or
 * replace values in finished keys.
 */
#include "engine/structure/index_key.h"

#include <algorithm>

#include "engine/page_source.h"
#include "engine/structure/row.h"
#include "engine/structure/table_def.h"
#include "engine/structure/text_key.h"

namespace ordovane::engine {

namespace {

constexpr std::uint8_t kKeyAscending = 0x7F;
constexpr std::uint8_t kKeyDescending = 0x80;
// Flipping the sign bit makes signed numbers sort as unsigned ones: -1 becomes 7FFFFFFF and 0
// becomes 80000000.
constexpr std::uint32_t kSignBit = 0x80000000u;

}  // namespace

std::size_t key_value_size(std::uint8_t column_type) {
    switch (static_cast<ColumnType>(column_type)) {
    case ColumnType::byte: return 1;
    case ColumnType::int16: return 2;
    case ColumnType::int32:
    case ColumnType::float32:
    case ColumnType::complex: return 4;
    case ColumnType::money:
    case ColumnType::float64:
    case ColumnType::datetime: return 8;
    // Zero tells callers that the type has no fixed-size key here.
    default: return 0;
    }
}

bool append_index_key_of(std::uint8_t column_type, bool ascending, std::optional<Bytes> field,
                         std::vector<std::uint8_t>& key) {
    const std::size_t size = key_value_size(column_type);
    if (size == 0) return false;
    if (!field) {
        // A null is the flag byte alone. 00 lies below the ascending flag 7F and FF above the
        // descending flag 80, so nulls come first in ascending order and last in descending.
        key.push_back(static_cast<std::uint8_t>(ascending ? 0x00 : 0xFF));
        return true;
    }
    // Both refusals come before the key is touched, so a false return leaves it as it was.
    if (field->size() != size) return false;
    const std::size_t at = key.size();
    key.resize(at + 1 + size);
    // The view is taken after the resize, which may move the buffer.
    const MutableBytes part(key.data() + at, 1 + size);
    part[0] = ascending ? 0x7F : 0x80;
    for (std::size_t i = 0; i < size; ++i) part[1 + i] = (*field)[size - 1 - i];  // big-endian
    auto flip_all = [&] {
        for (std::size_t i = 1; i < part.size(); ++i) part[i] = static_cast<std::uint8_t>(~part[i]);
    };
    switch (static_cast<ColumnType>(column_type)) {
    case ColumnType::byte:
        if (!ascending) flip_all();
        break;
    case ColumnType::float32:
    case ColumnType::float64:
    case ColumnType::datetime: {
        const bool negative = (part[1] & 0x80) != 0;
        if (!negative) part[1] ^= 0x80;
        // Negative floats grow in magnitude as their bits grow, so they need the opposite
        // treatment to positive ones. Ascending, 1.0f (3F800000) becomes BF800000 and -1.0f
        // (BF800000) becomes 407FFFFF. Descending, the two results change places.
        if (negative == ascending) flip_all();
        break;
    }
    default:  // two's-complement integers
        // A 16-bit 5 becomes 80 05 ascending and 7F FA descending.
        part[1] ^= 0x80;
        if (!ascending) flip_all();
        break;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> index_key_of(std::uint8_t column_type, bool ascending,
                                                      std::optional<Bytes> field) {
    std::vector<std::uint8_t> key;
    if (!append_index_key_of(column_type, ascending, field, key)) return std::nullopt;
    return key;
}

std::optional<std::int32_t> leading_int32_of_key(Bytes key) {
    // Null parts carry neither flag and give no value. The flag does not tell the column's type,
    // so the caller must know that the key starts with a four-byte integer.
    if (key.size() < 5 || (key[0] != kKeyAscending && key[0] != kKeyDescending)) return std::nullopt;
    std::uint32_t v = be32(key, 1);
    if (key[0] == kKeyDescending) v = ~v;
    return static_cast<std::int32_t>(v ^ kSignBit);
}

void set_leading_int32_of_key(MutableBytes key, std::int32_t value) {
    // The key must already hold a non-null four-byte integer part, at least five bytes long, as
    // nothing is checked here. Its flag is kept and sets the direction: 7 is written as 80000007
    // ascending or 7FFFFFF8 descending.
    std::uint32_t w = static_cast<std::uint32_t>(value) ^ kSignBit;
    if (key[0] == kKeyDescending) w = ~w;
    put_be32(key, 1, w);
}

std::vector<std::uint8_t> field_of_key_part(std::uint8_t raw_type, bool ascending, Bytes part) {
    // The flag byte is dropped, and at least one value byte must follow it, so a null part has to
    // be handled by the caller.
    std::vector<std::uint8_t> be(part.begin() + 1, part.end());
    auto flip_all = [&] {
        for (auto& b : be) b = static_cast<std::uint8_t>(~b);
    };
    switch (static_cast<ColumnType>(raw_type)) {
    case ColumnType::byte:
        if (!ascending) flip_all();
        break;
    case ColumnType::float32:
    case ColumnType::float64:
    case ColumnType::datetime: {
        // Stored with the top bit set: ascending non-negative (bit added) or descending negative (as is).
        const bool top = (be[0] & 0x80) != 0;
        if (ascending && top) be[0] &= 0x7F;
        // top was read before the bit was cleared, so just one branch changes a value. 407FFFFF
        // flips to BF800000, which is -1.0f ascending; descending, clearing the top bit then gives
        // 1.0f.
        if (!top) {
            flip_all();
            if (!ascending) be[0] &= 0x7F;
        }
        break;
    }
    default:
        if (!ascending) flip_all();
        be[0] ^= 0x80;
        break;
    }
    // Fields are stored little-endian, so the bytes are turned round last.
    std::reverse(be.begin(), be.end());
    return be;
}


Result<std::optional<std::vector<std::uint8_t>>> row_index_key(const PageSource& src, const TableDef& def,
                                                               const PhysicalIndex& index, const CrackedRow& row) {
    using Key = std::optional<std::vector<std::uint8_t>>;
    // An error means damaged data, while an empty result means that this code cannot build the
    // key. One such column gives up the whole key, since a partial one would sort wrongly.
    std::vector<std::uint8_t> key;
    for (const IndexColumn& ic : index.columns) {
        auto c = std::find_if(def.columns.begin(), def.columns.end(),
                              [&](const Column& col) { return col.number == ic.column_number; });
        if (c == def.columns.end()) return make_error(Errc::damaged, "an index names a column the table does not have");
        if (c->calculated()) return Key{};
        const bool ascending = (ic.flags & kIndexColumnAscending) != 0;
        Key part;
        if (c->type() == ColumnType::text) {
            // Keys are built in the General order only (LCID 0x0409): the legacy one, or on ACE14+ Access 2010's.
            const bool jet3 = src.format().jet3();
            if (c->sort_order != kSortOrderGeneral || c->sort_version > 1) return Key{};
            const bool v2010 = !jet3 && c->sort_version == 1;
            auto v = decode_value(src, *c, row);
            if (!v) return v.error();
            const auto* text = std::get_if<std::string>(&*v);
            // The support test and the key function below must follow the same three-way choice,
            // or text could be passed by one set of rules and encoded by another.
            const auto supported = jet3 ? jet3_text_key_supported : v2010 ? text_key_2010_supported : text_key_supported;
            if (text && !supported(*text)) return Key{};
            // A null value skips the support test and still gets a key part.
            const auto value = text ? std::optional<std::string_view>(*text) : std::nullopt;
            auto k = jet3 ? jet3_text_key(value, ascending)
                          : v2010 ? general_2010_text_key(value, ascending) : general_text_key(value, ascending);
            if (!k) return Key{};
            part = std::move(*k);
        } else {
            // Unsupported types are turned away first, so an empty part from index_key_of can only
            // mean a field of the wrong length.
            if (key_value_size(c->raw_type) == 0) return Key{};
            auto field = row.field(*c);
            if (!field) return field.error();
            part = index_key_of(c->raw_type, ascending, *field);
            if (!part) return make_error(Errc::damaged, "column \"" + c->name + "\" holds a value of the wrong size");
        }
        // Parts follow the index's column order, so an earlier column outweighs the later ones
        // when keys are compared.
        key.insert(key.end(), part->begin(), part->end());
    }
    return Key{std::move(key)};
}

}  // namespace ordovane::engine
