#pragma once
// The system tables and catalog rows a new database starts with, as the database engine creates them:
// MSysObjects (page 2), MSysACEs (3), MSysQueries (4) and MSysRelationships (5); the containers, the
// MSysDb object with its properties and the document objects; and the access-control rows per object.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/row.h"
#include "engine/write/database_writer.h"

namespace ordovane::engine::write {

inline constexpr std::uint32_t kTablesContainer = 0x0F000001;
inline constexpr std::uint32_t kTopContainer = 0x0F000000;

struct SystemTable {
    std::uint32_t page;
    TableSpec spec;
};

// The four system tables, in page order 2..5.
std::vector<SystemTable> system_tables();

struct CatalogObject {
    std::int32_t id = 0;
    std::int32_t parent_id = 0;
    std::string name;
    std::int16_t type = 0;
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> owner;
    std::vector<std::uint8_t> properties;  // LvProp; empty = null
};

// Catalog rows of the containers, MSysDb, the system tables and the document objects.
std::vector<CatalogObject> standard_objects(Version version);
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
