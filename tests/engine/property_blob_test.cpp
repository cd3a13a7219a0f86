// Object property lists (MSysObjects.LvProp) and the calculated-column result types read from them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/structure/property_blob.h"
#include "engine/value_format.h"
#include "reader_fixture.h"

namespace ordovane::engine {
namespace {

using testing::corpus_dir;

// Little-endian, low byte first: 0x1234 is appended as 34 12. Bits above the sixteenth are
// dropped.
void put16(std::vector<std::uint8_t>& b, std::size_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, so 0x12345678 is appended as 78 56 34 12.
void put32(std::vector<std::uint8_t>& b, std::size_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Turns each byte into one code unit, which is right for the ASCII names used here: "A" gives 41
// 00. The cast stops a negative char from being sign-extended.
std::vector<std::uint8_t> utf16(const std::string& s) {
    std::vector<std::uint8_t> out;
    for (char c : s) put16(out, static_cast<std::uint8_t>(c));
    return out;
}
void chunk(std::vector<std::uint8_t>& blob, std::uint16_t type, const std::vector<std::uint8_t>& body) {
    // The length counts itself (4 bytes) and the type (2 bytes), so an empty body still gives 6.
    put32(blob, body.size() + 6);
    put16(blob, type);
    blob.insert(blob.end(), body.begin(), body.end());
}

// "MR2", the names ResultType and Expression, a table block (no name) and a block for column "Calc"
// holding ResultType = 5 (Currency) and an Expression.
std::vector<std::uint8_t> sample_blob() {
    // The signature takes four bytes, zero included, so the first chunk starts at offset 4.
    std::vector<std::uint8_t> blob{'M', 'R', '2', 0};
    std::vector<std::uint8_t> names;
    for (const char* n : {"ResultType", "Expression"}) {
        const auto u = utf16(n);
        // Lengths are in bytes, not characters: "ResultType" is stored as 20. Entries refer to
        // these names by position, 0 for ResultType and 1 for Expression.
        put16(names, u.size());
        names.insert(names.end(), u.begin(), u.end());
    }
    chunk(blob, 0x80, names);
    auto block = [](const std::string& name, const std::vector<std::vector<std::uint8_t>>& entries) {
        std::vector<std::uint8_t> b;
        const auto n = utf16(name);
        // The 6 covers the size field and the name length. For "Calc" that makes 6 + 8, plus
        // entries of 9 and 18 bytes: 41.
        std::size_t size = 6 + n.size();
        for (const auto& e : entries) size += e.size();
        put32(b, size);
        put16(b, n.size());
        b.insert(b.end(), n.begin(), n.end());
        for (const auto& e : entries) b.insert(b.end(), e.begin(), e.end());
        return b;
    };
    auto entry = [](std::uint8_t type, std::uint16_t name, const std::vector<std::uint8_t>& value) {
        std::vector<std::uint8_t> e;
        // The 8 header bytes are this length (2), a zero byte, the type (1), the name index (2)
        // and the value length (2).
        put16(e, 8 + value.size());
        e.push_back(0);
        e.push_back(type);
        put16(e, name);
        put16(e, value.size());
        e.insert(e.end(), value.begin(), value.end());
        return e;
    };
    chunk(blob, 0x00, block("", {}));
    // The Expression entry must stay last, and its value 10 bytes long: the damage test counts
    // back from the end to find its name index.
    chunk(blob, 0x01, block("Calc", {entry(0x02, 0, {0x05}), entry(0x0C, 1, utf16("[A]*2"))}));
    return blob;
}

TEST(PropertyBlob, ReadsBlocksAndTheirProperties) {
    auto blocks = parse_property_blob(sample_blob());
    ASSERT_TRUE(blocks.ok()) << blocks.error().message;
    // Three chunks give two blocks, as the name list only serves to resolve the entries' indexes.
    ASSERT_EQ(blocks->size(), 2u);
    EXPECT_EQ((*blocks)[0].name, "");
    EXPECT_TRUE((*blocks)[0].properties.empty());
    const PropertyBlock& calc = (*blocks)[1];
    EXPECT_EQ(calc.name, "Calc");
    const Property* result = calc.find("ResultType");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->type, 0x02);
    EXPECT_EQ(result->value, std::vector<std::uint8_t>{0x05});
    const Property* expression = calc.find("Expression");
    ASSERT_NE(expression, nullptr);
    EXPECT_EQ(expression->value, utf16("[A]*2"));
    // A name the block does not hold gives null, not an error.
    EXPECT_EQ(calc.find("Format"), nullptr);
}

TEST(PropertyBlob, RefusesDamagedLists) {
    const std::vector<std::uint8_t> good = sample_blob();
    // Offsets into sample_blob(): 4 the names chunk's length, 10 the first name's length, the last entry's
    // name index 8 + 2 bytes before the end of its value, the last byte.
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    // Steps back over the 10-byte value, its 2-byte length and the 2-byte index itself. In this
    // 113-byte list that is offset 99; writing 7 there points past the two listed names.
    const std::size_t last_entry_index = good.size() - 10 - 4;
    const Case cases[] = {
        {"unknown signature", 0, 'X'},
        {"chunk longer than the list", 4, 0xF0},
        {"name longer than its chunk", 10, 0xF0},
        {"entry naming no listed property", last_entry_index, 7},
    };
    for (const Case& c : cases) {
        // Each case starts from an intact copy, so just one byte is wrong at a time.
        auto bytes = good;
        bytes[c.at] = c.value;
        auto parsed = parse_property_blob(bytes);
        ASSERT_FALSE(parsed.ok()) << c.what;
        EXPECT_EQ(parsed.error().code, Errc::damaged) << c.what;
    }
    // The cut falls inside the last value, so the lengths before it promise three bytes more than
    // are left.
    auto cut = parse_property_blob(Bytes(good).first(good.size() - 3));
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().code, Errc::damaged);
}

TEST(PropertyBlobCorpus, CalculatedColumnsGetTheirResultType) {
    // Access keeps each calculated column's result type in the table's properties; the column block often
    // names another type.
    auto db = Database::open(corpus_dir() / "jackcess/calcFieldTestV2010.accdb");
    ASSERT_TRUE(db.ok()) << db.error().message;
    const CatalogEntry* table = db->find_table("Table1");
    ASSERT_NE(table, nullptr);
    auto def = db->table_def(*table);
    ASSERT_TRUE(def.ok()) << def.error().message;
    struct Case {
        const char* column;
        // block is the type in the column's own definition, result the one expected once the
        // table's properties are applied.
        ColumnType block, result;
    };
    const Case cases[] = {
        {"LastFirst", ColumnType::text, ColumnType::text},
        {"LastFirstLen", ColumnType::int32, ColumnType::int32},
        {"MonthlySalary", ColumnType::float64, ColumnType::money},
        {"IsRich", ColumnType::int16, ColumnType::boolean},
        {"AllNames", ColumnType::text, ColumnType::memo},
        {"WeeklySalary", ColumnType::float64, ColumnType::numeric},
        {"SalaryTest", ColumnType::money, ColumnType::money},
        {"BoolTest", ColumnType::int16, ColumnType::boolean},
        {"DecimalTest", ColumnType::numeric, ColumnType::numeric},
        {"FloatTest", ColumnType::numeric, ColumnType::float32},
        {"BigNumTest", ColumnType::numeric, ColumnType::numeric},
        {"Salary", ColumnType::money, ColumnType::money},  // not calculated
    };
    for (const Case& c : cases) {
        const Column* col = def->find_column(c.column);
        ASSERT_NE(col, nullptr) << c.column;
        // Checking type() as well shows that the properties leave the column block's type alone:
        // MonthlySalary stays float64 there while its stored type is money.
        EXPECT_EQ(col->type(), c.block) << c.column;
        EXPECT_EQ(col->stored_type(), c.result) << c.column;
    }
}

}  // namespace
}  // namespace ordovane::engine
