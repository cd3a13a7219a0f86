#include "engine/compact/verify.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <unordered_set>

#include "engine/compact/background_task.h"
#include "engine/content_hash.h"
#include "engine/compact/reader_compare.h"
#include "engine/compact/source_rows.h"
#include "engine/check.h"
#include "engine/index_tree.h"
#include "engine/inventory.h"

namespace ordovane::engine::compact {
namespace {

constexpr std::uint32_t kCatalogPage = 2;

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

Result<std::vector<std::uint8_t>> live_row(const PageSource& src, Bytes page, const RowSlot& s) {
    std::vector<std::uint8_t> row(page.begin() + s.start, page.begin() + s.end);
    for (int hop = 0; (s.flags & kRowOverflow) && hop < 8; ++hop) {
        if (row.size() < 4) return make_error(Errc::damaged, "short overflow row");
        auto target = read_row(src, read_rp_le(row, 0));
        if (!target) return target.error();
        row = std::move(target->bytes);
        if (!(target->flags & kRowOverflow)) break;
    }
    return row;
}

// Adds a long value's bytes to the hash, following single rows and chains.
Status hash_long_value(const PageSource& src, Bytes value, ContentHash& h) {
    const std::uint32_t head = le32(value, 0);
    const std::uint32_t kind = head & 0xC0000000u;
    h.add_u64(head);
    if (kind == 0x80000000u) {
        h.add(value.subspan(12));
        return ok_status();
    }
    RowPointer rp = read_rp_le(value, 4);
    if (rp.page == 0) return ok_status();
    if (kind == 0x40000000u) {
        auto r = read_row(src, rp);
        if (!r) return r.error();
        h.add(r->bytes);
        return ok_status();
    }
    std::set<std::uint32_t> seen;
    while (rp.page != 0) {
        if (!seen.insert((rp.page << 8) | rp.row).second) return make_error(Errc::damaged, "a long-value chain loops");
        auto r = read_row(src, rp);
        if (!r) return r.error();
        if (r->bytes.size() < 4) return make_error(Errc::damaged, "a long-value chain row is too short");
        h.add(Bytes(r->bytes).subspan(4));
        rp = read_rp_le(r->bytes, 0);
    }
    return ok_status();
}

}  // namespace

Result<std::vector<TableDigest>> digest_tables(const PageSource& src, const std::atomic<bool>* stop) {
    const Layout& L = *src.format().layout;
    const bool jet3 = src.format().jet3();
    auto catalog = read_table_layout(src, kCatalogPage);
    if (!catalog) return catalog.error();
    const ColumnDef* id = catalog->column_named("Id");
    const ColumnDef* type = catalog->column_named("Type");
    if (!id || !type) return make_error(Errc::damaged, "the catalog lacks its Id or Type column");
    std::vector<std::uint8_t> buf(src.page_size());

    // Table definition pages in catalog row order; names are not needed to compare.
    auto scan = [&](const TableLayout& t, const std::function<Status(std::vector<std::uint8_t>&, RowPointer)>& each)
        -> Status {
        auto pages = read_usage_map(src, t.owned_map);
        if (!pages) return pages.error();
        for (std::uint32_t p : *pages) {
            if (stop && stop->load()) return make_error(Errc::cancelled, "the compaction was stopped");
            if (auto st = src.read(p, buf); !st) return st;
            if (buf[0] != 0x01 || le32(buf, 4) != t.tdef_page) continue;
            auto slots = row_slots(buf, L, p);
            if (!slots) return slots.error();
            const std::vector<std::uint8_t> page = buf;
            for (std::size_t i = 0; i < slots->size(); ++i) {
                if ((*slots)[i].flags & kRowDeleted) continue;
                auto row = live_row(src, page, (*slots)[i]);
                if (!row) return row.error();
                if (auto st = each(*row, RowPointer{p, static_cast<std::uint8_t>(i)}); !st) return st;
            }
        }
        return ok_status();
    };

    std::vector<std::uint32_t> tables{kCatalogPage};
    std::vector<std::string> names{"MSysObjects"};
    const ColumnDef* name_col = catalog->column_named("Name");
    if (auto st = scan(*catalog, [&](std::vector<std::uint8_t>& row, RowPointer) -> Status {
            auto f = RowFields::parse(row, jet3, catalog->has_variable());
            if (!f) return f.error();
            auto t_at = f->fixed(*type);
            auto i_at = f->long_integer(*id);
            if (!t_at) return t_at.error();
            if (!i_at) return i_at.error();
            if (!*t_at || !*i_at || static_cast<std::int16_t>(le16(row, **t_at)) != 1) return ok_status();
            const std::uint32_t page = le32(row, **i_at);
            if (page == kCatalogPage) return ok_status();
            tables.push_back(page);
            std::string n;
            if (name_col) {
                if (auto span = f->variable(*name_col)) {
                    for (std::size_t k = span->first; k < span->second; ++k)
                        if (row[k] >= 0x20 && row[k] < 0x7F) n += static_cast<char>(row[k]);
                }
            }
            names.push_back(n);
            return ok_status();
        });
        !st)
        return st.error();

    std::vector<TableDigest> out;
    for (std::size_t k = 0; k < tables.size(); ++k) {
        if (tables[k] >= src.page_count()) return make_error(Errc::damaged, "a catalog table Id is not a page of the file");
        auto t = read_table_layout(src, tables[k]);
        if (!t) return t.error();
        TableDigest d;
        d.name = names[k];
        // Ids of tables change with compaction: leave out the catalog columns that hold them.
        std::vector<const ColumnDef*> skip;
        for (const auto& rule : id_column_rules()) {
            std::string plain;
            for (char c : d.name)
                if (c != 0) plain += c;
            if (!iequals(rule.table, plain)) continue;
            if (const ColumnDef* c = t->column_named(rule.column); c && c->type == kTypeLong) skip.push_back(c);
        }
        ContentHash h;
        std::unordered_set<std::uint32_t> live;
        if (auto st = scan(*t, [&](std::vector<std::uint8_t>& row, RowPointer rp) -> Status {
                live.insert((rp.page << 8) | rp.row);
                auto f = RowFields::parse(row, jet3, t->has_variable());
                if (!f) return f.error();
                std::vector<std::uint8_t> copy = row;
                for (const ColumnDef* c : skip) {
                    auto at = f->long_integer(*c);
                    if (!at) return at.error();
                    if (*at) put_le32(copy, **at, 0);
                }
                ContentHash lv;
                for (const auto& c : t->columns) {
                    if (!c.long_value()) continue;
                    auto span = f->variable(c);
                    if (!span || span->second - span->first < 12) continue;
                    if (auto st = hash_long_value(src, Bytes(row).subspan(span->first, span->second - span->first), lv); !st)
                        return st;
                    std::fill(copy.begin() + static_cast<std::ptrdiff_t>(span->first + 4),
                              copy.begin() + static_cast<std::ptrdiff_t>(span->first + 8), 0);
                }
                h.add_u64(copy.size());
                h.add(copy);
                h.add_u64(lv.value());
                ++d.rows;
                return ok_status();
            });
            !st)
            return st.error();
        d.hash = h.value();
        const auto reader = page_reader(src);
        const auto layout = IndexPageLayout::for_format(jet3, src.page_size());
        for (const auto& x : t->indexes) {
            auto walked = walk_index(reader, src.page_count(), layout, x.root, t->tdef_page,
                                     [&](const IndexEntry& e, std::uint32_t) -> Status {
                                         if (!live.count((e.row.page << 8) | e.row.row))
                                             return make_error(Errc::damaged, "an index entry names a row that is not live");
                                         return ok_status();
                                     });
            if (!walked) return walked.error();
            d.index_entries += walked->entries;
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
    // The general reader, which shares no code with the writer, reads the output on a second thread.
    BackgroundTask<Result<ReaderSummary>> values(
        [&](const std::atomic<bool>* stop) { return summarize_with_reader(output, options.password, stop); });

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
    }
    // The structure check of the whole output.
    auto checked = check_file(**out);
    if (!checked) return make_error(Errc::verify_failed, "the output cannot be checked: " + checked.error().message);
    if (!checked->consistent())
        return make_error(Errc::verify_failed, "the output fails the structure check: " + checked->findings.front());
    auto read_back = values.get(options.stop);
    if (!read_back) {
        if (read_back.error().code == Errc::cancelled) return read_back.error();
        return make_error(Errc::verify_failed, "the output does not read back: " + read_back.error().message);
    }
    return compare_reader_summaries(source_facts.values, *read_back);
}

}  // namespace ordovane::engine::compact
