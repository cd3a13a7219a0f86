/*
 * Fills Access databases with made-up rows and then deletes part of them, so the finished files
 * hold dead space for a compaction to reclaim. A filler function takes an open DatabaseWriter and
 * a random engine, creates tables, inserts rows while keeping their RowPointers, and removes some
 * of them through those pointers. write_one surrounds a filler with creating the writer, seeding
 * the engine, finishing and the move to the final name. The two public functions supply the
 * fillers: three themed samples in two formats, or one file grown to a requested size. The first
 * failed step ends the run and its error is passed up.
 */
#include "engine/write/sample_databases.h"

#include <array>
#include <cstdio>
#include <functional>
#include <random>

#include "engine/write/database_writer.h"

namespace ordovane::engine::write {
namespace {

using Rng = std::mt19937;

// The declared size must match the number of entries: too large a size leaves null pointers at the
// end, and pick would build a std::string from one.
const std::array<const char*, 16> kCompanies = {
    "Alfreds Futterkiste", "Bon app", "Ernst Handel", "Folk och fa", "Frankenversand", "Hanari Carnes",
    "Island Trading", "La maison d'Asie", "Lonesome Pine Restaurant", "Magazzini Alimentari Riuniti",
    "North/South", "Old World Delicatessen", "Queen Cozinha", "Rattlesnake Canyon Grocery", "Seven Seas Imports",
    "Wartian Herkku"};
const std::array<const char*, 12> kPeople = {"Maria Anders", "Ana Trujillo", "Thomas Hardy", "Christina Berglund",
                                             "Hanna Moos", "Laurence Lebihan", "Elizabeth Lincoln", "Patricio Simpson",
                                             "Yang Wang", "Pedro Afonso", "Martine Rance", "Helvetius Nagy"};
const std::array<const char*, 12> kCities = {"Berlin", "Madrid", "London", "Lulea", "Mannheim", "Marseille",
                                             "Tsawassen", "Buenos Aires", "Bern", "Sao Paulo", "Lille", "Seattle"};
// Entries start with a lower-case ASCII letter, because sentence capitalises its first letter by
// arithmetic.
const std::array<const char*, 24> kWords = {
    "delivery", "invoice", "pallet", "customer", "called", "about", "the", "late", "shipment", "of",
    "coffee", "tea", "and", "spices", "discount", "agreed", "next", "quarter", "warehouse", "inventory",
    "checked", "samples", "returned", "approved"};

// N is deduced from the array, so lists of different lengths share this code. N must not be zero,
// since N - 1 would wrap.
template <std::size_t N>
std::string pick(Rng& rng, const std::array<const char*, N>& list) {
    // Both bounds are inclusive, hence N - 1. The standard leaves the distribution's algorithm
    // open, so one seed can give different text with another standard library.
    return list[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

std::string sentence(Rng& rng, std::size_t words) {
    std::string s;
    for (std::size_t i = 0; i < words; ++i) {
        if (!s.empty()) s += ' ';
        s += pick(rng, kWords);
    }
    // With words at zero there is no first letter to change and the result is just a full stop.
    // Otherwise 'd' - 'a' + 'A' gives 'D'.
    if (!s.empty()) s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s + ".";
}

// A small 24-bit BMP picture: a colour gradient with a few circles, so every picture differs.
std::vector<std::uint8_t> picture(Rng& rng, int width, int height) {
    // BMP rows are padded to a multiple of four bytes: width 5 needs 15 bytes, and (15 + 3) & ~3
    // gives 16.
    const int stride = (width * 3 + 3) & ~3;
    const std::uint32_t data = static_cast<std::uint32_t>(stride * height);
    // 54 is the 14-byte file header plus the 40-byte info header. The zero fill also supplies the
    // header fields not set below, such as no compression, and the row padding.
    std::vector<std::uint8_t> b(54 + data, 0);
    // BMP fields are little-endian, so the lowest byte goes first whatever the host's byte order.
    auto put32 = [&](std::size_t o, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[o + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    // A positive height means the rows are stored bottom up, so y = 0 below is the lowest line of
    // the picture.
    put32(22, static_cast<std::uint32_t>(height));
    // The plane count and the bits per pixel are 16-bit fields; both values fit the low byte, and
    // the high byte stays zero.
    b[26] = 1;
    b[28] = 24;
    put32(34, data);
    std::uniform_int_distribution<int> d(0, 255);
    const int r0 = d(rng), g0 = d(rng), b0 = d(rng), cx = d(rng) % width, cy = d(rng) % height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t o = 54 + static_cast<std::size_t>(y * stride + x * 3);
            // The squared distance from the centre is cut into bands of 64 and one band in three
            // is a ring: 0 to 63 is, 64 to 191 is not, 192 to 255 is again. The rings therefore
            // get thinner outwards.
            const bool ring = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 64 % 3 == 0;
            // Pixels are stored blue, green, red. The casts let the gradient wrap past 255 to 0.
            // Red is r0 or 255 - r0, which can't be equal because 255 is odd.
            b[o] = static_cast<std::uint8_t>(b0 + x);
            b[o + 1] = static_cast<std::uint8_t>(g0 + y);
            b[o + 2] = static_cast<std::uint8_t>(ring ? 255 - r0 : r0);
        }
    return b;
}

// Counted in days from 1899-12-30, 43466 is 2019-01-01 and the largest offset, 1460, reaches
// 2022-12-31. The added half day makes each value noon.
double order_date(Rng& rng) { return 43466.0 + std::uniform_int_distribution<int>(0, 1460)(rng) + 0.5; }

// Adds a scratch import table, fills it, and drops it: whole dead pages, as after a make-table query.
Status dropped_import(DatabaseWriter& w, Rng& rng, int rows) {
    // The specs are filled by position: a column is name, type, text length, auto number; an index
    // is name, columns, primary key, unique, ignore nulls. Reordering those struct members would
    // silently change the meaning of the flags here.
    TableSpec spec{"ImportScratch",
                   {{"Line", ColumnType::int32, 0, true}, {"Raw", ColumnType::text, 200, false}, {"Extra", ColumnType::memo, 0, false}},
                   {{"PrimaryKey", {"Line"}, true, true, false}}};
    auto t = w.create_table(spec);
    if (!t) return t.error();
    for (int i = 0; i < rows; ++i) {
        // The null lets the writer number the line. Twelve words of at most nine letters, with
        // spaces and the full stop, make 120 characters at most, within the 200 of Raw.
        auto r = w.insert(*t, {Value{}, Value{sentence(rng, 12)}, Value{sentence(rng, 60)}});
        if (!r) return r.error();
    }
    return w.drop_table(*t);
}

Status sales(DatabaseWriter& w, Rng& rng) {
    TableSpec customers{"Customers",
                        {{"CustomerID", ColumnType::int32, 0, true},
                         {"Company", ColumnType::text, 60, false},
                         {"Contact", ColumnType::text, 40, false},
                         {"City", ColumnType::text, 30, false},
                         {"Phone", ColumnType::text, 24, false},
                         {"CreditLimit", ColumnType::money, 0, false},
                         {"Joined", ColumnType::datetime, 0, false},
                         {"Active", ColumnType::boolean, 0, false},
                         {"Remarks", ColumnType::memo, 0, false}},
                        {{"PrimaryKey", {"CustomerID"}, true, true, false},
                         {"Joined", {"Joined"}, false, false, false},
                         {"Contact", {"Contact"}, false, false, false}}};
    TableSpec orders{"Orders",
                     {{"OrderID", ColumnType::int32, 0, true},
                      {"CustomerID", ColumnType::int32, 0, false},
                      {"OrderDate", ColumnType::datetime, 0, false},
                      {"Amount", ColumnType::money, 0, false},
                      {"Weight", ColumnType::float64, 0, false},
                      {"Quantity", ColumnType::int16, 0, false},
                      {"Shipped", ColumnType::boolean, 0, false},
                      {"Comment", ColumnType::memo, 0, false}},
                     {{"PrimaryKey", {"OrderID"}, true, true, false},
                      {"CustomerID", {"CustomerID"}, false, false, false},
                      {"OrderDate", {"OrderDate"}, false, false, false}}};
    auto c = w.create_table(customers);
    if (!c) return c.error();
    auto o = w.create_table(orders);
    if (!o) return o.error();
    const int n_customers = 400;
    std::vector<RowPointer> customer_rows, order_rows;
    for (int i = 0; i < n_customers; ++i) {
        // Money counts ten-thousandths, so the limit is multiplied by 10000: customer i = 2 gets
        // 1050 units, stored as 10500000. A braced list is evaluated left to right, which keeps
        // the random draws in column order. Every third customer has null remarks.
        auto r = w.insert(*c, {Value{}, Value{pick(rng, kCompanies) + " " + std::to_string(i + 1)}, Value{pick(rng, kPeople)},
                               Value{pick(rng, kCities)}, Value{"030-" + std::to_string(1000000 + i * 37)},
                               Value{Money{std::int64_t{1000 + i * 25} * 10000}}, Value{DateTime{order_date(rng)}},
                               Value{i % 5 != 0}, i % 3 == 0 ? Value{} : Value{sentence(rng, 6 + i % 40)}});
        if (!r) return r.error();
        customer_rows.push_back(*r);
    }
    for (int i = 0; i < 6000; ++i) {
        // The customer number cycles through 1 to 400, which relies on the auto numbers above
        // starting at 1 and rising by one.
        auto r = w.insert(*o, {Value{}, Value{std::int64_t{1 + i % n_customers}}, Value{DateTime{order_date(rng)}},
                               Value{Money{static_cast<std::int64_t>(rng() % 5000000)}}, Value{(rng() % 10000) / 7.0},
                               Value{std::int64_t{1 + i % 90}}, Value{i % 4 != 0},
                               Value{sentence(rng, 4 + i % 50)}});
        if (!r) return r.error();
        order_rows.push_back(*r);
    }
    Status s = dropped_import(w, rng, 3000);
    if (!s) return s;
    // Old orders were archived elsewhere and deleted here, along with customers who left.
    for (std::size_t i = 0; i < order_rows.size(); ++i)
        if (i % 3 != 0) {
            // Indexes 0, 3, 6 and so on stay, so 4000 of the 6000 orders are deleted.
            s = w.remove(*o, order_rows[i]);
            if (!s) return s;
        }
    // Every fourth customer goes, starting with the first: 100 of 400.
    for (std::size_t i = 0; i < customer_rows.size(); i += 4) {
        s = w.remove(*c, customer_rows[i]);
        if (!s) return s;
    }
    return ok_status();
}

Status pictures(DatabaseWriter& w, Rng& rng) {
    TableSpec spec{"Pictures",
                   {{"PictureID", ColumnType::int32, 0, true},
                    {"Caption", ColumnType::text, 80, false},
                    {"Taken", ColumnType::datetime, 0, false},
                    {"Photo", ColumnType::ole, 0, false},
                    {"Thumbnail", ColumnType::ole, 0, false}},
                   {{"PrimaryKey", {"PictureID"}, true, true, false},
                    {"Taken", {"Taken"}, false, false, false},
                    {"Caption", {"Caption"}, false, false, false}}};
    auto t = w.create_table(spec);
    if (!t) return t.error();
    std::vector<RowPointer> rows;
    for (int i = 0; i < 120; ++i) {
        // Photos run from 48 by 40 pixels, 54 + 144 * 40 = 5814 bytes, to 112 by 56, 18870 bytes,
        // so even the smallest exceeds a 4096-byte page. A thumbnail takes only 102 bytes, which
        // gives both small and large OLE values.
        auto r = w.insert(*t, {Value{}, Value{pick(rng, kCities) + " " + sentence(rng, 3)}, Value{DateTime{order_date(rng)}},
                               Value{Binary{picture(rng, 48 + i % 5 * 16, 40 + i % 3 * 8)}}, Value{Binary{picture(rng, 4, 4)}}});
        if (!r) return r.error();
        rows.push_back(*r);
    }
    Status s = dropped_import(w, rng, 800);
    if (!s) return s;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (i % 2 == 1) {
            s = w.remove(*t, rows[i]);
            if (!s) return s;
        }
    return ok_status();
}

Status notes(DatabaseWriter& w, Rng& rng) {
    TableSpec spec{"FieldNotes",
                   {{"NoteID", ColumnType::int32, 0, true},
                    {"Author", ColumnType::text, 40, false},
                    {"Written", ColumnType::datetime, 0, false},
                    {"Rating", ColumnType::byte, 0, false},
                    {"Score", ColumnType::float64, 0, false},
                    {"Body", ColumnType::memo, 0, false}},
                   {{"PrimaryKey", {"NoteID"}, true, true, false}, {"Score", {"Score"}, false, false, false}}};
    auto t = w.create_table(spec);
    if (!t) return t.error();
    std::vector<RowPointer> rows;
    for (int i = 0; i < 900; ++i) {
        // Short notes stay in the row, longer ones take a long-value row, the longest a chain of them.
        const std::size_t words = i % 10 == 0 ? 900 + static_cast<std::size_t>(i % 7) * 200 : 3 + static_cast<std::size_t>(i % 120);
        // Scores step by a half from -3.0 to 5.0 and repeat every 17 rows, so the Score index
        // receives negative, zero and duplicate keys.
        auto r = w.insert(*t, {Value{}, Value{pick(rng, kPeople)}, Value{DateTime{order_date(rng)}},
                               Value{std::int64_t{i % 6}}, Value{(i % 17) * 0.5 - 3.0}, Value{sentence(rng, words)}});
        if (!r) return r.error();
        rows.push_back(*r);
    }
    Status s = dropped_import(w, rng, 1500);
    if (!s) return s;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (i % 5 < 3) {
            // This deletes 540 of the 900 notes. Among them are all 90 of the longest, because an
            // index divisible by 10 is also divisible by 5.
            s = w.remove(*t, rows[i]);
            if (!s) return s;
        }
    return ok_status();
}

Status write_one(const std::filesystem::path& file, Version version, std::uint32_t seed,
                 const std::function<Status(DatabaseWriter&, Rng&)>& fill) {
    std::filesystem::path partial = file;
    partial += ".new";
    std::error_code ec;
    // create refuses an existing destination, so a leftover from an earlier run must go first. A
    // failure here is not checked, as create then reports the file still in its way.
    std::filesystem::remove(partial, ec);
    auto w = DatabaseWriter::create(partial, version, ole_date_now());
    if (!w) return w.error();
    Rng rng(seed);
    Status s = fill(**w, rng);
    if (!s) return s;
    // The writer puts its file at the partial name only in finish, so the rename below has to
    // follow it.
    s = (*w)->finish();
    if (!s) return s;
    // An existing file of the final name is replaced only now, after the new one is complete. The
    // call also resets ec, so an error from the remove above is not mistaken for its own.
    std::filesystem::rename(partial, file, ec);
    if (ec) return make_error(Errc::io, "cannot rename " + partial.string() + ": " + ec.message());
    return ok_status();
}

}  // namespace

// Stops at the first failure; databases completed before it stay in the folder, though their paths
// are not returned.
Result<std::vector<std::filesystem::path>> write_sample_databases(const std::filesystem::path& folder) {
    struct Sample {
        const char* name;
        std::function<Status(DatabaseWriter&, Rng&)> fill;
    };
    const std::vector<Sample> samples = {{"Sales", sales}, {"Pictures", pictures}, {"FieldNotes", notes}};
    std::vector<std::filesystem::path> written;
    std::uint32_t seed = 20070101;
    for (const auto& sample : samples)
        for (Version v : {Version::jet4, Version::ace12}) {
            auto file = folder / (std::string(sample.name) + (v == Version::jet4 ? ".mdb" : ".accdb"));
            // The seed moves on for each file, so the two formats of one sample hold different
            // rows.
            Status s = write_one(file, v, seed++, sample.fill);
            if (!s) return make_error(s.error().code, file.string() + ": " + s.error().message);
            written.push_back(file);
        }
    return written;
}

Status write_bloated_database(const std::filesystem::path& file, Version version, std::uint64_t megabytes) {
    // Capturing by reference is sound because write_one runs the filler before it returns.
    return write_one(file, version, 4242, [&](DatabaseWriter& w, Rng& rng) -> Status {
        TableSpec spec{"Ledger",
                       {{"EntryID", ColumnType::int32, 0, true},
                        {"Account", ColumnType::int32, 0, false},
                        {"Booked", ColumnType::datetime, 0, false},
                        {"Amount", ColumnType::money, 0, false},
                        {"Memo", ColumnType::memo, 0, false}},
                       {{"PrimaryKey", {"EntryID"}, true, true, false}, {"Account", {"Account"}, false, false, false}}};
        auto t = w.create_table(spec);
        if (!t) return t.error();
        // One megabyte is 256 pages of 4096 bytes. Zero megabytes gives a target of zero, so no
        // row is inserted and the table stays empty.
        const std::uint64_t target_pages = megabytes * 1024 * 1024 / 4096;
        std::vector<RowPointer> rows;
        // The row count follows from the page count, which grows as pages fill. Indexes and other
        // structures are written by finish, so the target is not an upper limit on the file size.
        for (std::int64_t i = 0; w.page_count() < target_pages; ++i) {
            auto r = w.insert(*t, {Value{}, Value{std::int64_t{i % 997}}, Value{DateTime{order_date(rng)}},
                                   Value{Money{static_cast<std::int64_t>(rng() % 100000000)}},
                                   Value{sentence(rng, 40 + static_cast<std::size_t>(i % 60))}});
            if (!r) return r.error();
            rows.push_back(*r);
        }
        // Rows 0, 2, 4 and so on are deleted, half of them rounded up. Deleted rows keep their
        // bytes, so the file stays at its size.
        for (std::size_t i = 0; i < rows.size(); i += 2) {
            Status s = w.remove(*t, rows[i]);
            if (!s) return s;
        }
        return ok_status();
    });
}

}  // namespace ordovane::engine::write
