#pragma once
// Builds table definition pages. Compaction keeps every definition it copies and rewrites only its row
// count and the pointer fields read_table_def recorded; the writer encodes new one-page definitions. The
// offsets come from the format's Layout and from those records, never from bare numbers.

#include <cstdint>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/format.h"
#include "engine/structure/table_def.h"

namespace ordovane::engine {

class TableDefBuilder {
public:
    // Starts from a definition read from a file: its logical bytes, kept by the builder.
    explicit TableDefBuilder(const TableDef& def) : bytes_(def.bytes) {}

    void set_row_count(const Layout& layout, std::uint32_t rows);
    // REQUIRES: index is one of the definition's physical indexes.
    void set_index_flags(const PhysicalIndex& index, std::uint8_t flags);
    // Sets a column's declared length. REQUIRES: column is one of the definition's.
    void set_column_length(const Layout& layout, const Column& column, std::uint16_t length);
    // Makes a foreign key a plain index: no other table, no cascades. REQUIRES: one of the definition's.
    void drop_relationship(const Layout& layout, const LogicalIndex& index);
    // REQUIRES: f is a pointer field of the definition, stored as a page number (PG-LE), not tdef_next.
    void set_page(const PointerField& f, std::uint32_t page);
    // REQUIRES: f is a pointer field of the definition, stored as a row pointer (RP-LE).
    void set_row_pointer(const PointerField& f, RowPointer rp);

    // Fills `page`, chain page k of the definition as read, with its part of the logical definition and
    // `next` as its continuation; the header of a continuation page stays as it was.
    // REQUIRES: page.size() is the page size the definition was read with.
    void fill_chain_page(std::size_t k, std::uint32_t next, MutableBytes page) const;

private:
    std::vector<std::uint8_t> bytes_;
};

// A new Jet4/ACE definition on one page, as the writer makes them: from `def` its table type, column counts,
// columns (in order, with their names), physical indexes (columns ascending), logical indexes (one per
// physical index, same number), long-value column maps, usage maps and row count; besides, the last auto
// number handed out and each physical index's entry count. Errc::refused when it does not fit one page.
// REQUIRES: !format.jet3().
Result<std::vector<std::uint8_t>> encode_table_def(const Format& format, const TableDef& def,
                                                   std::uint32_t last_auto_number,
                                                   const std::vector<std::uint32_t>& index_entries);

}  // namespace ordovane::engine
