/*
 * Builds an index tree bottom-up from entries that arrive in order. At first add holds entries
 * back in case they all fit one full page; once they do not, it replays them through place, which
 * fills leaves to their share and writes each one when the next entry does not fit. Every finished
 * leaf leaves its page number and last entry in level_. finish writes the last leaf, groups those
 * records into node pages level by level until one page is left, and resets the builder for
 * another index.
 */
#include "engine/structure/index_builder.h"

#include <algorithm>
#include <string>

namespace ordovane::engine {
namespace {

// Groups of consecutive items whose summed sizes stay within capacity (at least one item each).
template <typename SizeOf>
std::vector<std::pair<std::size_t, std::size_t>> group(std::size_t count, std::size_t capacity, SizeOf size_of) {
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    std::size_t begin = 0;
    while (begin < count) {
        std::size_t used = 0;
        std::size_t end = begin;
        while (end < count) {
            const std::size_t s = size_of(begin, end);
            // The first item is taken whatever its size, so each group moves forward even when one
            // item exceeds the capacity.
            if (end > begin && used + s > capacity) break;
            used += s;
            ++end;
        }
        groups.emplace_back(begin, end);
        begin = end;
    }
    return groups;
}

}  // namespace

// The layout is held by reference and must outlive the builder. The leaf share rounds down: 90% of
// 1001 bytes is 900. At 100% there is no slack to weigh up, so deciding_ starts false. A
// constructor has no result to return, so a bad percentage is kept in failed_ for add and finish
// to report.
IndexTreeBuilder::IndexTreeBuilder(const IndexPageLayout& layout, std::uint32_t owner, PageAllocator allocate,
                                   PageWriter write, unsigned leaf_fill_percent)
    : layout_(layout), owner_(owner), allocate_(std::move(allocate)), write_(std::move(write)),
      capacity_(layout.entry_capacity()), leaf_capacity_(capacity_ * leaf_fill_percent / 100),
      max_prefix_(layout.prefix_size == 1 ? 0xFF : 0xFFFF), deciding_(leaf_capacity_ < capacity_) {
    if (leaf_fill_percent < 1 || leaf_fill_percent > 100)
        failed_ = make_error(Errc::refused, "leaf fill of " + std::to_string(leaf_fill_percent) + "% is not within 1-100%");
}

// A leaf stores its entries' shared prefix once; every entry after the first keeps at least one byte.
bool IndexTreeBuilder::joins(Group& g, const IndexEntry* first, const IndexEntry& e, std::size_t limit) const {
    const std::size_t size = index_entry_size(e, false);
    if (g.count == 0) {
        // The first entry is accepted without a look at the limit or at first, which callers pass
        // as null here. Its prefix is capped by what the page's prefix field can count.
        g = Group{1, std::min(size, max_prefix_), size};
        return true;
    }
    // The prefix can only shrink as entries join, and a shorter one makes the earlier entries cost
    // more, so the total is worked out afresh. Sizes 12, 12 and 12 sharing 5 bytes take 24 + 12 -
    // 2 * 5 = 26. On refusal the group is left untouched.
    const std::size_t n = shared_entry_prefix(e, *first, std::min(g.prefix, size - 1));
    if (g.sum + size - g.count * n > limit) return false;
    g.prefix = n;
    g.sum += size;
    ++g.count;
    return true;
}

void IndexTreeBuilder::keep(std::vector<IndexEntry>& buffer, std::size_t at, const IndexEntry& e) {
    // The buffer grows but never shrinks, so entries beyond the current count are leftovers and
    // must not be read.
    if (at >= buffer.size()) buffer.resize(at + 1);
    IndexEntry& kept = buffer[at];
    kept.key.assign(e.key.begin(), e.key.end());
    kept.row = e.row;
    kept.child = 0;
}

const IndexEntry* IndexTreeBuilder::last() const {
    if (deciding_) return held_count_ == 0 ? nullptr : &held_[held_count_ - 1];
    return leaf_.count == 0 ? nullptr : &pending_[leaf_.count - 1];
}

Status IndexTreeBuilder::write_leaf(std::uint32_t next) {
    // Only the first leaf_.count entries of pending_ belong to this leaf. The last one is copied
    // into level_ because the buffer is about to be reused.
    IndexPage page;
    page.leaf = true;
    page.owner = owner_;
    page.prev = prev_leaf_;
    page.next = next;
    const auto run = std::span<const IndexEntry>(pending_).first(leaf_.count);
    auto image = encode_index_page(page, run, layout_, IndexPrefix::common);
    if (!image) return image.error();
    if (auto st = write_(leaf_page_, std::move(*image)); !st) return st;
    built_.pages.push_back(leaf_page_);
    level_.push_back(Child{leaf_page_, run.empty() ? IndexEntry{} : run.back()});
    prev_leaf_ = leaf_page_;
    return ok_status();
}

Status IndexTreeBuilder::place(const IndexEntry& e) {
    if (leaf_.count == 0) {
        leaf_page_ = allocate_();
    } else if (Group grown = leaf_; joins(grown, &pending_.front(), e, leaf_capacity_)) {
        leaf_ = grown;
        keep(pending_, leaf_.count - 1, e);
        return ok_status();
    } else {
        // The next leaf is numbered before this one is written, which links to it.
        const std::uint32_t next = allocate_();
        if (auto st = write_leaf(next); !st) return st;
        leaf_page_ = next;
        leaf_ = Group{};
    }
    // An empty group accepts its first entry, so the result needs no check.
    joins(leaf_, nullptr, e, leaf_capacity_);
    keep(pending_, 0, e);
    return ok_status();
}

Status IndexTreeBuilder::add(const IndexEntry& e) {
    if (failed_) return *failed_;
    // Equal entries are refused too. The failure is remembered, and later calls return it again.
    if (const IndexEntry* previous = last(); previous && compare_index_entries(*previous, e) >= 0) {
        failed_ = make_error(Errc::refused, "index entries are not in order");
        return *failed_;
    }
    Status st = ok_status();
    if (deciding_) {
        // With 1000 bytes of capacity and a 90% share, entries packing to 950 stay in one leaf
        // instead of needing two and a root. The entry that would exceed 1000 ends the wait, and
        // all are placed again under 900.
        if (joins(whole_, held_count_ == 0 ? nullptr : &held_.front(), e, capacity_)) {
            keep(held_, held_count_++, e);
            return ok_status();
        }
        // More than one full page: leaves are filled to their share after all.
        deciding_ = false;
        for (std::size_t i = 0; i < held_count_ && st; ++i) st = place(held_[i]);
        held_count_ = 0;
    }
    if (st) st = place(e);
    if (!st) failed_ = st.error();
    return st;
}

Result<BuiltIndex> IndexTreeBuilder::finish() {
    if (failed_) return *failed_;
    if (deciding_) {
        // Every entry fits one page: one leaf holds them all (an index without entries is one empty leaf).
        leaf_page_ = allocate_();
        // write_leaf reads pending_, so the held entries are swapped in without copying; of leaf_
        // it needs only the count.
        std::swap(pending_, held_);
        leaf_.count = held_count_;
    } else if (leaf_.count == 0) {
        leaf_page_ = allocate_();  // no entries: one empty leaf
    }
    if (auto st = write_leaf(0); !st) return st.error();

    // Node levels: every child but the last of a page becomes an entry; the last goes to the tail.
    std::vector<Child> level = std::move(level_);
    std::vector<std::uint32_t> numbers;
    while (level.size() > 1) {
        // Nodes are filled to the full capacity, not to the leaf share. The first child costs
        // nothing because a lone child sits in the tail: with 40-byte entries and 100 bytes, three
        // children fit as two entries and a tail.
        auto node_groups = group(level.size(), capacity_, [&](std::size_t begin, std::size_t i) {
            // Adding child i turns the previous last child into an entry.
            return i == begin ? 0 : index_entry_size(level[i - 1].last, true);
        });
        numbers.clear();
        // The whole level is numbered before any of it is written, so each page can name both
        // neighbours.
        for (std::size_t g = 0; g < node_groups.size(); ++g) numbers.push_back(allocate_());
        std::vector<Child> upper;
        for (std::size_t g = 0; g < node_groups.size(); ++g) {
            const auto [begin, end] = node_groups[g];
            IndexPage page;
            page.leaf = false;
            page.owner = owner_;
            page.prev = g > 0 ? numbers[g - 1] : 0;
            page.next = g + 1 < numbers.size() ? numbers[g + 1] : 0;
            page.tail = level[end - 1].page;
            for (std::size_t i = begin; i + 1 < end; ++i) {
                // The entry's key is the last leaf entry below that child, so it bounds everything
                // the child holds.
                IndexEntry e = level[i].last;
                e.child = level[i].page;
                page.entries.push_back(std::move(e));
            }
            auto image = encode_index_page(page, layout_);
            if (!image) return image.error();
            if (auto st = write_(numbers[g], std::move(*image)); !st) return st.error();
            built_.pages.push_back(numbers[g]);
            // The tail child's last entry is not stored on this page, so it goes up to serve as
            // the key for the whole page.
            upper.push_back(Child{numbers[g], level[end - 1].last});
        }
        level = std::move(upper);
    }
    // With a single leaf the loop never ran, and that leaf is the root.
    built_.root = level.front().page;
    std::sort(built_.pages.begin(), built_.pages.end());
    BuiltIndex built = std::move(built_);
    // Ready for the next index; the entries' buffers are kept.
    deciding_ = leaf_capacity_ < capacity_;
    whole_ = Group{};
    held_count_ = 0;
    leaf_ = Group{};
    leaf_page_ = 0;
    prev_leaf_ = 0;
    level_.clear();
    built_ = BuiltIndex{};
    return built;
}

Result<BuiltIndex> build_index(const std::vector<IndexEntry>& entries, const IndexPageLayout& layout,
                               std::uint32_t owner, const PageAllocator& allocate, const PageWriter& write,
                               unsigned leaf_fill_percent) {
    // The first failure ends the build; pages already handed to write are not taken back.
    IndexTreeBuilder builder(layout, owner, allocate, write, leaf_fill_percent);
    for (const IndexEntry& e : entries)
        if (auto st = builder.add(e); !st) return st.error();
    return builder.finish();
}

}  // namespace ordovane::engine
