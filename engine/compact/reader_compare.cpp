#include "engine/compact/reader_compare.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <span>
#include <type_traits>
#include <variant>

#include "engine/column_properties.h"
#include "engine/content_hash.h"
#include "engine/database.h"
#include "engine/structure/long_value.h"
#include "engine/structure/row.h"
#include "engine/structure/usage_map.h"

namespace ordovane::engine::compact {
namespace {

// A row's values arrive as many small pieces (a type tag, a length, eight bytes of a number); they are
// gathered here and handed to the hash in large runs, which gives the same value (the hash depends only on
// the bytes) for a fraction of the calls.
class ValueHash {
public:
    void add(const void* data, std::size_t n) {
        if (n == 0) return;  // an empty value's bytes may have no address, which memcpy may not be given
        if (n > sizeof pending_ - fill_) {
            flush();
            if (n >= sizeof pending_) {
                h_.add(data, n);
                return;
            }
        }
        std::memcpy(pending_ + fill_, data, n);
        fill_ += n;
    }
    template <typename T>
    void add_value(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        add(&v, sizeof v);
    }
    void add_bytes(const std::string& s) {
        add_value(s.size());
        add(s.data(), s.size());
    }
    void add_bytes(const std::vector<std::uint8_t>& b) {
        add_value(b.size());
        add(b.data(), b.size());
    }
    std::uint64_t value() {
        flush();
        return h_.value();
    }

private:
    void flush() {
        h_.add(pending_, fill_);
        fill_ = 0;
    }
    ContentHash h_;
    std::uint8_t pending_[256];
    std::size_t fill_ = 0;
};

void hash_value(const Value& v, ValueHash& h) {
    h.add_value(v.index());
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
                h.add_value(x);
            } else if constexpr (std::is_same_v<T, Single>) {
                h.add_value(x.value);
            } else if constexpr (std::is_same_v<T, Money>) {
                h.add_value(x.ten_thousandths);
            } else if constexpr (std::is_same_v<T, DateTime>) {
                h.add_value(x.days);
            } else if constexpr (std::is_same_v<T, Decimal>) {
                h.add_value(x.negative);
                h.add_value(x.words);
                h.add_value(x.scale);
            } else if constexpr (std::is_same_v<T, Guid>) {
                h.add_value(x.bytes);
            } else if constexpr (std::is_same_v<T, Binary>) {
                h.add_bytes(x.bytes);
            } else if constexpr (std::is_same_v<T, std::string>) {
                h.add_bytes(x);
            } else if constexpr (std::is_same_v<T, ComplexId>) {
                h.add_value(x.id);
            } else if constexpr (std::is_same_v<T, ExtendedDateTime>) {
                h.add_bytes(x.digits);
            }
        },
        v);
}

}  // namespace

// One table's rows as the general reader sees them: every value decoded and hashed, the table-Id columns
// (which compaction renumbers) left out, and the permission rows of dropped tables, which compaction leaves
// out (see catalog.h), not counted.
class TableSummer {
public:
    TableSummer(const PageSource& src, std::string_view name, const TableDef& def,
                const std::unordered_set<std::int32_t>& ids)
        : src_(src), def_(def), ids_(ids), skip_(def.columns.size(), false), is_text_(def.columns.size(), false),
          permission_(permission_object_column(name, def)), values_(def.columns.size()) {
        for (const Column* c : table_id_columns(name, def)) skip_[static_cast<std::size_t>(c - def.columns.data())] = true;
        if (!src.format().jet3())
            for (std::size_t i = 0; i < def.columns.size(); ++i) {
                const Column& c = def.columns[i];
                is_text_[i] = !c.calculated() && (c.type() == ColumnType::text || c.type() == ColumnType::memo);
            }
    }

    // Also digests every row into `digest` (made for this definition), the permission rows of dropped
    // tables included: the digest counts them apart.
    void digest_into(RowDigest& digest) {
        digest_ = &digest;
        const auto& columns = digest.long_columns();
        long_column_.assign(def_.columns.size(), kNone);
        for (std::size_t k = 0; k < columns.size(); ++k)
            long_column_[static_cast<std::size_t>(columns[k] - def_.columns.data())] = k;
        fed_.assign(columns.size(), false);
    }

