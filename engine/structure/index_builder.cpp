#include "engine/structure/index_builder.h"

#include <algorithm>
#include <string>

namespace ordovane::engine {
namespace {

struct Child {
    std::uint32_t page = 0;
    IndexEntry last;  // the last leaf entry below this page
};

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

Result<BuiltIndex> build_index(const std::vector<IndexEntry>& entries, const IndexPageLayout& layout,
                               std::uint32_t owner, const PageAllocator& allocate, const PageWriter& write,
                               unsigned leaf_fill_percent) {
    if (leaf_fill_percent < 1 || leaf_fill_percent > 100)
        return make_error(Errc::refused, "leaf fill of " + std::to_string(leaf_fill_percent) + "% is not within 1-100%");
    BuiltIndex built;
    const std::size_t capacity = layout.entry_capacity();
    const std::size_t leaf_capacity = capacity * leaf_fill_percent / 100;

    // Leaves, filled up to `limit` bytes of entries with the shared prefix taken out.
    const std::size_t max_prefix = layout.prefix_size == 1 ? 0xFF : 0xFFFF;
    auto group_leaves = [&](std::size_t limit) {
        std::vector<std::pair<std::size_t, std::size_t>> groups;
        for (std::size_t begin = 0; begin < entries.size();) {
            const IndexEntry& first = entries[begin];
            const std::size_t first_size = index_entry_size(first, false);
            std::size_t prefix = std::min(first_size, max_prefix);
            std::size_t sum = first_size;
            std::size_t end = begin + 1;
            for (; end < entries.size(); ++end) {
                const IndexEntry& f = entries[end];
                const std::size_t f_size = index_entry_size(f, false);
                const std::size_t cut = std::min(prefix, f_size - 1);
                std::size_t n = 0;
                while (n < cut && index_entry_byte(f, n) == index_entry_byte(first, n)) ++n;
                const std::size_t count = end - begin + 1;
                if (sum + f_size - (count - 1) * n > limit) break;
                prefix = n;
                sum += f_size;
            }
            groups.emplace_back(begin, end);
            begin = end;
        }
        return groups;
    };
    auto leaf_groups = group_leaves(leaf_capacity);
    // Entries that fit one page stay in one: the slack would cost two more pages (a second leaf and a root).
    if (leaf_groups.size() > 1 && leaf_capacity < capacity) {
        auto packed = group_leaves(capacity);
        if (packed.size() == 1) leaf_groups = std::move(packed);
    }
    if (leaf_groups.empty()) leaf_groups.emplace_back(0, 0);
    std::vector<std::uint32_t> numbers;
    for (std::size_t g = 0; g < leaf_groups.size(); ++g) numbers.push_back(allocate());
    std::vector<Child> level;
    for (std::size_t g = 0; g < leaf_groups.size(); ++g) {
        IndexPage page;
        page.leaf = true;
        page.owner = owner;
        page.prev = g > 0 ? numbers[g - 1] : 0;
        page.next = g + 1 < numbers.size() ? numbers[g + 1] : 0;
        const auto run = std::span<const IndexEntry>(entries).subspan(
            leaf_groups[g].first, leaf_groups[g].second - leaf_groups[g].first);
        auto image = encode_index_page(page, run, layout, IndexPrefix::common);
        if (!image) return image.error();
        if (auto st = write(numbers[g], std::move(*image)); !st) return st.error();
        built.pages.push_back(numbers[g]);
        if (!run.empty()) level.push_back(Child{numbers[g], run.back()});
        else level.push_back(Child{numbers[g], IndexEntry{}});
    }

    // Node levels: every child but the last of a page becomes an entry; the last goes to the tail.
    while (level.size() > 1) {
        auto node_groups = group(level.size(), capacity, [&](std::size_t begin, std::size_t i) {
            // Adding child i turns the previous last child into an entry.
            return i == begin ? 0 : index_entry_size(level[i - 1].last, true);
        });
        numbers.clear();
        for (std::size_t g = 0; g < node_groups.size(); ++g) numbers.push_back(allocate());
        std::vector<Child> upper;
        for (std::size_t g = 0; g < node_groups.size(); ++g) {
            const auto [begin, end] = node_groups[g];
            IndexPage page;
            page.leaf = false;
            page.owner = owner;
            page.prev = g > 0 ? numbers[g - 1] : 0;
            page.next = g + 1 < numbers.size() ? numbers[g + 1] : 0;
            page.tail = level[end - 1].page;
            for (std::size_t i = begin; i + 1 < end; ++i) {
                IndexEntry e = level[i].last;
                e.child = level[i].page;
                page.entries.push_back(std::move(e));
            }
            auto image = encode_index_page(page, layout);
            if (!image) return image.error();
            if (auto st = write(numbers[g], std::move(*image)); !st) return st.error();
            built.pages.push_back(numbers[g]);
            upper.push_back(Child{numbers[g], level[end - 1].last});
        }
        level = std::move(upper);
    }
    built.root = level.front().page;
    std::sort(built.pages.begin(), built.pages.end());
    return built;
}

}  // namespace ordovane::engine
