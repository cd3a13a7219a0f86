#include "data_page.h"

#include <string>

namespace ordovane::engine {

Result<DataPage> DataPage::parse(const Format& format, Bytes page, std::uint32_t page_no) {
    const Layout& l = *format.layout;
    if (page.size() != l.page_size) return make_error(Errc::damaged, "page buffer of the wrong size");
    if (page[0] != static_cast<std::uint8_t>(PageType::data))
        return make_error(Errc::damaged, "page " + std::to_string(page_no) + " should be a data page but has type " +
                                             std::to_string(page[0]));
    std::uint16_t rows = le16(page, l.data_row_count);
    std::size_t table_end = l.data_row_table + 2u * rows;
    if (rows > kMaxRowsPerPage || table_end > page.size())
        return make_error(Errc::damaged, "page " + std::to_string(page_no) + " claims " + std::to_string(rows) + " rows");
    DataPage dp(page, l.data_row_table, rows);
    // Every row must lie between the end of the offset table and the end of the page, in descending order.
    std::size_t prev_start = page.size();
    for (std::uint16_t r = 0; r < rows; ++r) {
        std::uint16_t start = le16(page, l.data_row_table + 2u * r) & kRowOffsetMask;
        // A start equal to the previous one passes and gives an empty row. Deleted rows are
        // checked too, since the next row ends where they start.
        if (start < table_end || start > prev_start)
            return make_error(Errc::damaged, "page " + std::to_string(page_no) + " row " + std::to_string(r) +
                                                 " lies outside its page");
        prev_start = start;
    }
    return dp;
}

RowSlot DataPage::slot(std::uint16_t row) const {
    RowSlot s;
    s.raw = le16(page_, slot_offset(row));
    s.start = s.raw & kRowOffsetMask;
    // A row's length is not stored: with a 4096-byte page and entries 0x8FA0 and 0x0F3C, row 0 is
    // deleted and spans 4000 to 4096, and row 1 spans 3900 to 4000.
    s.end = row == 0 ? static_cast<std::uint16_t>(page_.size())
                     : static_cast<std::uint16_t>(le16(page_, slot_offset(row - 1)) & kRowOffsetMask);
    return s;
}

// Page 0 holds the header and pages beyond the file hold nothing: neither is a data page to load.
static Status check_data_page_number(const PageSource& src, std::uint32_t page_no) {
    if (page_no == 0 || page_no >= src.page_count())
        return make_error(Errc::damaged, "page " + std::to_string(page_no) + " lies outside the file");
    return ok_status();
}

Status LoadedDataPage::hold(const Format& format, Bytes held, std::uint32_t page_no) {
    auto dp = DataPage::parse(format, held, page_no);
    if (!dp) return dp.error();
    page = *dp;
    number = page_no;
    return ok_status();
}

Status LoadedDataPage::load_view(const PageSource& src, std::uint32_t page_no) {
    if (page && number == page_no) return ok_status();
    // The page held goes first, so that the source's cache may fill its block again.
    release();
    if (auto s = check_data_page_number(src, page_no); !s) return s;
    auto held = src.view(page_no);
    if (!held) return held.error();
    view = std::move(*held);
    return hold(src.format(), view.bytes(), page_no);
}

Status LoadedDataPage::load(const PageSource& src, std::uint32_t page_no) {
    if (page && number == page_no && !view.bytes().data()) return ok_status();  // a copy, not a view
    release();
    if (auto s = check_data_page_number(src, page_no); !s) return s;
    bytes.resize(src.page_size());
    if (auto s = src.read(page_no, bytes); !s) return s;
    return hold(src.format(), bytes, page_no);
}

Bytes DataPage::row_bytes(std::uint16_t row) const {
    RowSlot s = slot(row);
    return page_.subspan(s.start, s.size());
}

}  // namespace ordovane::engine
