#pragma once
// The catalog: the rows of MSysObjects, whose definition is always at page 2. For a local table (Type 1) the
// Id is the page of the table's definition.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/error.h"
#include "engine/page_source.h"
#include "engine/structure/table_def.h"

namespace ordovane::engine {

inline constexpr std::uint32_t kCatalogTablePage = 2;

enum class ObjectType : std::uint8_t {
    form = 0x00,
    local_table = 0x01,
    macro = 0x02,
    system_table = 0x03,
    report = 0x04,
    query = 0x05,
    linked_table = 0x06,
    module = 0x07,
    relationship = 0x08,
    database_property = 0x0B,
};

// Flags that mark a system object (Access shows neither).
inline constexpr std::uint32_t kSystemObjectFlags = 0x80000002u;

struct CatalogEntry {
    std::string name;
    std::int32_t id = 0;
    std::int32_t parent_id = 0;
    std::int16_t type = 0;      // as stored; the object type is the low 7 bits
    std::uint32_t flags = 0;
    RowPointer where;           // the catalog row

    std::uint8_t object_type() const { return static_cast<std::uint8_t>(type & 0x7F); }
    bool is_local_table() const { return object_type() == static_cast<std::uint8_t>(ObjectType::local_table); }
    bool is_system() const { return (flags & kSystemObjectFlags) != 0; }
    bool is_user_table() const { return is_local_table() && !is_system(); }
    std::uint32_t table_page() const { return static_cast<std::uint32_t>(id) & 0x00FFFFFFu; }
};

// The columns of MSysObjects a CatalogEntry is read from.
struct CatalogColumns {
    const Column* id = nullptr;
    const Column* parent = nullptr;
    const Column* name = nullptr;
    const Column* type = nullptr;
    const Column* flags = nullptr;

    // Errc::damaged when the definition lacks one of them. `def` must outlive the result.
    static Result<CatalogColumns> of(const TableDef& def);
    // Decodes one catalog row (its bytes, overflow followed).
    Result<CatalogEntry> entry(const PageSource& src, const TableDef& def, RowPointer where, Bytes row) const;
};

// Reads every catalog row, in scan order.
Result<std::vector<CatalogEntry>> read_catalog(const PageSource& src);

// Catalog columns whose values are table Ids, i.e. definition page numbers (a value below 2^24; the
// synthetic Ids of other objects lie above and never change), so compaction renumbers them.
// MSysNavPaneGroupCategories.SelectedObjectID is not among them: its values are Ids of that category's
// rows in MSysNavPaneGroups, not table Ids.
struct TableIdColumn {
    const char* table;
    const char* column;
    // Access keeps these exact. The navigation-pane tables also hold table Ids but keep those of dropped
    // tables (most files of the corpus have some), so a check does not judge them.
    bool kept_exact;
};
const std::vector<TableIdColumn>& table_id_columns();

// The Long columns of `def` (the table named `table`) that hold table Ids. Names compare ASCII
// case-insensitively.
std::vector<const Column*> table_id_columns(std::string_view table, const TableDef& def);

// Ids in [0, 2^24) are page numbers.
inline bool is_page_id(std::int32_t id) { return id >= 0 && id < (1 << 24); }

// The Id of every catalog row.
std::unordered_set<std::int32_t> catalog_ids(const std::vector<CatalogEntry>& catalog);

// A table Id (a page number other than 0) that no catalog row carries: what is left in other catalog tables
// of a table that was dropped.
bool is_stale_table_id(std::int64_t id, const std::unordered_set<std::int32_t>& ids);

// Permission rows (MSysACEs) of a dropped table. Access deletes an object's permission rows with the object,
// so only other writers leave them. They grant nothing today, but table Ids are page numbers that
// compaction renumbers and later tables reuse: kept, such a row would come to grant or deny access to
// whichever table takes its Id. Compaction leaves them out, and its verification leaves out the same rows.
// The column that decides (MSysACEs.ObjectId) when `table` is the permissions table, else nullptr.
const Column* permission_object_column(std::string_view table, const TableDef& def);

}  // namespace ordovane::engine
