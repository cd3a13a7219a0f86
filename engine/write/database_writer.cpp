/*
 * Builds a new database page by page in a ".partial" file and renames it to its destination at the
 * end. create lays out the system tables, then inserts encode rows straight into data pages while
 * index entries, page lists and counts gather in memory per table. finish writes what depends on
 * those totals, in this order: catalog rows, indexes, usage maps, table definitions, global map,
 * header. A single page counter hands out page numbers for the whole file, and a table's id is the
 * page of its definition. Errors come back as Result or Status values.
 */
#include "engine/write/database_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "engine/bytes.h"
#include "engine/structure/index_builder.h"
#include "engine/structure/index_key.h"
#include "engine/structure/data_page_builder.h"
#include "engine/structure/usage_map_builder.h"
#include "engine/structure/data_page.h"
#include "engine/structure/header.h"
#include "engine/structure/index_page.h"
#include "engine/structure/long_value.h"
#include "engine/structure/long_value_builder.h"
#include "engine/structure/row_builder.h"
#include "engine/structure/table_def_builder.h"
#include "engine/structure/extended_datetime.h"
#include "engine/write/system_tables.h"
#include "engine/structure/text_key.h"

namespace ordovane::engine::write {


namespace {

// Goes into the header and into each column's sort order, except for numeric columns, where
// add_table puts 0.
constexpr std::uint16_t kSortGeneral = 0x0409;
constexpr std::size_t kRowColumnCount = 2;  // the u16 column count that starts a row

// Reads errno, so it has to be called right after the system call that failed.
Error io_error(const std::string& what) { return make_error(Errc::io, what + ": " + std::strerror(errno)); }

// Table names the writer takes: letters, digits, spaces and underscores, which Access allows in any object
// name (it refuses ! ` [ ] and control characters, though the catalog's keys could hold them). Full stops
// pass here to be refused by create_table as Access refuses them.
bool plain_name(std::string_view name) {
    // Bytes outside ASCII match none of the ranges, so names with accented letters are refused. An
    // empty name passes here and is refused by add_table.
    for (char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != ' ' && c != '_' && c != '.') return false;
    }
    return true;
}

// Appends low byte first: 0x0409 becomes 09 04.
void append16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// UTF-8 to UTF-16LE bytes; invalid sequences become U+FFFD.
std::vector<std::uint8_t> utf16le(std::string_view s) {
    std::vector<std::uint8_t> out;
    // An input byte yields at most two output bytes: ASCII turns 1 into 2, a three-byte sequence
    // turns 3 into 2, and a four-byte one turns 4 into 4. Twice the input size is therefore
    // enough.
    out.reserve(s.size() * 2);
    auto unit = [&](std::uint32_t u) { append16(out, static_cast<std::uint16_t>(u)); };
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // These defaults stand when no branch below matches, as with a stray continuation byte or
        // a sequence cut off by the end of the text. One input byte is consumed and one U+FFFD
        // comes out.
        std::uint32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) cp = c;
        else if ((c >> 5) == 6 && i + 1 < s.size()) { cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu); n = 2; }
        else if ((c >> 4) == 14 && i + 2 < s.size()) {
            // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            n = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            n = 4;
        }
        i += n;
        // Code points past the 16-bit range become a surrogate pair. U+1F600 less 0x10000 is
        // 0xF600; its upper part 0x3D gives D83D and its low ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// Decimal digits of a Decimal's magnitude (0 for zero).
std::size_t decimal_digits(const Decimal& d) {
    // Works on a copy, because the long division below uses the words up.
    std::array<std::uint32_t, 4> w = d.words;
    std::size_t digits = 0;
    while (std::any_of(w.begin(), w.end(), [](std::uint32_t x) { return x != 0; })) {
        std::uint64_t rest = 0;
        // One pass divides the whole 128-bit number by ten, with words[0] the most significant.
        // For 2^32 the words are {0, 0, 1, 0}: the third word leaves 0 with rest 1, and the fourth
        // becomes 4294967296 / 10 = 429496729 with rest 6. Ten such passes reach zero, so the
        // answer is 10 digits.
        for (auto& word : w) {
            const std::uint64_t cur = (rest << 32) | word;
            word = static_cast<std::uint32_t>(cur / 10);
            rest = cur % 10;
        }
        ++digits;
    }
    return digits;
}

// Lists the types encode_row has a case for. add_table refuses the rest, so a type added here also
// needs its case there.
bool writable_type(ColumnType t) {
    switch (t) {
    case ColumnType::boolean: case ColumnType::byte: case ColumnType::int16: case ColumnType::int32:
    case ColumnType::money: case ColumnType::float32: case ColumnType::float64: case ColumnType::datetime:
    case ColumnType::binary: case ColumnType::text: case ColumnType::ole: case ColumnType::memo:
    case ColumnType::guid: case ColumnType::numeric: case ColumnType::datetime_ext: return true;
    default: return false;
    }
}

// The storage a type gets by default. A numeric column counts as fixed here but may be turned
// variable through stored_flags in add_table.
bool variable_type(ColumnType t) {
    switch (t) {
    case ColumnType::text: case ColumnType::binary: case ColumnType::memo: case ColumnType::ole: return true;
    default: return false;
    }
}

// One index while the file is being built. insert appends to entries in arrival order; finish
// drops those of deleted rows, sorts the rest, builds the tree and only then knows root and map.
struct IndexState {
    IndexSpec spec;
    std::vector<std::size_t> columns;  // positions in the table's columns
    // add_table ORs in 0x01 for unique, 0x02 for ignoring nulls and 0x08 for required; a primary
    // key gets both 0x01 and 0x08.
    std::uint8_t flags = 0x80;
    std::vector<IndexEntry> entries;
    RowPointer map;
    std::uint32_t root = 0;
};

// A run of data pages of which at most one is still being filled in memory. place adds rows and
// flush writes the page out, after which the next row starts a new page.
struct OpenPage {
    // Must be set with a layout and an owner before the first call of place, which uses it without
    // checking.
    std::optional<DataPageBuilder> builder;
    std::uint32_t page = 0;  // 0 = none open
    // Holds each page opened so far, in rising order and including the one still open. Flushing
    // does not remove a page, since the usage maps are made from this list.
    std::vector<std::uint32_t> pages;
};

// The pages of one Memo or OLE column, kept apart from the table's own data pages. position is the
// column's index in the table and is how encode_row and remove find the match. The two maps are
// filled in by finish.
struct LongValueColumn {
    std::size_t position = 0;
    OpenPage open;
    RowPointer owned_map, free_map;
};

