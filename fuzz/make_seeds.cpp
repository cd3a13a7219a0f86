// Writes small, whole databases for the fuzz targets to start from (bench/fuzz runs it):
//   - each given corpus file compacted, kept when it is at most MAX_BYTES long: a real file without its dead
//     space is the smallest faithful form of it (a file cut short only reaches its first pages);
//   - databases made by the engine's own writer, Jet4 and ACE12: the smallest with one table of three
//     columns and a deleted row, and a fuller one with a table of every column type the writer knows, an
//     index on most of them, long values inline, on one page and chained, a deleted row and a dropped
//     table. A seed larger than MAX_BYTES is left out.
//
//   make_seeds OUT_DIR MAX_BYTES [CORPUS_FILE...]
// Prints one line per seed written; a corpus file that does not compact or stays too large is skipped
// with its reason on stderr.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/compact/compact.h"
#include "engine/write/database_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace ordovane::engine;
using write::ColumnSpec;
using write::DatabaseWriter;
using write::TableSpec;

TableSpec small_table(const std::string& name) {
    return TableSpec{name,
                     {{"Id", ColumnType::int32, 0, true},
                      {"Label", ColumnType::text, 40, false},
                      {"Count", ColumnType::int16, 0, false},
                      {"Tiny", ColumnType::byte, 0, false},
                      {"Price", ColumnType::money, 0, false},
                      {"Ratio", ColumnType::float64, 0, false},
                      {"Seen", ColumnType::datetime, 0, false},
                      {"Flag", ColumnType::boolean, 0, false},
                      {"Note", ColumnType::memo, 0, false},
                      {"Blob", ColumnType::ole, 0, false},
                      {"Small", ColumnType::float32, 0, false},
                      {"Tag", ColumnType::guid, 0, false},
                      {"Amount", ColumnType::numeric, 0, false, 18, 2}},
                     {{"PrimaryKey", {"Id"}, true, true, false},
                      {"Label", {"Label"}, false, false, false},
                      {"Seen", {"Seen"}, false, false, false},
                      {"Price", {"Price"}, false, false, false},
                      {"Ratio", {"Ratio", "Count"}, false, false, true}}};
}

// Row i: a long value of long_size bytes in Note and Blob (inline up to 64, one page up to a page, chained
// beyond), every other column set but for a few nulls.
std::vector<Value> small_row(std::int64_t i, std::size_t long_size) {
    Guid tag;
    for (std::size_t k = 0; k < tag.bytes.size(); ++k) tag.bytes[k] = static_cast<std::uint8_t>(i * 16 + static_cast<std::int64_t>(k));
    Decimal amount;
    amount.negative = i % 3 == 0;
    amount.words[3] = static_cast<std::uint32_t>(i * 12345);
    amount.scale = 2;
    std::vector<std::uint8_t> blob(long_size);
    for (std::size_t k = 0; k < blob.size(); ++k) blob[k] = static_cast<std::uint8_t>(k * 7 + static_cast<std::size_t>(i));
    return {Value{},
            i % 4 == 3 ? Value{} : Value{std::string(i % 2 ? "Alpha " : "beta.") + std::to_string(i)},
            Value{std::int64_t{i * 100 - 300}},
            Value{std::int64_t{i % 256}},
            Value{Money{i * 12345 - 50000}},
            Value{static_cast<double>(i) / 7.0},
            Value{DateTime{45000.5 + static_cast<double>(i)}},
            Value{i % 2 == 0},
            Value{std::string(long_size, static_cast<char>('a' + i % 26))},
            Value{Binary{std::move(blob)}},
            i % 5 == 4 ? Value{} : Value{Single{static_cast<float>(i) * 0.5f}},
            Value{tag},
            Value{amount}};
}

// How much a writer-made seed holds: `full` is every column type with indexes, long values of every
// storage, a deleted row and a dropped table; `small` is the fewest pages that still give compaction
// something to do (one table, a deleted row, one long value on a page of its own).
enum class Shape { full, small };