    Status add(RowPointer at, const CrackedRow& row) {
        bool stale = false;
        if (permission_) {
            auto object = decode_value(src_, *permission_, row);
            if (!object) return object.error();
            const auto* id = std::get_if<std::int64_t>(&*object);
            stale = id && is_stale_table_id(*id, ids_);
        }
        if (!stale) {
            ValueHash h;
            for (std::size_t i = 0; i < def_.columns.size(); ++i) {
                if (skip_[i]) continue;
                if (is_text_[i]) {
                    if (auto st = hash_text(i, row, h); !st) return st;
                    continue;
                }
                if (auto v = decode_value_into(src_, def_.columns[i], row, values_[i]); !v) return v;
                hash_value(values_[i], h);
            }
            ++sum_.rows;
            sum_.sum += h.value();
        }
        return digest_ ? digest_row(at, row) : ok_status();
    }
    const ReaderTableSum& sum() const { return sum_; }
    // The sums of `other` (a summer of the same table over other rows) join these.
    void add_sums(const TableSummer& other) {
        sum_.rows += other.sum_.rows;
        sum_.sum += other.sum_.sum;
    }

private:
    static constexpr std::size_t kNone = ~std::size_t{0};

    // Jet 4 and ACE text as the general reader finds it, hashed as its UTF-16 code units: the same text as
    // the reader's UTF-8, without the conversion, which cost more than all the rest of the sums. A memo's
    // units are hashed on their own and the row takes that hash: a memo stored uncompressed is its units,
    // so the digest takes the same hash for its stored bytes instead of hashing them again (otherwise its
    // stored bytes, read for it, go to the digest).
    Status hash_text(std::size_t i, const CrackedRow& row, ValueHash& h) {
        const Column& c = def_.columns[i];
        auto field = row.field(c);
        if (!field) return field.error();
        if (!*field) {
            h.add_value(Value{}.index());  // as a null value of any other column
            return ok_status();
        }
        auto units = jet4_text_units_of(src_, c.type(), **field, text_buffers_);
        if (!units) return units.error();
        h.add_value(kTextIndex);
        h.add_value(units->size());
        if (c.type() != ColumnType::memo) {
            h.add(units->data(), units->size());
            return ok_status();
        }
        ContentHash memo;
        memo.add(*units);
        const std::uint64_t memo_hash = memo.value();
        h.add_value(memo_hash);
        if (digest_ && long_column_[i] != kNone) {
            auto ref = parse_long_value_ref(**field);
            if (!ref) return ref.error();
            const Bytes stored = text_buffers_.stored;
            if (ref->storage != LongValueStorage::inline_data) {
                if (units->data() == stored.data() && units->size() == stored.size())
                    digest_->add_long_value_hash(long_column_[i], memo_hash);
                else
                    digest_->add_long_value(long_column_[i], stored);
            }
            fed_[long_column_[i]] = true;
        }
        return ok_status();
    }

    // The row into the digest, after the stored bytes of its long values the values did not read.
    Status digest_row(RowPointer at, const CrackedRow& row) {
        const auto& columns = digest_->long_columns();
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (fed_[k]) {
                fed_[k] = false;
                continue;
            }
            auto field = row.field(*columns[k]);
            if (!field) return field.error();
            if (!*field) continue;
            auto ref = parse_long_value_ref(**field);
            if (!ref) return ref.error();
            if (ref->storage == LongValueStorage::inline_data) continue;
            if (auto st = read_long_value(src_, **field, long_value_); !st) return st;
            digest_->add_long_value(k, long_value_);
        }
        return digest_->add_row(at, row);
    }

    static inline const std::size_t kTextIndex = Value{std::string()}.index();

    const PageSource& src_;
    const TableDef& def_;
    const std::unordered_set<std::int32_t>& ids_;
    std::vector<bool> skip_;
    std::vector<bool> is_text_;  // Jet 4 and ACE text and memo columns, hashed by hash_text
    const Column* permission_;
    std::vector<Value> values_;  // one per column, its buffer kept from row to row
    TextBuffers text_buffers_;  // a memo's bytes, a compressed text's units
    ReaderTableSum sum_;
    RowDigest* digest_ = nullptr;
    std::vector<std::size_t> long_column_;  // per column: its place among the digest's long columns
    std::vector<bool> fed_;                 // per long column: the row's value went to the digest
    std::vector<std::uint8_t> long_value_;
};