// All that is known of a table until finish writes its definition. specs and def.columns run in
// parallel, one entry per column in the same order. A dropped table stays in the list with its
// flag set, because finish still needs it for the catalog.
struct TableState {
    std::string name;
    std::uint32_t tdef = 0;
    bool system = false;
    std::uint8_t table_type = kTableTypeUser;
    bool dropped = false;
    TableDef def;  // the columns as laid out, for cracking rows again
    std::vector<ColumnSpec> specs;
    std::vector<IndexState> indexes;
    OpenPage data;
    std::vector<LongValueColumn> long_values;
    // Size of the fixed area at the start of a row, and while add_table runs also the offset for
    // the next fixed column.
    std::size_t fixed_bytes = 0;
    std::uint32_t rows = 0;
    // The number the next row gets when its auto number is null. insert keeps it above the numbers
    // already stored.
    std::int32_t next_auto = 1;
    // Rows already removed. remove uses it to refuse a second removal, and finish uses it to drop
    // their index entries.
    std::set<RowPointer> deleted;
    RowPointer owned_map, free_map;
};

}  // namespace

// Everything behind the public class: the open file, the page counter and the tables. It owns the
// temporary file until finish has renamed it, so giving up at any earlier point also removes that
// file.
struct DatabaseWriter::State {
    std::filesystem::path destination, temporary;
    Format format;
    const Layout* layout = nullptr;
    double date = 0;
    int fd = -1;
    // Both the number of pages in the file and the number of the next page to hand out.
    std::uint32_t pages = 0;
    // Held by pointer so that a TableState* from find or add_table stays valid while the vector
    // grows.
    std::vector<std::unique_ptr<TableState>> tables;
    std::vector<SystemTable> system;  // pages assigned
    // Pages of dropped tables. They are reported as free in the global map, but allocate does not
    // hand them out again.
    std::set<std::uint32_t> free_pages;
    bool finished = false;

    ~State() {
        // finish sets fd to -1 after closing it, so the file is not closed twice.
        if (fd >= 0) ::close(fd);
        if (!finished && !temporary.empty()) std::filesystem::remove(temporary);
    }

    // Only counts; nothing is written. A page allocated but not written reads as zeros once finish
    // has set the file's size.
    std::uint32_t allocate() { return pages++; }

    // Writes exactly one page at its place in the file, going on after short writes and
    // interrupted calls. Pages may be written in any order and more than once.
    Status write_page(std::uint32_t page, Bytes image) {
        if (image.size() != layout->page_size) return make_error(Errc::io, "internal: page image of the wrong size");
        // Widened before multiplying: with 4096-byte pages, page 1048576 already starts at 4 GiB,
        // beyond 32 bits.
        const off_t at = static_cast<off_t>(page) * layout->page_size;
        std::size_t done = 0;
        while (done < image.size()) {
            ssize_t n = ::pwrite(fd, image.data() + done, image.size() - done, at + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return io_error("cannot write " + temporary.string());
            }
            done += static_cast<std::size_t>(n);
        }
        return ok_status();
    }

    Status read_page(std::uint32_t page, std::vector<std::uint8_t>& out) {
        // Zeroed first, so that whatever lies past the end of the file comes back as zeros.
        out.assign(layout->page_size, 0);
        const off_t at = static_cast<off_t>(page) * layout->page_size;
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::pread(fd, out.data() + done, out.size() - done, at + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return io_error("cannot read " + temporary.string());
            }
            if (n == 0) break;  // a page never written reads as zeros
            done += static_cast<std::size_t>(n);
        }
        return ok_status();
    }

    // Writes the page being filled and closes it. With no page open it does nothing, so it can be
    // called freely.
    Status flush(OpenPage& open) {
        if (open.page == 0) return ok_status();
        auto image = open.builder->take();
        const std::uint32_t page = open.page;
        // Marks the page closed; place then allocates a fresh page for the next row instead of
        // going on with this one.
        open.page = 0;
        return write_page(page, image);
    }

    // Adds a row to the open page (opening a new one when it does not fit) and returns where it went.
    Result<RowPointer> place(OpenPage& open, Bytes row) {
        // Checked before anything else, so an oversized row neither closes the open page nor
        // allocates a new one.
        if (row.size() > DataPageBuilder::max_row_size(*layout))
            return make_error(Errc::refused, "a row of " + std::to_string(row.size()) + " bytes does not fit a page");
        if (open.page != 0 && !open.builder->fits(row.size())) {
            Status s = flush(open);
            if (!s) return s.error();
        }
        // Reached with no page open either because this is the first row or because the full page
        // was just flushed.
        if (open.page == 0) {
            open.page = allocate();
            open.pages.push_back(open.page);
        }
        std::uint8_t slot = open.builder->add(row);
        return RowPointer{open.page, slot};
    }

    // Finds a live table by its definition page. System tables are found too, so the public
    // methods have to refuse those themselves.
    TableState* find(TableId id) {
        for (auto& t : tables)
            if (t->tdef == id.page && !t->dropped) return t.get();
        return nullptr;
    }

    Result<TableState*> add_table(const TableSpec& spec, std::uint32_t tdef, bool system, std::uint8_t table_type);
    Result<std::vector<std::uint8_t>> encode_row(TableState& t, const std::vector<Value>& values);
    Result<std::vector<std::uint8_t>> store_long_value(TableState& t, LongValueColumn& lv, Bytes data,
                                                       std::size_t row_room);
    Result<std::vector<std::uint8_t>> index_key(const TableState& t, const IndexState& ix,
                                                const std::vector<Value>& values);
    Result<RowPointer> insert(TableState& t, std::vector<Value> values);
    Status remove(TableState& t, RowPointer row);
    Status flag_deleted(OpenPage* open, RowPointer row, std::vector<std::uint8_t>* row_bytes);
    Result<RowPointer> write_map(std::vector<std::uint32_t> pages, OpenPage& host);
    Result<std::vector<std::uint8_t>> encode_tdef(const TableState& t);
    Status write_global_map();
    Status write_header_page();
    Status finish();
};

