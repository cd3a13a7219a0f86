// libFuzzer target: the bytes are a database file. Compacts it into a private scratch folder; errors are
// expected (most inputs are damaged), but when compaction succeeds its output must be sound, since
// compaction must never write a damaged file: the output is opened, structure-checked and every value of
// every local table is read, and any error or finding aborts with the reason, so that libFuzzer keeps the
// input as a crash. A failed compaction must leave no file behind, and no compaction may change its input.
// Any crash, sanitizer report, leak or hang is a bug too.
// Built by bench/fuzz, outside the CMake build.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/check.h"
#include "engine/compact/compact.h"
#include "engine/database.h"
#include "fuzz/page_mutator.h"

namespace {

namespace fs = std::filesystem;
using namespace ordovane::engine;

// One folder per process, made private (mkdtemp gives mode 0700). TMPDIR chooses where (bench/fuzz puts
// it in memory when it can).
const fs::path& scratch_dir() {
    static const fs::path dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ordovane-compact-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        return fs::path(pattern);
    }();
    return dir;
}

// The line bench/fuzz groups crashes by.
[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "compaction fault: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Whether the file still holds exactly these bytes: compaction only ever reads its source.
bool same_content(const fs::path& file, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    static std::uint8_t chunk[16384];
    std::size_t done = 0;
    bool same = true;
    while (same) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
        if (got == 0) break;
        same = got <= size - done && std::memcmp(chunk, data + done, got) == 0;
        done += got;
    }
    std::fclose(f);
    return same && done == size;
}

// Everything a reader can ask of the compacted file: it must open, pass the structure check and give every
// value of every local table, system tables included.
void read_back(const fs::path& output) {
    auto db = Database::open(output);
    if (!db) fault("output does not open: " + db.error().message);
    auto report = check_file(db->pages());
    if (!report) fault("output cannot be checked: " + report.error().message);
    if (report->health() == Health::damage) fault("output fails the check: " + report->damage.front());
    for (const CatalogEntry& t : db->catalog()) {
        if (!t.is_local_table()) continue;
        auto def = db->table_def(t);
        if (!def) fault("output table " + t.name + ": " + def.error().message);
        Status read = db->for_each_row(*def, [&](RowPointer, const CrackedRow& row) -> Status {
            for (const Column& c : def->columns) {
                auto v = db->value(c, row);
                if (!v) return v.error();
            }
            return ok_status();
        });
        if (!read) fault("output table " + t.name + ": " + read.error().message);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path input = scratch_dir() / "input.mdb";
    const fs::path output = scratch_dir() / "output.mdb";
    {
        std::FILE* f = std::fopen(input.c_str(), "wb");
        if (!f) return 0;
        if (size > 0 && std::fwrite(data, 1, size, f) != size) {
            std::fclose(f);
            return 0;
        }
        if (std::fclose(f) != 0) return 0;
    }
    std::error_code ec;
    fs::remove(output, ec);
    auto result = compact::compact_database(input, output, {});
    if (result) {
        if (!fs::exists(output)) fault("compaction succeeded but wrote no file");
        read_back(output);
    } else {
        // A refusal leaves nothing behind: neither the output nor a temporary file beside it.
        for (const auto& entry : fs::directory_iterator(scratch_dir(), ec))
            if (entry.path() != input)
                fault("compaction failed (" + result.error().message + ") but left " +
                      entry.path().filename().string());
    }
    if (!same_content(input, data, size)) fault("compaction changed its input");
    fs::remove(output, ec);
    fs::remove(input, ec);
    return 0;
}
