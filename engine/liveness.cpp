#include "engine/liveness.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "engine/catalog.h"
#include "engine/pooled_threads.h"
#include "engine/structure/data_page.h"
#include "engine/structure/index_page.h"
#include "engine/structure/index_tree.h"
#include "engine/page_source.h"
#include "engine/structure/table_def.h"
#include "engine/table_rows.h"
#include "engine/structure/usage_map.h"

namespace ordovane::engine {

const char* page_role_name(PageRole role) {
    switch (role) {
    case PageRole::dead: return "dead";
    case PageRole::header: return "header";
    case PageRole::global_map: return "global map";
    case PageRole::map_host: return "usage-map host";
    case PageRole::map_page: return "usage-map page";
    case PageRole::table_def: return "table definition";
    case PageRole::table_data: return "table data";
    case PageRole::index: return "index";
    case PageRole::long_value: return "long value";
    }
    return "?";
}

namespace {


std::string page_text(std::uint32_t p) { return "page " + std::to_string(p); }
std::string table_text(std::uint32_t t) { return "table " + std::to_string(t); }

// Checks a page's type byte (and owner field when `owner_field` is given), viewing it in the source's cache
// rather than copying it out: nothing else of it is looked at.
Status expect_page(const PageSource& src, std::uint32_t page, std::initializer_list<std::uint8_t> types,
                   const char* what, std::optional<std::uint32_t> owner_field = std::nullopt) {
    auto view = src.view(page);
    if (!view) return view.error();
    const Bytes bytes = view->bytes();
    bool type_ok = false;
    for (std::uint8_t t : types) type_ok = type_ok || bytes[0] == t;
    if (!type_ok)
        return make_error(Errc::damaged, page_text(page) + " should be " + what + " but has type " +
                                             std::to_string(bytes[0]));
    if (owner_field && le32(bytes, kDataOwnerOffset) != *owner_field)
        return make_error(Errc::damaged, page_text(page) + " (" + what + ") names owner " +
                                             std::to_string(le32(bytes, kDataOwnerOffset)) + ", expected " +
                                             std::to_string(*owner_field));
    return ok_status();
}

// Index trees whose maps list fewer pages take less to read than a thread takes to start on them.
constexpr std::size_t kTreePagesApart = 32;

// One part of a table's row scan: the pages its rows reached (overflow targets and long-value rows),
// marked by the walk afterwards in this order, the observer's part, and the error that ended it.
struct ScannedPart {
    std::vector<std::pair<std::uint32_t, PageRole>> reached;
    std::unique_ptr<LiveRowPart> rows;
    std::optional<Error> failed;
};

// Each thread of a shared-out scan reads through a page source of its own (source_of), kept in one of these.
using PartSource = std::unique_ptr<PageSource>;

// Marks part `i` as one that failed, unless one before it did already: the walk ends at the first.
void fail_from(std::atomic<std::size_t>& first_failed, std::size_t i) {
    for (std::size_t at = first_failed.load(); i < at && !first_failed.compare_exchange_weak(at, i);) {
    }
}

class Walker {
public:
    // `catalog`: the file's as read_catalog reads it, read once for the caller and the walk.
    Walker(const PageSource& src, const Result<std::vector<CatalogEntry>>& catalog, LiveRowObserver* observer,
           RowScanSharing sharing)
        : src_(src), catalog_(catalog), observer_(observer), threads_(std::max(1u, sharing.threads)),
          part_pages_(std::max<std::size_t>(1, sharing.pages_per_part)), buffer_(src.page_size()) {
        live_.role.assign(src.page_count(), PageRole::dead);
        live_.owner.assign(src.page_count(), 0);
        reached_lval_.assign(src.page_count(), false);
    }