Result<TableState*> DatabaseWriter::State::add_table(const TableSpec& spec, std::uint32_t tdef, bool system,
                                                     std::uint8_t table_type) {
    if (spec.name.empty()) return make_error(Errc::refused, "a table needs a name");
    if (spec.columns.empty() || spec.columns.size() > 255)
        return make_error(Errc::refused, "table " + spec.name + " needs between 1 and 255 columns");
    for (const auto& t : tables)
        if (!t->dropped && t->name == spec.name) return make_error(Errc::refused, "table " + spec.name + " exists already");
    // Built on the side and added to tables only once columns and indexes have passed, so a
    // refusal up to there leaves the list as it was.
    auto t = std::make_unique<TableState>();
    t->name = spec.name;
    t->tdef = tdef;
    t->system = system;
    t->table_type = table_type;
    t->specs = spec.columns;
    // Data pages carry the page of the table's definition as their owner.
    t->data.builder.emplace(*layout, tdef);
    t->def.page = tdef;
    // Numbers the variable columns separately. Columns of int32, text, int32, memo give the text
    // var_index 0 and the memo var_index 1.
    std::uint16_t var = 0;
    std::set<std::string> names;
    for (std::size_t i = 0; i < spec.columns.size(); ++i) {
        const ColumnSpec& cs = spec.columns[i];
        if (!writable_type(cs.type))
            return make_error(Errc::unsupported, "column " + cs.name + " has a type this writer does not write");
        if (cs.type == ColumnType::datetime_ext && format.version < Version::ace17)
            return make_error(Errc::unsupported, "Date/Time Extended column " + cs.name +
                                                     " needs an ACE17 (Access 2019) file; this one is " +
                                                     version_name(format.version));
        if (cs.auto_number && cs.type != ColumnType::int32)
            return make_error(Errc::refused, "only Long Integer columns can number themselves");
        if (!names.insert(cs.name).second) return make_error(Errc::refused, "column " + cs.name + " appears twice");
        Column c;
        c.name = cs.name;
        c.raw_type = static_cast<std::uint8_t>(cs.type);
        c.number = static_cast<std::uint16_t>(i);
        c.sort_order = kSortGeneral;
        if (cs.type == ColumnType::numeric) {
            if (cs.precision < 1 || cs.precision > 28 || cs.scale > cs.precision)
                return make_error(Errc::refused, "column " + cs.name + " needs a precision of 1 to 28 and a scale up to it");
            c.sort_order = 0;  // its bytes hold precision and scale instead
            c.precision = cs.precision;
            c.scale = cs.scale;
        }
        bool variable = variable_type(cs.type);
        // The last bit tells fixed from variable storage; stored_flags, when given, replaces the
        // whole value further down.
        c.flags = static_cast<std::uint8_t>(variable ? 0x12 : 0x13);
        if (cs.auto_number) c.flags |= kColumnAutoNumber;
        // A caller may bring the exact flag byte to store. It replaces the computed one entirely,
        // so it is first checked against the column's type and its auto number setting. Zero means
        // that none was given.
        if (cs.stored_flags != 0) {
            // Only a Decimal column may change between fixed and variable storage.
            const bool stored_variable = (cs.stored_flags & kColumnFixed) == 0;
            if (stored_variable != variable && cs.type != ColumnType::numeric)
                return make_error(Errc::refused, "column " + cs.name + " cannot be stored that way");
            if (((cs.stored_flags & kColumnAutoNumber) != 0) != cs.auto_number)
                return make_error(Errc::refused, "the flags of column " + cs.name + " disagree with its auto number");
            // Carries on below as variable, so that a numeric column stored that way gets a
            // var_index and no fixed offset.
            variable = stored_variable;
            c.flags = cs.stored_flags;
        }
        c.ext_flags = cs.stored_ext_flags;
        if (c.calculated()) return make_error(Errc::unsupported, "calculated column " + cs.name + " is not written");
        if (variable) {
            c.var_index = var++;
            // Lengths are in bytes while text_length counts UTF-16 units: a text column of 50 is
            // stored as 100. Memo and OLE columns get 0.
            c.length = cs.type == ColumnType::text ? static_cast<std::uint16_t>(cs.text_length * 2)
                       : cs.type == ColumnType::binary ? 255 : 0;
            if (cs.stored_length != 0) c.length = cs.stored_length;
        } else {
            // Fixed columns are packed without gaps in column order: an int32, an int16 and a
            // double land at 0, 4 and 6.
            c.fixed_offset = static_cast<std::uint16_t>(t->fixed_bytes);
            // The recorded length is at least 1, but fixed_bytes grows by the real size, so a
            // column whose fixed_size is 0 takes no room in the row.
            c.length = static_cast<std::uint16_t>(std::max<std::size_t>(1, fixed_size(c)));
            t->fixed_bytes += fixed_size(c);
        }
        t->def.columns.push_back(c);
        // encode_row relies on each Memo or OLE column having its entry here.
        if (cs.type == ColumnType::memo || cs.type == ColumnType::ole) {
            LongValueColumn lv;
            lv.position = i;
            lv.open.builder.emplace(*layout, kLvalOwner);
            t->long_values.push_back(std::move(lv));
        }
    }
    t->def.var_col_count = var;
    t->def.max_cols = static_cast<std::uint16_t>(spec.columns.size());
    bool have_primary = false;
    for (const IndexSpec& is : spec.indexes) {
        if (is.columns.empty() || is.columns.size() > 10)
            return make_error(Errc::refused, "index " + is.name + " needs between 1 and 10 columns");
        if (is.primary_key && have_primary) return make_error(Errc::refused, "table " + spec.name + " has two primary keys");
        have_primary = have_primary || is.primary_key;
        // Column names are turned into positions once, here; key building and the definition then
        // work by position.
        IndexState ix;
        ix.spec = is;
        for (const auto& name : is.columns) {
            auto it = std::find_if(spec.columns.begin(), spec.columns.end(), [&](const ColumnSpec& c) { return c.name == name; });
            if (it == spec.columns.end()) return make_error(Errc::refused, "index " + is.name + " names no column " + name);
            if (it->type == ColumnType::memo || it->type == ColumnType::ole || it->type == ColumnType::boolean)
                return make_error(Errc::unsupported, "index " + is.name + " on a Memo, OLE or Yes/No column");
            // Its key encoding is not known (no file with such an index has been seen).
            if (it->type == ColumnType::datetime_ext)
                return make_error(Errc::unsupported, "index " + is.name + " on a Date/Time Extended column");
            ix.columns.push_back(static_cast<std::size_t>(it - spec.columns.begin()));
        }
        if (is.primary_key || is.unique) ix.flags |= 0x01;
        if (is.ignore_nulls) ix.flags |= 0x02;
        if (is.primary_key || is.required) ix.flags |= 0x08;
        t->indexes.push_back(std::move(ix));
    }
    // Added before the probe, because encode_tdef takes a finished TableState; the failure path
    // takes it off again.
    tables.push_back(std::move(t));
    TableState* raw = tables.back().get();
    // The definition must fit its page; find out now rather than at the end.
    auto probe = encode_tdef(*raw);
    // After the pop neither find nor finish sees the table, and its name can be used again.
    if (!probe) {
        tables.pop_back();
        return probe.error();
    }
    return raw;
}

