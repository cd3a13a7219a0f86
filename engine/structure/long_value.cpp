/*
 * Resolves a row's long-value field into the value's bytes, checking each length and pointer
 * before it is used. The field is first parsed into a reference, which either views inline bytes
 * or names a first row. The visitor then follows that reference row by row, loading each page into
 * one scratch object, and the read functions append the segments it hands out. Broken data ends
 * the work with Errc::damaged, and an error from the page source or the visitor is passed on
 * unchanged.
 */
#include "engine/structure/long_value.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace ordovane::engine {

namespace {

std::string rp_text(RowPointer rp) { return "page " + std::to_string(rp.page) + " row " + std::to_string(rp.row); }

// The LVAL row at rp, a view into scratch.
Result<Bytes> lval_row(const PageSource& src, RowPointer rp, LoadedDataPage& scratch) {
    // The page is checked before loading and the row number before its slot is looked up, so a
    // damaged pointer ends in an error, not a stray read.
    if (rp.page == 0 || rp.page >= src.page_count())
        return make_error(Errc::damaged, "a long value points at " + rp_text(rp) + ", outside the file");
    if (auto s = scratch.load_view(src, rp.page); !s) return s.error();
    const DataPage& dp = *scratch.page;
    if (!dp.is_long_value_page())
        return make_error(Errc::damaged, "a long value points at " + rp_text(rp) + ", which is not a long-value page");
    if (rp.row >= dp.row_count()) return make_error(Errc::damaged, "a long value points at the missing " + rp_text(rp));
    if (dp.slot(rp.row).deleted()) return make_error(Errc::damaged, "a long value points at the deleted " + rp_text(rp));
    return dp.row_bytes(rp.row);
}

}  // namespace

Result<LongValueRef> parse_long_value_ref(Bytes field) {
    if (field.size() < kLongValueHeaderSize) return make_error(Errc::damaged, "a long-value field is shorter than its header");
    LongValueRef r;
    const std::uint32_t word = le32(field, 0);
    r.length = word & kLongValueLengthMask;
    const std::uint32_t storage = word & ~kLongValueLengthMask;
    if (storage == kLongValueInline) {
        r.storage = LongValueStorage::inline_data;
        // The size check above keeps this subtraction from wrapping. For example, the word
        // 0x80000005 means inline with length 5, so the field needs at least 12 + 5 = 17 bytes;
        // surplus bytes are ignored.
        if (field.size() - kLongValueHeaderSize < r.length)
            return make_error(Errc::damaged, "an inline long value is longer than its field");
        r.inline_data = field.subspan(kLongValueHeaderSize, r.length);
    } else if (storage == kLongValueSingleRow) {
        r.storage = LongValueStorage::single_row;
    } else if (storage == 0) {
        r.storage = LongValueStorage::chained;
    } else {
        return make_error(Errc::damaged, "a long value has an unknown kind of storage");
    }
    r.first = read_rp_le(field, kLongValuePointerOffset);
    return r;
}

Status visit_long_value(const PageSource& src, const LongValueRef& ref, LoadedDataPage& scratch,
                        const LongValueSegmentVisitor& visit) {
    // The value's pages are held in the source's cache, one at a time and only during the visit.
    struct Release {
        LoadedDataPage& page;
        ~Release() { page.release(); }
    } release{scratch};
    if (ref.storage == LongValueStorage::inline_data) return ok_status();
    // An empty value that does name a row goes on, so that row is still checked and visited, with
    // empty data.
    if (ref.length == 0 && ref.first == RowPointer{}) return ok_status();
    if (ref.length > src.file_size()) return make_error(Errc::damaged, "a long value is longer than the file");
    if (ref.storage == LongValueStorage::single_row) {
        auto row = lval_row(src, ref.first, scratch);
        if (!row) return row.error();
        if (row->size() < ref.length) return make_error(Errc::damaged, "a long value is shorter than its stated length");
        return visit(LongValueSegment{ref.first, *row, row->first(ref.length)});
    }
    std::unordered_set<std::uint32_t> seen;
    std::uint64_t have = 0;
    for (RowPointer rp = ref.first;;) {
        // Page and row are packed into one number (page 5, row 3 gives 0x503); meeting it twice
        // means the chain would never end.
        if (!seen.insert((rp.page << 8) | rp.row).second)
            return make_error(Errc::damaged, "a long-value chain loops back to " + rp_text(rp));
        auto row = lval_row(src, rp, scratch);
        if (!row) return row.error();
        if (row->size() < kLongValueChainData)
            return make_error(Errc::damaged, "a long-value chain row is too short at " + rp_text(rp));
        // Cuts the last row at the stated length: for length 10 and rows of 12 bytes, the first
        // gives 8 bytes and the second 2.
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>(row->size() - kLongValueChainData, ref.length - have));
        // Taken before the visit, so the walk needs nothing from the row's view once the visitor
        // returns.
        const RowPointer next = long_value_chain_next(*row);
        if (auto s = visit(LongValueSegment{rp, *row, row->subspan(kLongValueChainData, take)}); !s) return s;
        have += take;
        // Tested before the next pointer, so whatever the final row points at is not followed.
        if (have >= ref.length) return ok_status();
        if (next == RowPointer{}) return make_error(Errc::damaged, "a long-value chain ends before its stated length");
        rp = next;
    }
}

Status read_long_value(const PageSource& src, Bytes field, std::vector<std::uint8_t>& out) {
    out.clear();
    auto ref = parse_long_value_ref(field);
    if (!ref) return ref.error();
    // Handled here because visit_long_value hands out no segments for inline values.
    if (ref->storage == LongValueStorage::inline_data) {
        out.assign(ref->inline_data.begin(), ref->inline_data.end());
        return ok_status();
    }
    out.reserve(std::min<std::size_t>(ref->length, std::size_t{1} << 20));  // grow with the data, not the claim
    // The value's pages are viewed in the source's cache: no buffer of its own is needed.
    LoadedDataPage scratch;
    // Segments are appended as they arrive, so after an error `out` can hold the start of the
    // value.
    return visit_long_value(src, *ref, scratch, [&](const LongValueSegment& seg) -> Status {
        out.insert(out.end(), seg.data.begin(), seg.data.end());
        return ok_status();
    });
}

Result<std::vector<std::uint8_t>> read_long_value(const PageSource& src, Bytes field) {
    std::vector<std::uint8_t> out;
    if (auto s = read_long_value(src, field, out); !s) return s.error();
    return out;
}

}  // namespace ordovane::engine