    Result<Liveness> run() {
        if (src_.page_count() <= kCatalogTablePage)
            return make_error(Errc::damaged, "the file has " + std::to_string(src_.page_count()) +
                                                 " pages, too few for a catalog");
        auto free_map = read_global_free_map(src_);
        if (!free_map) return free_map.error();
        free_pages_ = std::move(free_map->pages);
        for (const auto& slot : free_map->slots)
            if (slot.beyond_end)
                live_.notes.push_back("the global map names page " + std::to_string(slot.page) +
                                      " beyond the end of the file as a bitmap page; the pages it would cover count as in use");

        if (auto s = mark(0, PageRole::header, 0); !s) return s.error();
        if (auto s = mark(1, PageRole::global_map, 0); !s) return s.error();
        if (auto s = mark_map_pages(*free_map); !s) return s.error();
        if (auto s = mark_second_global_map(); !s) return s.error();

        const auto& catalog = catalog_;
        if (!catalog) return catalog.error();
        std::vector<std::uint32_t> tables{kCatalogTablePage};
        for (const CatalogEntry& e : *catalog) {
            if (!e.is_local_table()) continue;
            if (e.name == "MSysReplicas")
                return make_error(Errc::unsupported, "replicated databases are not supported");
            if (e.id <= 0 || static_cast<std::uint32_t>(e.id) != e.table_page())
                return make_error(Errc::damaged, "the catalog row of table " + e.name + " has Id " +
                                                     std::to_string(e.id) + ", which is no page number");
            if (e.table_page() == kCatalogTablePage) continue;
            if (std::find(tables.begin(), tables.end(), e.table_page()) != tables.end())
                return make_error(Errc::damaged, "two catalog rows name the table at page " +
                                                     std::to_string(e.table_page()));
            tables.push_back(e.table_page());
        }
        for (std::uint32_t t : tables)
            if (auto s = walk_table(t); !s) return s.error();
        live_.tables = std::move(tables);

        for (std::uint32_t p = 0; p < live_.role.size(); ++p) {
            if (live_.role[p] == PageRole::dead) {
                ++live_.dead_pages;
                if (!std::binary_search(free_pages_.begin(), free_pages_.end(), p)) ++live_.dead_not_marked_free;
                continue;
            }
            if (std::binary_search(free_pages_.begin(), free_pages_.end(), p))
                return make_error(Errc::refused, page_text(p) + " (" + page_role_name(live_.role[p]) +
                                                     ") is in use but the global map marks it free");
            ++live_.live_pages;
            // Every role's page type was checked on the way; index pages were counted by the tree walks.
            switch (live_.role[p]) {
            case PageRole::header: ++live_.live_by_type[static_cast<std::uint8_t>(PageType::header)]; break;
            case PageRole::table_def: ++live_.live_by_type[static_cast<std::uint8_t>(PageType::table_def)]; break;
            case PageRole::map_page: ++live_.live_by_type[static_cast<std::uint8_t>(PageType::usage_map)]; break;
            case PageRole::index: break;
            default: ++live_.live_by_type[static_cast<std::uint8_t>(PageType::data)]; break;
            }
        }
        live_.live_by_type[static_cast<std::uint8_t>(PageType::index_leaf)] = index_leaves_;
        live_.live_by_type[static_cast<std::uint8_t>(PageType::index_node)] = index_nodes_;
        return std::move(live_);
    }

private:
    // Records that `page` plays `role` for table `owner`. Map hosts may carry maps of several tables.
    Status mark(std::uint32_t page, PageRole role, std::uint32_t owner) {
        if (page >= live_.role.size())
            return make_error(Errc::damaged, page_text(page) + " (" + page_role_name(role) + " of " +
                                                 table_text(owner) + ") lies beyond the end of the file");
        PageRole& r = live_.role[page];
        if (r == PageRole::dead) {
            r = role;
            live_.owner[page] = owner;
            return ok_status();
        }
        const bool shared_host = (role == PageRole::map_host &&
                                  (r == PageRole::map_host || r == PageRole::global_map));
        if (shared_host) return ok_status();
        if (r == role && live_.owner[page] == owner) return ok_status();
        return make_error(Errc::damaged, page_text(page) + " is reached as " + page_role_name(role) + " of " +
                                             table_text(owner) + " and as " + page_role_name(r) + " of " +
                                             table_text(live_.owner[page]));
    }

    // Reads a page and checks its type byte (and owner field when `owner_field` is given).
    Status expect(std::uint32_t page, std::initializer_list<std::uint8_t> types, const char* what,
                  std::optional<std::uint32_t> owner_field = std::nullopt) {
        return expect_page(src_, page, types, what, owner_field);
    }

    Status mark_map_pages(const UsageMap& map) {
        for (const auto& slot : map.slots) {
            if (!slot.present()) continue;
            if (auto s = mark(slot.page, PageRole::map_page, 0); !s) return s;
        }
        return ok_status();
    }

    // Page 1 row 1: a second map of unknown purpose. Its usage-map pages are live; nothing else.
    Status mark_second_global_map() {
        if (auto s = src_.read(1, buffer_); !s) return s;
        auto dp = DataPage::parse(src_.format(), buffer_, 1);
        if (!dp) return dp.error();
        if (dp->row_count() < 2 || dp->slot(1).deleted()) return ok_status();
        const std::vector<std::uint8_t> row(dp->row_bytes(1).begin(), dp->row_bytes(1).end());
        auto map = decode_usage_map(src_, row, RowPointer{1, 1}, false);
        if (!map) return map.error();
        return mark_map_pages(*map);
    }

