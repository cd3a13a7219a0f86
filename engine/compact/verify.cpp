#include "engine/compact/verify.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "engine/catalog.h"
#include "engine/check.h"
#include "engine/compact/background_task.h"
#include "engine/compact/reader_compare.h"
#include "engine/content_hash.h"
#include "engine/structure/index_tree.h"
#include "engine/structure/long_value.h"
#include "engine/structure/row.h"
#include "engine/structure/table_def.h"
#include "engine/table_scan.h"

namespace ordovane::engine::compact {
namespace {

// Adds a long value to the hash: its header word and its bytes, wherever they are stored.
Status hash_long_value(const PageSource& src, Bytes field, LoadedDataPage& scratch, ContentHash& h) {
    auto ref = parse_long_value_ref(field);
    if (!ref) return ref.error();
    h.add_u64(le32(field, 0));
    if (ref->storage == LongValueStorage::inline_data) {
        h.add(ref->inline_data);
        return ok_status();
    }
    return visit_long_value(src, *ref, scratch, [&](const LongValueSegment& seg) -> Status {
        h.add(seg.data);
        return ok_status();
    });
}

}  // namespace

Result<std::vector<TableDigest>> digest_tables(const PageSource& src, const std::atomic<bool>* stop) {
    auto catalog = read_catalog(src);
    if (!catalog) return catalog.error();
    // Tables in catalog row order, the catalog first.
    std::vector<std::pair<std::uint32_t, std::string>> tables{{kCatalogTablePage, "MSysObjects"}};
    for (const CatalogEntry& e : *catalog) {
        if (e.type != static_cast<std::int16_t>(ObjectType::local_table)) continue;
        if (static_cast<std::uint32_t>(e.id) == kCatalogTablePage) continue;
        tables.emplace_back(static_cast<std::uint32_t>(e.id), e.name);
    }

    const auto ids = catalog_ids(*catalog);
    const auto reader = page_reader(src);
    const auto index_layout = IndexPageLayout::for_format(src.format().jet3(), src.page_size());
    LoadedDataPage lval_page;
    std::vector<std::uint8_t> copy;
    std::vector<TableDigest> out;
    for (const auto& [page, name] : tables) {
        if (page >= src.page_count()) return make_error(Errc::damaged, "a catalog table Id is not a page of the file");
        auto t = read_table_def(src, page);
        if (!t) return t.error();
        TableDigest d;
        d.name = name;
        // Ids of tables change with compaction: leave out the catalog columns that hold them.
        const std::vector<const Column*> skip = table_id_columns(d.name, *t);
        const Column* permission = permission_object_column(d.name, *t);
        ContentHash h;
        // Row keys (page << 8 | slot), sorted before the index walks look them up.
        std::vector<std::uint32_t> live, dropped;
        Status scanned = scan_table(src, *t, [&](RowPointer rp, Bytes bytes) -> Status {
            if (stop && stop->load()) return make_error(Errc::cancelled, "the compaction was stopped");
            auto row = crack_row(src.format(), *t, bytes);
            if (!row) return row.error();
            if (permission) {
                auto at = row->int32_offset(*permission);
                if (!at) return at.error();
                if (*at && is_stale_table_id(static_cast<std::int32_t>(le32(bytes, **at)), ids)) {
                    dropped.push_back((rp.page << 8) | rp.row);
                    ++d.dropped;
                    return ok_status();
                }
            }
            live.push_back((rp.page << 8) | rp.row);
            copy.assign(bytes.begin(), bytes.end());
            for (const Column* c : skip) {
                auto at = row->int32_offset(*c);
                if (!at) return at.error();
                if (*at) put_le32(copy, **at, 0);
            }
            // Long values are hashed by content; their pointers change with compaction.
            ContentHash lv;
            for (const auto& c : t->columns) {
                if (!is_long_value_type(c.stored_type())) continue;
                auto field = row->field(c);
                if (!field) return field.error();
                if (!*field) continue;
                if (auto st = hash_long_value(src, **field, lval_page, lv); !st) return st;
                const std::size_t at = row->offset_of(**field) + kLongValuePointerOffset;
                std::fill(copy.begin() + static_cast<std::ptrdiff_t>(at), copy.begin() + static_cast<std::ptrdiff_t>(at + 4), 0);
            }
            h.add_u64(copy.size());
            h.add(copy);
            h.add_u64(lv.value());
            ++d.rows;
            return ok_status();
        });
        if (!scanned) return scanned.error();
        d.hash = h.value();
        std::sort(live.begin(), live.end());
        std::sort(dropped.begin(), dropped.end());
        for (const auto& x : t->physical_indexes) {
            std::uint64_t dropped_entries = 0;
            auto walked = walk_index(reader, src.page_count(), index_layout, x.root_page, t->page,
                                     [&](const IndexEntry& e, std::uint32_t) -> Status {
                                         const std::uint32_t key = (e.row.page << 8) | e.row.row;
                                         if (std::binary_search(dropped.begin(), dropped.end(), key)) {
                                             ++dropped_entries;
                                             return ok_status();
                                         }
                                         if (!std::binary_search(live.begin(), live.end(), key))
                                             return make_error(Errc::damaged, "an index entry names a row that is not live");
                                         return ok_status();
                                     });
            if (!walked) return walked.error();
            d.index_entries += walked->entries - dropped_entries;
        }
        out.push_back(std::move(d));
    }
    return out;
}

Result<std::vector<TableDigest>> digest_source(const PageSource& source, const std::atomic<bool>* stop) {
    auto own = PageSource::open(source.path());
    if (!own) return own.error();
    if (source.codec()) (*own)->set_codec(source.codec());
    return digest_tables(**own, stop);
}

Status verify_output(const SourceFacts& source_facts, const PageSource& source, const std::filesystem::path& output,
                     const CompactOptions& options) {
    auto out = PageSource::open(output);
    if (!out) return make_error(Errc::verify_failed, "the output does not open: " + out.error().message);
    if (source.codec()) (*out)->set_codec(source.codec());
    if ((*out)->format().version != source.format().version)
        return make_error(Errc::verify_failed, "the output has another format");
    // The general reader, which shares no code with the writer, and the structure check read the output
    // on threads of their own while this one digests it (when the file is large enough to be worth them);
    // the check has a page source of its own, so that the three passes do not share one page cache.
    const bool beside = worth_threads((*out)->file_size());
    BackgroundTask<Result<ReaderSummary>> values(
        [&](const std::atomic<bool>* stop) { return summarize_with_reader(output, options.password, stop); }, beside);
    BackgroundTask<Result<CheckReport>> structure(
        [&](const std::atomic<bool>* stop) -> Result<CheckReport> {
            if (!beside) return check_file(**out, stop);
            auto own = PageSource::open(output);
            if (!own) return own.error();
            if (source.codec()) (*own)->set_codec(source.codec());
            return check_file(**own, stop);
        },
        beside);

    const auto& before = source_facts.digests;
    auto after = digest_tables(**out, options.stop);
    if (!after) {
        if (after.error().code == Errc::cancelled) return after.error();
        return make_error(Errc::verify_failed, "the output does not read back: " + after.error().message);
    }
    if (before.size() != after->size())
        return make_error(Errc::verify_failed, "the output has " + std::to_string(after->size()) + " tables, the source " +
                                                   std::to_string(before.size()));
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto& a = before[i];
        const auto& b = (*after)[i];
        if (a.rows != b.rows)
            return make_error(Errc::verify_failed, "table " + a.name + " has " + std::to_string(b.rows) +
                                                       " rows in the output, " + std::to_string(a.rows) + " in the source");
        if (a.hash != b.hash) return make_error(Errc::verify_failed, "the rows of table " + a.name + " differ from the source");
        if (a.index_entries != b.index_entries)
            return make_error(Errc::verify_failed, "the indexes of table " + a.name + " differ from the source");
        if (b.dropped != 0)
            return make_error(Errc::verify_failed, "table " + a.name + " of the output keeps " + std::to_string(b.dropped) +
                                                       " permission rows of dropped tables");
    }
    // The structure check of the whole output.
    auto checked = structure.get(options.stop);
    if (!checked) {
        if (checked.error().code == Errc::cancelled) return checked.error();
        return make_error(Errc::verify_failed, "the output cannot be checked: " + checked.error().message);
    }
    // Leftovers the source keeps on purpose (catalog rows of dropped tables) are notes in the output too.
    if (checked->health() == Health::damage)
        return make_error(Errc::verify_failed, "the output fails the structure check: " + checked->damage.front());
    auto read_back = values.get(options.stop);
    if (!read_back) {
        if (read_back.error().code == Errc::cancelled) return read_back.error();
        return make_error(Errc::verify_failed, "the output does not read back: " + read_back.error().message);
    }
    return compare_reader_summaries(source_facts.values, *read_back);
}

}  // namespace ordovane::engine::compact