// Stores a Memo or OLE value and returns the field that stands for it in the row. Depending on its
// size and on row_room, the bytes go into the field itself, into one row on the column's
// long-value pages, or into a chain of such rows.
Result<std::vector<std::uint8_t>> DatabaseWriter::State::store_long_value(TableState& t, LongValueColumn& lv,
                                                                         Bytes data, std::size_t row_room) {
    (void)t;
    if (data.size() > kLongValueLengthMask) return make_error(Errc::refused, "a long value of 1 GiB or more");
    const auto len = static_cast<std::uint32_t>(data.size());
    const LongValueStorage storage = choose_long_value_storage(*layout, data.size(), row_room);
    if (storage == LongValueStorage::inline_data) return inline_long_value_field(data);
    if (storage == LongValueStorage::single_row) {
        auto at = place(lv.open, data);
        if (!at) return at.error();
        return long_value_field(storage, len, *at);
    }
    // A chain: every row starts with the pointer to the next one, so the last is written first.
    const std::size_t per_row = long_value_chain_data(*layout);
    // Start offsets of the pieces. For data of two and a half times per_row they are 0, per_row
    // and 2 * per_row, the last piece being half full.
    std::vector<std::size_t> starts;
    for (std::size_t o = 0; o < data.size(); o += per_row) starts.push_back(o);
    // The last piece carries this empty pointer, and its page 0 is what ends the chain when remove
    // walks it.
    RowPointer next{};
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        auto at = place(lv.open, long_value_chain_row(next, data.subspan(*it, std::min(per_row, data.size() - *it))));
        if (!at) return at.error();
        next = *at;
    }
    // After the loop next points at the first piece, which is where a reader starts.
    return long_value_field(storage, len, next);
}

// Turns one value per column into row bytes: a fixed area, the variable fields and a presence
// mask. Long values are written to their own pages on the way, so the call is not free of side
// effects. insert has already checked that there are as many values as columns, and indexing here
// depends on that.
Result<std::vector<std::uint8_t>> DatabaseWriter::State::encode_row(TableState& t, const std::vector<Value>& values) {
    const auto& cols = t.def.columns;
    const std::size_t n = cols.size();
    std::vector<std::uint8_t> fixed(t.fixed_bytes, 0);
    // One bit per column, rounded up to whole bytes: 9 columns take 2.
    std::vector<std::uint8_t> mask((n + 7) / 8, 0);
    std::vector<std::vector<std::uint8_t>> var(t.def.var_col_count);
    std::size_t var_total = 0;
    auto wrong = [&](const Column& c) {
        return make_error(Errc::refused, "the value for column " + c.name + " of " + t.name + " has the wrong type");
    };
    // Fixed and plain variable columns first, so long values know how much room is left for inline data.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < n; ++i) {
            const Column& c = cols[i];
            const Value& v = values[i];
            const bool long_value = c.type() == ColumnType::memo || c.type() == ColumnType::ole;
            if ((pass == 1) != long_value) continue;
            // A null leaves its mask bit clear, its fixed bytes zero and its variable field empty.
            if (is_null(v)) continue;
            // Column 10 sets bit 2 of byte 1, that is 0x04.
            auto set_present = [&] { mask[i / 8] = static_cast<std::uint8_t>(mask[i / 8] | (1u << (i % 8))); };
            auto put_fixed = [&](std::uint64_t raw, std::size_t size) {
                // Low byte first. Negative numbers arrive in two's complement, so -2 as an int16
                // is stored as FE FF.
                for (std::size_t k = 0; k < size; ++k) fixed[c.fixed_offset + k] = static_cast<std::uint8_t>(raw >> (8 * k));
            };
            const auto* i64 = std::get_if<std::int64_t>(&v);
            switch (c.type()) {
            case ColumnType::boolean:
                if (!std::holds_alternative<bool>(v)) return wrong(c);
                // A Yes/No value lives in its mask bit alone, so false and null are stored alike.
                // The continue skips set_present at the end of the loop, which would otherwise
                // turn false into true.
                if (std::get<bool>(v)) set_present();
                continue;
            case ColumnType::byte:
                if (!i64 || *i64 < 0 || *i64 > 255) return wrong(c);
                put_fixed(static_cast<std::uint64_t>(*i64), 1);
                break;
            case ColumnType::int16:
                if (!i64 || *i64 < -32768 || *i64 > 32767) return wrong(c);
                put_fixed(static_cast<std::uint64_t>(*i64), 2);
                break;
            case ColumnType::int32:
                if (!i64 || *i64 < INT32_MIN || *i64 > INT32_MAX) return wrong(c);
                put_fixed(static_cast<std::uint64_t>(*i64), 4);
                break;
            case ColumnType::money:
                if (!std::holds_alternative<Money>(v)) return wrong(c);
                put_fixed(static_cast<std::uint64_t>(std::get<Money>(v).ten_thousandths), 8);
                break;
            case ColumnType::float32:
                if (!std::holds_alternative<Single>(v)) return wrong(c);
                put_fixed(std::bit_cast<std::uint32_t>(std::get<Single>(v).value), 4);
                break;
            case ColumnType::float64:
                if (!std::holds_alternative<double>(v)) return wrong(c);
                put_fixed(std::bit_cast<std::uint64_t>(std::get<double>(v)), 8);
                break;
            case ColumnType::guid:
                if (!std::holds_alternative<Guid>(v)) return wrong(c);
                std::copy(std::get<Guid>(v).bytes.begin(), std::get<Guid>(v).bytes.end(),
                          fixed.begin() + c.fixed_offset);
                break;
            case ColumnType::numeric: {
                if (!std::holds_alternative<Decimal>(v)) return wrong(c);
                if (!c.fixed()) return make_error(Errc::unsupported, "values of variable Decimal column " + c.name + " are not written");
                const Decimal& d = std::get<Decimal>(v);
                // The scale must match exactly; nothing is rescaled. For a column of scale 2, the
                // value 1.5 has to arrive as 150 with scale 2, not as 15 with scale 1.
                if (d.scale != c.scale || decimal_digits(d) > c.precision)
                    return make_error(Errc::refused, "the value for column " + c.name + " of " + t.name + " does not fit its precision and scale");
                fixed[c.fixed_offset] = d.negative ? 0x80 : 0x00;
                // The sign takes the first byte, then the four words follow with the most
                // significant first, each stored low byte first: 17 bytes in all.
                for (std::size_t k = 0; k < 4; ++k) put_le32(fixed, c.fixed_offset + 1 + 4 * k, d.words[k]);
                break;
            }
            case ColumnType::datetime:
                if (!std::holds_alternative<DateTime>(v)) return wrong(c);
                put_fixed(std::bit_cast<std::uint64_t>(std::get<DateTime>(v).days), 8);
                break;
            case ColumnType::datetime_ext: {
                if (!std::holds_alternative<ExtendedDateTime>(v)) return wrong(c);
                auto field = extended_datetime_field(std::get<ExtendedDateTime>(v).digits);
                if (!field)
                    return make_error(Errc::refused, "the value for column " + c.name + " of " + t.name +
                                                         " is not a Date/Time Extended value: " + field.error().message);
                std::copy(field->begin(), field->end(), fixed.begin() + c.fixed_offset);
                break;
            }
            case ColumnType::text: {
                if (!std::holds_alternative<std::string>(v)) return wrong(c);
                auto bytes = utf16le(std::get<std::string>(v));
                // Compares bytes with bytes. A character outside the 16-bit range takes four of
                // them, so it counts as two towards the column's length.
                if (bytes.size() > c.length)
                    return make_error(Errc::refused, "text too long for column " + c.name + " of " + t.name);
                var[c.var_index] = std::move(bytes);
                break;
            }
            case ColumnType::binary: {
                if (!std::holds_alternative<Binary>(v)) return wrong(c);
                const auto& b = std::get<Binary>(v).bytes;
                if (b.size() > 255) return make_error(Errc::refused, "binary value too long for column " + c.name);
                var[c.var_index] = b;
                break;
            }
            case ColumnType::memo:
            case ColumnType::ole: {
                std::vector<std::uint8_t> data;
                if (c.type() == ColumnType::memo) {
                    if (!std::holds_alternative<std::string>(v)) return wrong(c);
                    data = utf16le(std::get<std::string>(v));
                } else {
                    if (!std::holds_alternative<Binary>(v)) return wrong(c);
                    data = std::get<Binary>(v).bytes;
                }
                // The row's size without this value: column count, fixed area, variable data so
                // far, the offset table and the mask. With 12 fixed bytes, a 20-byte text, 2
                // variable columns and 3 columns in all that is 2 + 12 + 20 + 8 + 1 = 43.
                const std::size_t used = 2 + t.fixed_bytes + var_total + 2 * (t.def.var_col_count + 2) + mask.size();
                const std::size_t max_row = DataPageBuilder::max_row_size(*layout) / 2;  // keep rows well inside a page
                // Sizes are unsigned, so the comparison comes first; without it a row already past
                // the limit would wrap round to a huge room.
                const std::size_t room = used + kLongValueHeaderSize < max_row ? max_row - used - kLongValueHeaderSize : 0;
                auto it = std::find_if(t.long_values.begin(), t.long_values.end(),
                                       [&](const LongValueColumn& l) { return l.position == i; });
                auto field = store_long_value(t, *it, data, room);
                if (!field) return field.error();
                var[c.var_index] = std::move(*field);
                break;
            }
            default: return wrong(c);
            }
            // Adds up variable bytes as they come, so a second long value in the row sees the room
            // the first one has used.
            var_total += c.fixed() ? 0 : var[c.var_index].size();
            set_present();
        }
    }
    // Checked before building, so that no offset inside the row can exceed 16 bits.
    if (kRowColumnCount + fixed.size() + var_total + (var.empty() ? 0 : 2 * (var.size() + 2)) + mask.size() > DataPageBuilder::max_row_size(*layout))
        return make_error(Errc::refused, "a row of " + t.name + " is too long for a page");
    return build_row(format, static_cast<std::uint16_t>(n), fixed, var, mask);
}