    // A usage map of `owner`: its host page and usage-map pages are live. A `strict` map (one that lists
    // rows: owned and long-value pages) may not name pages beyond the end of the file: they held data.
    Result<UsageMap> read_map(RowPointer where, std::uint32_t owner, const char* what, bool strict = false) {
        auto map = read_usage_map(src_, where, strict);
        if (!map)
            return make_error(map.error().code,
                              table_text(owner) + ", " + what + ": " + map.error().message);
        if (auto s = mark(where.page, PageRole::map_host, 0); !s) return s.error();
        if (auto s = mark_map_pages(*map); !s) return s.error();
        return map;
    }

    Status walk_table(std::uint32_t tdef_page) {
        if (tdef_page == 0 || tdef_page >= live_.role.size())
            return make_error(Errc::damaged, "the catalog names " + table_text(tdef_page) + ", outside the file");
        if (auto s = expect(tdef_page, {static_cast<std::uint8_t>(PageType::table_def)}, "a table definition");
            !s)
            return make_error(Errc::damaged, "the catalog names " + table_text(tdef_page) + ": " + s.error().message);
        auto def = read_table_def(src_, tdef_page);
        if (!def) return def.error();
        for (std::uint32_t p : def->pages)
            if (auto s = mark(p, PageRole::table_def, tdef_page); !s) return s;

        // The owned pages' type and owner are checked by the row scan below, which reads them anyway.
        auto owned = read_map(def->owned_map, tdef_page, "owned-pages map", true);
        if (!owned) return owned.error();
        for (std::uint32_t p : owned->pages)
            if (auto s = mark(p, PageRole::table_data, tdef_page); !s) return s;
        if (def->free_map.page != 0) {
            auto free_space = read_map(def->free_map, tdef_page, "free-space map");
            if (!free_space) return free_space.error();
        }

        // Index maps now; the trees after the rows, so that an observer checking the entries against the
        // rows gets them from this one read of each tree.
        std::vector<UsageMap> index_maps;
        for (const PhysicalIndex& idx : def->physical_indexes) {
            auto map = read_map(idx.usage_map, tdef_page, "index map");
            if (!map) return map.error();
            index_maps.push_back(std::move(*map));
        }

        // Pages of the long-value maps: their type and owner are checked after the row scan, which reads
        // (and checks) the ones live rows reach, so that only the others are read for it.
        // Kept map by map rather than joined into one list, which would copy every page number again.
        std::vector<std::vector<std::uint32_t>> lval_map_pages;
        for (const LongValueColumnMap& lv : def->long_value_maps) {
            for (RowPointer where : {lv.owned_map, lv.free_map}) {
                if (where.page == 0) continue;
                auto map = read_map(where, tdef_page, "long-value map", where == lv.owned_map);
                if (!map) return map.error();
                for (std::uint32_t p : map->pages)
                    if (auto s = mark(p, PageRole::long_value, tdef_page); !s) return s;
                lval_map_pages.push_back(std::move(map->pages));
            }
        }

        // Rows: overflow targets and long values reached from live rows.
        LiveRowVisitor rows;
        if (observer_)
            if (auto s = observer_->begin_table(*def, *owned, rows); !s) return s;
        const std::size_t part_pages = pages_per_part(owned->pages.size());
        const bool in_parts = threads_ > 1 && owned->pages.size() >= 2 * part_pages &&
                              (!observer_ || observer_->takes_parts());
        Status scanned = in_parts ? scan_in_parts(*def, owned->pages, part_pages) : scan_rows(*def, owned->pages, rows);
        if (!scanned) return scanned;
        for (const auto& pages : lval_map_pages)
            for (std::uint32_t p : pages) {
                if (reached_lval_[p]) continue;
                if (auto s = expect(p, {static_cast<std::uint8_t>(PageType::data)}, "a long-value page", kLvalOwner); !s)
                    return make_error(Errc::damaged, table_text(tdef_page) + ": " + s.error().message);
            }
        if (trees_apart(index_maps)) {
            if (observer_)
                if (auto s = observer_->begin_indexes(*def); !s) return s;
            if (auto s = walk_trees_apart(*def, index_maps); !s) return s;
        } else {
            for (std::size_t i = 0; i < def->physical_indexes.size(); ++i)
                if (auto s = take_tree(*def, i, index_maps[i], read_tree(*def, i, src_)); !s) return s;
        }
        return observer_ ? observer_->end_table(*def) : ok_status();
    }

