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
    stored_.assign(long_columns_.size(), StoredValue{});
}

Status RowDigest::add_row(RowPointer at, const CrackedRow& row) {
    Status st = digest_row(at, row);
    std::fill(stored_.begin(), stored_.end(), StoredValue{});  // the next row's long values start afresh
    return st;
}

Status RowDigest::digest_row(RowPointer at, const CrackedRow& row) {
    const Bytes bytes = row.row;
    if (permission_) {
        auto object = row.int32_offset(*permission_);
        if (!object) return object.error();
        if (*object && is_stale_table_id(static_cast<std::int32_t>(le32(bytes, **object)), ids_)) {
            dropped_.push_back((at.page << 8) | at.row);
            ++part_.dropped;
            return ok_status();
        }
    }
    copy_.assign(bytes.begin(), bytes.end());
    for (const Column* c : skip_) {
        auto field_at = row.int32_offset(*c);
        if (!field_at) return field_at.error();
        if (*field_at) put_le32(copy_, **field_at, 0);
    }
    // Long values are hashed by content (a stored one by the hash of its bytes), after the row's bytes;
    // their pointers change with compaction.
    const std::size_t row_size = copy_.size();
    for (std::size_t k = 0; k < long_columns_.size(); ++k) {
        auto field = row.field(*long_columns_[k]);
        if (!field) return field.error();
        if (!*field) continue;
        auto ref = parse_long_value_ref(**field);
        if (!ref) return ref.error();
        append_u64(le32(**field, 0));
        if (ref->storage == LongValueStorage::inline_data) {
            append_u64(ref->inline_data.size());
            copy_.insert(copy_.end(), ref->inline_data.begin(), ref->inline_data.end());
        } else {
            append_u64(stored_[k].hash());
        }
        const std::size_t pointer = row.offset_of(**field) + kLongValuePointerOffset;
        std::fill(copy_.begin() + static_cast<std::ptrdiff_t>(pointer),
                  copy_.begin() + static_cast<std::ptrdiff_t>(pointer + 4), 0);
    }
    part_.add_row(ContentHash::of(row_size, copy_));
    return ok_status();
}

void RowDigest::append_u64(std::uint64_t v) {
    const std::size_t at = copy_.size();
    copy_.resize(at + 8);
    put_le64(copy_, at, v);
}

namespace {

std::uint64_t neighbours_hash(std::uint64_t a, std::uint64_t b) {
    std::uint8_t bytes[8];
    put_le64(bytes, 0, b);
    return ContentHash::of(a, Bytes(bytes, 8));
}

}  // namespace

void RowDigestPart::add_row(std::uint64_t h) {
    if (rows == 0)
        first = h;
    else
        neighbours += neighbours_hash(last, h);
    last = h;
    sum += h;
    ++rows;
}

void RowDigestPart::append(const RowDigestPart& later) {
    dropped += later.dropped;
    if (later.rows == 0) return;
    if (rows == 0)
        first = later.first;
    else
        neighbours += neighbours_hash(last, later.first);
    neighbours += later.neighbours;
    last = later.last;
    sum += later.sum;
    rows += later.rows;
}

std::uint64_t RowDigestPart::hash() const {
    std::uint8_t bytes[32];
    const std::uint64_t words[4] = {sum, neighbours, first, last};
    for (std::size_t w = 0; w < 4; ++w) put_le64(bytes, w * 8, words[w]);
    return ContentHash::of(rows, Bytes(bytes, 32));
}

void RowDigest::finish_digest(const RowDigestPart& rows, TableDigest& digest) {
    digest.rows = rows.rows;
    digest.dropped = rows.dropped;
    digest.hash = rows.hash();
}

void RowDigest::append(const RowDigest& later) {
    part_.append(later.part_);
    dropped_.insert(dropped_.end(), later.dropped_.begin(), later.dropped_.end());
    sorted_ = false;
}

void RowDigest::prepare_lookups() {
    if (sorted_) return;
    std::sort(dropped_.begin(), dropped_.end());
    sorted_ = true;
}

bool RowDigest::dropped(RowPointer at) {
    if (dropped_.empty()) return false;
    prepare_lookups();
    return std::binary_search(dropped_.begin(), dropped_.end(), (at.page << 8) | at.row);
}

}  // namespace ordovane::engine::compact
