#pragma once
// Overflow rows. A row that outgrew its page keeps its slot (what index entries name), flagged 0x4000, and
// holds only an RP-LE to its relocated bytes: a slot on a page of the same table flagged 0x8000, which scans
// skip. Access writes one hop; a relocated row that is itself an overflow row is followed too, up to
// kMaxOverflowHops, beyond which the chain is taken for a loop and the row for damaged.

#include <cstdint>
#include <functional>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/page_source.h"
#include "engine/structure/data_page.h"

namespace ordovane::engine {

inline constexpr int kMaxOverflowHops = 16;

// Called with each slot an overflow row leads to, in order.
using OverflowTargetVisitor = std::function<Status(RowPointer target)>;

// Follows the overflow row `bytes` found at `header` on a page of the table whose definition is at `owner`
// to the row's real bytes: a view into `target`, valid until `target` is loaded again. Errc::damaged when a
// pointer is short, leaves the file, lands on another table's page, at a missing or deleted row, or the
// chain exceeds kMaxOverflowHops.
Result<Bytes> follow_overflow(const PageSource& src, std::uint32_t owner, RowPointer header, Bytes bytes,
                              LoadedDataPage& target, const OverflowTargetVisitor& visit = {});

}  // namespace ordovane::engine