    // Whether a table's index trees are read side by side: given threads, an observer that allows it, and
    // at least two trees large enough to be worth a thread each.
    bool trees_apart(const std::vector<UsageMap>& index_maps) const {
        if (threads_ < 2 || (observer_ && !observer_->takes_indexes_apart())) return false;
        const auto large = std::count_if(index_maps.begin(), index_maps.end(),
                                         [](const UsageMap& m) { return m.pages.size() >= kTreePagesApart; });
        return large >= 2;
    }

    // Every tree read by whichever thread takes it next, each through a page source of its own; then, in
    // the indexes' order, each taken as the walk on one thread takes it, up to the first that fails (a
    // tree after one that failed is not read).
    Status walk_trees_apart(const TableDef& def, const std::vector<UsageMap>& index_maps) {
        const std::size_t n = def.physical_indexes.size();
        std::vector<std::optional<Result<IndexTree>>> trees(n);
        std::vector<PartSource> readers(std::min<std::size_t>(threads_, n));
        std::atomic<std::size_t> first_failed{n};
        share_out(n, static_cast<unsigned>(readers.size()), [&](std::size_t i, unsigned worker) {
            if (i > first_failed.load()) return;
            try {
                auto source = source_of(readers[worker], worker);
                trees[i].emplace(source ? read_tree(def, i, **source) : Result<IndexTree>(source.error()));
            } catch (const std::exception& e) {
                trees[i].emplace(make_error(Errc::io, std::string("the file could not be read: ") + e.what()));
            }
            if (*trees[i]) return;
            fail_from(first_failed, i);
        });
        for (std::size_t i = 0; i < n; ++i)
            if (auto s = take_tree(def, i, index_maps[i], std::move(*trees[i])); !s) return s;
        return ok_status();
    }

    // Pages per part for a table of `owned` pages: about four parts a thread, so that a thread whose parts
    // hold more long values than others' is not left to finish alone (a table's rows may be a small part of
    // its pages, most of its bytes in the long values they reach), and at least a few pages each, as each
    // part sets up its observers afresh; at most the sharing's own figure.
    std::size_t pages_per_part(std::size_t owned) const {
        const std::size_t fewest = std::min<std::size_t>(8, part_pages_);
        return std::clamp(owned / (4 * std::size_t{threads_}), fewest, part_pages_);
    }

    // A page a row reached, as the table's: a long-value page reached is not read again after the scan.
    Status reach(std::uint32_t page, PageRole role, std::uint32_t tdef_page) {
        if (role == PageRole::long_value) reached_lval_[page] = true;
        return mark(page, role, tdef_page);
    }

    // What the rows of a scan reach, through `src`: an overflow row's page must be a data
    // page of the table; every page reached goes to `reached` (an overflow target as table data, a long
    // value's row as long value), the part of the long value each holds to `data`.
    static RowReferenceVisitor references(const PageSource& src, std::uint32_t tdef_page,
                                          std::function<Status(std::uint32_t, PageRole)> reached,
                                          std::function<Status(const Column&, Bytes)> data) {
        return [&src, tdef_page, reached = std::move(reached),
                data = std::move(data)](const RowReference& ref) -> Status {
            if (ref.kind == RowReference::Kind::overflow_target) {
                if (auto s = expect_page(src, ref.where.page, {static_cast<std::uint8_t>(PageType::data)},
                                         "an overflow row's page", tdef_page);
                    !s)
                    return make_error(Errc::damaged, table_text(tdef_page) + ": " + s.error().message);
                return reached(ref.where.page, PageRole::table_data);
            }
            // The scan read this page as a long-value page (a data page owned by LVAL) to follow the value.
            if (auto s = reached(ref.where.page, PageRole::long_value); !s) return s;
            return data ? data(*ref.column, ref.data) : ok_status();
        };
    }

    // The rows of a table in one go, on this thread.
    Status scan_rows(const TableDef& def, const std::vector<std::uint32_t>& pages, const LiveRowVisitor& rows) {
        const std::uint32_t tdef_page = def.page;
        std::function<Status(const Column&, Bytes)> data;
        if (observer_) data = [this](const Column& c, Bytes d) { return observer_->long_value_data(c, d); };
        return scan_table_rows(
            src_, def, pages,
            references(src_, tdef_page,
                       [this, tdef_page](std::uint32_t page, PageRole role) { return reach(page, role, tdef_page); },
                       std::move(data)),
            rows);
    }

