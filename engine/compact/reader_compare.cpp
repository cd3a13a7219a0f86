#include "engine/compact/reader_compare.h"

#include <cstring>
#include <map>
#include <type_traits>
#include <variant>

#include "engine/content_hash.h"
#include "engine/database.h"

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

Result<ReaderSummary> summarize_with_reader(const std::filesystem::path& path, const std::string& password,
                                            const std::atomic<bool>* stop) {
    OpenOptions options;
    if (!password.empty()) options.password = password;
    auto db = Database::open(path, options);
    if (!db) return db.error();
    ReaderSummary out;
    const auto ids = catalog_ids(db->catalog());
    for (const CatalogEntry& entry : db->catalog()) {
        if (!entry.is_local_table()) continue;
        auto def = db->table_def(entry);
        if (!def) return def.error();
        std::vector<bool> skip(def->columns.size(), false);
        for (const Column* c : table_id_columns(entry.name, *def))
            skip[static_cast<std::size_t>(c - def->columns.data())] = true;
        // Permission rows of dropped tables are left out, as compaction leaves them out (see catalog.h).
        const Column* permission = permission_object_column(entry.name, *def);
        ReaderTableSum sum;
        std::vector<Value> values(def->columns.size());  // one per column, its buffer kept from row to row
        auto st = db->for_each_row(*def, [&](RowPointer, const CrackedRow& row) -> Status {
            if (stop && stop->load()) return make_error(Errc::cancelled, "the compaction was stopped");
            if (permission) {
                auto object = db->value(*permission, row);
                if (!object) return object.error();
                const auto* id = std::get_if<std::int64_t>(&*object);
                if (id && is_stale_table_id(*id, ids)) return ok_status();
            }
            ValueHash h;
            for (std::size_t i = 0; i < def->columns.size(); ++i) {
                if (skip[i]) continue;
                if (auto v = db->value_into(def->columns[i], row, values[i]); !v) return v;
                hash_value(values[i], h);
            }
            ++sum.rows;
            sum.sum += h.value();
            return ok_status();
        });
        if (!st) return st.error();
        out[entry.name] = sum;
    }
    return out;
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
