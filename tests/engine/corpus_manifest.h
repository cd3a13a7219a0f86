#pragma once
// The corpus's MANIFEST.tsv, one row per database file: its path below the corpus folder, where it came
// from, its format, its password ("" for none) and its encryption ("" for none).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ordovane::engine::testing {

struct ManifestRow {
    std::string file;
    std::string source;
    std::string format;
    std::string password;
    std::string encryption;
};

inline std::vector<ManifestRow> read_corpus_manifest(const std::filesystem::path& corpus) {
    std::vector<ManifestRow> out;
    std::ifstream in(corpus / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, '\t');) cells.push_back(cell);
        if (cells.empty() || cells[0].empty()) continue;
        cells.resize(std::max<std::size_t>(cells.size(), 5));
        out.push_back({cells[0], cells[1], cells[2], cells[3], cells[4]});
    }
    return out;
}

}  // namespace ordovane::engine::testing
