#pragma once
// Data pages (type 0x01): a header, then a table of row offsets growing up, rows growing down from the end.
// Row offset entries carry flags in their top bits: 0x8000 deleted (alone: the relocated target of an
// overflow row, hidden from scans), 0x4000 overflow (the row holds a row pointer to the real bytes).

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/format.h"
#include "engine/page_source.h"

namespace ordovane::engine {

enum class PageType : std::uint8_t {
    header = 0x00,
    data = 0x01,
    table_def = 0x02,
    index_node = 0x03,
    index_leaf = 0x04,
    usage_map = 0x05,
};

inline constexpr std::size_t kDataFreeSpaceOffset = 2;  // u16
inline constexpr std::size_t kDataOwnerOffset = 4;
// Row slots are numbered by one byte in row pointers.
inline constexpr std::size_t kMaxRowsPerPage = 255;
inline constexpr std::uint16_t kRowDeleted = 0x8000;
inline constexpr std::uint16_t kRowOverflow = 0x4000;
inline constexpr std::uint16_t kRowOffsetMask = 0x1FFF;
// The owner field of long-value pages holds these four ASCII bytes.
inline constexpr std::uint32_t kLvalOwner = 0x4C41564C;  // "LVAL" read as little-endian

struct RowSlot {
    std::uint16_t raw = 0;     // the stored offset entry with its flags
    std::uint16_t start = 0;   // first byte of the row in the page
    std::uint16_t end = 0;     // one past the last byte

    bool deleted() const { return (raw & kRowDeleted) != 0; }
    bool overflow() const { return (raw & kRowOverflow) != 0 && !deleted(); }
    std::uint16_t size() const { return static_cast<std::uint16_t>(end - start); }
};

// A checked view of one decoded data page. The page bytes must outlive the view.
class DataPage {
public:
    // Fails with damaged when the page is not a data page or its row table is inconsistent.
    static Result<DataPage> parse(const Format& format, Bytes page, std::uint32_t page_no);

    std::uint32_t owner() const { return le32(page_, kDataOwnerOffset); }
    bool is_long_value_page() const { return owner() == kLvalOwner; }
    std::uint16_t row_count() const { return row_count_; }
    // REQUIRES: row < row_count().
    RowSlot slot(std::uint16_t row) const;
    Bytes row_bytes(std::uint16_t row) const;
    // Byte offset in the page of row `row`'s offset entry.
    std::size_t slot_offset(std::uint16_t row) const { return row_table_ + 2u * row; }

private:
    DataPage(Bytes page, std::size_t row_table, std::uint16_t rows) : page_(page), row_table_(row_table), row_count_(rows) {}
    Bytes page_;
    std::size_t row_table_;
    std::uint16_t row_count_;
};

// One data page read and parsed, kept while its rows are in use.
struct LoadedDataPage {
    std::uint32_t number = 0;
    std::vector<std::uint8_t> bytes;
    std::optional<DataPage> page;

    // Reads and parses `page_no` unless it is the page already held. Errc::damaged for page 0 and pages
    // beyond the file.
    Status load(const PageSource& src, std::uint32_t page_no);
    // The same holding the page in the source's cache instead of a copy of it, until release() or the next
    // load: for a page held briefly (PageView).
    Status load_view(const PageSource& src, std::uint32_t page_no);
    void release() {
        page.reset();
        view.reset();
    }

    PageView view;  // the page's bytes when loaded by load_view

private:
    // Parses the page's bytes as held (copied or viewed).
    Status hold(const Format& format, Bytes held, std::uint32_t page_no);
};

}  // namespace ordovane::engine
