#include "engine/compact/row_digest.h"

#include <algorithm>

#include "engine/catalog.h"
#include "engine/structure/long_value.h"

namespace ordovane::engine::compact {

RowDigest::RowDigest(std::string name, const TableDef& table, const std::unordered_set<std::int32_t>& ids)
    : ids_(ids) {
    digest_.name = std::move(name);
    // Ids of tables change with compaction: leave out the catalog columns that hold them.
    skip_ = table_id_columns(digest_.name, table);
    permission_ = permission_object_column(digest_.name, table);
    for (const Column& c : table.columns)
        if (is_long_value_type(c.stored_type())) long_columns_.push_back(&c);
    stored_.assign(long_columns_.size(), ContentHash{});
}

Status RowDigest::add_row(RowPointer at, const CrackedRow& row) {
    Status st = digest_row(at, row);
    std::fill(stored_.begin(), stored_.end(), ContentHash{});  // the next row's long values start afresh
    return st;
}

Status RowDigest::digest_row(RowPointer at, const CrackedRow& row) {
    const Bytes bytes = row.row;
    if (permission_) {
        auto object = row.int32_offset(*permission_);
        if (!object) return object.error();
        if (*object && is_stale_table_id(static_cast<std::int32_t>(le32(bytes, **object)), ids_)) {
            dropped_.push_back((at.page << 8) | at.row);
            ++digest_.dropped;
            return ok_status();
        }
    }
    copy_.assign(bytes.begin(), bytes.end());
    for (const Column* c : skip_) {
        auto field_at = row.int32_offset(*c);
        if (!field_at) return field_at.error();
        if (*field_at) put_le32(copy_, **field_at, 0);
    }
    // Long values are hashed by content (a stored one by the hash of its bytes), gathered after the row;
    // their pointers change with compaction.
    long_values_.clear();
    for (std::size_t k = 0; k < long_columns_.size(); ++k) {
        auto field = row.field(*long_columns_[k]);
        if (!field) return field.error();
        if (!*field) continue;
        auto ref = parse_long_value_ref(**field);
        if (!ref) return ref.error();
        append_u64(le32(**field, 0));
        if (ref->storage == LongValueStorage::inline_data)
            long_values_.insert(long_values_.end(), ref->inline_data.begin(), ref->inline_data.end());
        else
            append_u64(stored_[k].value());
        const std::size_t pointer = row.offset_of(**field) + kLongValuePointerOffset;
        std::fill(copy_.begin() + static_cast<std::ptrdiff_t>(pointer),
                  copy_.begin() + static_cast<std::ptrdiff_t>(pointer + 4), 0);
    }
    hash_.add_u64(copy_.size());
    hash_.add(copy_);
    hash_.add_u64(long_values_.size());
    hash_.add(long_values_);
    ++digest_.rows;
    return ok_status();
}

void RowDigest::append_u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) long_values_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

bool RowDigest::dropped(RowPointer at) {
    if (dropped_.empty()) return false;
    if (!sorted_) {
        std::sort(dropped_.begin(), dropped_.end());
        sorted_ = true;
    }
    return std::binary_search(dropped_.begin(), dropped_.end(), (at.page << 8) | at.row);
}

}  // namespace ordovane::engine::compact