    // The rows of a table in parts of its pages, scanned side by side; then, in the parts' order, the pages
    // each reached are marked and its rows handed to the observer, as a scan in one go would have, up to the
    // first error. A part after one that failed is not scanned: the walk ends there.
    Status scan_in_parts(const TableDef& def, const std::vector<std::uint32_t>& pages, std::size_t part_pages) {
        std::vector<ScannedPart> parts((pages.size() + part_pages - 1) / part_pages);
        std::vector<PartSource> readers(threads_);
        std::atomic<std::size_t> first_failed{parts.size()};
        share_out(parts.size(), threads_, [&](std::size_t i, unsigned worker) {
            if (i > first_failed.load()) return;
            ScannedPart& part = parts[i];
            try {
                const auto run = std::span<const std::uint32_t>(pages).subspan(
                    i * part_pages, std::min(part_pages, pages.size() - i * part_pages));
                Status st = scan_part(def, run, readers[worker], worker, part);
                if (!st) part.failed = st.error();
            } catch (const std::exception& e) {
                part.failed = make_error(Errc::io, std::string("the file could not be read: ") + e.what());
            }
            if (!part.failed) return;
            fail_from(first_failed, i);
        });
        for (ScannedPart& part : parts) {
            for (const auto& [page, role] : part.reached)
                if (auto s = reach(page, role, def.page); !s) return s;
            if (part.failed) return *part.failed;
            if (observer_)
                if (auto s = observer_->end_part(def, std::move(part.rows)); !s) return s;
        }
        return ok_status();
    }

    // What worker `worker` reads through: the walk's own source for the walk's thread, else the worker's,
    // opened on its first part.
    Result<const PageSource*> source_of(PartSource& reader, unsigned worker) const {
        if (worker == 0) return &src_;
        if (!reader) {
            auto own = src_.reopen();
            if (!own) return own.error();
            reader = std::move(*own);
        }
        return reader.get();
    }

    Status scan_part(const TableDef& def, std::span<const std::uint32_t> pages, PartSource& reader, unsigned worker,
                     ScannedPart& part) {
        auto source = source_of(reader, worker);
        if (!source) return source.error();
        const PageSource& src = **source;
        if (observer_) part.rows = observer_->begin_part(def, src, pages.size());
        LiveRowVisitor rows;
        std::function<Status(const Column&, Bytes)> data;
        if (part.rows) {
            rows = [&part](RowPointer at, const CrackedRow& row) { return part.rows->row(at, row); };
            data = [&part](const Column& c, Bytes d) { return part.rows->long_value_data(c, d); };
        }
        // The pages reached are marked once every part is scanned, in the parts' order.
        auto record = [&part](std::uint32_t page, PageRole role) -> Status {
            part.reached.emplace_back(page, role);
            return ok_status();
        };
        return scan_table_rows(src, def, pages, references(src, def.page, record, std::move(data)), rows);
    }

    // One index tree read through `src`, the observer seeing its entries.
    Result<IndexTree> read_tree(const TableDef& def, std::size_t i, const PageSource& src) {
        const auto layout = IndexPageLayout::for_format(src.format().jet3(), src.page_size());
        IndexEntryVisitor entries;
        if (observer_) entries = [&](const IndexEntry& e, std::uint32_t leaf) { return observer_->index_entry(i, e, leaf); };
        return walk_index(page_reader(src), src.page_count(), layout, def.physical_indexes[i].root_page, def.page,
                          entries);
    }

    // One index tree as read: its pages must be in its usage map; they are live.
    Status take_tree(const TableDef& def, std::size_t i, const UsageMap& map, Result<IndexTree> tree) {
        const std::uint32_t tdef_page = def.page;
        const std::string name = table_text(tdef_page) + ", index " + std::to_string(i);
        if (!tree) {
            if (tree.error().code == Errc::cancelled) return tree.error();  // the observer was stopped
            return make_error(tree.error().code, name + ": " + tree.error().message);
        }
        std::vector<std::uint32_t> tree_pages = tree->pages;
        std::sort(tree_pages.begin(), tree_pages.end());
        if (!std::includes(map.pages.begin(), map.pages.end(), tree_pages.begin(), tree_pages.end()))
            return make_error(Errc::damaged, name + ": the tree holds " + std::to_string(tree_pages.size()) +
                                                 " pages but its usage map lists " + std::to_string(map.pages.size()) +
                                                 " others");
        if (map.pages.size() != tree_pages.size())
            live_.notes.push_back(name + ": its usage map lists " + std::to_string(map.pages.size() - tree_pages.size()) +
                                  " pages the tree no longer reaches");
        for (std::uint32_t p : tree_pages)
            if (auto s = mark(p, PageRole::index, tdef_page); !s) return s;
        index_leaves_ += tree->leaf_pages;
        index_nodes_ += static_cast<std::uint32_t>(tree->pages.size()) - tree->leaf_pages;
        return ok_status();
    }