Status write_seed(const fs::path& file, Version version, Shape shape) {
    auto w = DatabaseWriter::create(file, version, 45000.25);
    if (!w) return w.error();
    if (shape == Shape::small) {
        TableSpec spec{"Items",
                       {{"Id", ColumnType::int32, 0, true}, {"Label", ColumnType::text, 20, false}, {"Note", ColumnType::memo, 0, false}},
                       {{"PrimaryKey", {"Id"}, true, true, false}}};
        auto items = (*w)->create_table(spec);
        if (!items) return items.error();
        std::vector<RowPointer> rows;
        for (std::int64_t i = 0; i < 3; ++i) {
            auto at = (*w)->insert(*items, {Value{}, Value{"item " + std::to_string(i)}, Value{std::string(i == 1 ? 300 : 10, 'n')}});
            if (!at) return at.error();
            rows.push_back(*at);
        }
        if (auto st = (*w)->remove(*items, rows[2]); !st) return st;
        return (*w)->finish();
    }
    auto kept = (*w)->create_table(small_table("Items"));
    if (!kept) return kept.error();
    auto dropped = (*w)->create_table(small_table("Gone"));
    if (!dropped) return dropped.error();
    const std::size_t long_sizes[] = {0, 20, 300, 5000, 0};
    std::vector<RowPointer> rows;
    for (std::int64_t i = 0; i < 5; ++i) {
        auto at = (*w)->insert(*kept, small_row(i, long_sizes[i]));
        if (!at) return at.error();
        rows.push_back(*at);
        if (i < 2) {
            if (auto gone = (*w)->insert(*dropped, small_row(i, 100)); !gone) return gone.error();
        }
    }
    if (auto st = (*w)->remove(*kept, rows[2]); !st) return st;
    if (auto st = (*w)->drop_table(*dropped); !st) return st;
    return (*w)->finish();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_seeds OUT_DIR MAX_BYTES [CORPUS_FILE...]\n");
        return 2;
    }
    const fs::path out = argv[1];
    const std::uintmax_t max_bytes = std::strtoull(argv[2], nullptr, 10);
    std::error_code ec;
    fs::create_directories(out, ec);
    int written = 0;
    const struct {
        const char* name;
        Version version;
        Shape shape;
    } writer_seeds[] = {{"writer-small-jet4.mdb", Version::jet4, Shape::small},
                        {"writer-small-ace12.accdb", Version::ace12, Shape::small},
                        {"writer-jet4.mdb", Version::jet4, Shape::full},
                        {"writer-ace12.accdb", Version::ace12, Shape::full}};
    for (const auto& seed : writer_seeds) {
        const fs::path file = out / seed.name;
        fs::remove(file, ec);
        if (auto st = write_seed(file, seed.version, seed.shape); !st) {
            std::fprintf(stderr, "make_seeds: %s: %s\n", seed.name, st.error().message.c_str());
            return 1;
        }
        const std::uintmax_t size = fs::file_size(file);
        if (size > max_bytes) {
            std::fprintf(stderr, "make_seeds: %s: %ju bytes, more than %ju\n", seed.name, size, max_bytes);
            fs::remove(file, ec);
            continue;
        }
        std::printf("%s %ju\n", file.c_str(), size);
        ++written;
    }
    for (int i = 3; i < argc; ++i) {
        const fs::path source = argv[i];
        const fs::path file = out / ("compacted-" + source.parent_path().filename().string() + "-" + source.filename().string());
        fs::remove(file, ec);
        auto report = compact::compact_database(source, file, {});
        if (!report) {
            std::fprintf(stderr, "make_seeds: %s: %s\n", source.c_str(), report.error().message.c_str());
            continue;
        }
        if (report->bytes_after > max_bytes) {
            std::fprintf(stderr, "make_seeds: %s: %ju bytes when compacted, more than %ju\n", source.c_str(),
                         static_cast<std::uintmax_t>(report->bytes_after), max_bytes);
            fs::remove(file, ec);
            continue;
        }
        std::printf("%s %ju\n", file.c_str(), static_cast<std::uintmax_t>(report->bytes_after));
        ++written;
    }
    return written > 0 ? 0 : 1;
}
