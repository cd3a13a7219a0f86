#include "engine/compact/compactor.h"

#include <algorithm>
#include <unordered_set>

#include "engine/catalog.h"
#include "engine/compact/read_ahead.h"
#include "engine/salvage/salvage_scan.h"
#include "engine/structure/index_key.h"
#include "engine/structure/index_tree.h"
#include "engine/structure/long_value.h"
#include "engine/structure/long_value_builder.h"
#include "engine/structure/table_def_builder.h"
#include "engine/structure/usage_map.h"
#include "engine/structure/usage_map_builder.h"
#include "engine/table_scan.h"

namespace ordovane::engine::compact {


Status Compactor::write_page(std::uint32_t page_no, MutableBytes image) {
    if (auto st = stopped(); !st) return st;
    if (page_no > 0 && src_.codec()) {
        if (auto st = src_.codec()->encode(page_no, image); !st) return st;
    }
    ++pages_done_;
    if ((pages_done_ & 63) == 0) progress(0.9 * pages_done_ / std::max<std::uint32_t>(1, src_.page_count()));
    return out_.write_at(std::uint64_t{page_no} * ps_, image);
}

// The catalog's live rows name every table: MSysObjects (page 2) and the rows of type 1.
Status Compactor::find_tables() {
    std::map<std::uint32_t, std::string> table_pages{{kCatalogTablePage, "MSysObjects"}};
    if (salvage_) {
        if (auto st = salvage_catalog(table_pages); !st) return st;
    } else {
        auto catalog = read_catalog(src_);
        if (!catalog) return catalog.error();
        catalog_ids_ = catalog_ids(*catalog);
        for (const CatalogEntry& e : *catalog) {
            if (e.type != static_cast<std::int16_t>(ObjectType::local_table)) continue;
            if (!is_page_id(e.id) || static_cast<std::uint32_t>(e.id) >= src_.page_count())
                return make_error(Errc::refused, "a catalog table Id is not a page of the file");
            table_pages[static_cast<std::uint32_t>(e.id)] = e.name;
        }
    }
    std::set<std::uint32_t> chain_pages;
    for (auto& [page, table_name] : table_pages) {
        auto def = read_table_def(src_, page);
        const bool shared = def && std::any_of(def->pages.begin(), def->pages.end(),
                                               [&](std::uint32_t p) { return chain_pages.contains(p); });
        if (!def || shared) {
            const std::string why = !def ? def.error().message : "its definition shares a page with another table's";
            if (!salvage_ || page == kCatalogTablePage) {
                if (!def) return def.error();
                return make_error(Errc::damaged, "two tables share a definition page");
            }
            salvage_->log.tables_lost.push_back(LostTable{table_name, why});
            lost_tables_.insert(page);
            continue;
        }
        chain_pages.insert(def->pages.begin(), def->pages.end());
        TableWork t;
        t.def = std::move(*def);
        t.name = table_name;
        t.id_columns = table_id_columns(t.name, t.def);
        t.permission_column = permission_object_column(t.name, t.def);
        if (salvage_) {
            t.repair = salvage_->log.tables.size();
            salvage_->log.tables.emplace_back().name = t.name;
        }
        tables_.push_back(std::move(t));
    }
    if (salvage_) {
        // Permission rows of a table that was lost go with it.
        for (std::uint32_t lost : lost_tables_) catalog_ids_.erase(static_cast<std::int32_t>(lost));
        if (auto st = name_unnamed_tables(chain_pages); !st) return st;
    }
    // Definition pages keep their order and come first, after pages 0 and 1 and the global bitmaps.
    next_page_ = 2;
    for (auto p : chain_pages) tdef_[p] = allocate();
    for (auto& t : tables_) {
        t.new_tdef = tdef_.at(t.def.page);
        table_id_[t.def.page] = t.new_tdef;
        new_ids_.insert(t.new_tdef);
    }
    if (tables_.front().new_tdef != kCatalogTablePage) return make_error(Errc::damaged, "the catalog is not at page 2");
    return ok_status();
}

Result<std::uint32_t> Compactor::new_table_id(std::int64_t old_id) const {
    const auto old = static_cast<std::uint32_t>(old_id);
    auto it = table_id_.find(old);
    if (it != table_id_.end()) return it->second;
    // A stale reference (navigation-pane rows of dropped tables, say) stays as it is, as long as it cannot
    // be taken for a table of the output.
    if (old_id == 0 || !new_ids_.count(old)) return old;
    // Otherwise it moves above every page number a file can have (2 GB in pages of 2 or 4 KB is at most
    // 2^19 pages), so that it names no table now nor after later growth; bit 23 keeps distinct Ids distinct.
    if (is_stale_table_id(old_id, catalog_ids_)) return old | kMovedStaleIdBit;
    return make_error(Errc::refused, "a catalog row refers to Id " + std::to_string(old_id) +
                                         ", which is no table of the file but another object, and would name a "
                                         "table after compaction");
}

Result<RowPointer> Compactor::place_lval_row(TableWork& t, std::uint16_t column, Bytes row,
                                             std::map<std::uint16_t, DataPageBuilder>& builders) {
    if (row.size() > DataPageBuilder::max_row_size(L_))
        return make_error(Errc::damaged, "a long-value row is larger than a page");
    auto [it, inserted] = builders.try_emplace(column, L_, kLvalOwner);
    DataPageBuilder& b = it->second;
    auto& pages = t.lval_pages[column];
    if (!b.fits(row.size())) {
        if (auto st = write_page(pages.back(), b.page()); !st) return st.error();
        b.reset();
    }
    if (b.empty()) pages.push_back(allocate());
    const std::uint8_t slot = b.add(row);
    return RowPointer{pages.back(), slot};
}

// The rows of one value stored outside its row, in its order, each checked to fit a page.
static Status read_segments(const PageSource& src, const LongValueRef& ref, LoadedDataPage& scratch,
                            const std::function<void(Bytes row)>& each) {
    return visit_long_value(src, ref, scratch, [&](const LongValueSegment& seg) -> Status {
        if (seg.row.size() > DataPageBuilder::max_row_size(*src.format().layout))
            return make_error(Errc::damaged, "a long-value row is larger than a page");
        each(seg.row);
        return ok_status();
    });
}

// The long-value key a column's rows go to: maps keep a column's own pages; columns without maps share
// one unmapped run per table.
static std::uint16_t long_value_key(const TableDef& def, const Column& c) {
    const bool mapped = std::any_of(def.long_value_maps.begin(), def.long_value_maps.end(),
                                    [&](const LongValueColumnMap& m) { return m.column_number == c.number; });
    return mapped ? c.number : 0xFFFF;
}

Result<RowPointer> Compactor::place_long_value(TableWork& t, std::uint16_t key, bool chained, std::size_t count,
                                               const std::function<MutableBytes(std::size_t)>& segment,
                                               std::map<std::uint16_t, DataPageBuilder>& builders) {
    // Last segment first, so that each segment's next pointer is known when it is placed.
    RowPointer next{};
    for (std::size_t k = count; k-- > 0;) {
        MutableBytes s = segment(k);
        if (chained) set_long_value_chain_next(s, next);
        auto placed = place_lval_row(t, key, s, builders);
        if (!placed) return placed.error();
        next = *placed;
    }
    return next;
}

// Salvage mode: long values stored outside the row move to fresh pages of their column and the row's
// pointer follows; a value that does not read is emptied instead.
Status Compactor::copy_long_values(TableWork& t, RowPointer where, MutableBytes row, const CrackedRow& cracked,
                                   std::map<std::uint16_t, DataPageBuilder>& builders) {
    for (const Column& c : t.def.columns) {
        if (!is_long_value_type(c.stored_type())) continue;
        auto field = cracked.field(c);
        if (!field) return field.error();
        if (!*field) continue;
        auto ref = parse_long_value_ref(**field);
        if (!ref) {
            if (auto st = empty_long_value(t, where, row, cracked, c, ref.error().message); !st) return st;
            continue;
        }
        if (ref->storage == LongValueStorage::inline_data) continue;
        std::size_t count = 0;  // segments_ keeps its buffers from one value to the next
        Status read = read_segments(src_, *ref, lval_page_, [&](Bytes seg) {
            if (count == segments_.size()) segments_.emplace_back();
            segments_[count++].assign(seg.begin(), seg.end());
        });
        if (!read) {
            if (read.error().code == Errc::cancelled || read.error().code == Errc::io) return read;
            if (auto st = empty_long_value(t, where, row, cracked, c, read.error().message); !st) return st;
            continue;
        }
        if (count == 0) continue;
        auto first = place_long_value(
            t, long_value_key(t.def, c), ref->storage == LongValueStorage::chained, count,
            [&](std::size_t k) { return MutableBytes(segments_[k]); }, builders);
        if (!first) return first.error();
        set_long_value_first(row.subspan(cracked.offset_of(**field), kLongValueHeaderSize), *first);
    }
    return ok_status();
}

// Whether a row of MSysACEs names an object no longer in the catalog: such permission rows are left out.
Result<bool> Compactor::dropped_permission(const TableWork& t, const CrackedRow& cracked, Bytes row) const {
    if (!t.permission_column) return false;
    auto at = cracked.int32_offset(*t.permission_column);
    if (!at) return at.error();
    return *at && is_stale_table_id(static_cast<std::int32_t>(le32(row, **at)), catalog_ids_);
}

// The table Ids a catalog row holds, renumbered for the output.
Status Compactor::renumber_ids(const TableWork& t, const CrackedRow& cracked, MutableBytes row) const {
    for (const Column* c : t.id_columns) {
        auto at = cracked.int32_offset(*c);
        if (!at) return at.error();
        if (!*at) continue;
        const auto id = static_cast<std::int32_t>(le32(row, **at));
        if (!is_page_id(id)) continue;
        auto new_id = new_table_id(id);
        if (!new_id) return new_id.error();
        put_le32(row, **at, *new_id);
    }
    return ok_status();
}

// Everything about one live row that does not depend on where the copy puts it, through `src` (the copy's
// own source, or a reader's): its bytes with table Ids renumbered, or its leaving out (a permission row of
// a dropped table), and the rows of each long value it stores outside itself. A row whose long values do
// not all read is kept as incomplete, with the values before, for place_run to fail at the point where the
// copy would have.
Status Compactor::prepare_row(const TableWork& t, const PageSource& src, LoadedDataPage& lval_page, RowPointer where,
                              Bytes bytes, PreparedRun& run) const {
    const std::size_t offset = run.bytes.size();
    run.bytes.insert(run.bytes.end(), bytes.begin(), bytes.end());
    const MutableBytes row = MutableBytes(run.bytes).subspan(offset, bytes.size());
    auto cracked = crack_row(src.format(), t.def, row);
    if (!cracked) return cracked.error();
    auto dropped = dropped_permission(t, *cracked, row);
    if (!dropped) return dropped.error();
    if (*dropped) {
        run.bytes.resize(offset);
        run.rows.push_back(PreparedRow{.where = where, .dropped = true});
        return ok_status();
    }
    if (auto st = renumber_ids(t, *cracked, row); !st) return st;
    if (row.size() > DataPageBuilder::max_row_size(L_))
        return make_error(Errc::damaged, "a row is larger than a page at page " + std::to_string(where.page));
    PreparedRow& r = run.rows.emplace_back();
    r.where = where;
    r.incomplete = true;
    r.offset = offset;
    r.size = static_cast<std::uint32_t>(row.size());
    r.first_value = static_cast<std::uint32_t>(run.values.size());
    for (const Column& c : t.def.columns) {
        if (!is_long_value_type(c.stored_type())) continue;
        auto field = cracked->field(c);
        if (!field) return field.error();
        if (!*field) continue;
        auto ref = parse_long_value_ref(**field);
        if (!ref) return ref.error();
        if (ref->storage == LongValueStorage::inline_data) continue;
        PreparedLongValue v;
        v.header_offset = static_cast<std::uint32_t>(cracked->offset_of(**field));
        v.key = long_value_key(t.def, c);
        v.chained = ref->storage == LongValueStorage::chained;
        v.first_segment = static_cast<std::uint32_t>(run.segments.size());
        if (auto st = read_segments(src, *ref, lval_page, [&](Bytes seg) { run.add_segment(seg); }); !st) return st;
        v.segments = static_cast<std::uint32_t>(run.segments.size()) - v.first_segment;
        if (v.segments == 0) continue;
        run.values.push_back(v);
        ++r.values;
    }
    r.incomplete = false;
    return ok_status();
}

Status Compactor::flush_data(TableWork& t, Placement& p) {
    if (p.data.empty()) return ok_status();
    const std::uint32_t page = t.data_pages.back();
    for (std::size_t i = 0; i < p.pending.size(); ++i)
        p.moved.add(rp_key(p.pending[i]), (page << 8) | static_cast<std::uint32_t>(i));
    p.pending.clear();
    Status written = write_page(page, p.data.page());
    p.data.reset();
    return written;
}

Status Compactor::finish_placement(TableWork& t, Placement& p) {
    if (auto st = flush_data(t, p); !st) return st;
    for (auto& [column, b] : p.lval) {
        if (!b.empty()) {
            if (auto st = write_page(t.lval_pages[column].back(), b.page()); !st) return st;
        }
    }
    return ok_status();
}

// The rows of a prepared run into the table's pages, in order, then the run's failure if it has one.
Status Compactor::place_run(TableWork& t, Placement& p, PreparedRun& run) {
    for (const PreparedRow& r : run.rows) {
        if (auto st = stopped(); !st) return st;
        if (r.dropped) {
            t.dropped.push_back(rp_key(r.where));
            ++dropped_permissions_;
            continue;
        }
        if (!p.data.fits(r.size)) {
            if (auto st = flush_data(t, p); !st) return st;
        }
        const MutableBytes row = run.row_bytes(r);
        for (std::uint32_t i = 0; i < r.values; ++i) {
            const PreparedLongValue& v = run.values[r.first_value + i];
            auto first = place_long_value(
                t, v.key, v.chained, v.segments, [&](std::size_t k) { return run.segment(v, static_cast<std::uint32_t>(k)); },
                p.lval);
            if (!first) return first.error();
            set_long_value_first(row.subspan(v.header_offset, kLongValueHeaderSize), *first);
        }
        if (r.incomplete) break;
        if (p.data.empty()) t.data_pages.push_back(allocate());
        p.data.add(row);
        p.pending.push_back(r.where);
        ++t.rows;
    }
    if (!run.failed) return ok_status();
    if (auto st = stopped(); !st) return st;
    return *run.failed;
}

// Live rows in page and slot order, overflow resolved, into fresh full pages. With readers to spare, runs
// of the table's pages are prepared ahead on their threads and placed here as they come.
Status Compactor::copy_rows(TableWork& t, RowMoves& moved) {
    Placement placement(L_, t.new_tdef, moved);
    if (salvage_) return copy_salvaged_rows(t, placement);
    PreparedRun one;  // a row at a time
    auto copy_one = [&](RowPointer where, Bytes bytes) -> Status {
        one.clear();
        if (auto st = prepare_row(t, src_, lval_page_, where, bytes, one); !st) one.failed = st.error();
        return place_run(t, placement, one);
    };
    auto owned = read_usage_map(src_, t.def.owned_map, true);
    if (!owned) return owned.error();
    const std::span<const std::uint32_t> pages(owned->pages);
    const std::size_t runs = (pages.size() + kPreparedRunPages - 1) / kPreparedRunPages;
    if (copy_readers_ == 0 || runs < 2) {
        if (auto st = scan_table_pages(src_, t.def, pages, copy_one); !st) return st;
        return finish_placement(t, placement);
    }
    // Each reader has a source of its own (worker 0 is this thread, with the copy's).
    readers_.resize(copy_readers_ + 1);
    reader_pages_.resize(copy_readers_ + 1);
    const auto run_pages = [&](std::size_t i) {
        return pages.subspan(i * kPreparedRunPages, std::min(kPreparedRunPages, pages.size() - i * kPreparedRunPages));
    };
    ReadAhead<PreparedRun> ahead(runs, copy_readers_, 2 * std::size_t{copy_readers_} + 1,
                                 [&](std::size_t i, unsigned worker, PreparedRun& run) {
                                     prepare_run(t, run_pages(i), worker, run);
                                 });
    for (std::size_t i = 0; i < runs; ++i) {
        PreparedRun& run = ahead.take(i);
        if (auto st = place_run(t, placement, run); !st) return st;
        if (run.cut) {
            // The rest of the run's pages, a row at a time, from the row after the last one prepared.
            const RowPointer last = run.rows.back().where;
            const auto rest = run_pages(i);
            const auto from = std::find(rest.begin(), rest.end(), last.page);
            if (from == rest.end()) return make_error(Errc::damaged, "a prepared row is not on its run's pages");
            Status st = scan_table_pages(src_, t.def, rest.subspan(static_cast<std::size_t>(from - rest.begin())),
                                         [&](RowPointer where, Bytes bytes) -> Status {
                                             if (where.page == last.page && where.row <= last.row) return ok_status();
                                             return copy_one(where, bytes);
                                         });
            if (!st) return st;
        }
        ahead.release(i);
    }
    return finish_placement(t, placement);
}

// One run of a table's pages prepared by a reader: its rows up to the first failure, or until the run
// holds more than its budget of bytes (cut).
void Compactor::prepare_run(const TableWork& t, std::span<const std::uint32_t> pages, unsigned worker,
                            PreparedRun& run) {
    try {
        if (worker != 0 && !readers_[worker]) {
            auto own = src_.reopen();
            if (!own) {
                run.failed = own.error();
                return;
            }
            readers_[worker] = std::move(*own);
        }
        const PageSource& src = worker == 0 ? src_ : *readers_[worker];
        Status scanned = scan_table_pages(src, t.def, pages, [&](RowPointer where, Bytes bytes) -> Status {
            if (auto st = stopped(); !st) return st;
            if (!run.rows.empty() && run.held() >= kPreparedRunBytes) {
                run.cut = true;
                return make_error(Errc::cancelled, "the run is full");
            }
            return prepare_row(t, src, reader_pages_[worker], where, bytes, run);
        });
        if (!scanned && !run.cut) run.failed = scanned.error();
    } catch (const std::exception& e) {
        run.failed = make_error(Errc::io, std::string("the file could not be read: ") + e.what());
    }
}

// Salvage mode: the rows come from the salvage of the table's pages; a row that cannot be copied is left
// out and logged, and the rows' index keys are gathered for the indexes to be rebuilt from.
Status Compactor::copy_salvaged_rows(TableWork& t, Placement& p) {
    std::vector<std::uint8_t> row;
    // Copies one row; a damaged error means the row is left out.
    auto copy = [&](RowPointer where, Bytes bytes) -> Status {
        if (auto st = stopped(); !st) return st;
        row.assign(bytes.begin(), bytes.end());
        auto cracked = crack_row(src_.format(), t.def, row);
        if (!cracked) return cracked.error();
        auto dropped = dropped_permission(t, *cracked, row);
        if (!dropped) return dropped.error();
        if (*dropped) {
            t.dropped.push_back(rp_key(where));
            ++dropped_permissions_;
            return ok_status();
        }
        if (t.def.page == kCatalogTablePage) {
            auto kept = keeps_catalog_row(t, where, row);
            if (!kept) return kept.error();
            if (!*kept) return ok_status();
        }
        // An Id that cannot be renumbered leaves the row out.
        if (auto st = renumber_ids(t, *cracked, row); !st) return make_error(Errc::damaged, st.error().message);
        if (row.size() > DataPageBuilder::max_row_size(L_))
            return make_error(Errc::damaged, "a row is larger than a page at page " + std::to_string(where.page));
        if (!p.data.fits(row.size())) {
            if (auto st = flush_data(t, p); !st) return st;
        }
        std::vector<std::vector<std::uint8_t>> keys;  // the row's key in each index
        auto keyed = salvage_keys(t, row, where, keys);
        if (!keyed) return keyed.error();
        if (!*keyed) return ok_status();  // left out and logged
        // Long values go to their own pages; nothing below leaves the row out.
        if (auto st = copy_long_values(t, where, row, *cracked, p.lval); !st) return st;
        if (p.data.empty()) t.data_pages.push_back(allocate());
        add_index_entries(t, keys, RowPointer{t.data_pages.back(), static_cast<std::uint8_t>(p.pending.size())});
        p.data.add(row);
        p.pending.push_back(where);
        ++t.rows;
        return ok_status();
    };
    if (auto st = gather_evidence(t); !st) return st;
    std::unordered_set<std::uint32_t> indexed_pages;
    for (const auto& keys : t.evidence)
        for (const auto& [from, key] : keys) indexed_pages.insert(from >> 8);
    auto pages = salvage_table_pages(
        src_, t.def, salvage_->census, indexed_pages, [&](std::uint32_t page) { return confirmed_rows(t, page); },
        repair_of(t));
    if (!pages) return pages.error();
    Status scanned = salvage_rows(src_, t.def, *pages, [&](RowPointer where, Bytes bytes) -> Status {
        Status copied = copy(where, bytes);
        if (copied || copied.error().code != Errc::damaged) return copied;
        lose_row(t, where, copied.error().message);
        return ok_status();
    }, repair_of(t));
    if (!scanned) return scanned;
    return finish_placement(t, p);
}

Status Compactor::rebuild_indexes(TableWork& t, const RowMoves& moved) {
    const auto reader = page_reader(src_);
    // One builder for the table's indexes, so that its buffers serve them all.
    IndexTreeBuilder builder(index_layout_, t.new_tdef, [this] { return allocate(); },
                             [this](std::uint32_t page, std::vector<std::uint8_t> image) { return write(page, std::move(image)); });
    for (const PhysicalIndex& def : t.def.physical_indexes) {
        // A key that starts with a table-Id column is re-encoded with the new Id.
        const bool id_key = !def.columns.empty() &&
                            std::any_of(t.id_columns.begin(), t.id_columns.end(),
                                        [&](const Column* c) { return c->number == def.columns.front().column_number; });
        for (const Column* c : t.id_columns)
            for (std::size_t k = 1; k < def.columns.size(); ++k)
                if (def.columns[k].column_number == c->number)
                    return make_error(Errc::unsupported, "table " + t.name + " has an index on a table Id after another column");
        // The walk gives the entries in key order and the copy keeps the rows' order, so they reach the
        // builder in order as they come, unless a table Id in a key changes: those (catalog tables, a few
        // rows) are gathered and sorted first.
        std::vector<IndexEntry> gathered;
        IndexEntry n;
        auto walked = walk_index(reader, src_.page_count(), index_layout_, def.root_page, t.def.page,
                                 [&](const IndexEntry& e, std::uint32_t) -> Status {
                                     if (auto st = stopped(); !st) return st;
                                     const auto to = moved.find(rp_key(e.row));
                                     if (!to && std::binary_search(t.dropped.begin(), t.dropped.end(), rp_key(e.row)))
                                         return ok_status();
                                     if (!to)
                                         return make_error(Errc::damaged, "an index of table " + t.name +
                                                                              " names a row that is not live");
                                     n.key.assign(e.key.begin(), e.key.end());
                                     n.row = RowPointer{*to >> 8, static_cast<std::uint8_t>(*to & 0xFF)};
                                     if (!id_key) return builder.add(n);
                                     const auto id = leading_int32_of_key(n.key);
                                     if (id && is_page_id(*id)) {
                                         auto new_id = new_table_id(*id);
                                         if (!new_id) return new_id.error();
                                         set_leading_int32_of_key(n.key, static_cast<std::int32_t>(*new_id));
                                     }
                                     gathered.push_back(n);
                                     return ok_status();
                                 });
        if (!walked) return walked.error();
        const auto before = [](const IndexEntry& a, const IndexEntry& b) { return compare_index_entries(a, b) < 0; };
        std::sort(gathered.begin(), gathered.end(), before);
        for (const IndexEntry& e : gathered)
            if (auto st = builder.add(e); !st) return st;
        auto built = builder.finish();
        if (!built) return built.error();
        t.indexes.push_back(std::move(*built));
    }
    return ok_status();
}

Status Compactor::copy_table(TableWork& t) {
    RowMoves moved;
    moved.expect(t.def.row_count);
    if (auto st = copy_rows(t, moved); !st) return st;
    moved.finish();
    if (salvage_) {
        repair_of(t).rows_kept = t.rows;
        if (!t.dropped.empty())
            repair_of(t).findings.push_back(std::to_string(t.dropped.size()) +
                                            " permission rows of tables that no longer exist are left out");
        return build_salvaged_indexes(t, moved);
    }
    return rebuild_indexes(t, moved);
}

Status Compactor::flush_host() {
    if (!host_ || host_->empty()) return ok_status();
    return write(host_page_, host_->take());
}

// A usage-map row on a host page listing pages; a reference map's bitmap pages are written first.
Result<RowPointer> Compactor::place_map(const std::vector<std::uint32_t>& pages) {
    BuiltUsageMap map = build_usage_map(src_.format(), pages, [this] { return allocate(); });
    for (auto& [page_no, image] : map.bitmap_pages) {
        if (auto st = write(page_no, std::move(image)); !st) return st.error();
    }
    if (!host_) host_.emplace(L_, 0);
    if (!host_->fits(map.row.size())) {
        if (auto st = flush_host(); !st) return st.error();
    }
    if (host_->empty()) host_page_ = allocate();
    const std::uint8_t slot = host_->add(map.row);
    return RowPointer{host_page_, slot};
}

Status Compactor::write_maps_and_definitions() {
    std::vector<std::uint8_t> buf;
    for (auto& t : tables_) {
        TableDefBuilder d(t.def);
        d.set_row_count(L_, t.rows);
        if (salvage_)
            for (const FixedOverlap& o : unknown_fixed_overlaps(t.def)) {
                // Its bytes were another column's: it keeps none of its own, and the other its values.
                d.set_column_length(L_, *o.unknown, 0);
                repair_of(t).findings.push_back("column " + o.unknown->name + " has a type no reader knows (" +
                                                std::to_string(o.unknown->raw_type) + ") and lay on the bytes of column " +
                                                o.other->name + ": it is kept without bytes of its own");
            }
        for (std::size_t i : t.non_unique) {
            const PhysicalIndex& ix = t.def.physical_indexes[i];
            d.set_index_flags(ix, static_cast<std::uint8_t>(ix.flags & ~kIndexUnique));
        }
        auto map_of = [&](const PointerField& f, std::vector<std::uint32_t> pages) -> Status {
            if (f.kind == PointerKind::free_map || f.kind == PointerKind::lval_free_map) {
                if (!pages.empty()) pages = {pages.back()};  // a free-space map names the last page
            }
            auto rp = place_map(pages);
            if (!rp) return rp.error();
            d.set_row_pointer(f, *rp);
            return ok_status();
        };
        for (const PointerField& f : t.def.pointers) {
            Status placed = ok_status();
            switch (f.kind) {
            case PointerKind::tdef_next: break;  // set below, page by page
            case PointerKind::owned_map:
            case PointerKind::free_map: placed = map_of(f, t.data_pages); break;
            case PointerKind::index_map: placed = map_of(f, t.indexes.at(f.owner).pages); break;
            case PointerKind::index_root: d.set_page(f, t.indexes.at(f.owner).root); break;
            case PointerKind::related_table: {
                if (!t.def.logical_indexes.at(f.owner).foreign_key()) break;
                auto live = table_id_.find(f.value);
                if (live == table_id_.end() && salvage_) {
                    // The other table was lost: its old page must not come to name another table.
                    const LogicalIndex& li = t.def.logical_indexes.at(f.owner);
                    repair_of(t).findings.push_back("relationship " + li.name +
                                                    " names a table that could not be saved: it is kept as a plain index");
                    d.drop_relationship(L_, li);
                    break;
                }
                if (live == table_id_.end())
                    return make_error(Errc::refused, "table " + t.name + " has a relationship to a table that does not exist");
                d.set_page(f, live->second);
                break;
            }
            case PointerKind::lval_owned_map:
            case PointerKind::lval_free_map:
                if (f.kind == PointerKind::lval_free_map && (f.value >> 8) == 0) break;  // none
                placed = map_of(f, t.lval_pages[static_cast<std::uint16_t>(f.owner)]);
                break;
            }
            if (!placed) return placed;
        }
        // Back onto the chain's pages: each keeps its own first bytes but the next pointer.
        for (std::size_t k = 0; k < t.def.pages.size(); ++k) {
            if (auto st = read(t.def.pages[k], buf); !st) return st;
            const std::uint32_t next = k + 1 < t.def.pages.size() ? tdef_.at(t.def.pages[k + 1]) : 0;
            d.fill_chain_page(k, next, buf);
            if (auto st = write(tdef_.at(t.def.pages[k]), buf); !st) return st;
        }
    }
    return flush_host();
}

// Page 1: row 0 is the free-page map (a set bit = free). Every page of the new file is in use; pages
// past its end up to the end of the bitmap are marked free, as Access does. Row 1 is kept when empty.
Status Compactor::write_global_map() {
    std::vector<std::uint8_t> page;
    if (auto st = read(1, page); !st) return st;
    auto map_page = DataPage::parse(src_.format(), page, 1);
    if (!map_page) return map_page.error();
    const std::uint32_t span = L_.reference_map_span();
    std::size_t bitmap_index = 0;
    for (std::uint16_t r = 0; r < map_page->row_count() && r < 2; ++r) {
        const RowSlot s = map_page->slot(r);
        if (s.deleted() || s.size() == 0) continue;
        MutableBytes row(page.data() + s.start, s.size());
        auto map = decode_usage_map(src_, row, RowPointer{1, static_cast<std::uint8_t>(r)}, false);
        if (!map) return map.error();
        const std::uint64_t free_from = r == 0 ? next_page_ : UINT64_MAX;  // the second map frees nothing
        // The second map's purpose is unknown: its bits could not follow pages that move. Bits naming pages
        // beyond the end name none, before or after.
        if (r == 1 && !map->pages.empty())
            return make_error(Errc::unsupported, "the second global map of page 1 names pages of the file");
        if (map->kind == UsageMap::Kind::inline_map) {
            set_bits_from(row.subspan(kUsageMapInlineBitmap), map->start_page, free_from);
            continue;
        }
        for (std::size_t slot = 0; slot < map->slots.size(); ++slot) {
            const std::uint32_t old = map->slots[slot].page;
            if (map->slots[slot].beyond_end) put_le32(row, map->slots[slot].offset_in_row, 0);  // it marked nothing
            if (!map->slots[slot].present()) continue;
            if (bitmap_index >= global_bitmaps_.size() || global_bitmaps_[bitmap_index] != old)
                return make_error(Errc::damaged, "the global map's bitmap pages are inconsistent");
            std::vector<std::uint8_t> bitmap;
            if (auto st = read(old, bitmap); !st) return st;
            MutableBytes bits = MutableBytes(bitmap).subspan(kUsageMapBitmapPageData);
            set_bits_from(bits, std::uint64_t{slot} * span, free_from);
            const std::uint32_t now = static_cast<std::uint32_t>(tdef_.size() + 2 + bitmap_index);
            put_le32(row, map->slots[slot].offset_in_row, now);
            ++bitmap_index;
            if (auto st = write(now, std::move(bitmap)); !st) return st;
        }
    }
    return write(1, std::move(page));
}

Result<CompactReport> Compactor::run() {
    progress(0.0);
    if (auto st = find_tables(); !st) return st.error();
    // The global maps' bitmap pages (reference type) follow the definitions; a salvage writes a fresh map.
    if (!salvage_) {
        std::vector<std::uint8_t> page;
        if (auto st = read(1, page); !st) return st.error();
        auto map_page = DataPage::parse(src_.format(), page, 1);
        if (!map_page) return map_page.error();
        for (std::uint16_t r = 0; r < map_page->row_count() && r < 2; ++r) {
            const RowSlot s = map_page->slot(r);
            if (s.deleted() || s.size() == 0 || page[s.start] != static_cast<std::uint8_t>(UsageMap::Kind::reference))
                continue;
            auto map = decode_usage_map(src_, map_page->row_bytes(r), RowPointer{1, static_cast<std::uint8_t>(r)}, false);
            if (!map) return map.error();
            for (const UsageMap::Slot& slot : map->slots) {
                if (!slot.present()) continue;
                global_bitmaps_.push_back(slot.page);
                allocate();
            }
        }
    }
    for (auto& t : tables_) {
        if (auto st = copy_table(t); !st) return st.error();
    }
    if (auto st = write_maps_and_definitions(); !st) return st.error();
    if (auto st = salvage_ ? write_fresh_global_map() : write_global_map(); !st) return st.error();
    if (auto st = out_.write_at(0, src_.raw_header_page()); !st) return st.error();
    CompactReport report;
    report.bytes_before = src_.file_size();
    report.pages_before = src_.page_count();
    report.pages_after = next_page_;
    report.bytes_after = std::uint64_t{next_page_} * ps_;
    report.dropped_permission_rows = dropped_permissions_;
    return report;
}


}  // namespace ordovane::engine::compact
