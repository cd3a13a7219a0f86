#include "engine/structure/index_key.h"

#include "engine/structure/table_def.h"

namespace ordovane::engine {

namespace {

constexpr std::uint8_t kKeyAscending = 0x7F;
constexpr std::uint8_t kKeyDescending = 0x80;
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
    default: return 0;
    }
}

std::optional<std::vector<std::uint8_t>> index_key_of(std::uint8_t column_type, bool ascending,
                                                      std::optional<Bytes> field) {
    const std::size_t size = key_value_size(column_type);
    if (size == 0) return std::nullopt;
    if (!field) return std::vector<std::uint8_t>{static_cast<std::uint8_t>(ascending ? 0x00 : 0xFF)};
    if (field->size() != size) return std::nullopt;
    std::vector<std::uint8_t> key(1 + size);
    key[0] = ascending ? 0x7F : 0x80;
    for (std::size_t i = 0; i < size; ++i) key[1 + i] = (*field)[size - 1 - i];  // big-endian
    auto flip_all = [&] {
        for (std::size_t i = 1; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(~key[i]);
    };
    switch (static_cast<ColumnType>(column_type)) {
    case ColumnType::byte:
        if (!ascending) flip_all();
        break;
    case ColumnType::float32:
    case ColumnType::float64:
    case ColumnType::datetime: {
        const bool negative = (key[1] & 0x80) != 0;
        if (!negative) key[1] ^= 0x80;
        if (negative == ascending) flip_all();
        break;
    }
    default:  // two's-complement integers
        key[1] ^= 0x80;
        if (!ascending) flip_all();
        break;
    }
    return key;
}

std::optional<std::int32_t> leading_int32_of_key(Bytes key) {
    if (key.size() < 5 || (key[0] != kKeyAscending && key[0] != kKeyDescending)) return std::nullopt;
    std::uint32_t v = be32(key, 1);
    if (key[0] == kKeyDescending) v = ~v;
    return static_cast<std::int32_t>(v ^ kSignBit);
}

void set_leading_int32_of_key(MutableBytes key, std::int32_t value) {
    std::uint32_t w = static_cast<std::uint32_t>(value) ^ kSignBit;
    if (key[0] == kKeyDescending) w = ~w;
    put_be32(key, 1, w);
}

}  // namespace ordovane::engine
