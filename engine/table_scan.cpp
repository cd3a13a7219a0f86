#include "table_scan.h"

#include <string>
#include <vector>

#include "engine/structure/data_page.h"
#include "engine/structure/overflow_row.h"
#include "engine/structure/usage_map.h"

namespace ordovane::engine {


Status scan_table(const PageSource& src, const TableDef& table, const RowVisitor& visit, ScanStats* stats) {
    auto map = read_usage_map(src, table.owned_map, true);
    if (!map) return map.error();
    return scan_table_pages(src, table, map->pages, visit, stats);
}

Status scan_table_pages(const PageSource& src, const TableDef& table, std::span<const std::uint32_t> pages,
                        const RowVisitor& visit, ScanStats* stats) {
    ScanStats local;
    ScanStats& st = stats ? *stats : local;
    std::vector<std::uint8_t> page(src.page_size());
    LoadedDataPage other;  // where overflow rows lead
    for (std::uint32_t page_no : pages) {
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
            const RowPointer where{page_no, static_cast<std::uint8_t>(r)};
            Bytes bytes = dp->row_bytes(r);
            if (slot.overflow()) {
                auto target = follow_overflow(src, table.page, where, bytes, other);
                if (!target) return target.error();
                bytes = *target;
                ++st.overflow_rows;
            }
            ++st.rows;
            if (auto s = visit(where, bytes); !s) return s;
        }
    }
    return ok_status();
}

}  // namespace ordovane::engine