// Builds the entry key by joining the key of each indexed column, in the index's order and not the
// table's. A value it cannot encode makes the whole insert fail.
Result<std::vector<std::uint8_t>> DatabaseWriter::State::index_key(const TableState& t, const IndexState& ix,
                                                                  const std::vector<Value>& values) {
    std::vector<std::uint8_t> key;
    for (std::size_t pos : ix.columns) {
        const Column& c = t.def.columns[pos];
        const Value& v = values[pos];
        std::vector<std::uint8_t> part;
        if (c.type() == ColumnType::text) {
            if (!is_null(v) && !std::holds_alternative<std::string>(v))
                return make_error(Errc::refused, "the value for column " + c.name + " of " + t.name + " has the wrong type");
            auto k = general_text_key(is_null(v) ? std::nullopt : std::optional<std::string_view>(std::get<std::string>(v)), true);
            if (!k) return k.error();
            part = std::move(*k);
        } else if (c.type() == ColumnType::binary) {
            if (!is_null(v)) return make_error(Errc::unsupported, "index keys of binary values are not written");
            // A null binary value still has a key of its own, the single byte 0x00.
            part = {0x00};
        } else {
            // Declared outside the block below because field only refers to these bytes, and they
            // must last until index_key_of has read them.
            std::vector<std::uint8_t> raw(fixed_size(c));
            std::optional<Bytes> field;
            // For a null, field stays empty, and that is how index_key_of is told of it.
            if (!is_null(v)) {
                std::uint64_t bits = 0;
                if (const auto* i = std::get_if<std::int64_t>(&v)) bits = static_cast<std::uint64_t>(*i);
                else if (const auto* d = std::get_if<double>(&v)) bits = std::bit_cast<std::uint64_t>(*d);
                else if (const auto* f = std::get_if<Single>(&v)) bits = std::bit_cast<std::uint32_t>(f->value);
                else if (const auto* m = std::get_if<Money>(&v)) bits = static_cast<std::uint64_t>(m->ten_thousandths);
                else if (const auto* dt = std::get_if<DateTime>(&v)) bits = std::bit_cast<std::uint64_t>(dt->days);
                for (std::size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<std::uint8_t>(bits >> (8 * k));
                field = Bytes(raw);
            }
            auto k = index_key_of(c.raw_type, true, field);
            if (!k) return make_error(Errc::unsupported, "index keys of column " + c.name + " are not written");
            part = std::move(*k);
        }
        key.insert(key.end(), part.begin(), part.end());
    }
    return key;
}

// Adds one row: fills in auto numbers, builds the keys, encodes and places the row, then records
// the index entries and counts. Takes the values by copy, since nulls in auto number columns are
// replaced. finish uses it for the catalog rows as well.
Result<RowPointer> DatabaseWriter::State::insert(TableState& t, std::vector<Value> values) {
    if (values.size() != t.def.columns.size())
        return make_error(Errc::refused, "table " + t.name + " takes " + std::to_string(t.def.columns.size()) + " values");
    for (std::size_t i = 0; i < values.size(); ++i)
        if (t.specs[i].auto_number && is_null(values[i])) values[i] = std::int64_t{t.next_auto};
    // Keys first: a value the index cannot take must not leave a half-written row behind.
    std::vector<std::vector<std::uint8_t>> keys;
    for (const auto& ix : t.indexes) {
        auto k = index_key(t, ix, values);
        if (!k) return k.error();
        keys.push_back(std::move(*k));
    }
    auto row = encode_row(t, values);
    if (!row) return row.error();
    auto at = place(t.data, *row);
    if (!at) return at.error();
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
        auto& ix = t.indexes[i];
        const bool all_null = std::all_of(ix.columns.begin(), ix.columns.end(), [&](std::size_t p) { return is_null(values[p]); });
        // An index that ignores nulls leaves out a row only when all of its columns are null; one
        // value among them is enough for an entry.
        if (all_null && (ix.flags & 0x02)) continue;
        ix.entries.push_back(IndexEntry{std::move(keys[i]), *at, 0});
    }
    // Numbers supplied by the caller push the counter up but never down: with next_auto at 5, a 9
    // makes it 10 and a 3 leaves it at 5. The value is an integer by now, because nulls were
    // filled in and encode_row accepted the type.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (t.specs[i].auto_number)
            t.next_auto = std::max<std::int32_t>(t.next_auto, static_cast<std::int32_t>(std::get<std::int64_t>(values[i])) + 1);
    ++t.rows;
    return *at;
}

