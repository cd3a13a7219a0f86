#pragma once
// The system tables and catalog rows a new database starts with, as the database engine creates them:
// MSysObjects (page 2), MSysACEs (3), MSysQueries (4) and MSysRelationships (5), and in ACE files the
// empty tables behind complex columns (MSysComplexColumns and one MSysComplexType_ table per kind of
// value); the containers, the MSysDb object with its properties and the document objects; and the
// access-control rows per object.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/structure/row.h"
#include "engine/write/database_writer.h"

namespace ordovane::engine::write {

inline constexpr std::uint32_t kTablesContainer = 0x0F000001;
inline constexpr std::uint32_t kTopContainer = 0x0F000000;

inline constexpr std::uint8_t kTableTypeUser = 0x4E;
inline constexpr std::uint8_t kTableTypeSystem = 0x53;

struct SystemTable {
    std::uint32_t page = 0;  // 0: the next free page
    TableSpec spec;
    std::uint8_t table_type = kTableTypeSystem;  // as stored in the definition
    std::uint32_t catalog_flags = 0x80000000u;
    bool has_owner = true;  // the complex-column tables' catalog rows have a null Owner
};

// The system tables of a new file of `version`, in catalog order; the first four at pages 2..5.
std::vector<SystemTable> system_tables(Version version);

struct CatalogObject {
    std::int32_t id = 0;
    std::int32_t parent_id = 0;
    std::string name;
    std::int16_t type = 0;
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> owner;
    std::vector<std::uint8_t> properties;  // LvProp; empty = null
};

// Catalog rows of the containers, MSysDb, the system tables (their pages assigned) and the document objects.
std::vector<CatalogObject> standard_objects(Version version, const std::vector<SystemTable>& tables);
// The catalog row of a user table.
CatalogObject user_table_object(Version version, std::uint32_t table_page, const std::string& name);

struct AccessControlEntry {
    std::int32_t object_id = 0;
    std::vector<std::uint8_t> sid;
    std::int32_t rights = 0;
    bool inheritable = false;
};

// MSysACEs rows for one catalog object (none for objects without entries).
std::vector<AccessControlEntry> access_entries(const CatalogObject& object, bool user_table);

// The MSysObjects row of an object, one value per MSysObjects column.
std::vector<Value> catalog_row(const CatalogObject& object, double date);
std::vector<Value> ace_row(const AccessControlEntry& entry);

}  // namespace ordovane::engine::write
