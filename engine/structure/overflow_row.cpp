/*
 * Resolves an overflow row to its relocated bytes by loading one target page after another. Each
 * hop checks the page's owner, the row number and the slot flags before the row is used, and the
 * hop limit ends a loop of pointers.
 */
#include "engine/structure/overflow_row.h"

#include <string>

namespace ordovane::engine {

namespace {

std::string rp_text(RowPointer rp) { return "page " + std::to_string(rp.page) + " row " + std::to_string(rp.row); }

}  // namespace

Result<Bytes> follow_overflow(const PageSource& src, std::uint32_t owner, RowPointer header, Bytes bytes,
                              LoadedDataPage& target, const OverflowTargetVisitor& visit) {
    const std::string from = "the overflow row at " + rp_text(header);
    for (int hop = 0; hop < kMaxOverflowHops; ++hop) {
        if (bytes.size() < 4) return make_error(Errc::damaged, from + " is too short");
        // The pointer is copied out before the load below, because after the first hop bytes is a
        // view into the page that load replaces.
        const RowPointer to = read_rp_le(bytes, 0);
        if (auto s = target.load(src, to.page); !s) return make_error(Errc::damaged, from + ": " + s.error().message);
        const DataPage& page = *target.page;
        if (page.owner() != owner)
            return make_error(Errc::damaged, from + " points into page " + std::to_string(to.page) + " of another table");
        if (to.row >= page.row_count()) return make_error(Errc::damaged, from + " points at the missing " + rp_text(to));
        const RowSlot slot = page.slot(to.row);
        // Both flags together mean deleted; kRowDeleted alone is the normal mark of a relocated
        // row and is accepted.
        if ((slot.raw & (kRowDeleted | kRowOverflow)) == (kRowDeleted | kRowOverflow))
            return make_error(Errc::damaged, from + " points at the deleted " + rp_text(to));
        if (visit) {
            if (auto s = visit(to); !s) return s.error();
        }
        bytes = page.row_bytes(to.row);
        if (!slot.overflow()) return bytes;
    }
    return make_error(Errc::damaged, from + " leads through more than " + std::to_string(kMaxOverflowHops) +
                                         " overflow rows");
}

}  // namespace ordovane::engine
