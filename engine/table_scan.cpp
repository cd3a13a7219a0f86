#include "table_scan.h"

#include <string>
#include <vector>

#include "engine/data_page.h"
#include "engine/usage_map.h"

namespace ordovane::engine {

namespace {

// Jackcess follows overflow pointers in a loop; Access writes one hop. More than this is a cycle.
constexpr int kMaxOverflowHops = 8;

std::string rp_text(RowPointer rp) { return "page " + std::to_string(rp.page) + " row " + std::to_string(rp.row); }

}  // namespace

Status scan_table(const PageSource& src, const TableDef& table, const RowVisitor& visit, ScanStats* stats) {
    ScanStats local;
    ScanStats& st = stats ? *stats : local;
    auto map = read_usage_map(src, table.owned_map, true);
    if (!map) return map.error();
    std::vector<std::uint8_t> page(src.page_size());
    std::vector<std::uint8_t> other(src.page_size());
    for (std::uint32_t page_no : map->pages) {
        if (auto s = src.read(page_no, page); !s) return s;
        if (page[0] != static_cast<std::uint8_t>(PageType::data) || le32(page, kDataOwnerOffset) != table.page) {
            ++st.foreign_pages;
            continue;
        }
        auto dp = DataPage::parse(src.format(), page, page_no);
        if (!dp) return dp.error();
        ++st.pages;
        for (std::uint16_t r = 0; r < dp->row_count(); ++r) {
            RowSlot slot = dp->slot(r);
            if (slot.deleted()) continue;
            RowPointer where{page_no, static_cast<std::uint8_t>(r)};
            if (!slot.overflow()) {
                ++st.rows;
                if (auto s = visit(where, dp->row_bytes(r)); !s) return s;
                continue;
            }
            // Follow the overflow pointer to the relocated bytes (flagged 0x8000 there, so scans skip them).
            Bytes bytes = dp->row_bytes(r);
            if (bytes.size() < 4) return make_error(Errc::damaged, "the overflow row at " + rp_text(where) + " is too short");
            RowPointer next = read_rp_le(bytes, 0);
            bool found = false;
            for (int hop = 0; hop < kMaxOverflowHops && !found; ++hop) {
                if (next.page == 0 || next.page >= src.page_count())
                    return make_error(Errc::damaged, "the overflow row at " + rp_text(where) + " points outside the file");
                if (auto s = src.read(next.page, other); !s) return s;
                auto op = DataPage::parse(src.format(), other, next.page);
                if (!op) return op.error();
                if (op->owner() != table.page)
                    return make_error(Errc::damaged, "the overflow row at " + rp_text(where) + " points into another table");
                if (next.row >= op->row_count())
                    return make_error(Errc::damaged, "the overflow row at " + rp_text(where) + " points at a missing row");
                RowSlot ns = op->slot(next.row);
                if ((ns.raw & (kRowDeleted | kRowOverflow)) == (kRowDeleted | kRowOverflow))
                    return make_error(Errc::damaged, "the overflow row at " + rp_text(where) + " points at a deleted row");
                if (ns.overflow()) {
                    Bytes hop_bytes = op->row_bytes(next.row);
                    if (hop_bytes.size() < 4) return make_error(Errc::damaged, "the overflow row at " + rp_text(next) + " is too short");
                    next = read_rp_le(hop_bytes, 0);
                    continue;
                }
                ++st.rows;
                ++st.overflow_rows;
                if (auto s = visit(where, op->row_bytes(next.row)); !s) return s;
                found = true;
            }
            if (!found) return make_error(Errc::damaged, "the overflow rows from " + rp_text(where) + " form a cycle");
        }
    }
    return ok_status();
}

}  // namespace ordovane::engine
