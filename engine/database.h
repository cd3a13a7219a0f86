#pragma once
// An open Access database for reading: header, password policy, catalog, table definitions and rows.
//
// Passwords: a Jet3/Jet4 file protected by a database password opens only with exactly that password (every
// character counts, blanks included); a password given for an unprotected file is ignored. Office-encrypted
// ACE files need the password to decrypt their pages.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/error.h"
#include "engine/structure/header.h"
#include "engine/page_source.h"
#include "engine/structure/row.h"
#include "engine/structure/table_def.h"
#include "engine/table_scan.h"

namespace ordovane::engine {

struct OpenOptions {
    std::optional<std::string> password;  // UTF-8; nullopt = none given
};

class Database {
public:
    // Errors: not_found, io, not_access, damaged, unsupported (including Office encryption that cannot be
    // unlocked here), wrong_password (missing or wrong).
    static Result<Database> open(const std::filesystem::path& path, const OpenOptions& options = {});

    const PageSource& pages() const { return *src_; }
    const Header& header() const { return src_->header(); }
    const Format& format() const { return src_->format(); }

    // Every catalog row (tables, queries, forms, ...).
    const std::vector<CatalogEntry>& catalog() const { return catalog_; }
    // Local tables Access shows (not system tables), in catalog order.
    std::vector<const CatalogEntry*> user_tables() const;
    // A local table (user or system) by exact name; nullptr if there is none.
    const CatalogEntry* find_table(std::string_view name) const;

    // The table's definition, with the result types of its calculated columns read from its properties.
    Result<TableDef> table_def(const CatalogEntry& table) const;

    // Visits the table's live rows, cracked. visit(where, row) -> Status.
    template <typename Visit>
    Status for_each_row(const TableDef& table, Visit&& visit, ScanStats* stats = nullptr) const {
        return scan_table(*src_, table, cracking(table, visit), stats);
    }
    // The same over some of the pages of the table's owned map, in the order given: a part of the table.
    template <typename Visit>
    Status for_each_row_on(const TableDef& table, std::span<const std::uint32_t> pages, Visit&& visit) const {
        return scan_table_pages(*src_, table, pages, cracking(table, visit));
    }

    Result<Value> value(const Column& column, const CrackedRow& row) const { return decode_value(*src_, column, row); }
    // The same into `out`, reusing the buffer of the text or binary value it holds (see decode_value_into).
    Status value_into(const Column& column, const CrackedRow& row, Value& out) const {
        return decode_value_into(*src_, column, row, out);
    }

private:
    explicit Database(std::unique_ptr<PageSource> src) : src_(std::move(src)) {}
    template <typename Visit>
    auto cracking(const TableDef& table, Visit& visit) const {
        return [this, &table, &visit](RowPointer where, Bytes bytes) -> Status {
            auto row = crack_row(src_->format(), table, bytes);
            if (!row) return row.error();
            return visit(where, *row);
        };
    }
    std::unique_ptr<PageSource> src_;
    std::vector<CatalogEntry> catalog_;
};

}  // namespace ordovane::engine
