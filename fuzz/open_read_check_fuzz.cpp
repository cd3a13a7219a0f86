// libFuzzer target: the bytes are a database file. Opens it, runs the structure check and reads every value
// of every user table. Any crash, sanitizer report, leak or hang is a bug; errors are expected.
// Built by bench/fuzz, outside the CMake build.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/check.h"
#include "engine/database.h"
#include "fuzz/page_mutator.h"

namespace {

// The engine reads files by path, so each input is written to one private file first.
const std::string& scratch_path() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/ordovane-fuzz-" + std::to_string(::getpid()) + ".mdb";
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ordovane::engine;
    const std::string& path = scratch_path();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    auto db = Database::open(path);
    if (db) {
        auto report = check_file(db->pages());
        (void)report;
        for (const CatalogEntry* t : db->user_tables()) {
            auto def = db->table_def(*t);
            if (!def) continue;
            Status s = db->for_each_row(*def, [&](RowPointer, const CrackedRow& row) -> Status {
                for (const Column& c : def->columns) {
                    auto v = db->value(c, row);
                    (void)v;
                }
                return ok_status();
            });
            (void)s;
        }
    }
    std::remove(path.c_str());
    return 0;
}
