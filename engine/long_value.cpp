#include "long_value.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "engine/data_page.h"

namespace ordovane::engine {

namespace {

constexpr std::uint32_t kInlineFlag = 0x80000000u;
constexpr std::uint32_t kSingleRowFlag = 0x40000000u;
constexpr std::uint32_t kLengthMask = 0x3FFFFFFFu;

std::string rp_text(RowPointer rp) { return "page " + std::to_string(rp.page) + " row " + std::to_string(rp.row); }

// Reads the LVAL row at rp into `page` and returns its bytes (a view into `page`).
Result<Bytes> lval_row(const PageSource& src, RowPointer rp, std::vector<std::uint8_t>& page) {
    if (rp.page == 0 || rp.page >= src.page_count())
        return make_error(Errc::damaged, "a long value points at " + rp_text(rp) + ", outside the file");
    if (auto s = src.read(rp.page, page); !s) return s.error();
    auto dp = DataPage::parse(src.format(), page, rp.page);
    if (!dp) return dp.error();
    if (!dp->is_long_value_page())
        return make_error(Errc::damaged, "a long value points at " + rp_text(rp) + ", which is not a long-value page");
    if (rp.row >= dp->row_count()) return make_error(Errc::damaged, "a long value points at the missing " + rp_text(rp));
    if (dp->slot(rp.row).deleted()) return make_error(Errc::damaged, "a long value points at the deleted " + rp_text(rp));
    return dp->row_bytes(rp.row);
}

}  // namespace

Result<LongValueRef> parse_long_value_ref(Bytes field) {
    if (field.size() < kLongValueHeaderSize) return make_error(Errc::damaged, "a long-value field is shorter than its header");
    LongValueRef r;
    std::uint32_t word = le32(field, 0);
    r.length = word & kLengthMask;
    if (word & kInlineFlag) {
        r.storage = LongValueStorage::inline_data;
        if (field.size() - kLongValueHeaderSize < r.length)
            return make_error(Errc::damaged, "an inline long value is longer than its field");
    } else if (word & kSingleRowFlag) {
        r.storage = LongValueStorage::single_row;
    } else {
        r.storage = LongValueStorage::chained;
    }
    r.first = read_rp_le(field, kLongValuePointerOffset);
    return r;
}

Result<std::vector<std::uint8_t>> read_long_value(const PageSource& src, Bytes field) {
    auto ref = parse_long_value_ref(field);
    if (!ref) return ref.error();
    std::vector<std::uint8_t> out;
    if (ref->storage == LongValueStorage::inline_data) {
        out.assign(field.begin() + kLongValueHeaderSize, field.begin() + kLongValueHeaderSize + ref->length);
        return out;
    }
    if (ref->length > src.file_size()) return make_error(Errc::damaged, "a long value is longer than the file");
    std::vector<std::uint8_t> page(src.page_size());
    if (ref->storage == LongValueStorage::single_row) {
        auto row = lval_row(src, ref->first, page);
        if (!row) return row.error();
        if (row->size() < ref->length) return make_error(Errc::damaged, "a long value is shorter than its stated length");
        out.assign(row->begin(), row->begin() + ref->length);
        return out;
    }
    out.reserve(std::min<std::size_t>(ref->length, std::size_t{1} << 20));  // grow with the data, not the claim
    std::unordered_set<std::uint32_t> seen;
    RowPointer rp = ref->first;
    while (out.size() < ref->length) {
        if (!seen.insert((rp.page << 8) | rp.row).second)
            return make_error(Errc::damaged, "a long-value chain loops back to " + rp_text(rp));
        auto row = lval_row(src, rp, page);
        if (!row) return row.error();
        if (row->size() < 4) return make_error(Errc::damaged, "a long-value chain row is too short at " + rp_text(rp));
        RowPointer next = read_rp_le(*row, 0);
        std::size_t take = std::min<std::size_t>(row->size() - 4, ref->length - out.size());
        out.insert(out.end(), row->begin() + 4, row->begin() + 4 + static_cast<std::ptrdiff_t>(take));
        if (out.size() < ref->length && next.page == 0 && next.row == 0)
            return make_error(Errc::damaged, "a long-value chain ends before its stated length");
        rp = next;
    }
    return out;
}

}  // namespace ordovane::engine