// What the pass reads: the tables in the liveness walk's order (the catalog's own table first, then the
// others as the catalog lists them), each cut into parts of consecutive pages of its owned map.
struct ReadBackJob::Table {
    std::optional<std::size_t> catalog_row;  // its row in the catalog; none for a catalog's table it lacks
    std::string name;
    std::string digest_name;  // as the walk names it
    bool values = false;  // summed under `name` (every local table of the catalog)
    bool digest = false;  // digested (the tables the walk digests)
    std::vector<std::uint32_t> pages;
};
struct ReadBackJob::Part {
    std::size_t table = 0;
    std::size_t begin = 0, end = 0;  // of the table's pages
    std::optional<Error> failed;
    ReaderTableSum sum;
    RowDigestPart rows;
};

ReadBackJob::ReadBackJob(std::filesystem::path path, std::string password, bool with_digests)
    : path_(std::move(path)), password_(std::move(password)), with_digests_(with_digests) {}

ReadBackJob::~ReadBackJob() = default;

Result<Database> ReadBackJob::open() const {
    OpenOptions options;
    if (!password_.empty()) options.password = password_;
    return Database::open(path_, options);
}

// The parts, from the first reader's own file handle, which keeps the definitions read for them (`defs`).
// (A second catalog row naming the catalog's table is read for its values only, as the walk skips it.)
Status ReadBackJob::plan(const Database& db, std::vector<std::optional<TableDef>>& defs) {
    const auto& catalog = db.catalog();
    std::optional<std::size_t> catalog_table;
    std::vector<Table> others;
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const CatalogEntry& entry = catalog[i];
        if (!entry.is_local_table()) continue;
        if (entry.table_page() == kCatalogTablePage && !catalog_table)
            catalog_table = i;
        else
            others.push_back(
                Table{i, entry.name, entry.name, true, with_digests_ && entry.table_page() != kCatalogTablePage, {}});
    }
    if (catalog_table || with_digests_)
        tables_.push_back(Table{catalog_table, catalog_table ? catalog[*catalog_table].name : "MSysObjects",
                                "MSysObjects", catalog_table.has_value(), with_digests_, {}});
    for (Table& t : others) tables_.push_back(std::move(t));
    for (std::size_t t = 0; t < tables_.size(); ++t) {
        Table& table = tables_[t];
        auto def = table_def(db, table);
        if (!def) return def.error();
        auto map = read_usage_map(db.pages(), def->owned_map, true);
        if (!map) return map.error();
        table.pages = std::move(map->pages);
        defs.push_back(std::move(*def));
        // A table of no pages is one empty part: it is still summed and digested.
        for (std::size_t at = 0; at == 0 || at < table.pages.size(); at += kPagesPerPart)
            parts_.push_back(Part{t, at, std::min(at + kPagesPerPart, table.pages.size()), std::nullopt, {}, {}});
    }
    return ok_status();
}

Result<TableDef> ReadBackJob::table_def(const Database& db, const Table& table) {
    if (table.catalog_row) return db.table_def(db.catalog()[*table.catalog_row]);
    return read_table_def(db.pages(), kCatalogTablePage);
}

