#include "engine/table_rows.h"

#include <string>
#include <unordered_set>

#include "engine/data_page.h"
#include "engine/long_value.h"
#include "engine/page_source.h"
#include "engine/table_def.h"

namespace ordovane::engine {

namespace {

// Access writes one hop; more than this many is a loop or damage.
constexpr int kMaxOverflowHops = 16;

std::string rp_text(RowPointer rp) { return "page " + std::to_string(rp.page) + " row " + std::to_string(rp.row); }

Error damaged(const TableDef& t, const std::string& what) {
    return make_error(Errc::damaged, "table " + std::to_string(t.page) + ": " + what);
}

class RowScanner {
public:
    RowScanner(const PageSource& src, const TableDef& table, const RowReferenceVisitor& refs,
               const LiveRowVisitor& rows)
        : src_(src), table_(table), refs_(refs), rows_(rows) {
        for (const Column& c : table_.columns)
            if (is_long_value_type(c.type()) && !c.calculated()) long_columns_.push_back(&c);
    }

    Status scan_page(std::uint32_t page_no) {
        if (auto s = home_.load(src_, page_no); !s) return s;
        const DataPage& dp = *home_.page;
        for (std::uint16_t r = 0; r < dp.row_count(); ++r) {
            const RowSlot slot = dp.slot(r);
            if (slot.deleted()) continue;
            const RowPointer header{page_no, static_cast<std::uint8_t>(r)};
            Bytes bytes = dp.row_bytes(r);
            if (slot.overflow()) {
                auto target = follow_overflow(header, bytes);
                if (!target) return target.error();
                bytes = *target;
            }
            if (auto s = visit_row(header, bytes); !s) return s;
        }
        return ok_status();
    }

private:
    // Follows an overflow row to the bytes it names (held in target_).
    Result<Bytes> follow_overflow(RowPointer header, Bytes bytes) {
        for (int hop = 0; hop < kMaxOverflowHops; ++hop) {
            if (bytes.size() < 4) return damaged(table_, "the overflow row at " + rp_text(header) + " is too short");
            const RowPointer to = read_rp_le(bytes, 0);
            if (auto s = target_.load(src_, to.page); !s)
                return damaged(table_, "the overflow row at " + rp_text(header) + ": " + s.error().message);
            if (target_.page->owner() != table_.page)
                return damaged(table_, "the overflow row at " + rp_text(header) + " points into page " +
                                           std::to_string(to.page) + " of another table");
            if (to.row >= target_.page->row_count())
                return damaged(table_, "the overflow row at " + rp_text(header) + " points at the missing " +
                                           rp_text(to));
            if (refs_) {
                if (auto s = refs_(RowReference{RowReference::Kind::overflow_target, to}); !s) return s.error();
            }
            const RowSlot slot = target_.page->slot(to.row);
            bytes = target_.page->row_bytes(to.row);
            if (!slot.overflow() || (slot.raw & kRowDeleted) != 0) return bytes;
        }
        return damaged(table_, "the overflow row at " + rp_text(header) + " loops");
    }

    Status visit_row(RowPointer header, Bytes bytes) {
        auto cracked = crack_row(src_.format(), table_, bytes);
        if (!cracked) return damaged(table_, "row at " + rp_text(header) + ": " + cracked.error().message);
        if (refs_) {
            for (const Column* c : long_columns_) {
                auto field = cracked->field(*c);
                if (!field) return damaged(table_, "row at " + rp_text(header) + ": " + field.error().message);
                if (!field->has_value()) continue;
                if (auto s = follow_long_value(header, *c, **field); !s) return s;
            }
        }
        if (rows_) return rows_(header, *cracked);
        return ok_status();
    }