// Flags one row slot deleted (0xC000) on its page; the bytes stay. Optionally hands back the row bytes.
Status DatabaseWriter::State::flag_deleted(OpenPage* open, RowPointer row, std::vector<std::uint8_t>* row_bytes) {
    // The page being filled exists only in memory, so it has to reach the file before it can be
    // read back and changed. This closes it, and later rows go to a new page.
    if (open && open->page == row.page) {
        Status s = flush(*open);
        if (!s) return s;
    }
    std::vector<std::uint8_t> page;
    Status s = read_page(row.page, page);
    if (!s) return s;
    auto dp = DataPage::parse(format, page, row.page);
    if (!dp) return dp.error();
    // Refuses slots that do not exist or are deleted already, so a row is not flagged twice.
    if (row.row >= dp->row_count() || dp->slot(row.row).deleted())
        return make_error(Errc::refused, "row " + std::to_string(row.page) + ":" + std::to_string(row.row) + " is not a live row");
    if (row_bytes) {
        auto b = dp->row_bytes(row.row);
        row_bytes->assign(b.begin(), b.end());
    }
    flag_row(*layout, page, row.row, kRowDeleted | kRowOverflow);
    return write_page(row.page, page);
}

// Deletes a row together with the long-value rows it points to. The row's bytes are fetched while
// it is being flagged and then cracked to find those pointers.
Status DatabaseWriter::State::remove(TableState& t, RowPointer row) {
    // The page must be one of the table's own data pages, so a pointer into another table or into
    // a long-value page is refused.
    if (std::find(t.data.pages.begin(), t.data.pages.end(), row.page) == t.data.pages.end() || t.deleted.count(row))
        return make_error(Errc::refused, "row " + std::to_string(row.page) + ":" + std::to_string(row.row) + " is not a row of " + t.name);
    std::vector<std::uint8_t> bytes;
    Status s = flag_deleted(&t.data, row, &bytes);
    if (!s) return s;
    auto cracked = crack_row(format, t.def, bytes);
    if (!cracked) return cracked.error();
    for (auto& lv : t.long_values) {
        auto field = cracked->field(t.def.columns[lv.position]);
        if (!field) return field.error();
        // Null, so there is nothing stored elsewhere.
        if (!*field) continue;
        auto ref = parse_long_value_ref(**field);
        if (!ref) return ref.error();
        // Inline data sits in the row's own bytes and was flagged along with them.
        if (ref->storage == LongValueStorage::inline_data) continue;
        // The value's rows, walked as the long-value reader walks them, each flagged deleted.
        std::set<RowPointer> seen;
        std::uint64_t have = 0;
        for (RowPointer at = ref->first; at.page != 0;) {
            // Without this check a chain that led back to itself would never end.
            if (!seen.insert(at).second) return make_error(Errc::damaged, "a long-value chain loops");
            std::vector<std::uint8_t> seg;
            // Hands back the row's bytes too, as they begin with the pointer to the next piece.
            s = flag_deleted(&lv.open, at, &seg);
            if (!s) return s;
            if (ref->storage == LongValueStorage::single_row) break;
            if (seg.size() < kLongValueChainData) return make_error(Errc::damaged, "a long-value chain row is too short");
            // Counts data only, without the pointer in front. A value of 5000 bytes in pieces of
            // 4000 and 1000 stops after the second, when have reaches 5000.
            have += seg.size() - kLongValueChainData;
            if (have >= ref->length) break;
            at = long_value_chain_next(seg);
        }
    }
    // Index entries are left alone here; finish filters them against this set before it builds the
    // trees.
    t.deleted.insert(row);
    --t.rows;
    return ok_status();
}

// Stores a usage map for a set of pages and returns the pointer to its row, which is what a table
// definition holds. The row goes onto host, and any bitmap pages the map needs are allocated and
// written at once.
Result<RowPointer> DatabaseWriter::State::write_map(std::vector<std::uint32_t> pages, OpenPage& host) {
    // Sorts its own copy; the caller's list keeps its order, whose last element finish relies on.
    std::sort(pages.begin(), pages.end());
    BuiltUsageMap map = build_usage_map(format, pages, [this] { return allocate(); });
    for (const auto& [page_no, image] : map.bitmap_pages) {
        Status s = write_page(page_no, image);
        if (!s) return s.error();
    }
    return place(host, map.row);
}

// Serialises a table's definition from its present state. add_table calls it early, with empty
// counts, roots and maps, just to see whether it fits; finish calls it again once those are known.
Result<std::vector<std::uint8_t>> DatabaseWriter::State::encode_tdef(const TableState& t) {
    TableDef d = t.def;
    d.table_type = t.table_type;
    d.row_count = t.rows;
    d.owned_map = t.owned_map;
    d.free_map = t.free_map;
    // Filled afresh from t.indexes and t.long_values, so the lists in t.def play no part.
    d.physical_indexes.clear();
    d.logical_indexes.clear();
    d.long_value_maps.clear();
    std::vector<std::uint32_t> entries;
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
        const auto& ix = t.indexes[i];
        PhysicalIndex physical;
        for (std::size_t position : ix.columns) physical.columns.push_back(IndexColumn{t.def.columns[position].number, 0x01});
        physical.usage_map = ix.map;
        physical.root_page = ix.root;
        physical.flags = ix.flags;
        d.physical_indexes.push_back(std::move(physical));
        // Each logical index has exactly one physical index with the same number; none is shared.
        LogicalIndex logical;
        logical.name = ix.spec.name;
        logical.number = static_cast<std::uint32_t>(i);
        logical.physical_index = static_cast<std::uint32_t>(i);
        logical.cascade_update = logical.cascade_delete = 0x04;  // as Access writes them for plain indexes
        logical.type = ix.spec.primary_key ? 0x01 : 0x00;
        d.logical_indexes.push_back(std::move(logical));
        entries.push_back(static_cast<std::uint32_t>(ix.entries.size()));
    }
    for (const auto& lv : t.long_values)
        d.long_value_maps.push_back(LongValueColumnMap{t.def.columns[lv.position].number, lv.owned_map, lv.free_map, 0});
    const bool has_auto = std::any_of(t.specs.begin(), t.specs.end(), [](const ColumnSpec& c) { return c.auto_number; });
    // Access keeps the last number handed out (0 while none was), not the next one.
    auto page = encode_table_def(format, d, has_auto ? static_cast<std::uint32_t>(t.next_auto - 1) : 0, entries);
    if (!page) return make_error(Errc::refused, "the definition of table " + t.name + " does not fit one page");
    return page;
}

