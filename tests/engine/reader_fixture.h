#pragma once
// Small synthetic database files for the reading core's tests: a header page and hand-built pages, written
// to a temporary file that is removed afterwards.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/bytes.h"
#include "engine/structure/data_page.h"
#include "engine/format.h"
#include "engine/structure/header.h"

namespace ordovane::engine::testing {

inline std::filesystem::path corpus_dir() {
    if (const char* env = std::getenv("ORDOVANE_CORPUS_DIR")) return env;
    return ORDOVANE_CORPUS_DIR;
}

class SyntheticFile {
public:
    explicit SyntheticFile(Version v = Version::jet4, std::uint32_t pages = 4) : format_(format_for(v)) {
        bytes_.assign(std::size_t{pages} * format_.page_size(), 0);
        auto p0 = page(0);
        const std::uint8_t magic[4] = {0x00, 0x01, 0x00, 0x00};
        std::memcpy(p0.data(), magic, 4);
        const char* engine = format_.ace() ? "Standard ACE DB" : "Standard Jet DB";
        std::memcpy(p0.data() + 4, engine, 15);
        p0[0x14] = static_cast<std::uint8_t>(static_cast<int>(v));
        put_le16(p0, 0x3C, 1252);
    }
    ~SyntheticFile() {
        if (!path_.empty()) std::filesystem::remove(path_);
    }
    SyntheticFile(const SyntheticFile&) = delete;
    SyntheticFile& operator=(const SyntheticFile&) = delete;

    const Format& format() const { return format_; }
    MutableBytes page(std::uint32_t n) {
        return MutableBytes(bytes_).subspan(std::size_t{n} * format_.page_size(), format_.page_size());
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

    // Writes the file with page 0's header area masked as Access stores it; returns its path.
    const std::filesystem::path& write() {
        std::vector<std::uint8_t> out = bytes_;
        apply_header_mask(*format_.layout, MutableBytes(out).first(format_.page_size()));
        if (path_.empty()) {
            static int counter = 0;
            path_ = std::filesystem::temp_directory_path() /
                    ("ordovane-reader-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".mdb");
        }
        std::ofstream f(path_, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        return path_;
    }

    // Fills page n as a data page owned by `owner` with the given rows (row 0 at the page end); flags are
    // OR'd into each row's offset entry.
    void data_page(std::uint32_t n, std::uint32_t owner, const std::vector<std::vector<std::uint8_t>>& rows,
                   const std::vector<std::uint16_t>& flags = {}) {
        auto p = page(n);
        std::fill(p.begin(), p.end(), 0);
        const Layout& l = *format_.layout;
        p[0] = 0x01;
        p[1] = 0x01;
        put_le32(p, 4, owner);
        put_le16(p, l.data_row_count, static_cast<std::uint16_t>(rows.size()));
        std::size_t end = p.size();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::size_t start = end - rows[i].size();
            std::copy(rows[i].begin(), rows[i].end(), p.begin() + static_cast<std::ptrdiff_t>(start));
            std::uint16_t f = i < flags.size() ? flags[i] : 0;
            put_le16(p, l.data_row_table + 2 * i, static_cast<std::uint16_t>(start | f));
            end = start;
        }
        put_le16(p, 2, static_cast<std::uint16_t>(end - (l.data_row_table + 2 * rows.size())));
    }

private:
    Format format_;
    std::vector<std::uint8_t> bytes_;
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> rp_bytes(std::uint32_t page, std::uint8_t row) {
    std::vector<std::uint8_t> b(4);
    write_rp_le(b, 0, RowPointer{page, row});
    return b;
}

}  // namespace ordovane::engine::testing