void ReadBackJob::work(const std::atomic<bool>* stop) {
    auto db = open();
    std::vector<std::optional<TableDef>> defs;  // this reader's, each read once
    {
        std::lock_guard lock(mutex_);
        if (!planned_) {
            planned_ = true;
            if (!db)
                failed_ = db.error();
            else if (auto st = plan(*db, defs); !st)
                failed_ = st.error();
        }
        if (failed_ || !db) return;
    }
    defs.resize(tables_.size());
    const auto ids = catalog_ids(db->catalog());
    for (std::size_t i = next_.fetch_add(1); i < parts_.size(); i = next_.fetch_add(1)) {
        Part& part = parts_[i];
        const Table& table = tables_[part.table];
        // A part claimed is always marked done, so that take() never waits for it in vain.
        Status st = ok_status();
        try {
            st = read_part(*db, ids, table, defs[part.table], part, stop);
        } catch (const std::exception& e) {
            st = make_error(Errc::io, std::string("the output could not be read: ") + e.what());
        }
        std::lock_guard lock(mutex_);
        if (!st) part.failed = st.error();
        ++done_;
        if (done_ == parts_.size()) all_done_.notify_all();
    }
}

Status ReadBackJob::read_part(const Database& db, const std::unordered_set<std::int32_t>& ids, const Table& table,
                              std::optional<TableDef>& def, Part& part, const std::atomic<bool>* stop) {
    if (!def) {
        auto read = table_def(db, table);
        if (!read) return read.error();
        def = std::move(*read);
    }
    TableSummer summer(db.pages(), table.name, *def, ids);
    std::optional<RowDigest> digest;
    if (table.digest) {
        digest.emplace(table.digest_name, *def, ids);
        summer.digest_into(*digest);
    }
    const auto pages = std::span<const std::uint32_t>(table.pages).subspan(part.begin, part.end - part.begin);
    Status st = db.for_each_row_on(*def, pages, [&](RowPointer at, const CrackedRow& row) -> Status {
        if (stop && stop->load()) return make_error(Errc::cancelled, "the compaction was stopped");
        return summer.add(at, row);
    });
    if (!st) return st;
    part.sum = summer.sum();
    if (digest) part.rows = digest->part();
    return ok_status();
}

Result<ReadBack> ReadBackJob::take(const std::atomic<bool>* stop) {
    work(stop);
    std::unique_lock lock(mutex_);
    if (failed_) return *failed_;
    all_done_.wait(lock, [&] { return done_ == parts_.size(); });
    ReadBack out;
    std::vector<ReaderTableSum> sums(tables_.size());
    std::vector<RowDigestPart> rows(tables_.size());
    for (const Part& part : parts_) {
        if (part.failed) return *part.failed;  // the first in the pass's order
        sums[part.table].rows += part.sum.rows;
        sums[part.table].sum += part.sum.sum;
        rows[part.table].append(part.rows);
    }
    for (std::size_t t = 0; t < tables_.size(); ++t) {
        const Table& table = tables_[t];
        if (table.values) out.values[table.name] = sums[t];
        if (!table.digest) continue;
        TableDigest& d = out.digests.emplace_back();
        d.name = table.digest_name;
        RowDigest::finish_digest(rows[t], d);
    }
    return out;
}

Result<ReaderSummary> summarize_with_reader(const std::filesystem::path& path, const std::string& password,
                                            const std::atomic<bool>* stop) {
    auto read = ReadBackJob(path, password, false).take(stop);
    if (!read) return read.error();
    return std::move(read->values);
}

Result<ReadBack> read_back_with_reader(const std::filesystem::path& path, const std::string& password,
                                       const std::atomic<bool>* stop) {
    return ReadBackJob(path, password, true).take(stop);
}

ValueSummarizer::ValueSummarizer(const PageSource& src, const Result<std::vector<CatalogEntry>>& catalog,
                                 const std::atomic<bool>* stop)
    : src_(src), stop_(stop) {
    if (!catalog) {
        failed_ = catalog.error();
        return;
    }
    ids_ = catalog_ids(*catalog);
    for (const CatalogEntry& e : *catalog)
        if (e.is_local_table()) tables_.emplace(e.table_page(), e);
}