// Writes page 1 and any bitmap pages the global map needs. It has to come after all other
// allocation, or pages handed out later would be missing from the map.
Status DatabaseWriter::State::write_global_map() {
    std::vector<std::uint32_t> free(free_pages.begin(), free_pages.end());
    // The page count is passed as a function because allocating the map's own bitmap pages raises
    // it while the map is being built.
    BuiltGlobalMap map = build_global_map(format, [this] { return pages; }, std::move(free), [this] { return allocate(); });
    for (auto& [page, image] : map.bitmap_pages) {
        if (Status s = write_page(page, image); !s) return s;
    }
    return write_page(1, map.page1);
}

Status DatabaseWriter::State::write_header_page() {
    std::vector<std::uint8_t> p(layout->page_size, 0);
    p[1] = 0x01;
    const char* engine = format.ace() ? "Standard ACE DB" : "Standard Jet DB";
    // Copied without its terminator; the buffer is zeroed, so a zero byte follows anyway.
    std::memcpy(p.data() + 4, engine, std::strlen(engine));
    p[0x14] = version_byte(format.version);
    const std::uint8_t fixed[] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                  0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
    std::memcpy(p.data() + 0x18, fixed, sizeof fixed);
    put_le16(p, 0x3C, 1252);
    // No password: the stored bytes are the creation-date mask itself.
    const auto mask = static_cast<std::uint32_t>(static_cast<std::int32_t>(date));
    for (std::size_t i = 0; i < layout->password_size; ++i)
        p[kPasswordOffset + i] = static_cast<std::uint8_t>(mask >> (8 * (i % 4)));
    put_le16(p, layout->sort_order_offset, kSortGeneral);
    // The date is kept whole here, as the bits of a double with the low byte first.
    const auto date_bits = std::bit_cast<std::uint64_t>(date);
    for (std::size_t k = 0; k < 8; ++k) p[kCreationDateOffset + k] = static_cast<std::uint8_t>(date_bits >> (8 * k));
    put_le32(p, 0x98, 0x0654);
    std::memcpy(p.data() + 0x9C, "4.0", 4);
    for (std::size_t o = 0xE00; o + 1 < p.size(); o += 2) p[o + 1] = 0x01;
    if (format.ace()) {
        p[0xE00] = 0x1E;
        p[0xE02] = 0x7A;
    } else {
        p[0xE00] = 0x01;
    }
    // The fields above are set in plain form, so this has to be the last change to the page.
    apply_header_mask(*layout, p);
    return write_page(0, p);
}


// Completes the file and puts it in place. The steps depend on each other: rows must be placed
// before pages are flushed, index roots and map rows must exist before the definitions that point
// to them, and the global map needs the final page count.
Status DatabaseWriter::State::finish() {
    // The system tables for catalog objects and for access entries have their definitions on pages
    // 2 and 3.
    TableState* objects = find(TableId{2});
    TableState* aces = find(TableId{3});
    // Catalog rows: the standard objects, then every user table in creation order. A dropped table's rows
    // are written and deleted again, as they would be in a file where it once existed.
    std::vector<std::pair<CatalogObject, bool>> rows;
    for (auto& o : standard_objects(format.version, system)) rows.emplace_back(o, false);
    for (const auto& t : tables)
        if (!t->system) rows.emplace_back(user_table_object(format.version, t->tdef, t->name), true);
    // Goes through the ordinary insert, so the catalog tables get index entries and row counts
    // like any other table.
    for (const auto& [object, user] : rows) {
        auto at = insert(*objects, catalog_row(object, date));
        if (!at) return at.error();
        std::vector<RowPointer> ace_rows;
        for (const auto& e : access_entries(object, user)) {
            auto a = insert(*aces, ace_row(e));
            if (!a) return a.error();
            ace_rows.push_back(*a);
        }
        const std::int32_t id = object.id;
        // The object's id is compared with the definition page. Page numbers are not handed out
        // twice, so the match is not confused by a later table with the same name.
        const bool dropped = user && std::any_of(tables.begin(), tables.end(), [&](const auto& t) {
            return t->dropped && static_cast<std::int32_t>(t->tdef) == id;
        });
        if (dropped) {
            Status s = remove(*objects, *at);
            if (!s) return s;
            for (RowPointer a : ace_rows) {
                s = remove(*aces, a);
                if (!s) return s;
            }
        }
    }

    const IndexPageLayout index_layout = IndexPageLayout::jet4(layout->page_size);
    // Dropped tables are left out from here on: they get no indexes, maps or definition.
    std::vector<TableState*> live;
    for (auto& t : tables)
        if (!t->dropped) live.push_back(t.get());
    // Pages of each index, keyed by definition page and index position, kept until the usage maps
    // are written below.
    std::map<std::pair<std::uint32_t, std::size_t>, std::vector<std::uint32_t>> index_pages;
    for (TableState* t : live) {
        Status s = flush(t->data);
        if (!s) return s;
        for (auto& lv : t->long_values) {
            s = flush(lv.open);
            if (!s) return s;
        }
        for (std::size_t i = 0; i < t->indexes.size(); ++i) {
            auto& ix = t->indexes[i];
            // Must come before the uniqueness check, so that a key freed by a removed row may be
            // used again.
            std::erase_if(ix.entries, [&](const IndexEntry& e) { return t->deleted.count(e.row) != 0; });
            std::sort(ix.entries.begin(), ix.entries.end(),
                      [](const IndexEntry& a, const IndexEntry& b) { return compare_index_entries(a, b) < 0; });
            if (ix.flags & 0x01) {
                // Sorting has put equal keys side by side, so comparing neighbours finds each
                // repeat: keys A, B, B fail at k = 2. A key that is just the byte 0x00, as a null
                // binary column gives, may repeat.
                for (std::size_t k = 1; k < ix.entries.size(); ++k)
                    if (ix.entries[k].key == ix.entries[k - 1].key && ix.entries[k].key != std::vector<std::uint8_t>{0x00})
                        return make_error(Errc::refused, "index " + ix.spec.name + " of " + t->name + " is unique, but two rows share a key");
            }
            auto built = build_index(
                ix.entries, index_layout, t->tdef, [this] { return allocate(); },
                [this](std::uint32_t page, std::vector<std::uint8_t> image) { return write_page(page, image); });
            if (!built) return built.error();
            ix.root = built->root;
            index_pages[{t->tdef, i}] = built->pages;
        }
    }

    // Map rows of all tables share these pages, whose owner is 0 as they belong to no single
    // table.
    OpenPage host;
    host.builder.emplace(*layout, 0);
    for (TableState* t : live) {
        auto owned = write_map(t->data.pages, host);
        if (!owned) return owned.error();
        t->owned_map = *owned;
        std::vector<std::uint32_t> last;
        // Only the newest page is listed as having room for rows; the earlier ones were closed and
        // are not offered.
        if (!t->data.pages.empty()) last.push_back(t->data.pages.back());
        auto free_map = write_map(last, host);
        if (!free_map) return free_map.error();
        t->free_map = *free_map;
        for (std::size_t i = 0; i < t->indexes.size(); ++i) {
            auto m = write_map(index_pages[{t->tdef, i}], host);
            if (!m) return m.error();
            t->indexes[i].map = *m;
        }
        for (auto& lv : t->long_values) {
            auto m = write_map(lv.open.pages, host);
            if (!m) return m.error();
            lv.owned_map = *m;
            std::vector<std::uint32_t> lv_last;
            if (!lv.open.pages.empty()) lv_last.push_back(lv.open.pages.back());
            auto f = write_map(lv_last, host);
            if (!f) return f.error();
            lv.free_map = *f;
        }
    }
    // All map rows are placed by now, so the last page holding them can be written.
    Status s = flush(host);
    if (!s) return s;
    // Only now are row counts, index roots and map pointers all final.
    for (TableState* t : live) {
        auto def = encode_tdef(*t);
        if (!def) return def.error();
        s = write_page(t->tdef, *def);
        if (!s) return s;
    }
    s = write_global_map();
    if (!s) return s;
    s = write_header_page();
    if (!s) return s;
    // Allocated pages may lie unwritten at the end or in between, such as the definition page of a
    // dropped table. Setting the size makes the file a whole number of pages, with zeros in those
    // places.
    if (::ftruncate(fd, static_cast<off_t>(pages) * layout->page_size) != 0) return io_error("cannot size " + temporary.string());
    // The data is forced to disk before the rename, so that the final name does not appear ahead
    // of the contents.
    if (::fsync(fd) != 0) return io_error("cannot flush " + temporary.string());
    ::close(fd);
    fd = -1;
    std::error_code ec;
    // Looked at again, since the file may have appeared after create checked. A POSIX rename would
    // replace it without an error.
    if (std::filesystem::exists(destination, ec)) return make_error(Errc::destination, destination.string() + " exists already");
    std::filesystem::rename(temporary, destination, ec);
    if (ec) return make_error(Errc::io, "cannot rename " + temporary.string() + ": " + ec.message());
    // From here the destructor leaves the file alone, and the public methods refuse further
    // changes.
    finished = true;
    return ok_status();
}

