#include "engine/write/system_tables.h"

#include <utility>

namespace ordovane::engine::write {
namespace {

ColumnSpec col(std::string name, ColumnType type, std::uint16_t length = 255) {
    ColumnSpec c;
    c.name = std::move(name);
    c.type = type;
    c.text_length = length;
    return c;
}

// A column of the complex-column tables: Access leaves flag 0x10 off there (and sets extended flag 0x10 in
// the attachment table), unlike in the other system tables.
ColumnSpec complex_col(std::string name, ColumnType type, bool fixed, std::uint8_t ext_flags = 0) {
    ColumnSpec c = col(std::move(name), type);
    c.stored_flags = fixed ? 0x03 : 0x02;
    c.stored_ext_flags = ext_flags;
    return c;
}

// The tables behind complex columns (attachments and multi-valued fields), empty in a new ACE file:
// MSysComplexColumns names each complex column and its tables; each MSysComplexType_ table is the
// template of the value table for one kind of value.
void add_complex_tables(std::vector<SystemTable>& out) {
    auto complex_id = col("ComplexID", ColumnType::int32);
    complex_id.auto_number = true;
    IndexSpec by_id{"IdxID", {"ComplexID"}, true, true, true};
    IndexSpec by_conceptual{"IdxConceptualTableID", {"ConceptualTableID"}, false, false, true, true};
    IndexSpec by_flat{"IdxFlatTableID", {"FlatTableID"}, false, false, true, true};
    TableSpec columns{"MSysComplexColumns",
                      {col("ColumnName", ColumnType::text), col("ComplexTypeObjectID", ColumnType::int32),
                       col("FlatTableID", ColumnType::int32), col("ConceptualTableID", ColumnType::int32), complex_id},
                      {by_id, by_conceptual, by_flat}};
    out.push_back({0, columns, kTableTypeUser, 0x80000000u, false});

    auto decimal = complex_col("Value", ColumnType::numeric, false);
    decimal.stored_length = 9;
    const std::pair<const char*, ColumnSpec> kinds[] = {
        {"UnsignedByte", complex_col("Value", ColumnType::byte, true)},
        {"Short", complex_col("Value", ColumnType::int16, true)},
        {"Long", complex_col("Value", ColumnType::int32, true)},
        {"IEEESingle", complex_col("Value", ColumnType::float32, true)},
        {"IEEEDouble", complex_col("Value", ColumnType::float64, true)},
        {"GUID", complex_col("Value", ColumnType::guid, true)},
        {"Decimal", decimal},
        {"Text", complex_col("Value", ColumnType::text, false)},
    };
    constexpr std::uint32_t kTypeFlags = 0x80030000u;
    for (const auto& [kind, value] : kinds)
        out.push_back({0, TableSpec{std::string("MSysComplexType_") + kind, {value}, {}}, kTableTypeUser, kTypeFlags, false});

    constexpr std::uint8_t kAttachmentExt = 0x10;
    TableSpec attachment{"MSysComplexType_Attachment",
                         {complex_col("FileURL", ColumnType::memo, false, kAttachmentExt),
                          complex_col("FileName", ColumnType::text, false, kAttachmentExt),
                          complex_col("FileType", ColumnType::text, false, kAttachmentExt),
                          complex_col("FileData", ColumnType::ole, false, kAttachmentExt),
                          complex_col("FileTimeStamp", ColumnType::datetime, true, kAttachmentExt),
                          complex_col("FileFlags", ColumnType::int32, true, kAttachmentExt)},
                         {}};
    out.push_back({0, attachment, kTableTypeUser, kTypeFlags, false});
}

// Owner and account SIDs as the engine writes them for the default workgroup: the creator ("engine"),
// Admin user, Admins and Users groups.
const std::vector<std::uint8_t> kSidEngine{0xA7, 0x31};
const std::vector<std::uint8_t> kSidAdmin{0xA6, 0x33};
const std::vector<std::uint8_t> kSidCreator{0xA7, 0x33};
const std::vector<std::uint8_t> kSidUsers{0xA7, 0x36};
const std::vector<std::uint8_t> kSidAdmins{
    0xA4, 0xF7, 0x46, 0x67, 0xE1, 0x71, 0x67, 0xEE, 0xD7, 0xB1, 0x0F, 0x8F, 0xFE, 0xEF, 0x76,
    0xFF, 0xAA, 0xE3, 0x66, 0x51, 0x05, 0xBD, 0xD2, 0x9D, 0x4D, 0x4B, 0x39, 0x52, 0xD9, 0xFB,
    0x9A, 0x07, 0x66, 0x0C, 0x5B, 0xD2, 0xD8, 0x7D, 0xDD, 0xB3, 0x1E, 0x65, 0x90, 0x19};
const std::vector<std::uint8_t> kSidEngineAce{0x52, 0xA6};
const std::vector<std::uint8_t> kSidAdminAce{0x53, 0xA4};
const std::vector<std::uint8_t> kNoOwner;

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::vector<std::uint8_t> utf16(const std::string& ascii) {
    std::vector<std::uint8_t> out;
    for (char c : ascii) put16(out, static_cast<std::uint8_t>(c));
    return out;
}

struct Property {
    std::string name;
    std::uint8_t type;  // 0x0A text, 0x04 long
    std::vector<std::uint8_t> data;
};

// A property blob: "MR2\0", a chunk of property names, then a chunk of values for the unnamed group.
std::vector<std::uint8_t> property_blob(const std::vector<Property>& props) {
    std::vector<std::uint8_t> names;
    for (const auto& p : props) {
        auto n = utf16(p.name);
        put16(names, static_cast<std::uint16_t>(n.size()));
        names.insert(names.end(), n.begin(), n.end());
    }
    std::vector<std::uint8_t> values;
    put32(values, 6);
    put16(values, 0);
    for (std::size_t i = 0; i < props.size(); ++i) {
        const auto& p = props[i];
        put16(values, static_cast<std::uint16_t>(8 + p.data.size()));
        values.push_back(0);
        values.push_back(p.type);
        put16(values, static_cast<std::uint16_t>(i));
        put16(values, static_cast<std::uint16_t>(p.data.size()));
        values.insert(values.end(), p.data.begin(), p.data.end());
    }
    std::vector<std::uint8_t> blob{'M', 'R', '2', 0};
    put32(blob, static_cast<std::uint32_t>(6 + names.size()));
    put16(blob, 0x80);
    blob.insert(blob.end(), names.begin(), names.end());
    put32(blob, static_cast<std::uint32_t>(6 + values.size()));
    put16(blob, 0x00);
    blob.insert(blob.end(), values.begin(), values.end());
    return blob;
}

std::vector<std::uint8_t> long_bytes(std::uint32_t v) {
    std::vector<std::uint8_t> b;
    put32(b, v);
    return b;
}

}  // namespace

std::vector<SystemTable> system_tables(Version version) {
    std::vector<SystemTable> out;

    TableSpec objects{"MSysObjects",
                      {col("Id", ColumnType::int32), col("ParentId", ColumnType::int32), col("Name", ColumnType::text),
                       col("Type", ColumnType::int16), col("DateCreate", ColumnType::datetime),
                       col("DateUpdate", ColumnType::datetime), col("Owner", ColumnType::binary),
                       col("Flags", ColumnType::int32), col("Database", ColumnType::memo),
                       col("Connect", ColumnType::memo), col("ForeignName", ColumnType::text),
                       col("RmtInfoShort", ColumnType::binary), col("RmtInfoLong", ColumnType::ole),
                       col("Lv", ColumnType::ole), col("LvProp", ColumnType::ole), col("LvModule", ColumnType::ole),
                       col("LvExtra", ColumnType::ole)},
                      {}};
    IndexSpec parent_name{"ParentIdName", {"ParentId", "Name"}, false, true, false};
    IndexSpec id{"Id", {"Id"}, true, true, false};
    objects.indexes = {parent_name, id};
    out.push_back({2, objects});

    TableSpec aces{"MSysACEs",
                   {col("ObjectId", ColumnType::int32), col("SID", ColumnType::binary), col("ACM", ColumnType::int32),
                    col("FInheritable", ColumnType::boolean)},
                   {IndexSpec{"ObjectId", {"ObjectId"}, false, false, false}}};
    out.push_back({3, aces});

    TableSpec queries{"MSysQueries",
                      {col("ObjectId", ColumnType::int32), col("Attribute", ColumnType::byte),
                       col("Order", ColumnType::binary), col("Name1", ColumnType::text), col("Name2", ColumnType::text),
                       col("Expression", ColumnType::memo), col("Flag", ColumnType::int16),
                       col("LvExtra", ColumnType::int32)},
                      {IndexSpec{"ObjectIdAttribute", {"ObjectId", "Attribute", "Order"}, false, true, false}}};
    out.push_back({4, queries});

    TableSpec relationships{
        "MSysRelationships",
        {col("szRelationship", ColumnType::text), col("grbit", ColumnType::int32), col("ccolumn", ColumnType::int32),
         col("icolumn", ColumnType::int32), col("szObject", ColumnType::text), col("szColumn", ColumnType::text),
         col("szReferencedObject", ColumnType::text), col("szReferencedColumn", ColumnType::text)},
        {IndexSpec{"szObject", {"szObject"}, false, false, true},
         IndexSpec{"szReferencedObject", {"szReferencedObject"}, false, false, true},
         IndexSpec{"szRelationship", {"szRelationship"}, false, false, true}}};
    out.push_back({5, relationships});
    if (version != Version::jet4) add_complex_tables(out);
    return out;
}

std::vector<CatalogObject> standard_objects(Version version, const std::vector<SystemTable>& tables) {
    const bool ace = version != Version::jet4;
    const auto& engine = ace ? kSidEngineAce : kSidEngine;
    const auto& admin = ace ? kSidAdminAce : kSidAdmin;
    const std::uint32_t sys = 0x80000000u;
    auto obj = [&](std::int64_t id, std::int64_t parent, std::string name, std::int16_t type, std::uint32_t flags,
                   const std::vector<std::uint8_t>& owner) {
        CatalogObject o;
        o.id = static_cast<std::int32_t>(static_cast<std::uint32_t>(id));
        o.parent_id = static_cast<std::int32_t>(static_cast<std::uint32_t>(parent));
        o.name = std::move(name);
        o.type = type;
        o.flags = flags;
        o.owner = owner;
        return o;
    };
    std::vector<CatalogObject> out;
    out.push_back(obj(0x0F000001, kTopContainer, "Tables", 3, sys, engine));
    out.push_back(obj(0x0F000002, kTopContainer, "Databases", 3, sys, engine));
    out.push_back(obj(0x0F000003, kTopContainer, "Relationships", 3, sys, engine));
    CatalogObject db = obj(0x10000000, 0x0F000002, "MSysDb", 2, sys, admin);
    db.properties = property_blob({{"AccessVersion", 0x0A, utf16(ace ? "09.50" : "08.50")},
                                   {"Build", 0x04, long_bytes(6620)}});
    out.push_back(db);
    for (const auto& t : tables)
        out.push_back(obj(t.page, kTablesContainer, t.spec.name, 1, t.catalog_flags, t.has_owner ? engine : kNoOwner));
    const char* containers[] = {"DataAccessPages", "Forms", "Modules", "Reports", "Scripts", "SysRel"};
    for (std::uint32_t i = 0; i < 6; ++i)
        out.push_back(obj(std::int64_t{0x80000000} + i, kTopContainer, containers[i], 3, 0, admin));
    return out;
}

CatalogObject user_table_object(Version version, std::uint32_t table_page, const std::string& name) {
    CatalogObject o;
    o.id = static_cast<std::int32_t>(table_page);
    o.parent_id = static_cast<std::int32_t>(kTablesContainer);
    o.name = name;
    o.type = 1;
    o.flags = 0;
    o.owner = version == Version::jet4 ? kSidAdmin : kSidAdminAce;
    return o;
}

std::vector<AccessControlEntry> access_entries(const CatalogObject& o, bool user_table) {
    auto e = [&](const std::vector<std::uint8_t>& sid, std::int32_t rights, bool inh) {
        return AccessControlEntry{o.id, sid, rights, inh};
    };
    if (user_table) return {e(kSidAdmin, 1048575, false), e(kSidAdmins, 1048575, false), e(kSidCreator, 1048575, false)};
    const std::uint32_t id = static_cast<std::uint32_t>(o.id);
    if (o.name.starts_with("MSysComplex"))  // the complex-column tables, whatever their pages
        return {e(kSidAdmin, 393216, false), e(kSidAdmins, 393236, false), e(kSidCreator, 20, false)};
    if (id >= 0x80000000u)  // document containers
        return {e(kSidCreator, 1048575, true), e(kSidAdmins, 1048575, true), e(kSidAdmin, 1048575, true),
                e(kSidUsers, 1048575, true)};
    switch (id) {
    case 0x0F000001:
        return {e(kSidUsers, 983294, true), e(kSidAdmin, 1048319, true), e(kSidAdmins, 1048319, true),
                e(kSidCreator, 1048319, true)};
    case 0x0F000002: return {e(kSidAdmin, 393216, false)};
    case 0x0F000003:
        return {e(kSidUsers, 983294, true), e(kSidAdmin, 393217, false), e(kSidAdmins, 1048575, true),
                e(kSidCreator, 1048575, true)};
    case 0x10000000: return {e(kSidAdmin, 393230, false), e(kSidCreator, 14, false), e(kSidAdmins, 393230, false)};
    case 2: return {e(kSidAdmin, 393216, false), e(kSidAdmins, 393300, false), e(kSidCreator, 20, false)};
    case 3: return {e(kSidAdmin, 393216, false), e(kSidAdmins, 393300, false)};
    case 4: return {e(kSidAdmin, 393216, false), e(kSidAdmins, 393236, false), e(kSidCreator, 20, false)};
    case 5: return {e(kSidAdmin, 917504, false), e(kSidAdmins, 393236, false), e(kSidCreator, 20, false)};
    default: return {};
    }
}

std::vector<Value> catalog_row(const CatalogObject& o, double date) {
    std::vector<Value> v(17);
    v[0] = std::int64_t{o.id};
    v[1] = std::int64_t{o.parent_id};
    v[2] = o.name;
    v[3] = std::int64_t{o.type};
    v[4] = DateTime{date};
    v[5] = DateTime{date};
    if (!o.owner.empty()) v[6] = Binary{o.owner};
    v[7] = std::int64_t{static_cast<std::int32_t>(o.flags)};
    if (!o.properties.empty()) v[14] = Binary{o.properties};
    return v;
}

std::vector<Value> ace_row(const AccessControlEntry& e) {
    return {Value{std::int64_t{e.object_id}}, Value{Binary{e.sid}}, Value{std::int64_t{e.rights}}, Value{e.inheritable}};
}

}  // namespace ordovane::engine::write
