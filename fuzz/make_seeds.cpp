// Writes small, whole databases for the fuzz targets to start from (bench/fuzz runs it):
//   - each given corpus file compacted, kept when it is at most MAX_BYTES long: a real file without its dead
//     space is the smallest faithful form of it (a file cut short only reaches its first pages);
//   - databases made by the engine's own writer, Jet4 and ACE12, one small table of every column type
//     the writer knows with an index on most of them, long values inline, on one page and chained, a
//     deleted row and a dropped table.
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

Status write_seed(const fs::path& file, Version version) {
    auto w = DatabaseWriter::create(file, version, 45000.25);
    if (!w) return w.error();
    auto kept = (*w)->create_table(small_table("Items"));
    if (!kept) return kept.error();
    auto dropped = (*w)->create_table(small_table("Gone"));
    if (!dropped) return dropped.error();
    const std::size_t long_sizes[] = {0, 20, 300, 5000, 9000};
    std::vector<RowPointer> rows;
    for (std::int64_t i = 0; i < 8; ++i) {
        auto at = (*w)->insert(*kept, small_row(i, long_sizes[static_cast<std::size_t>(i) % std::size(long_sizes)]));
        if (!at) return at.error();
        rows.push_back(*at);
        if (auto gone = (*w)->insert(*dropped, small_row(i, 100)); !gone) return gone.error();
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
    for (auto [name, version] : {std::pair{"writer-jet4.mdb", Version::jet4}, std::pair{"writer-ace12.accdb", Version::ace12}}) {
        const fs::path file = out / name;
        fs::remove(file, ec);
        if (auto st = write_seed(file, version); !st) {
            std::fprintf(stderr, "make_seeds: %s: %s\n", name, st.error().message.c_str());
            return 1;
        }
        std::printf("%s %ju\n", file.c_str(), fs::file_size(file));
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
