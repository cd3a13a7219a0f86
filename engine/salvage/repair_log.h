#pragma once
// What a repair found and what it cost, table by table: the record a salvaging copy keeps as it goes and the
// repair's report prints. Nothing damaged is left out of it: every row left out is counted with its page,
// every long value emptied, every index that had to lose its uniqueness, every table that could not be saved.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace ordovane::engine {

struct TableRepair {
    std::string name;
    std::uint64_t rows_kept = 0;
    // Rows left out that could be counted; a page whose row table does not decode adds its page only.
    std::uint64_t rows_lost = 0;
    std::set<std::uint32_t> lost_row_pages;  // pages of the source that held rows now lost
    std::set<std::uint32_t> uncounted_pages;  // of those, pages whose rows could not be counted
    bool map_beyond_end = false;  // its usage map named pages beyond the end of the file (rows cut off)
    // Primary-key values of lost rows that an index page still names, as text.
    std::vector<std::string> lost_keys;
    std::uint64_t long_values_emptied = 0;
    std::vector<std::string> indexes_rebuilt;          // every index of the table is rebuilt from its rows
    std::vector<std::string> indexes_made_non_unique;  // two kept rows share a key of a unique index
    std::vector<std::string> findings;                 // sentences: what was damaged and what was done

    bool damaged() const {
        return rows_lost != 0 || !lost_row_pages.empty() || map_beyond_end || long_values_emptied != 0 ||
               !indexes_made_non_unique.empty() || !findings.empty();
    }
};

struct LostTable {
    std::string name;
    std::string reason;
};

struct RepairLog {
    std::vector<TableRepair> tables;  // every table saved, in the order of its definition page
    std::vector<LostTable> tables_lost;
    std::vector<std::string> findings;  // damage outside any one table (global map, catalog, header)

    bool damaged() const {
        if (!tables_lost.empty() || !findings.empty()) return true;
        for (const TableRepair& t : tables)
            if (t.damaged()) return true;
        return false;
    }
};

}  // namespace ordovane::engine
