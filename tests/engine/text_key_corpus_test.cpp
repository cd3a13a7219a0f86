// Our text keys against the keys Access itself stored: every entry of every ascending index on one text
// column (alone, or after or before whole-number columns, as MSysObjects' (ParentId, Name)) in the corpus
// files Access wrote, in the legacy "General" order or Access 2010's, whose text we can encode, must carry
// exactly the key we would build: the writer's Jet 4/ACE keys, the 2010 keys and the Jet 3 keys repair
// rebuilds from the rows. The churned copies' keys, made by another writer, are compared apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "corpus_manifest.h"
#include "engine/database.h"
#include "engine/structure/index_key.h"
#include "engine/structure/index_tree.h"
#include "engine/structure/table_def.h"
#include "engine/structure/text_key.h"
#include "engine/value_format.h"

namespace ordovane::engine::write {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kIndexAscending = 0x01;

struct CorpusFile {
    std::string name;  // below the corpus folder
    std::optional<std::string> password;
};

// Manifest rows, leaving out the churned copies: their indexes were rewritten by another writer, not Access.
std::vector<CorpusFile> access_written_files() {
    std::vector<CorpusFile> out;
    for (const auto& row : ordovane::engine::testing::read_corpus_manifest(ORDOVANE_CORPUS_DIR)) {
        if (row.file.starts_with("bloated/")) continue;
        out.push_back({row.file, row.password.empty() ? std::nullopt : std::optional<std::string>(row.password)});
    }
    return out;
}

// The churned copies: tables and indexes added by an independent writer (MANIFEST.tsv), whose keys are
// evidence of that writer, not of Access.
std::vector<CorpusFile> churned_files() {
    std::vector<CorpusFile> out;
    for (const auto& row : ordovane::engine::testing::read_corpus_manifest(ORDOVANE_CORPUS_DIR)) {
        if (!row.file.starts_with("bloated/")) continue;
        out.push_back({row.file, row.password.empty() ? std::nullopt : std::optional<std::string>(row.password)});
    }
    return out;
}

// Key bytes of a non-null whole number column in an index: the flag byte and the value.
std::optional<std::size_t> whole_number_key_size(ColumnType t) {
    switch (t) {
        case ColumnType::byte: return 2;
        case ColumnType::int16: return 3;
        case ColumnType::int32: return 5;
        default: return std::nullopt;
    }
}

// Where the text column's key lies inside an index's keys.
struct TextIndex {
    const Column* text = nullptr;
    std::size_t before = 0;  // key bytes of the columns ahead of the text
    std::size_t after = 0;   // key bytes of the columns behind it
};

// The sort-order version of the General text columns an index may hold: 0 legacy, 1 Access 2010's.
constexpr std::uint8_t kLegacyGeneral = 0, kGeneral2010 = 1;

// The index's text column and its place, when the index is ascending on one General text column of the
// given version plus whole-number columns only.
std::optional<TextIndex> text_index(const TableDef& def, const PhysicalIndex& index,
                                    std::uint8_t sort_version = kLegacyGeneral) {
    TextIndex out;
    for (const IndexColumn& ic : index.columns) {
        const Column* column = nullptr;
        for (const Column& c : def.columns)
            if (c.number == ic.column_number) column = &c;
        if (column == nullptr || (ic.flags & kIndexAscending) == 0) return std::nullopt;
        if (column->type() == ColumnType::text) {
            if (out.text != nullptr || column->sort_order != kSortOrderGeneral ||
                column->sort_version != sort_version)
                return std::nullopt;
            out.text = column;
        } else if (auto size = whole_number_key_size(column->type())) {
            (out.text == nullptr ? out.before : out.after) += *size;
        } else {
            return std::nullopt;
        }
    }
    if (out.text == nullptr) return std::nullopt;
    return out;
}

// What the Jet 4/ACE comparisons saw.
struct GeneralKeyTally {
    std::size_t indexes = 0, compared = 0, refused = 0, with_upper_case = 0;
    std::map<std::string, std::map<std::string, std::size_t>> with_char;  // file -> character (UTF-8) -> entries
    std::map<std::string, std::size_t> compared_in;                       // file -> entries
    std::size_t total(const std::string& c) const {
        std::size_t n = 0;
        for (const auto& [file, chars] : with_char)
            if (auto it = chars.find(c); it != chars.end()) n += it->second;
        return n;
    }
};

// One General order's key builder.
struct GeneralOrder {
    std::uint8_t sort_version;
    bool (*supported)(std::string_view);
    Result<std::vector<std::uint8_t>> (*key)(std::optional<std::string_view>, bool);
};
constexpr GeneralOrder kLegacyOrder{kLegacyGeneral, text_key_supported, general_text_key};
constexpr GeneralOrder k2010Order{kGeneral2010, text_key_2010_supported, general_2010_text_key};

// Compares the order's keys with the text part of every entry of every ascending index on one General text
// column of that order (plus whole-number columns) in the Jet 4/ACE files, for texts it accepts, counting
// the entries that hold each of `counted` (UTF-8).
void compare_general_keys(const std::vector<CorpusFile>& files, const std::vector<std::string>& counted,
                          GeneralKeyTally& tally, const GeneralOrder& order = kLegacyOrder) {
    for (const CorpusFile& file : files) {
        SCOPED_TRACE(file.name);
        OpenOptions options;
        options.password = file.password;
        auto db = Database::open(fs::path(ORDOVANE_CORPUS_DIR) / file.name, options);
        if (!db) continue;  // encryption this engine cannot unlock
        if (db->format().jet3()) continue;  // Access 97 has its own order
        const PageSource& src = db->pages();
        const auto layout = IndexPageLayout::for_format(false, src.page_size());
        const PageReader reader = page_reader(src);

        for (const CatalogEntry& table : db->catalog()) {
            if (!table.is_local_table()) continue;
            auto def = db->table_def(table);
            ASSERT_TRUE(def) << table.name << ": " << def.error().message;
            for (std::size_t i = 0; i < def->physical_indexes.size(); ++i) {
                const PhysicalIndex& index = def->physical_indexes[i];
                const auto place = text_index(*def, index, order.sort_version);
                if (!place) continue;
                SCOPED_TRACE(table.name + ", index " + std::to_string(i) + " on " + place->text->name);
                ++tally.indexes;

                std::map<RowPointer, std::optional<std::string>> texts;
                Status rows = db->for_each_row(*def, [&](RowPointer where, const CrackedRow& row) -> Status {
                    auto value = db->value(*place->text, row);
                    if (!value) return value.error();
                    if (const auto* s = std::get_if<std::string>(&*value)) texts[where] = *s;
                    else texts[where] = std::nullopt;
                    return ok_status();
                });
                ASSERT_TRUE(rows) << rows.error().message;

                auto tree = walk_index(reader, src.page_count(), layout, index.root_page, def->page,
                                       [&](const IndexEntry& e, std::uint32_t) -> Status {
                                           auto row = texts.find(e.row);
                                           EXPECT_NE(row, texts.end()) << "entry for a row that is not there";
                                           if (row == texts.end() || !row->second) return ok_status();
                                           const std::string& text = *row->second;
                                           if (!order.supported(text)) {
                                               ++tally.refused;
                                               return ok_status();
                                           }
                                           // The other columns' keys are their flag byte and value; keep the text's.
                                           EXPECT_GE(e.key.size(), place->before + place->after) << text;
                                           if (e.key.size() < place->before + place->after) return ok_status();
                                           const std::vector<std::uint8_t> stored(
                                               e.key.begin() + static_cast<std::ptrdiff_t>(place->before),
                                               e.key.end() - static_cast<std::ptrdiff_t>(place->after));
                                           auto built = order.key(std::string_view(text), true);
                                           EXPECT_TRUE(built) << text;
                                           if (!built) return ok_status();
                                           EXPECT_EQ(to_hex(*built), to_hex(stored)) << '"' << text << '"';
                                           ++tally.compared;
                                           ++tally.compared_in[file.name];
                                           for (const std::string& c : counted)
                                               if (text.find(c) != std::string::npos) ++tally.with_char[file.name][c];
                                           for (char c : text)
                                               if (c >= 'A' && c <= 'Z') {
                                                   ++tally.with_upper_case;
                                                   break;
                                               }
                                           return ok_status();
                                       });
                ASSERT_TRUE(tree) << tree.error().message;
            }
        }
    }
}

// Characters beyond the letters, how many compared entries must hold each, and files that must hold some.
struct CountedCharacter {
    std::string utf8;
    std::size_t minimum;
    std::vector<std::string> files;
};

std::vector<std::string> utf8_of(const std::vector<CountedCharacter>& characters) {
    std::vector<std::string> out;
    for (const auto& c : characters) out.push_back(c.utf8);
    return out;
}

// Each counted character in enough compared entries, and in the files named for it.
void expect_counted(GeneralKeyTally& tally, const std::vector<CountedCharacter>& characters) {
    for (const CountedCharacter& c : characters) {
        const std::string shown = c.utf8 == "\x03" ? "U+0003" : "'" + c.utf8 + "'";
        std::cout << "[          ] " << shown << ": " << tally.total(c.utf8) << " entries\n";
        EXPECT_GE(tally.total(c.utf8), c.minimum) << "too few entries hold " << shown << " to vouch for its code";
        for (const std::string& file : c.files)
            EXPECT_GT(tally.with_char[file][c.utf8], 0u) << file << " must show " << shown;
    }
}

TEST(TextKeyCorpus, WriterKeysEqualTheKeysAccessStored) {
    const auto files = access_written_files();
    ASSERT_FALSE(files.empty());
    // In line: digits, space, full stop, underscore, tilde (two bytes, in the ~sq_ and ~TMPCLP names of
    // queries and deleted tables). By position: U+0003, ahead of MSysAccessStorage's "DirData".
    const std::vector<CountedCharacter> characters = {
        {" ", 10, {}}, {".", 10, {}}, {"0", 50, {}}, {"1", 20, {}}, {"2", 5, {}}, {"3", 20, {}}, {"4", 5, {}},
        {"5", 5, {}},  {"6", 5, {}},  {"7", 5, {}},  {"8", 5, {}},  {"9", 5, {}},  {"_", 20, {}},
        {"~", 5, {"mdb-reader/real/ASampleDatabase.accdb", "mdb-reader/V2016/withdeletedcol.accdb"}},
        {"\x03", 15, {"mdb-reader/V2003/test.mdb", "mdb-reader/V2007/test.accdb", "mdb-reader/V2016/longtext.accdb",
                      "mdbtestdata/DateTestDatabase.mdb", "mdb-reader/real/ASampleDatabase.accdb"}},
    };
    GeneralKeyTally tally;
    compare_general_keys(files, utf8_of(characters), tally);

    std::cout << "[          ] " << tally.indexes << " text indexes, " << tally.compared << " entries compared ("
              << tally.with_upper_case << " with upper case), " << tally.refused << " with text the writer refuses\n";
    EXPECT_GT(tally.with_upper_case, 1000u) << "upper case must be seen sharing the lower-case codes";
    expect_counted(tally, characters);
}

// Access 2010's General order (ACE14+ files, sort-order version 1): MSysObjects' names and the other system
// tables' texts in the V2010 and V2016 files. In line: letters, digits, underscore, space and full stop. By
// position: U+0003, as in the legacy order.
TEST(TextKeyCorpus, General2010KeysEqualTheKeysAccessStored) {
    const auto files = access_written_files();
    ASSERT_FALSE(files.empty());
    const std::vector<CountedCharacter> characters = {
        {" ", 1, {"mdb-reader/V2016/empty.accdb"}}, {".", 1, {"mdb-reader/V2016/empty.accdb"}},
        {"0", 4, {}}, {"1", 4, {}}, {"2", 3, {}}, {"3", 4, {}}, {"4", 4, {}}, {"5", 3, {}}, {"6", 4, {}},
        {"7", 4, {}}, {"8", 4, {}}, {"9", 4, {}}, {"_", 40, {}},
        {"\x03", 4, {"mdb-reader/V2010/empty.accdb", "mdb-reader/V2010/numeric.accdb", "mdb-reader/V2010/test.accdb",
                      "mdb-reader/V2016/empty.accdb"}},
    };
    GeneralKeyTally tally;
    compare_general_keys(files, utf8_of(characters), tally, k2010Order);

    std::cout << "[          ] " << tally.indexes << " text indexes, " << tally.compared << " entries compared ("
              << tally.with_upper_case << " with upper case), " << tally.refused << " with text we refuse\n";
    EXPECT_GT(tally.compared, 200u);
    for (const char* file : {"mdb-reader/V2010/empty.accdb", "mdb-reader/V2010/numeric.accdb",
                             "mdb-reader/V2010/test.accdb", "mdb-reader/V2016/empty.accdb"})
        EXPECT_GT(tally.compared_in[file], 40u) << file;
    EXPECT_GT(tally.with_upper_case, 200u) << "upper case must be seen sharing the lower-case codes";
    expect_counted(tally, characters);
}

// The churned copies' Scratch tables index texts like "name-447962": the independent writer's keys place the
// hyphen by position just as ours do (and as Access places U+0003 above), in the legacy order and, in
// test2010-churned, in the 2010 order. The rest of those files, Access's own tables, must agree too.
TEST(TextKeyCorpus, ChurnedCopiesKeysEqualOurs) {
    const auto files = churned_files();
    ASSERT_FALSE(files.empty());
    GeneralKeyTally tally;
    compare_general_keys(files, {"-"}, tally);

    std::cout << "[          ] legacy order: " << tally.indexes << " text indexes, " << tally.compared
              << " entries compared, " << tally.refused << " with text we refuse, '-' in " << tally.total("-") << "\n";
    EXPECT_GT(tally.total("-"), 1000u);
    for (const char* file : {"bloated/asample-churned.accdb", "bloated/numeric2003-churned.mdb",
                             "bloated/longtext2016-churned.accdb", "bloated/password2000-churned.mdb"})
        EXPECT_GT(tally.with_char[file]["-"], 100u) << file;

    GeneralKeyTally tally2010;
    compare_general_keys(files, {"-"}, tally2010, k2010Order);
    std::cout << "[          ] 2010 order: " << tally2010.indexes << " text indexes, " << tally2010.compared
              << " entries compared, " << tally2010.refused << " with text we refuse, '-' in "
              << tally2010.total("-") << "\n";
    EXPECT_GT(tally2010.compared_in["bloated/test2010-churned.accdb"], 100u);
    EXPECT_GT(tally2010.with_char["bloated/test2010-churned.accdb"]["-"], 50u);
}

// Characters Jet 3 keys hold beyond the letters (UTF-8), and how many compared entries must hold each.
struct Jet3Character {
    std::string_view utf8;
    std::size_t minimum;
};
constexpr Jet3Character kJet3Characters[] = {
    {" ", 100}, {"0", 50}, {"1", 50}, {"2", 50}, {"3", 50}, {"4", 50}, {"5", 50}, {"6", 30}, {"7", 50},
    {"8", 50},  {"9", 30}, {"&", 1},  {"'", 10}, {",", 2},  {"-", 20}, {".", 5},  {"/", 2},  {"\xC3\xB8", 3},
};

// Jet 3: the whole key repair rebuilds from the row (row_index_key) against the stored one, nulls included;
// where it builds none, the text must be one jet3_text_key refuses.
TEST(TextKeyCorpus, Jet3KeysEqualTheKeysAccessStored) {
    std::map<std::string_view, std::size_t> with_char;  // compared entries holding the character
    std::map<std::string, std::size_t> compared_in;     // per file
    std::size_t compared = 0, refused = 0, nulls = 0, with_upper_case = 0, with_trailing_space = 0, indexes = 0;
    for (const CorpusFile& file : access_written_files()) {
        SCOPED_TRACE(file.name);
        OpenOptions options;
        options.password = file.password;
        auto db = Database::open(fs::path(ORDOVANE_CORPUS_DIR) / file.name, options);
        if (!db || !db->format().jet3()) continue;
        const PageSource& src = db->pages();
        const auto layout = IndexPageLayout::for_format(true, src.page_size());
        const PageReader reader = page_reader(src);

        for (const CatalogEntry& table : db->catalog()) {
            if (!table.is_local_table()) continue;
            auto def = db->table_def(table);
            ASSERT_TRUE(def) << table.name << ": " << def.error().message;
            for (std::size_t i = 0; i < def->physical_indexes.size(); ++i) {
                const PhysicalIndex& index = def->physical_indexes[i];
                const auto place = text_index(*def, index);
                if (!place) continue;
                SCOPED_TRACE(table.name + ", index " + std::to_string(i) + " on " + place->text->name);
                ++indexes;

                // Each row's text and the key repair builds from its values.
                struct Built {
                    std::optional<std::string> text;
                    std::optional<std::vector<std::uint8_t>> key;
                };
                std::map<RowPointer, Built> built;
                Status rows = db->for_each_row(*def, [&](RowPointer where, const CrackedRow& row) -> Status {
                    auto value = db->value(*place->text, row);
                    if (!value) return value.error();
                    auto key = row_index_key(src, *def, index, row);
                    if (!key) return key.error();
                    const auto* s = std::get_if<std::string>(&*value);
                    built[where] = {s ? std::optional<std::string>(*s) : std::nullopt, std::move(*key)};
                    return ok_status();
                });
                ASSERT_TRUE(rows) << rows.error().message;

                auto tree = walk_index(reader, src.page_count(), layout, index.root_page, def->page,
                                       [&](const IndexEntry& e, std::uint32_t) -> Status {
                                           auto row = built.find(e.row);
                                           EXPECT_NE(row, built.end()) << "entry for a row that is not there";
                                           if (row == built.end()) return ok_status();
                                           const std::optional<std::string>& text = row->second.text;
                                           const std::string shown = '"' + text.value_or("(null)") + '"';
                                           const bool supported = !text || jet3_text_key_supported(*text);
                                           EXPECT_EQ(supported, row->second.key.has_value()) << shown;
                                           if (!row->second.key) {
                                               ++refused;
                                               return ok_status();
                                           }
                                           EXPECT_EQ(to_hex(*row->second.key), to_hex(e.key)) << shown;
                                           ++compared;
                                           ++compared_in[file.name];
                                           if (!text) {
                                               ++nulls;
                                               return ok_status();
                                           }
                                           for (const Jet3Character& c : kJet3Characters)
                                               if (text->find(c.utf8) != std::string::npos) ++with_char[c.utf8];
                                           if (text->ends_with(' ')) ++with_trailing_space;
                                           for (char c : *text)
                                               if (c >= 'A' && c <= 'Z') {
                                                   ++with_upper_case;
                                                   break;
                                               }
                                           return ok_status();
                                       });
                ASSERT_TRUE(tree) << tree.error().message;
            }
        }
    }

    std::cout << "[          ] " << indexes << " Jet 3 text indexes, " << compared << " entries compared (" << nulls
              << " null, " << with_upper_case << " with upper case, " << with_trailing_space
              << " with trailing spaces), " << refused << " with text we refuse\n";
    EXPECT_GT(compared_in["mdbtestdata/nwind.mdb"], 1000u);
    EXPECT_GT(compared_in["mdb-reader/creation-date/V1997.mdb"], 0u);
    EXPECT_GT(compared_in["jackcess-encrypt/db97-enc.mdb"], 0u) << "the Jet RC4 file";
    EXPECT_GE(nulls, 2u) << "null keys must be seen";
    EXPECT_GT(with_upper_case, 1000u) << "upper case must be seen sharing the lower-case codes";
    EXPECT_GE(with_trailing_space, 1u) << "a text with trailing spaces must be seen keyed without them";
    for (const Jet3Character& c : kJet3Characters) {
        std::cout << "[          ] '" << c.utf8 << "': " << with_char[c.utf8] << " entries\n";
        EXPECT_GE(with_char[c.utf8], c.minimum) << "too few entries hold '" << c.utf8 << "' to vouch for its code";
    }
}

}  // namespace
}  // namespace ordovane::engine::write
