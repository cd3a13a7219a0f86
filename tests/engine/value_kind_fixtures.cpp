// Writes the databases of value_kinds.py that no corpus file provides, with the engine's writer:
//   extended_datetime.accdb: an ACE17 file whose table Moments holds a Date/Time Extended column (At) with
//     the earliest and latest values the type holds, a midnight, a time to the 100 ns, and a null.
// Usage: value_kind_fixtures OUT_DIR

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/write/database_writer.h"

namespace ordovane::engine::write {
namespace {

namespace fs = std::filesystem;

// The stored digits of each row of Moments (days since 0001-01-01, ':', 100-ns units into the day); empty is null.
const char* const kMoments[] = {
    "0000000000000000000:0000000000000000000",  // 0001-01-01 00:00:00
    "0000000000003652058:0000000863999999999",  // 9999-12-31 23:59:59.9999999
    "0000000000000738944:0000000000000000000",  // 2024-02-29 midnight
    "0000000000000737224:0000000495301234567",  // 2019-06-15 13:45:30.1234567
    "",
};

Status write_extended_datetime(const fs::path& file) {
    auto w = DatabaseWriter::create(file, Version::ace17, 46000.5);
    if (!w) return w.error();
    auto t = (*w)->create_table({"Moments",
                                 {{"Id", ColumnType::int32, 0, false}, {"At", ColumnType::datetime_ext, 0, false},
                                  {"Label", ColumnType::text, 20, false}},
                                 {{"PrimaryKey", {"Id"}, true, true, false}}});
    if (!t) return t.error();
    std::int64_t id = 1;
    for (const char* digits : kMoments) {
        const std::string d = digits;
        auto r = (*w)->insert(*t, {Value{id}, d.empty() ? Value{} : Value{ExtendedDateTime{d}},
                                   Value{"row " + std::to_string(id)}});
        if (!r) return r.error();
        ++id;
    }
    return (*w)->finish();
}

int run(const fs::path& out) {
    const fs::path file = out / "extended_datetime.accdb";
    std::error_code ec;
    fs::remove(file, ec);
    if (Status s = write_extended_datetime(file); !s) {
        std::cerr << file.string() << ": " << s.error().message << "\n";
        return 1;
    }
    std::cout << file.string() << "\n";
    return 0;
}

}  // namespace
}  // namespace ordovane::engine::write

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: value_kind_fixtures OUT_DIR\n";
        return 2;
    }
    return ordovane::engine::write::run(argv[1]);
}
