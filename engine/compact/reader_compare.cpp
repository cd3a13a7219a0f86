#include "engine/compact/reader_compare.h"

#include <cstring>
#include <map>
#include <type_traits>
#include <variant>

#include "engine/column_properties.h"
#include "engine/content_hash.h"
#include "engine/database.h"
#include "engine/structure/long_value.h"
#include "engine/structure/row.h"

namespace ordovane::engine::compact {
namespace {

// A row's values arrive as many small pieces (a type tag, a length, eight bytes of a number); they are
// gathered here and handed to the hash in large runs, which gives the same value (the hash depends only on
// the bytes) for a fraction of the calls.
class ValueHash {
public:
    void add(const void* data, std::size_t n) {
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

private:
    static constexpr std::size_t kNone = ~std::size_t{0};

    // Jet 4 and ACE text as the general reader finds it, hashed as its UTF-16 code units: the same text as
    // the reader's UTF-8, without the conversion, which cost more than all the rest of the sums. A memo's
    // stored bytes, read for it, go to the digest too.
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
        if (digest_ && long_column_[i] != kNone && c.type() == ColumnType::memo) {
            auto ref = parse_long_value_ref(**field);
            if (!ref) return ref.error();
            if (ref->storage != LongValueStorage::inline_data)
                digest_->add_long_value(long_column_[i], text_buffers_.stored);
            fed_[long_column_[i]] = true;
        }
        h.add_value(kTextIndex);
        h.add_value(units->size());
        h.add(units->data(), units->size());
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

namespace {

Result<ReadBack> read_with_reader(const std::filesystem::path& path, const std::string& password,
                                  const std::atomic<bool>* stop, bool with_digests) {
    OpenOptions options;
    if (!password.empty()) options.password = password;
    auto db = Database::open(path, options);
    if (!db) return db.error();
    ReadBack out;
    const auto ids = catalog_ids(db->catalog());
    // The liveness walk's order: the catalog's own table first, then the others as the catalog lists them.
    // (A second catalog row naming the catalog's table is read for its values only, as the walk skips it.)
    std::vector<const CatalogEntry*> tables;
    const CatalogEntry* catalog_table = nullptr;
    for (const CatalogEntry& entry : db->catalog()) {
        if (!entry.is_local_table()) continue;
        if (entry.table_page() == kCatalogTablePage && !catalog_table)
            catalog_table = &entry;
        else
            tables.push_back(&entry);
    }
    auto read_table = [&](const CatalogEntry* entry, bool with_digest) -> Status {
        Result<TableDef> def = entry ? db->table_def(*entry) : read_table_def(db->pages(), kCatalogTablePage);
        if (!def) return def.error();
        const std::string name = entry ? entry->name : std::string("MSysObjects");
        TableSummer summer(db->pages(), name, *def, ids);
        std::optional<RowDigest> digest;
        if (with_digest) {
            digest.emplace(entry && entry->table_page() != kCatalogTablePage ? name : std::string("MSysObjects"), *def,
                           ids);
            summer.digest_into(*digest);
        }
        auto st = db->for_each_row(*def, [&](RowPointer at, const CrackedRow& row) -> Status {
            if (stop && stop->load()) return make_error(Errc::cancelled, "the compaction was stopped");
            return summer.add(at, row);
        });
        if (!st) return st;
        // Every local table of the catalog by name; the catalog's own table only when the catalog lists it.
        if (entry) out.values[entry->name] = summer.sum();
        if (digest) {
            digest->finish();
            out.digests.push_back(std::move(digest->digest()));
        }
        return ok_status();
    };
    if (catalog_table || with_digests)
        if (auto st = read_table(catalog_table, with_digests); !st) return st.error();
    for (const CatalogEntry* entry : tables)
        if (auto st = read_table(entry, with_digests && entry->table_page() != kCatalogTablePage); !st)
            return st.error();
    return out;
}

}  // namespace

Result<ReaderSummary> summarize_with_reader(const std::filesystem::path& path, const std::string& password,
                                            const std::atomic<bool>* stop) {
    auto read = read_with_reader(path, password, stop, false);
    if (!read) return read.error();
    return std::move(read->values);
}

Result<ReadBack> read_back_with_reader(const std::filesystem::path& path, const std::string& password,
                                       const std::atomic<bool>* stop) {
    return read_with_reader(path, password, stop, true);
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

Status ValueSummarizer::fail(const Error& e) {
    if (e.code == Errc::io || e.code == Errc::cancelled) return e;
    failed_ = e;
    return ok_status();
}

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