    const PageSource& src_;
    const Result<std::vector<CatalogEntry>>& catalog_;
    LiveRowObserver* observer_;
    const unsigned threads_;
    const std::size_t part_pages_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint32_t> free_pages_;
    std::vector<bool> reached_lval_;  // long-value pages a live row's value was followed to
    std::uint32_t index_leaves_ = 0, index_nodes_ = 0;
    Liveness live_;
};

}  // namespace

Status ObserverPair::begin_table(const TableDef& table, const UsageMap& owned, LiveRowVisitor& rows) {
    first_rows_ = {};
    second_rows_ = {};
    if (auto s = first_.begin_table(table, owned, first_rows_); !s) return s;
    if (auto s = second_.begin_table(table, owned, second_rows_); !s) return s;
    if (!first_rows_ && !second_rows_) return ok_status();
    rows = [this](RowPointer at, const CrackedRow& row) -> Status {
        if (first_rows_)
            if (auto s = first_rows_(at, row); !s) return s;
        return second_rows_ ? second_rows_(at, row) : ok_status();
    };
    return ok_status();
}

Status ObserverPair::long_value_data(const Column& column, Bytes data) {
    if (auto s = first_.long_value_data(column, data); !s) return s;
    return second_.long_value_data(column, data);
}

Status ObserverPair::index_entry(std::size_t index, const IndexEntry& entry, std::uint32_t leaf) {
    if (auto s = first_.index_entry(index, entry, leaf); !s) return s;
    return second_.index_entry(index, entry, leaf);
}

namespace {

// A part of each of two observers.
class PartPair final : public LiveRowPart {
public:
    PartPair(std::unique_ptr<LiveRowPart> first, std::unique_ptr<LiveRowPart> second)
        : first_(std::move(first)), second_(std::move(second)) {}
    Status row(RowPointer header, const CrackedRow& row) override {
        if (first_)
            if (auto s = first_->row(header, row); !s) return s;
        return second_ ? second_->row(header, row) : ok_status();
    }
    Status long_value_data(const Column& column, Bytes data) override {
        if (first_)
            if (auto s = first_->long_value_data(column, data); !s) return s;
        return second_ ? second_->long_value_data(column, data) : ok_status();
    }
    std::unique_ptr<LiveRowPart> first_, second_;
};

}  // namespace

std::unique_ptr<LiveRowPart> ObserverPair::begin_part(const TableDef& table, const PageSource& source, std::size_t pages) {
    return std::make_unique<PartPair>(first_.begin_part(table, source, pages), second_.begin_part(table, source, pages));
}

Status ObserverPair::end_part(const TableDef& table, std::unique_ptr<LiveRowPart> part) {
    if (!part) return ok_status();
    auto& both = static_cast<PartPair&>(*part);
    if (auto s = first_.end_part(table, std::move(both.first_)); !s) return s;
    return second_.end_part(table, std::move(both.second_));
}

Status ObserverPair::begin_indexes(const TableDef& table) {
    if (auto s = first_.begin_indexes(table); !s) return s;
    return second_.begin_indexes(table);
}

Status ObserverPair::end_table(const TableDef& table) {
    if (auto s = first_.end_table(table); !s) return s;
    return second_.end_table(table);
}

Result<Liveness> compute_liveness(const PageSource& source, LiveRowObserver* observer, RowScanSharing sharing) {
    if (auto st = source.readable(); !st) return st.error();
    return compute_liveness(source, read_catalog(source), observer, sharing);
}

Result<Liveness> compute_liveness(const PageSource& source, const Result<std::vector<CatalogEntry>>& catalog,
                                  LiveRowObserver* observer, RowScanSharing sharing) {
    if (auto st = source.readable(); !st) return st.error();
    return Walker(source, catalog, observer, sharing).run();
}

}  // namespace ordovane::engine
