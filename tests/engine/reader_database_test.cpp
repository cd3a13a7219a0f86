// The database facade on the corpus: every file opens with its password, every table's scanned rows match
// the count its definition keeps (every value decoding alike fresh and into a reused value), recorded
// pointer fields are where they say, and the password policy holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/value_format.h"
#include "corpus_manifest.h"
#include "reader_fixture.h"

namespace ordovane::engine {
namespace {

using testing::corpus_dir;

using CorpusFile = testing::ManifestRow;

std::vector<CorpusFile> manifest() { return testing::read_corpus_manifest(corpus_dir()); }

OpenOptions with_password(const CorpusFile& f) {
    OpenOptions o;
    // An empty manifest entry leaves the password unset, which is not the same as giving an empty
    // one; PasswordPolicy tries both.
    if (!f.password.empty()) o.password = f.password;
    return o;
}

TEST(DatabaseCorpus, EveryTableScansToItsRowCount) {
    auto files = manifest();
    // Keeps a missing or shortened manifest from letting the loop pass with little or nothing
    // checked.
    ASSERT_GT(files.size(), 30u);
    for (const auto& f : files) {
        auto db = Database::open(corpus_dir() / f.file, with_password(f));
        ASSERT_TRUE(db.ok()) << f.file << ": " << db.error().message;
        std::size_t tables = 0;
        for (const auto& entry : db->catalog()) {
            if (!entry.is_local_table()) continue;
            ++tables;
            auto def = db->table_def(entry);
            ASSERT_TRUE(def.ok()) << f.file << " " << entry.name << ": " << def.error().message;
            std::uint64_t rows = 0;
            // Decoding into one value kept across every column and row (its buffer reused, its kind changing)
            // gives what a fresh decode gives.
            Value reused;
            // The return type is spelled out because the lambda returns an error in one place and
            // a Status in others. A decoding failure ends the scan and comes out in s.
            Status s = db->for_each_row(*def, [&](RowPointer, const CrackedRow& row) -> Status {
                for (const auto& c : def->columns) {
                    auto v = db->value(c, row);
                    if (!v) return v.error();
                    if (auto into = db->value_into(c, row, reused); !into) return into;
                    // The two values are compared as formatted text, so anything left in reused
                    // from the previous column or row would show.
                    EXPECT_EQ(format_value(reused), format_value(*v)) << f.file << " " << entry.name << "." << c.name;
                }
                // Reached only after every column of the row has decoded.
                ++rows;
                return ok_status();
            });
            ASSERT_TRUE(s.ok()) << f.file << " " << entry.name << ": " << s.error().message;
            // Access keeps the count exact for user tables only (MSysACEs, MSysAccessStorage drift). One
            // test-suite file stores 3 for its 4 rows (mdb-reader reads the same 4, and flags the count).
            const bool stale_count = f.file == "jackcess/calcFieldTestV2010.accdb" && entry.name == "Table1";
            // System tables are still scanned and decoded in full; just their count goes
            // unchecked.
            if (!entry.is_system() && !stale_count) {
                EXPECT_EQ(rows, def->row_count) << f.file << " " << entry.name;
            }
        }
        EXPECT_GT(tables, 4u) << f.file;  // at least the system tables
    }
}

TEST(DatabaseCorpus, RecordedPointerFieldsAreInTheFile) {
    const char* files[] = {"mdbtestdata/nwind.mdb", "mdb-reader/V2016/attachments.accdb",
                           "mdb-reader/real/ASampleDatabase.accdb", "mdb-reader/V2003/test.mdb",
                           "mdb-reader/creation-date/V1997.mdb"};
    // Collected over all the files and checked at the end, since a single file need not contain
    // every kind.
    std::set<PointerKind> kinds;
    std::size_t multi_page = 0;
    for (const char* file : files) {
        auto db = Database::open(corpus_dir() / file);
        ASSERT_TRUE(db.ok()) << file;
        const PageSource& src = db->pages();
        std::vector<std::uint8_t> page(src.page_size());
        for (const auto& entry : db->catalog()) {
            if (!entry.is_local_table()) continue;
            auto def = db->table_def(entry);
            ASSERT_TRUE(def.ok());
            if (def->pages.size() > 1) ++multi_page;
            for (const auto& p : def->pointers) {
                kinds.insert(p.kind);
                // Each of the pointer's four bytes is located on its own, because a field in a
                // definition that spans pages may straddle a page boundary.
                for (std::uint32_t i = 0; i < 4; ++i) {
                    // A tdef_next field is addressed by its page's index in the definition, with
                    // logical_offset used as the offset within that page. For the other kinds,
                    // locate() maps an offset in the joined definition to a page and a position.
                    TdefByteLocation at = p.kind == PointerKind::tdef_next
                                              ? TdefByteLocation{def->pages[p.tdef_page_index], p.logical_offset + i}
                                              : def->locate(p.logical_offset + i, src.page_size());
                    ASSERT_TRUE(src.read(at.page, page).ok());
                    // Pointers are stored low byte first: for 0x00001203, byte 0 must be 0x03 and
                    // byte 1 0x12.
                    EXPECT_EQ(page[at.offset], static_cast<std::uint8_t>(p.value >> (8 * i))) << file << " " << entry.name;
                }
            }
            auto owned = std::find_if(def->pointers.begin(), def->pointers.end(),
                                      [](const PointerField& p) { return p.kind == PointerKind::owned_map; });
            ASSERT_NE(owned, def->pointers.end());
            // The low byte is the row number and the upper 24 bits the page, so 0x00001203 means
            // row 3 of page 0x12.
            EXPECT_EQ(def->owned_map, (RowPointer{owned->value >> 8, static_cast<std::uint8_t>(owned->value)}));
        }
    }
    // A kind that never turned up would have passed the byte checks above without being tested.
    for (auto k : {PointerKind::tdef_next, PointerKind::owned_map, PointerKind::free_map, PointerKind::index_map,
                   PointerKind::index_root, PointerKind::related_table, PointerKind::lval_owned_map})
        EXPECT_TRUE(kinds.count(k)) << static_cast<int>(k);
    EXPECT_GT(multi_page, 0u) << "no definition spanning pages was exercised";
}

TEST(DatabaseCorpus, NorthwindCatalog) {
    auto db = Database::open(corpus_dir() / "mdbtestdata/nwind.mdb");
    ASSERT_TRUE(db.ok());
    std::set<std::string> names;
    for (const auto* t : db->user_tables()) names.insert(t->name);
    // Names come back as UTF-8, where C3 A4 is one letter. The second escape ends at the t, which
    // is not a hex digit.
    const std::set<std::string> expected{"Categories", "Customers", "Employees", "Order Details", "Orders",
                                         "Products",   "Shippers",  "Suppliers", "Ums\xC3\xA4tze"};
    EXPECT_EQ(names, expected);
    const CatalogEntry* orders = db->find_table("Orders");
    ASSERT_NE(orders, nullptr);
    auto def = db->table_def(*orders);
    ASSERT_TRUE(def.ok());
    EXPECT_EQ(def->row_count, 830u);
    // The page recorded in the definition must be the one the catalog entry points to.
    EXPECT_EQ(def->page, orders->table_page());
    EXPECT_EQ(db->find_table("No such table"), nullptr);
    EXPECT_NE(db->find_table("MSysObjects"), nullptr);  // system tables are found by name, not listed
}

TEST(DatabaseCorpus, PasswordPolicy) {
    struct Case {
        const char* file;
        // Unset means that no password is given, a case apart from the empty string.
        std::optional<std::string> password;
        // Unset means that the open must succeed.
        std::optional<Errc> error;
    };
    // A password must match exactly, letter case and surrounding spaces included. Files that need
    // none open whatever is given.
    const Case cases[] = {
        {"mdb-reader/password/V2000_with-password.mdb", std::nullopt, Errc::wrong_password},
        {"mdb-reader/password/V2000_with-password.mdb", "", Errc::wrong_password},
        {"mdb-reader/password/V2000_with-password.mdb", "password", std::nullopt},
        {"mdb-reader/password/V2000_with-password.mdb", "password ", Errc::wrong_password},
        {"mdb-reader/password/V2000_with-password.mdb", " password", Errc::wrong_password},
        {"mdb-reader/password/V2000_with-password.mdb", "Password", Errc::wrong_password},
        {"mdb-reader/password/V2003_no-password.mdb", "whatever", std::nullopt},
        {"mdb-reader/password/V2003_no-password.mdb", std::nullopt, std::nullopt},
        {"jackcess-encrypt/db2013-enc.accdb", std::nullopt, Errc::wrong_password},
        {"jackcess-encrypt/db2013-enc.accdb", "12345", Errc::wrong_password},
        {"jackcess-encrypt/db2013-enc.accdb", "1234", std::nullopt},
        {"jackcess-encrypt/db97-enc.mdb", "ignored", std::nullopt},
    };
    for (const auto& c : cases) {
        OpenOptions o;
        // Assigned as it stands, so an empty string reaches open() as a given password, which
        // with_password would leave out.
        o.password = c.password;
        auto db = Database::open(corpus_dir() / c.file, o);
        std::string label = std::string(c.file) + " with " + (c.password ? "'" + *c.password + "'" : "none");
        if (!c.error) {
            EXPECT_TRUE(db.ok()) << label << ": " << db.error().message;
            continue;
        }
        ASSERT_FALSE(db.ok()) << label;
        EXPECT_EQ(db.error().code, *c.error) << label;
    }
}

TEST(DatabaseCorpus, TruncatedCopiesFailCleanly) {
    const auto source = corpus_dir() / "mdbtestdata/nwind.mdb";
    std::ifstream in(source, std::ios::binary);
    std::vector<char> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fixes the page size at 2048, on which the cuts below rely.
    ASSERT_EQ(whole.size(), 1466u * 2048u);
    // The process id keeps test runs going on at the same time from writing to one file.
    const auto path = std::filesystem::temp_directory_path() / ("ordovane-truncated-" + std::to_string(::getpid()) + ".mdb");
    // Cuts before the first page is complete, exactly after it, 952 bytes into the second, and
    // after 3 and 700 of the 1466 pages.
    for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{2048}, std::size_t{3000}, std::size_t{2048 * 3},
                             std::size_t{2048 * 700}}) {
        {
            // The inner scope closes the stream, so all the bytes are in the file before it is
            // opened below.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(whole.data(), static_cast<std::streamsize>(size));
        }
        // The cut may show at the open, in a table definition or during a row scan; any of these
        // counts.
        bool failed = false;
        auto db = Database::open(path);
        if (!db.ok()) {
            failed = true;
        } else {
            for (const auto* t : db->user_tables()) {
                auto def = db->table_def(*t);
                if (!def) {
                    failed = true;
                    break;
                }
                Status s = db->for_each_row(*def, [&](RowPointer, const CrackedRow& row) -> Status {
                    for (const auto& c : def->columns)
                        if (auto v = db->value(c, row); !v) return v.error();
                    return ok_status();
                });
                if (!s) {
                    failed = true;
                    // Only a failure in the row scan has its code checked; the two earlier stages
                    // just have to fail.
                    EXPECT_EQ(s.error().code, Errc::damaged) << size;
                    break;
                }
            }
        }
        EXPECT_TRUE(failed) << "a copy cut to " << size << " bytes read without complaint";
    }
    // Reached even when a size fails, because the checks made after the file is written are all
    // EXPECTs.
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace ordovane::engine
