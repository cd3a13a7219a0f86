#pragma once
// The digest of one table's rows as compaction must keep them: every row's bytes in order, with the
// columns that hold table Ids (which compaction renumbers) and the long-value pointers (which it moves)
// left out, and each long value by its content (a stored one by the hash of its stored bytes). The
// permission rows of dropped tables, which compaction leaves out (see catalog.h), are counted apart.
//
// Rows come from either reader of a file: the liveness walk of the structure check (which hands over each
// stored long value as the parts it follows) or the general reader (which reads each whole): the digest is
// the same, as the hash of a long value does not depend on how its bytes are split.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/content_hash.h"
#include "engine/error.h"
#include "engine/structure/row.h"
#include "engine/structure/table_def.h"

namespace ordovane::engine::compact {

struct TableDigest {
    std::string name;
    std::uint64_t rows = 0;
    std::uint64_t hash = 0;     // over every row's bytes in order, long values expanded, table Ids left out
    std::uint64_t index_entries = 0;  // of the rows counted
    // Rows left out of the count, the hash and the index entries: the permission rows of dropped tables,
    // which compaction does not copy (see catalog.h).
    std::uint64_t dropped = 0;
};

// The rows of a part of a table: how many, the sum of their hashes, and the sum over each two neighbours
// (which the order of the rows changes), with the first and last row's hash, so that parts read apart join
// into the digest of the whole, in order.
struct RowDigestPart {
    std::uint64_t rows = 0;
    std::uint64_t dropped = 0;
    std::uint64_t sum = 0;
    std::uint64_t neighbours = 0;
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    void add_row(std::uint64_t hash);
    // The rows of `later` follow these.
    void append(const RowDigestPart& later);
    std::uint64_t hash() const;
};

class RowDigest {
public:
    // `ids`: the Ids of the file's catalog objects (catalog_ids); kept by reference.
    RowDigest(std::string name, const TableDef& table, const std::unordered_set<std::int32_t>& ids);

    // The table's long-value columns, in order: those whose stored values add_long_value takes.
    const std::vector<const Column*>& long_columns() const { return long_columns_; }
    // Stored bytes of the next row's long value in long_columns()[k]: all of them, in one call or in parts.
    void add_long_value(std::size_t k, Bytes data) { stored_[k].bytes.add(data); }
    // The same value's hash, for a caller that hashed all of its stored bytes already (a ContentHash of them):
    // the digest is the one add_long_value gives.
    void add_long_value_hash(std::size_t k, std::uint64_t hash) { stored_[k].whole = hash; }
    // The row, after its stored long values. Errc::damaged when a field does not hold.
    Status add_row(RowPointer at, const CrackedRow& row);
    // Whether the row at `at` was left out as a permission row of a dropped table (after the last row).
    bool dropped(RowPointer at);
    // Readies dropped() for lookups from several threads at once (it sorts the rows left out first).
    void prepare_lookups();

    // The rows so far, to be joined with the other parts of the table.
    const RowDigestPart& part() const { return part_; }
    // The rows of `later` (a digest of the same table over rows that follow these) join these.
    void append(const RowDigest& later);
    // The digest so far; its row count and hash once finish() is called.
    TableDigest& digest() { return digest_; }
    void finish() { finish_digest(part_, digest_); }
    // Sets the row counts and hash of `digest` from the rows of the whole table.
    static void finish_digest(const RowDigestPart& rows, TableDigest& digest);

private:
    Status digest_row(RowPointer at, const CrackedRow& row);
    void append_u64(std::uint64_t v);

    const std::unordered_set<std::int32_t>& ids_;
    TableDigest digest_;
    std::vector<const Column*> skip_;
    const Column* permission_ = nullptr;
    std::vector<const Column*> long_columns_;
    // Per long-value column: the next row's stored bytes, or their hash when the caller gave it.
    struct StoredValue {
        ContentHash bytes;
        std::optional<std::uint64_t> whole;
        std::uint64_t hash() const { return whole ? *whole : bytes.value(); }
    };
    std::vector<StoredValue> stored_;
    RowDigestPart part_;
    std::vector<std::uint8_t> copy_;         // the row's bytes as they enter its hash, then its long values
    // Row keys (page << 8 | slot) of the dropped rows, sorted before the first lookup.
    std::vector<std::uint32_t> dropped_;
    bool sorted_ = false;
};

}  // namespace ordovane::engine::compact
