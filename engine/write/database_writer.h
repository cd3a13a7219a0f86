#pragma once
// Writes a new Access database from scratch: Jet4 (Access 2000), ACE12 (Access 2007) or ACE17 (Access
// 2019, the same layout with version byte 0x06 and Date/Time Extended columns) files with the
// system tables and catalog rows the database engine creates, user tables with the common column types,
// a primary key and further indexes, rows with long values, deleted rows and dropped tables.
//
// Data and long-value pages are written as they fill; indexes, usage maps, table definitions, the
// catalog and the header page are written by finish(). The file is built under a temporary name beside
// the destination and renamed into place only by a successful finish(), so a failed or abandoned writer
// leaves nothing behind.
//
// Deleting a row flags its slot deleted (0xC000) and its long-value rows too, and keeps the bytes, as
// Access does between compactions; dropping a table marks its pages free in the global map. Both leave
// the dead space a compaction reclaims.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/format.h"
#include "engine/structure/row.h"
#include "engine/structure/table_def.h"

namespace ordovane::engine::write {

struct ColumnSpec {
    std::string name;
    ColumnType type = ColumnType::int32;
    std::uint16_t text_length = 255;  // text columns: characters
    bool auto_number = false;         // long integer columns only
    std::uint8_t precision = 18;      // Decimal columns: digits in all
    std::uint8_t scale = 0;           //   and after the point
    // Storage as Access lays it out in some system tables where it differs from the writer's own; zero
    // keeps the writer's choice. flags: the column flag byte (0x01 fixed, 0x04 auto number); a Decimal
    // column may be variable there. length: the declared length in bytes.
    std::uint8_t stored_flags = 0;
    std::uint8_t stored_ext_flags = 0;
    std::uint16_t stored_length = 0;
};

struct IndexSpec {
    std::string name;
    std::vector<std::string> columns;  // ascending
    bool primary_key = false;          // implies unique and required
    bool unique = false;
    bool ignore_nulls = false;
    bool required = false;             // set by primary_key too
};

struct TableSpec {
    std::string name;
    std::vector<ColumnSpec> columns;
    std::vector<IndexSpec> indexes;
};

// A table as handed out by create_table: its Id (the page of its definition).
struct TableId {
    std::uint32_t page = 0;
};

class DatabaseWriter {
public:
    ~DatabaseWriter();
    DatabaseWriter(const DatabaseWriter&) = delete;
    DatabaseWriter& operator=(const DatabaseWriter&) = delete;

    // Starts a new file. version: Version::jet4, Version::ace12 or Version::ace17 (else unsupported).
    // creation_date is an OLE automation date (days since 1899-12-30); it also keys the header's password mask. The
    // destination must not exist yet (Errc::destination otherwise).
    static Result<std::unique_ptr<DatabaseWriter>> create(const std::filesystem::path& destination, Version version,
                                                          double creation_date);

    // Errc::unsupported for column types this writer does not write, refused for duplicate names or a
    // definition larger than one page; Date/Time Extended columns only in ACE17 files and never indexed.
    // The system tables are created with the file: MSysObjects, MSysACEs, MSysQueries, MSysRelationships,
    // and in ACE files the complex-column tables.
    Result<TableId> create_table(const TableSpec& spec);
    // values: one per column in spec order; std::monostate is null; auto-number columns take null and get
    // the next number. Text as std::string (UTF-8), Memo std::string, OLE Binary, Long/Integer/Byte int64,
    // Single Single, Double double, Currency Money, Date/Time DateTime, Yes/No bool, Replication ID Guid,
    // Decimal Decimal (its scale must be the column's), Date/Time Extended ExtendedDateTime (its stored
    // digits; see structure/extended_datetime.h).
    Result<RowPointer> insert(TableId table, const std::vector<Value>& values);
    Status remove(TableId table, RowPointer row);
    Status drop_table(TableId table);
    // Writes the rest and renames the file into place.
    Status finish();

    std::uint32_t page_count() const;

    struct State;

private:
    explicit DatabaseWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

// The current time as an OLE automation date (local-time free: UTC).
double ole_date_now();

}  // namespace ordovane::engine::write
