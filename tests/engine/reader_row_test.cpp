// Row cracking (Jet4 two-byte offsets, Jet3 one-byte offsets with a jump table), value decoding and the
// text forms used by export.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "engine/structure/row.h"
#include "engine/value_format.h"
#include "engine/value_text.h"
#include "reader_fixture.h"

namespace ordovane::engine {
namespace {

using testing::SyntheticFile;

// Builds a column definition from the few fields the row code needs. offset_or_var has two
// meanings: for a fixed column the byte offset in the fixed area, counted from after the row's
// column count; for a variable one its slot in the offset table. Scale, calculated flag and result
// type are set by the tests afterwards.
Column col(const char* name, ColumnType t, std::uint16_t number, bool fixed, std::uint16_t offset_or_var,
           std::uint16_t length = 0) {
    Column c;
    c.name = name;
    // Kept as a raw byte, so tests can cast numbers that ColumnType does not name, such as 70 or
    // 250.
    c.raw_type = static_cast<std::uint8_t>(t);
    c.number = number;
    c.flags = fixed ? kColumnFixed : 0;
    if (fixed) {
        c.fixed_offset = offset_or_var;
    } else {
        c.var_index = offset_or_var;
    }
    c.length = length;
    return c;
}

void append(std::vector<std::uint8_t>& b, std::initializer_list<std::uint8_t> bytes) { b.insert(b.end(), bytes); }
// Writes the low n bytes of v, lowest first, and drops the rest; n may be at most 8, since a shift
// by 64 is undefined. Negative numbers come in as their two's complement: 0xFFFFFFFE with n = 4
// gives FE FF FF FF, which is -2.
void append_le(std::vector<std::uint8_t>& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A table definition and one hand-built row that matches it. The row is 92 bytes: a 2-byte column
// count, 53 bytes of fixed data, Name at 55, Note at 62, end of data at 80, then 12 bytes of
// offset table, variable count and null mask. The damage tests count from the row's end, so a
// change to this tail moves their targets.
struct Jet4Row {
    TableDef table;
    std::vector<std::uint8_t> row;
    Jet4Row() {
        auto& c = table.columns;
        c.push_back(col("Id", ColumnType::int32, 0, true, 0));
        // A Boolean takes no room in the fixed area; its value is its bit in the null mask. It can
        // therefore share offset 0 with Id.
        c.push_back(col("Flag", ColumnType::boolean, 1, true, 0));
        c.push_back(col("Name", ColumnType::text, 2, false, 0));
        c.push_back(col("Price", ColumnType::money, 3, true, 4));
        c.push_back(col("Note", ColumnType::memo, 4, false, 1));
        c.push_back(col("Amount", ColumnType::numeric, 5, true, 12));
        c[5].scale = 2;
        c.push_back(col("Key", ColumnType::guid, 6, true, 29));
        c.push_back(col("When", ColumnType::datetime, 7, true, 45));
        c.push_back(col("Empty", ColumnType::text, 8, false, 2));
        // Offset 53 is where this row's fixed data ends. Number 9 is not below the row's count of
        // 9, so the column must read as null without its offset being followed, which would lead
        // into Name's bytes.
        c.push_back(col("AddedLater", ColumnType::int16, 9, true, 53));
        table.var_col_count = 3;

        append_le(row, 9, 2);             // columns in this row (AddedLater came after it was written)
        append_le(row, 0xFFFFFFFE, 4);    // Id = -2
        // Money is an integer count of ten-thousandths. The cast keeps the two's complement bits,
        // so all eight bytes come out right for a negative amount.
        append_le(row, static_cast<std::uint64_t>(-12345678), 8);  // Price = -1234.5678
        // The sign has a byte of its own, which makes the field 17 bytes: offsets 12 to 28, with
        // Key following at 29.
        row.push_back(0x80);              // Amount: negative, 128-bit magnitude, most significant word first
        append_le(row, 0, 4);
        append_le(row, 0, 4);
        append_le(row, 1, 4);             // 2^32 ...
        append_le(row, 5, 4);             // ... + 5 = 4294967301, scale 2
        // The first three groups of a GUID are stored low byte first and the last eight bytes in
        // reading order: 33 22 11 00 is read as 00112233, while 88 99 stays 8899.
        append(row, {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
        append_le(row, std::bit_cast<std::uint64_t>(36526.75), 8);  // 2000-01-01 18:00
        // Variable offsets count from the row's first byte, the column count included, unlike the
        // fixed offsets, which start after it.
        const std::size_t v0 = row.size();
        // FF FE marks compressed text, which starts with one byte per character. A zero byte
        // switches to two-byte units, so AC 20 is read as U+20AC.
        append(row, {0xFF, 0xFE, 'h', 'i', 0x00, 0xAC, 0x20});      // compressed "hi", then UTF-16 euro sign
        const std::size_t v1 = row.size();
        // The top bit says that the data follows in the row; the low bits hold its length, 6 for
        // the FF FE mark and four letters. The eight bytes after it are unused for inline data.
        append_le(row, 0x80000006, 4);                               // inline memo "note", compressed
        append_le(row, 0, 8);
        append(row, {0xFF, 0xFE, 'n', 'o', 't', 'e'});
        const std::size_t eod = row.size();
        // The table runs backwards, with the end of data first and variable column 0 last, next to
        // the count, because it is read from the row's end. A column's data reaches to the start
        // of the next, so Name is 62 - 55 = 7 bytes long.
        append_le(row, eod, 2);  // end of data (also where the empty text column starts and ends)
        append_le(row, eod, 2);  // var 2
        append_le(row, v1, 2);   // var 1
        append_le(row, v0, 2);   // var 0
        append_le(row, 3, 2);    // variable columns
        // One bit per column number, lowest first, set when a value is present. Nine columns need
        // two bytes. For Flag, bit 1 is the value itself.
        append(row, {0xFF, 0x00});  // null mask: columns 0-7 present, 8 null
    }
};

// Cracks the row once and decodes each column from the result. The synthetic file holds no such
// row; it only supplies the format and the page source that decode_value takes.
TEST(Row, Jet4EveryColumnType) {
    SyntheticFile f(Version::jet4, 3);
    auto src = PageSource::open(f.write());
    ASSERT_TRUE(src.ok());
    Jet4Row r;
    auto cracked = crack_row((*src)->format(), r.table, r.row);
    ASSERT_TRUE(cracked.ok()) << cracked.error().message;
    struct Case {
        const char* column;
        std::string text;  // format_value()
    };
    const Case cases[] = {
        {"Id", "-2"},
        {"Flag", "true"},
        {"Name", "hi\xE2\x82\xAC"},
        {"Price", "-1234.5678"},
        {"Note", "note"},
        {"Amount", "-42949673.01"},
        {"Key", "{00112233-4455-6677-8899-AABBCCDDEEFF}"},
        {"When", "2000-01-01T18:00:00"},
        {"Empty", ""},
        {"AddedLater", ""},
    };
    for (const auto& c : cases) {
        const Column* column = r.table.find_column(c.column);
        ASSERT_NE(column, nullptr);
        auto v = decode_value(**src, *column, *cracked);
        ASSERT_TRUE(v.ok()) << c.column << ": " << v.error().message;
        EXPECT_EQ(format_value(*v), c.text) << c.column;
    }
    // Null and an empty string both format as "", so the table above cannot tell them apart. These
    // checks prove null by its two routes: a clear mask bit, and a column number beyond the row's
    // count.
    EXPECT_TRUE(is_null(*decode_value(**src, *r.table.find_column("Empty"), *cracked)));
    EXPECT_TRUE(is_null(*decode_value(**src, *r.table.find_column("AddedLater"), *cracked)));
}

TEST(Row, Jet4DamagedRows) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    };
    // Positions from the row's end: -4 is the variable count, -6 the offset of variable 0, -12 the
    // end of data. A count of 400 would need a table of over 800 bytes in a 92-byte row; 70 puts
    // variable 0 after variable 1 at 62; one byte cannot even hold the column count.
    const Case cases[] = {
        {"variable count larger than the row", [](auto& b) { put_le16(b, b.size() - 4, 400); }},
        {"offsets out of order", [](auto& b) { put_le16(b, b.size() - 6, 70); }},
        {"offset past the table", [](auto& b) { put_le16(b, b.size() - 12, 4000); }},
        {"too short", [](auto& b) { b.resize(1); }},
    };
    SyntheticFile f(Version::jet4, 3);
    auto src = PageSource::open(f.write());
    ASSERT_TRUE(src.ok());
    for (const auto& c : cases) {
        // Built anew for each case, as spoil changes the row in place.
        Jet4Row r;
        c.spoil(r.row);
        auto cracked = crack_row((*src)->format(), r.table, r.row);
        ASSERT_FALSE(cracked.ok()) << c.name;
        EXPECT_EQ(cracked.error().code, Errc::damaged) << c.name;
    }
    // A fixed column claimed to lie past the fixed area.
    Jet4Row r;
    // Offset 60 would place Id at row bytes 62 to 65, while the fixed area ends at 55. The row's
    // own structure is sound, so crack_row accepts it; the column is checked against the row when
    // it is decoded.
    r.table.columns[0].fixed_offset = 60;
    auto cracked = crack_row((*src)->format(), r.table, r.row);
    ASSERT_TRUE(cracked.ok());
    auto v = decode_value(**src, r.table.columns[0], *cracked);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().code, Errc::damaged);
}

TEST(Row, Jet3JumpTable) {
    // count | Id (4) | A: 300 bytes at 5 | B: 10 bytes at 305 | EOD low, B low, A low | jump | 2 | mask
    SyntheticFile f(Version::jet3, 3);
    auto src = PageSource::open(f.write());
    ASSERT_TRUE(src.ok());
    TableDef t;
    t.columns.push_back(col("Id", ColumnType::int32, 0, true, 0));
    t.columns.push_back(col("A", ColumnType::text, 1, false, 0));
    t.columns.push_back(col("B", ColumnType::text, 2, false, 1));
    t.var_col_count = 2;
    // Jet3 keeps the column count, the variable count and each offset in one byte, so offsets
    // above 255 need the jump table to be rebuilt.
    std::vector<std::uint8_t> row{3};
    append_le(row, 77, 4);
    row.insert(row.end(), 300, 'a');
    // The blank after \xE4 is needed: 'b' is a hex digit and would otherwise become part of the
    // escape. The copy below takes ten characters and leaves out the terminator.
    const char b[] = "\xE4 bbbbbbbb";  // Windows-1252 a-umlaut first
    row.insert(row.end(), b, b + 10);
    // The low bytes are 59, 49 and 5. With 256 added from variable column 1 on, they become 315
    // and 305, while A keeps 5.
    append(row, {315 & 0xFF, 305 & 0xFF, 5});
    row.push_back(1);  // from variable column 1 on, offsets are 256 higher
    row.push_back(2);
    row.push_back(0x07);
    // 1 + 4 + 300 + 10 + 3 + 1 + 1 + 1. Checked first, because the tail is located from the row's
    // end and a miscounted row would fail for the wrong reason.
    ASSERT_EQ(row.size(), 321u);
    auto cracked = crack_row((*src)->format(), t, row);
    ASSERT_TRUE(cracked.ok()) << cracked.error().message;
    // The cracked offsets are in column order, the reverse of the stored order, with the end of
    // data as an extra last entry that bounds the last column.
    EXPECT_EQ(std::vector<std::uint16_t>(cracked->var_offsets.begin(), cracked->var_offsets.end()),
              (std::vector<std::uint16_t>{5, 305, 315}));
    EXPECT_EQ(format_value(*decode_value(**src, t.columns[0], *cracked)), "77");
    EXPECT_EQ(format_value(*decode_value(**src, t.columns[1], *cracked)), std::string(300, 'a'));
    EXPECT_EQ(format_value(*decode_value(**src, t.columns[2], *cracked)), "\xC3\xA4 bbbbbbbb");
}

// A row of one variable column (number 0, slot 0) holding `field`.
std::vector<std::uint8_t> one_var_column_row(const std::vector<std::uint8_t>& field) {
    std::vector<std::uint8_t> row;
    // The column count; the field then starts at v0 = 2.
    append_le(row, 1, 2);
    const std::size_t v0 = row.size();
    row.insert(row.end(), field.begin(), field.end());
    // The size is taken before anything is appended, so it is the end of the field. For a 10-byte
    // field the row holds 12 here and 2 on the next line.
    append_le(row, row.size(), 2);
    append_le(row, v0, 2);
    append_le(row, 1, 2);
    row.push_back(0x01);
    return row;
}

// The calculated-value wrapper: 16 bytes, the u32 payload length, the payload, 3 spare bytes.
std::vector<std::uint8_t> wrap(const std::vector<std::uint8_t>& payload) {
    // The length lands at bytes 16 to 19 and the payload at 20, so a wrapped value is 23 bytes
    // longer than its payload. The declared lengths below follow from this: 39 leaves room for 16
    // bytes, 23 + 20 for 20 bytes of text.
    std::vector<std::uint8_t> w(16, 0);
    append_le(w, payload.size(), 4);
    w.insert(w.end(), payload.begin(), payload.end());
    w.resize(w.size() + 3, 0);
    return w;
}

TEST(Row, CalculatedResultsDecodeByTheirResultType) {
    // The column block's type places the value; the result type (from the table's properties, 0 when not
    // read) says how it is encoded. The payloads are those Access stored in calcFieldTestV2010.accdb.
    struct Case {
        const char* what;
        ColumnType block_type;
        std::uint16_t length;
        ColumnType result_type;  // 0 = properties not read
        std::vector<std::uint8_t> payload;
        const char* text;
    };
    // Value-initialised to 0, the mark for a result type that is not known.
    const ColumnType unread{};
    // Without a result type the block's type is tried, and a payload of the wrong size for it is
    // shown as hex. In the Currency case the bytes are 0x31ABA855 = 833333333 ten-thousandths, or
    // 83333.3333. In the Decimal payloads, byte 2 is the scale, byte 3 the sign and bytes 4 to 7
    // the highest 32 bits, so a 1 there means 2^64.
    const Case cases[] = {
        {"Long", ColumnType::int32, 39, ColumnType::int32, {0x0C, 0, 0, 0}, "12"},
        {"Long, properties unread", ColumnType::int32, 39, unread, {0x0C, 0, 0, 0}, "12"},
        {"Currency in a Double block", ColumnType::float64, 39, ColumnType::money,
         {0x55, 0xA8, 0xAB, 0x31, 0, 0, 0, 0}, "83333.3333"},
        {"Boolean true in an Integer block", ColumnType::int16, 39, ColumnType::boolean, {0xFF}, "true"},
        {"Boolean false", ColumnType::int16, 39, ColumnType::boolean, {0x00}, "false"},
        {"Single in a Decimal block", ColumnType::numeric, 39, ColumnType::float32, {0x59, 0x73, 0x21, 0x45}, "2583.2092"},
        // Decimal: u16 14, scale 10, sign, magnitude 192307692307692 (hi 32 bits, then low 64, little-endian).
        {"Decimal in a Double block", ColumnType::float64, 39, ColumnType::numeric,
         {14, 0, 10, 0, 0, 0, 0, 0, 0xEC, 0x04, 0xB0, 0x1F, 0xE7, 0xAE, 0, 0}, "19230.7692307692"},
        {"negative Decimal", ColumnType::numeric, 39, ColumnType::numeric,
         {14, 0, 16, 0x80, 0, 0, 0, 0, 0xEC, 0x04, 0xB0, 0x1F, 0xE7, 0xAE, 0, 0}, "-0.0192307692307692"},
        {"Decimal with a high word", ColumnType::numeric, 39, ColumnType::numeric,
         {14, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "18446744073709551616"},
        {"Text", ColumnType::text, 23 + 20, ColumnType::text, {0xFF, 0xFE, 'o', 'k'}, "ok"},
        // Unread properties and a payload that fits not the block's type: kept as bytes, not misread.
        {"Boolean in an Integer block, properties unread", ColumnType::int16, 39, unread, {0xFF}, "ff"},
        {"Single in a Decimal block, properties unread", ColumnType::numeric, 39, unread, {0x59, 0x73, 0x21, 0x45},
         "59732145"},
        {"empty wrapper", ColumnType::int32, 39, ColumnType::int32, {}, ""},
    };
    SyntheticFile f(Version::ace14, 3);
    auto src = PageSource::open(f.write());
    ASSERT_TRUE(src.ok());
    for (const Case& c : cases) {
        TableDef t;
        // Stored as a variable column even when the block type is a number, since the wrapper
        // makes the field longer than that type.
        t.columns.push_back(col("Calc", c.block_type, 0, false, 0, c.length));
        t.columns[0].ext_flags = kColumnExtCalculated;
        t.columns[0].result_type = static_cast<std::uint8_t>(c.result_type);
        t.var_col_count = 1;
        const auto row = one_var_column_row(wrap(c.payload));
        auto cracked = crack_row((*src)->format(), t, row);
        ASSERT_TRUE(cracked.ok()) << c.what << ": " << cracked.error().message;
        auto v = decode_value(**src, t.columns[0], *cracked);
        ASSERT_TRUE(v.ok()) << c.what << ": " << v.error().message;
        EXPECT_EQ(format_value(*v), c.text) << c.what;
    }
}

TEST(Row, CalculatedMemoResultIsAWrappedLongValue) {
    // A calculated Text column declared 0 bytes long holds a Memo result: the row holds a long-value
    // reference (here inline: length | 0x80 flag, 8 unused bytes, the data) whose data is the wrapper.
    SyntheticFile f(Version::ace14, 3);
    auto src = PageSource::open(f.write());
    ASSERT_TRUE(src.ok());
    TableDef t;
    t.columns.push_back(col("AllNames", ColumnType::text, 0, false, 0, 0));
    t.columns[0].ext_flags = kColumnExtCalculated;
    t.var_col_count = 1;
    // The declared length of 0 is what turns a calculated Text column into a stored Memo; the Text
    // case above, with length 43, stays in the row as plain wrapped text.
    EXPECT_EQ(t.columns[0].stored_type(), ColumnType::memo);
    // No FF FE mark, so the payload is read as plain UTF-16LE. Wrapped, it is 6 + 23 = 29 bytes.
    const auto data = wrap({'D', 0, 'o', 0, 'e', 0});
    std::vector<std::uint8_t> ref;
    // Gives 0x8000001D. The length counts the whole wrapper, not just the text, as the long value
    // is fetched first and unwrapped afterwards.
    append_le(ref, data.size() | 0x80000000u, 4);
    // Four bytes of length and eight unused ones, so the data starts at byte 12.
    ref.resize(12, 0);
    ref.insert(ref.end(), data.begin(), data.end());
    const auto row = one_var_column_row(ref);
    auto cracked = crack_row((*src)->format(), t, row);
    ASSERT_TRUE(cracked.ok()) << cracked.error().message;
    auto v = decode_value(**src, t.columns[0], *cracked);
    ASSERT_TRUE(v.ok()) << v.error().message;
    EXPECT_EQ(format_value(*v), "Doe");
}

// With a known result type, a payload that does not fit is an error, unlike the unread-properties
// cases above, which fall back to bytes.
TEST(Row, DamagedCalculatedValuesAreRefused) {
    SyntheticFile f(Version::ace14, 3);
    auto src = PageSource::open(f.write());
    ASSERT_TRUE(src.ok());
    TableDef t;
    t.columns.push_back(col("Calc", ColumnType::int32, 0, false, 0, 39));
    t.columns[0].ext_flags = kColumnExtCalculated;
    t.columns[0].result_type = static_cast<std::uint8_t>(ColumnType::int32);
    t.var_col_count = 1;
    std::vector<std::uint8_t> longer_than_field = wrap({1, 0, 0, 0});
    // Overwrites the low byte of the payload length. It now claims 40 bytes where only 7 follow,
    // the 4-byte payload and 3 spare bytes.
    longer_than_field[16] = 40;
    const std::vector<std::vector<std::uint8_t>> fields = {
        std::vector<std::uint8_t>(10, 0),  // shorter than the wrapper's header
        longer_than_field,
        wrap({1, 0}),                      // a Long result of two bytes
    };
    for (const auto& field : fields) {
        const auto row = one_var_column_row(field);
        auto cracked = crack_row((*src)->format(), t, row);
        // The row around the field is well formed, so cracking succeeds; the wrapper is looked at
        // only by decode_value.
        ASSERT_TRUE(cracked.ok());
        auto v = decode_value(**src, t.columns[0], *cracked);
        // The streamed text is evaluated only when the assertion fails, that is when v does hold a
        // value, so reading *v here is sound.
        ASSERT_FALSE(v.ok()) << format_value(*v);
        EXPECT_EQ(v.error().code, Errc::damaged);
    }
}

TEST(Row, ExtendedDatesAndUnknownTypesKeepTheirBytes) {
    // A fixed Date/Time Extended (42 bytes), a fixed column of unknown type 70 (4 bytes as declared) and a
    // variable one of unknown type 71: decoded as stored, never refused.
    SyntheticFile f(Version::ace17, 3);
    auto src = PageSource::open(f.write());
    ASSERT_TRUE(src.ok());
    TableDef t;
    t.columns.push_back(col("When", ColumnType::datetime_ext, 0, true, 0, 42));
    // Begins at 42, right after the date. With no known type to give a size, the declared length
    // decides how many bytes are taken.
    t.columns.push_back(col("Odd", static_cast<ColumnType>(70), 1, true, 42, 4));
    // Needs no declared length, as the row's offset table bounds it.
    t.columns.push_back(col("OddVar", static_cast<ColumnType>(71), 2, false, 0));
    t.var_col_count = 1;
    // The explicit length keeps the three trailing NULs, which a plain C string would lose: 19
    // digits, a colon, 19 digits and 3 NULs make 42.
    const std::string stored("0000000000000737955:0000000450901234567\0\0\0", 42);
    std::vector<std::uint8_t> row;
    append_le(row, 3, 2);
    row.insert(row.end(), stored.begin(), stored.begin() + 42);
    append(row, {0xDE, 0xAD, 0xBE, 0xEF});
    const std::size_t v0 = row.size();
    append(row, {0x01, 0x02, 0x03});
    append_le(row, row.size(), 2);
    append_le(row, v0, 2);
    append_le(row, 1, 2);
    row.push_back(0x07);
    auto cracked = crack_row((*src)->format(), t, row);
    ASSERT_TRUE(cracked.ok()) << cracked.error().message;
    const char* expected[] = {"2021-06-15T12:31:30.1234567", "deadbeef", "010203"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto v = decode_value(**src, t.columns[i], *cracked);
        ASSERT_TRUE(v.ok()) << t.columns[i].name << ": " << v.error().message;
        EXPECT_EQ(format_value(*v), expected[i]) << t.columns[i].name;
    }
}

// An unknown fixed column is reported when its bytes, offset up to but not including offset +
// length, meet those of a known fixed column that takes up room. A Long at 0 covers bytes 0 to 3,
// so an unknown one at 3 touches it and one at 4 does not. Booleans take no bytes there, and
// variable columns have no fixed place.
TEST(Row, UnknownFixedColumnsOverOthers) {
    const auto unknown = [](std::uint16_t number, std::uint16_t offset, std::uint16_t length) {
        return col("Odd", static_cast<ColumnType>(250), number, true, offset, length);
    };
    struct Case {
        const char* name;
        std::vector<Column> columns;
        const char* overlapped;  // the column the unknown one lies on; null for none
    };
    const Case cases[] = {
        {"on a Long's first byte", {col("Id", ColumnType::int32, 0, true, 0, 4), unknown(1, 0, 1)}, "Id"},
        {"on a Long's last byte", {col("Id", ColumnType::int32, 0, true, 0, 4), unknown(1, 3, 2)}, "Id"},
        {"just after a Long", {col("Id", ColumnType::int32, 0, true, 0, 4), unknown(1, 4, 2)}, nullptr},
        {"of no length", {col("Id", ColumnType::int32, 0, true, 0, 4), unknown(1, 0, 0)}, nullptr},
        {"at a Boolean's place", {col("Yes", ColumnType::boolean, 0, true, 0, 1), unknown(1, 0, 1)}, nullptr},
        {"over a Boolean's place", {col("Yes", ColumnType::boolean, 0, true, 1, 1), unknown(1, 0, 4)}, nullptr},
        {"a variable one", {col("Id", ColumnType::int32, 0, true, 0, 4), col("Odd", static_cast<ColumnType>(250), 1, false, 0)},
         nullptr},
        // Known types sharing bytes are left to the row's reading: nothing to say which one is wrong.
        {"two known ones", {col("A", ColumnType::int32, 0, true, 0, 4), col("B", ColumnType::int16, 1, true, 2, 2)}, nullptr},
    };
    for (const Case& c : cases) {
        TableDef t;
        t.columns = c.columns;
        const auto found = unknown_fixed_overlaps(t);
        if (!c.overlapped) {
            EXPECT_TRUE(found.empty()) << c.name;
            continue;
        }
        // Has to stop the test on a mismatch, because front() on an empty result is undefined.
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found.front().unknown->name, "Odd") << c.name;
        EXPECT_EQ(found.front().other->name, c.overlapped) << c.name;
    }
}

TEST(ValueFormat, ExtendedDates) {
    struct Case {
        const char* stored;
        const char* text;
    };
    // The first number counts days from 0001-01-01, the second 100-nanosecond ticks within the
    // day: 450901234567 ticks are 45090.1234567 seconds, or 12:31:30.1234567. A day has
    // 864000000000 ticks, so that value is already out of range and the text is returned
    // unchanged.
    const Case cases[] = {
        {"0000000000000000000:0000000000000000000", "0001-01-01T00:00:00.0000000"},
        {"0000000000000693593:0000000000000000001", "1899-12-30T00:00:00.0000001"},
        {"0000000000003652058:0000000863990000000", "9999-12-31T23:59:59.0000000"},
        {"0000000000000737955:0000000450901234567", "2021-06-15T12:31:30.1234567"},
        // Not of that shape: shown as stored rather than misread.
        {"0000000000000737955-0000000450901234567", "0000000000000737955-0000000450901234567"},
        {"0000000000000737955:0000000864000000000", "0000000000000737955:0000000864000000000"},
        {"12345", "12345"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_extended_datetime(c.stored), c.text) << c.stored;
}

TEST(ValueFormat, Dates) {
    struct Case {
        double days;
        const char* text;
    };
    // Days count from 1899-12-30. For negative values the whole part goes back and the fraction
    // still runs forward: -1.25 is one day back, to the 29th, and then 0.25 of a day on, to 06:00.
    // Milliseconds are written only when they are not zero after rounding.
    const Case cases[] = {
        {0.0, "1899-12-30T00:00:00"},           {1.5, "1899-12-31T12:00:00"},
        {-1.25, "1899-12-29T06:00:00"},         {36526.0, "2000-01-01T00:00:00"},
        {2958465.999988426, "9999-12-31T23:59:59"}, {-657434.0, "0100-01-01T00:00:00"},
        {44561.0 + 0.0004 / 86400.0, "2021-12-31T00:00:00"},  // below a millisecond
        {36526.0 + 1.5 / 86400.0, "2000-01-01T00:00:01.500"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_ole_date(c.days), c.text) << c.days;
}

TEST(ValueFormat, NumbersAndBytes) {
    // Money is held in ten-thousandths, and trailing zeros of the fraction are dropped: 35000 is
    // 3.5 and zero has no decimal point.
    EXPECT_EQ(format_value(Value{Money{0}}), "0");
    EXPECT_EQ(format_value(Value{Money{-5}}), "-0.0005");
    EXPECT_EQ(format_value(Value{Money{35000}}), "3.5");
    // The lowest 64-bit value has no positive counterpart in the same type, so a formatter that
    // simply negated it would overflow.
    EXPECT_EQ(format_value(Value{Money{INT64_MIN}}), "-922337203685477.5808");
    Decimal d;
    // The words run from most to least significant, so a small number sits in the last.
    d.words = {0, 0, 0, 12345};
    d.scale = 4;
    EXPECT_EQ(format_decimal(d), "1.2345");
    // The scale now exceeds the five digits, so zeros must be filled in after the decimal point.
    d.scale = 6;
    EXPECT_EQ(format_decimal(d), "0.012345");
    d.negative = true;
    d.words = {0, 0, 0, 0};
    // Zero takes no minus sign even with the negative flag set, and unlike Money it keeps all the
    // places its scale calls for.
    EXPECT_EQ(format_decimal(d), "0.000000");
    // The largest 128-bit magnitude, 2^128 - 1. The negative flag from above is still set and
    // shows again now that the value is not zero.
    d.words = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    d.scale = 0;
    EXPECT_EQ(format_decimal(d), "-340282366920938463463374607431768211455");
    // A Single is written with the digits that single precision needs; widened to a double first,
    // it would show as 0.10000000149011612.
    EXPECT_EQ(format_value(Value{Single{0.1f}}), "0.1");
    EXPECT_EQ(format_value(Value{444.555}), "444.555");
    EXPECT_EQ(format_value(Value{Binary{{0x00, 0xAB, 0x10}}}), "00ab10");
    EXPECT_EQ(format_value(Value{ComplexId{7}}), "7");
    EXPECT_EQ(format_value(Value{false}), "false");
    EXPECT_EQ(format_value(Value{}), "");
}

TEST(ValueFormat, CsvFields) {
    struct Case {
        const char* text;
        bool quote_if_empty;
        const char* field;
    };
    // quote_if_empty lets an empty text be told from a field with no value, as "" against nothing
    // at all. Commas, quotes and line breaks force quoting whatever the flag says; inner quotes
    // are doubled and line breaks kept as they are.
    const Case cases[] = {
        {"plain", true, "plain"},   {"", true, "\"\""},           {"", false, ""},
        {"a,b", false, "\"a,b\""},  {"say \"hi\"", false, "\"say \"\"hi\"\"\""},
        {"two\r\nlines", false, "\"two\r\nlines\""},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_field(c.text, c.quote_if_empty), c.field) << c.text;
}

TEST(ValueText, Conversions) {
    // The odd last byte cannot form a unit and is dropped.
    EXPECT_EQ(jet4_text_to_utf8(std::vector<std::uint8_t>{'a', 0x00, 'b'}), "a");  // no FF FE: UTF-16LE
    EXPECT_EQ(jet4_text_to_utf8(std::vector<std::uint8_t>{0xFF, 0xFE, 'a', 'b'}), "ab");
    // The first zero byte switches to two-byte units, where 3D D8 01 DE is the pair D83D DE01, or
    // U+1F601. The second switches back, so 'z' is a single byte again.
    EXPECT_EQ(jet4_text_to_utf8(std::vector<std::uint8_t>{0xFF, 0xFE, 'a', 0x00, 0x3D, 0xD8, 0x01, 0xDE, 0x00, 'z'}),
              "a\xF0\x9F\x98\x81z");  // a surrogate pair in a two-byte run
    // 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this tells the
    // two apart.
    EXPECT_EQ(code_page_to_utf8(std::vector<std::uint8_t>{0x80, 0xE9}, 1252), "\xE2\x82\xAC\xC3\xA9");
    EXPECT_EQ(code_page_to_utf8(std::vector<std::uint8_t>{0xC0}, 1251), "\xD0\x90");  // Cyrillic A via iconv
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80")), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
}

// Text is converted four ASCII units at a time and one by one otherwise: the cases put other characters,
// surrogates and odd bytes before, inside and after such runs, and compare with the one-unit-at-a-time
// conversion of the same units.
TEST(ValueText, Utf16AroundAsciiRuns) {
    // Writes each unit low byte first whatever the machine's byte order, optionally with one stray
    // byte that the conversion has to ignore.
    auto le = [](std::u16string_view units, bool odd_byte = false) {
        std::vector<std::uint8_t> b;
        for (char16_t u : units) {
            b.push_back(static_cast<std::uint8_t>(u));
            b.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        if (odd_byte) b.push_back('x');
        return b;
    };
    struct Case {
        const char* what;
        std::u16string units;
        const char* utf8;
    };
    const Case cases[] = {
        {"empty", u"", ""},
        {"ASCII, not a multiple of four", u"abcdefghi", "abcdefghi"},
        {"other text inside an ASCII run", u"abc\u00e9defgh\u20acij", "abc\xC3\xA9" "defgh\xE2\x82\xACij"},
        {"a pair across a run's boundary", u"abc\U0001F600defg", "abc\xF0\x9F\x98\x80" "defg"},
        {"a lone high surrogate before ASCII", std::u16string(u"abcd") + char16_t(0xD83D) + u"efghijkl",
         "abcd\xEF\xBF\xBD" "efghijkl"},
        {"a lone low surrogate", std::u16string(u"ab") + char16_t(0xDE00) + u"cd", "ab\xEF\xBF\xBD" "cd"},
        {"a high surrogate at the end", std::u16string(u"abcdefgh") + char16_t(0xD83D), "abcdefgh\xEF\xBF\xBD"},
        {"long runs around other text", u"abcdefghijklmnopq\u00e9rstuvwxyz0123456789ABCDEFGHIJ\u4e2dKLMNOPQRSTUVWXYZ",
         "abcdefghijklmnopq\xC3\xA9rstuvwxyz0123456789ABCDEFGHIJ\xE4\xB8\xAD" "KLMNOPQRSTUVWXYZ"},
        {"only three-byte characters", u"\u4e2d\u6587\u6587\u4e2d\u6587", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16le_to_utf8(le(c.units)), c.utf8) << c.what;
        EXPECT_EQ(utf16le_to_utf8(le(c.units, true)), c.utf8) << c.what << ", with an odd byte after";
        EXPECT_EQ(utf16_to_utf8(c.units), c.utf8) << c.what << ", one unit at a time";
    }
    // Compressed text: one-byte runs are Latin-1, and a surrogate left open by a two-byte run is closed.
    EXPECT_EQ(jet4_text_to_utf8(std::vector<std::uint8_t>{0xFF, 0xFE, 'a', 0xE9, 'b', 0x00, 0x3D, 0xD8, 0x00, 'c'}),
              "a\xC3\xA9" "b\xEF\xBF\xBD" "c");
    // A zero byte right after the mark opens a two-byte run at once. Within it 'a' 00 is one unit,
    // so that zero is the unit's high byte and not another switch.
    EXPECT_EQ(jet4_text_to_utf8(std::vector<std::uint8_t>{0xFF, 0xFE, 0x00, 'a', 0x00, 0xAC, 0x20}), "a\xE2\x82\xAC");
    EXPECT_EQ(jet4_text_to_utf8(std::vector<std::uint8_t>{0xFF, 0xFE, 0x00, 'a', 0x00, 'b'}), "a");  // a lone last byte
}

}  // namespace
}  // namespace ordovane::engine
