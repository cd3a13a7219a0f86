#include "engine/table_rows.h"

#include <string>

#include "engine/structure/data_page.h"
#include "engine/structure/long_value.h"
#include "engine/structure/overflow_row.h"
#include "engine/page_source.h"
#include "engine/structure/table_def.h"

namespace ordovane::engine {

namespace {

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
            if (is_long_value_type(c.stored_type())) long_columns_.push_back(&c);
    }

    Status scan_page(std::uint32_t page_no) {
        if (auto s = home_.load(src_, page_no); !s) {
            if (s.error().code == Errc::damaged) return damaged(table_, s.error().message);
            return s;
        }
        const DataPage& dp = *home_.page;
        // An owned page is read here and nowhere before: its owner is checked on the way.
        if (dp.owner() != table_.page)
            return damaged(table_, "page " + std::to_string(page_no) + " (a data page) names owner " +
                                       std::to_string(dp.owner()) + ", expected " + std::to_string(table_.page));
        for (std::uint16_t r = 0; r < dp.row_count(); ++r) {
            const RowSlot slot = dp.slot(r);
            if (slot.deleted()) continue;
            const RowPointer header{page_no, static_cast<std::uint8_t>(r)};
            Bytes bytes = dp.row_bytes(r);
            if (slot.overflow()) {
                auto target = follow(header, bytes);
                if (!target) return target.error();
                bytes = *target;
            }
            if (auto s = visit_row(header, bytes); !s) return s;
        }
        return ok_status();
    }

private:
    // Follows an overflow row to the bytes it names (held in target_), reporting every slot on the way.
    Result<Bytes> follow(RowPointer header, Bytes bytes) {
        OverflowTargetVisitor visit;
        if (refs_) visit = [&](RowPointer to) { return refs_(RowReference{RowReference::Kind::overflow_target, to, nullptr, {}}); };
        auto target = follow_overflow(src_, table_.page, header, bytes, target_, visit);
        if (!target && target.error().code == Errc::damaged) return damaged(table_, target.error().message);
        return target;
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
        // The place is spelled out only for an error: this runs for every long value of the file.
        auto where = [&] { return "column " + column.name + " of the row at " + rp_text(header); };
        auto ref = parse_long_value_ref(field);
        if (!ref) return damaged(table_, where() + ": " + ref.error().message);
        Status s = visit_long_value(src_, *ref, lval_, [&](const LongValueSegment& seg) {
            return refs_(RowReference{RowReference::Kind::long_value, seg.where, &column, seg.data});
        });
        if (!s && s.error().code == Errc::damaged) return damaged(table_, where() + ": " + s.error().message);
        return s;
    }

    const PageSource& src_;
    const TableDef& table_;
    const RowReferenceVisitor& refs_;
    const LiveRowVisitor& rows_;
    std::vector<const Column*> long_columns_;
    LoadedDataPage home_, target_, lval_;
};

}  // namespace

Result<Bytes> RowFetcher::fetch(RowPointer header) {
    if (auto s = home_.load(src_, header.page); !s) return s.error();
    const DataPage& dp = *home_.page;
    if (dp.owner() != table_.page)
        return damaged(table_, rp_text(header) + " lies on a page of table " + std::to_string(dp.owner()));
    if (header.row >= dp.row_count()) return damaged(table_, rp_text(header) + " does not exist");
    RowSlot slot = dp.slot(header.row);
    if (slot.deleted()) return damaged(table_, rp_text(header) + " is deleted or an overflow target");
    Bytes bytes = dp.row_bytes(header.row);
    if (!slot.overflow()) return bytes;
    auto target = follow_overflow(src_, table_.page, header, bytes, target_);
    if (!target && target.error().code == Errc::damaged) return damaged(table_, target.error().message);
    return target;
}

Status scan_table_rows(const PageSource& src, const TableDef& table, std::span<const std::uint32_t> pages,
                       const RowReferenceVisitor& references, const LiveRowVisitor& rows) {
    RowScanner scanner(src, table, references, rows);
    for (std::uint32_t p : pages)
        if (auto s = scanner.scan_page(p); !s) return s;
    return ok_status();
}

}  // namespace ordovane::engine