DatabaseWriter::DatabaseWriter(std::unique_ptr<State> state) : s_(std::move(state)) {}
// Defaulted here because unique_ptr needs the complete State to destroy it, and State is defined
// in this source file.
DatabaseWriter::~DatabaseWriter() = default;

// Opens the temporary file next to the destination and sets up the system tables in memory. The
// destination itself does not appear until finish succeeds.
Result<std::unique_ptr<DatabaseWriter>> DatabaseWriter::create(const std::filesystem::path& destination, Version version,
                                                               double creation_date) {
    if (version != Version::jet4 && version != Version::ace12 && version != Version::ace17)
        return make_error(Errc::unsupported, "new databases are written as Jet4, ACE12 or ACE17 only");
    std::error_code ec;
    if (std::filesystem::exists(destination, ec)) return make_error(Errc::destination, destination.string() + " exists already");
    auto st = std::make_unique<State>();
    st->destination = destination;
    st->temporary = destination;
    st->temporary += ".partial";
    st->format = format_for(version);
    st->layout = st->format.layout;
    st->date = creation_date;
    // O_EXCL makes this fail when a ".partial" file is there already, rather than overwrite it.
    st->fd = ::open(st->temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (st->fd < 0) {
        // Clears the name so that State's destructor does not delete a file it did not create.
        st->temporary.clear();
        return make_error(Errc::destination, "cannot create " + destination.string() + ".partial: " + std::strerror(errno));
    }
    // Pages 0 to 5 are spoken for, so the first allocate returns 6.
    st->pages = 6;  // header, global maps, and the definitions of the four system tables that come first
    for (auto sys : system_tables(version)) {
        // A system table without a preset page takes the next free one.
        if (sys.page == 0) sys.page = st->allocate();
        auto t = st->add_table(sys.spec, sys.page, true, sys.table_type);
        if (!t) return t.error();
        st->system.push_back(std::move(sys));
    }
    return std::unique_ptr<DatabaseWriter>(new DatabaseWriter(std::move(st)));
}

// Checks the name, reserves the definition page and registers the table. The returned id is that
// page; the definition itself is written by finish.
Result<TableId> DatabaseWriter::create_table(const TableSpec& spec) {
    if (s_->finished) return make_error(Errc::refused, "the database is finished");
    if (spec.name.rfind("MSys", 0) == 0) return make_error(Errc::refused, "names starting with MSys are the system's");
    if (!plain_name(spec.name))
        return make_error(Errc::unsupported,
                          "table names are limited to letters, digits, spaces and underscores (the catalog indexes them)");
    // Access takes no full stop in an object name and no space ahead of it.
    if (spec.name.find('.') != std::string::npos || spec.name.starts_with(' '))
        return make_error(Errc::refused, "\"" + spec.name + "\" is not a name Access accepts");
    const std::uint32_t page = s_->allocate();
    auto t = s_->add_table(spec, page, false, kTableTypeUser);
    if (!t) return t.error();
    return TableId{page};
}

Result<RowPointer> DatabaseWriter::insert(TableId table, const std::vector<Value>& values) {
    TableState* t = s_->find(table);
    // System tables answer as if they did not exist, so callers cannot change the catalog through
    // their ids.
    if (!t || t->system || s_->finished) return make_error(Errc::refused, "no such table");
    return s_->insert(*t, values);
}

Status DatabaseWriter::remove(TableId table, RowPointer row) {
    TableState* t = s_->find(table);
    if (!t || t->system || s_->finished) return make_error(Errc::refused, "no such table");
    return s_->remove(*t, row);
}

// Gives up a table's pages and hides it from find. The entry itself stays, because finish writes
// its catalog rows and deletes them again. Its name is free for a new table at once.
Status DatabaseWriter::drop_table(TableId table) {
    TableState* t = s_->find(table);
    if (!t || t->system || s_->finished) return make_error(Errc::refused, "no such table");
    // finish flushes live tables only, so the pages still open are written now.
    Status s = s_->flush(t->data);
    if (!s) return s;
    s_->free_pages.insert(t->tdef);
    s_->free_pages.insert(t->data.pages.begin(), t->data.pages.end());
    for (auto& lv : t->long_values) {
        s = s_->flush(lv.open);
        if (!s) return s;
        s_->free_pages.insert(lv.open.pages.begin(), lv.open.pages.end());
    }
    t->dropped = true;
    return ok_status();
}

Status DatabaseWriter::finish() {
    if (s_->finished) return make_error(Errc::refused, "the database is finished");
    return s_->finish();
}

// Counts pages allocated so far, written or not. It rises again during finish, which adds pages
// for indexes and maps.
std::uint32_t DatabaseWriter::page_count() const { return s_->pages; }

// Returns the present moment in UTC as an OLE date, in days with the time as a fraction. 25569 is
// the day number of 1970-01-01, so noon on that day is 25569.5.
double ole_date_now() {
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    return 25569.0 + seconds / 86400.0;
}

}  // namespace ordovane::engine::write