ValueSummarizer::~ValueSummarizer() = default;

Status ValueSummarizer::begin_table(const TableDef& table, const UsageMap&, LiveRowVisitor& rows) {
    summer_.reset();
    if (failed_) return ok_status();
    const auto entry = tables_.find(table.page);
    if (entry == tables_.end()) return ok_status();  // a table the general reader does not read
    // The general reader's definition: the result types of calculated columns come from the table's
    // properties, which the walk does not read. The rows split alike with either.
    def_ = table;
    if (auto st = read_result_types(src_, entry->second, def_); !st) return fail(st.error());
    summer_ = std::make_unique<TableSummer>(src_, entry->second.name, def_, ids_);
    rows = [this](RowPointer at, const CrackedRow& row) -> Status {
        if (failed_ || !summer_) return ok_status();
        if (stop_ && stop_->load()) return make_error(Errc::cancelled, "the compaction was stopped");
        if (auto st = summer_->add(at, row); !st) return fail(st.error());
        return ok_status();
    };
    return ok_status();
}

namespace {

// The values of one part of a table, summed through the part's own page source.
struct SummedPart final : LiveRowPart {
    SummedPart(const PageSource& src, std::string_view name, const TableDef& def,
               const std::unordered_set<std::int32_t>& ids, const std::atomic<bool>* stop)
        : summer(src, name, def, ids), stop(stop) {}
    Status row(RowPointer at, const CrackedRow& row) override {
        if (failed) return ok_status();
        if (stop && stop->load()) return make_error(Errc::cancelled, "the compaction was stopped");
        if (auto st = summer.add(at, row); !st) return keep_observer_failure(st.error(), failed);
        return ok_status();
    }
    TableSummer summer;
    const std::atomic<bool>* stop;
    std::optional<Error> failed;
};

}  // namespace

std::unique_ptr<LiveRowPart> ValueSummarizer::begin_part(const TableDef& table, const PageSource& source,
                                                         std::size_t) {
    if (failed_ || !summer_) return nullptr;
    return std::make_unique<SummedPart>(source, tables_.at(table.page).name, def_, ids_, stop_);
}

Status ValueSummarizer::end_part(const TableDef&, std::unique_ptr<LiveRowPart> part) {
    if (failed_ || !summer_ || !part) return ok_status();
    auto& summed = static_cast<SummedPart&>(*part);
    if (summed.failed) return fail(*summed.failed);
    summer_->add_sums(summed.summer);
    return ok_status();
}

Status ValueSummarizer::end_table(const TableDef& table) {
    if (summer_ && !failed_) sums_[tables_.at(table.page).name] = summer_->sum();
    summer_.reset();
    return ok_status();
}

std::optional<Result<ReaderSummary>> ValueSummarizer::take() {
    std::optional<Result<ReaderSummary>> out;
    if (failed_) {
        out.emplace(*failed_);
        return out;
    }
    // The general reader reads every local table of the catalog; a walk that reached fewer says nothing.
    for (const auto& [page, entry] : tables_)
        if (sums_.count(entry.name) == 0) return out;
    out.emplace(std::move(sums_));
    return out;
}

Status ValueSummarizer::fail(const Error& e) { return keep_observer_failure(e, failed_); }

Status compare_reader_summaries(const ReaderSummary& before, const ReaderSummary& after) {
    for (const auto& [name, a] : before) {
        auto it = after.find(name);
        if (it == after.end()) return make_error(Errc::verify_failed, "table " + name + " is missing from the output");
        if (it->second.rows != a.rows)
            return make_error(Errc::verify_failed, "table " + name + " has " + std::to_string(it->second.rows) +
                                                       " rows in the output, " + std::to_string(a.rows) + " in the source");
        if (it->second.sum != a.sum) return make_error(Errc::verify_failed, "the values of table " + name + " differ from the source");
    }
    if (after.size() != before.size()) return make_error(Errc::verify_failed, "the output has tables the source lacks");
    return ok_status();
}

}  // namespace ordovane::engine::compact