    Status follow_long_value(RowPointer header, const Column& column, Bytes field) {
        auto ref = parse_long_value_ref(field);
        const std::string where = "column " + column.name + " of the row at " + rp_text(header);
        if (!ref) return damaged(table_, where + ": " + ref.error().message);
        if (ref->storage == LongValueStorage::inline_data) return ok_status();
        if (ref->length > src_.file_size()) return damaged(table_, where + " is longer than the file");
        std::unordered_set<std::uint32_t> seen;
        RowPointer rp = ref->first;
        std::uint64_t have = 0;
        for (;;) {
            if (!seen.insert((rp.page << 8) | rp.row).second)
                return damaged(table_, where + ": its long-value chain loops back to " + rp_text(rp));
            if (auto s = lval_.load(src_, rp.page); !s) return damaged(table_, where + ": " + s.error().message);
            const DataPage& dp = *lval_.page;
            if (!dp.is_long_value_page())
                return damaged(table_, where + " points at " + rp_text(rp) + ", which is not a long-value page");
            if (rp.row >= dp.row_count() || dp.slot(rp.row).deleted())
                return damaged(table_, where + " points at the missing or deleted " + rp_text(rp));
            if (auto s = refs_(RowReference{RowReference::Kind::long_value, rp}); !s) return s;
            const Bytes row = dp.row_bytes(rp.row);
            if (ref->storage == LongValueStorage::single_row) {
                if (row.size() < ref->length) return damaged(table_, where + " is longer than its row");
                return ok_status();
            }
            if (row.size() < 4) return damaged(table_, where + ": the chain row " + rp_text(rp) + " is too short");
            have += row.size() - 4;
            if (have >= ref->length) return ok_status();
            rp = read_rp_le(row, 0);
            if (rp.page == 0) return damaged(table_, where + ": its long-value chain ends early");
        }
    }

    const PageSource& src_;
    const TableDef& table_;
    const RowReferenceVisitor& refs_;
    const LiveRowVisitor& rows_;
    std::vector<const Column*> long_columns_;
    LoadedDataPage home_, target_, lval_;
};

}  // namespace

Status LoadedDataPage::load(const PageSource& src, std::uint32_t page_no) {
    if (page && number == page_no) return ok_status();
    page.reset();
    if (page_no == 0 || page_no >= src.page_count())
        return make_error(Errc::damaged, "page " + std::to_string(page_no) + " lies outside the file");
    bytes.resize(src.page_size());
    if (auto s = src.read(page_no, bytes); !s) return s;
    auto dp = DataPage::parse(src.format(), bytes, page_no);
    if (!dp) return dp.error();
    page = *dp;
    number = page_no;
    return ok_status();
}

Result<Bytes> RowFetcher::fetch(RowPointer header) {
    if (auto s = home_.load(src_, header.page); !s) return s.error();
    const DataPage& dp = *home_.page;
    if (dp.owner() != table_.page)
        return damaged(table_, rp_text(header) + " lies on a page of table " + std::to_string(dp.owner()));
    if (header.row >= dp.row_count()) return damaged(table_, rp_text(header) + " does not exist");
    RowSlot slot = dp.slot(header.row);
    if (slot.deleted()) return damaged(table_, rp_text(header) + " is deleted or an overflow target");
    Bytes bytes = dp.row_bytes(header.row);
    for (int hop = 0; slot.overflow(); ++hop) {
        if (hop == kMaxOverflowHops) return damaged(table_, "the overflow row at " + rp_text(header) + " loops");
        if (bytes.size() < 4) return damaged(table_, "the overflow row at " + rp_text(header) + " is too short");
        const RowPointer to = read_rp_le(bytes, 0);
        if (auto s = target_.load(src_, to.page); !s) return s.error();
        if (to.row >= target_.page->row_count())
            return damaged(table_, "the overflow row at " + rp_text(header) + " points at the missing " + rp_text(to));
        slot = target_.page->slot(to.row);
        bytes = target_.page->row_bytes(to.row);
        if ((slot.raw & kRowDeleted) != 0) break;
    }
    return bytes;
}

Status scan_table_rows(const PageSource& src, const TableDef& table, const std::vector<std::uint32_t>& pages,
                       const RowReferenceVisitor& references, const LiveRowVisitor& rows) {
    RowScanner scanner(src, table, references, rows);
    for (std::uint32_t p : pages)
        if (auto s = scanner.scan_page(p); !s) return s;
    return ok_status();
}

}  // namespace ordovane::engine
