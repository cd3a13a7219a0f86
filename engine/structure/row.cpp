/*
 * Turns the raw bytes of a table row into values in two steps. Cracking validates the row's
 * layout, reading the column count at the front and the null mask and variable offsets from the
 * back, and records where everything lies. Decoding then asks the cracked row for one column's
 * bytes and converts them by type, fetching long values through the page source. Calculated
 * columns take a separate path that unwraps the stored result first. A cracked row holds views, so
 * the row's bytes must stay in place while it is used.
 */
#include "row.h"

#include <algorithm>
#include <bit>
#include <string>

#include "engine/structure/long_value.h"
#include "engine/value_text.h"

namespace ordovane::engine {

namespace {

Error bad_row(const std::string& what) { return make_error(Errc::damaged, "a row " + what); }

std::size_t count_size(const Format& f) { return f.layout->row_column_count_size; }

}  // namespace

// Gives the bytes a column takes in the fixed part of a row. Known types use their own width
// whatever length the definition states; types without a case, unknown ones included, fall back to
// that length. A Boolean takes none, since its value is its bit in the null mask.
std::size_t fixed_size(const Column& c) {
    if (c.calculated()) return c.length;  // the value sits in a wrapper of its own length
    switch (c.type()) {
    case ColumnType::boolean: return 0;
    case ColumnType::byte: return 1;
    case ColumnType::int16: return 2;
    case ColumnType::int32:
    case ColumnType::float32:
    case ColumnType::complex: return 4;
    case ColumnType::money:
    case ColumnType::float64:
    case ColumnType::datetime:
    case ColumnType::bigint: return 8;
    case ColumnType::guid: return 16;
    case ColumnType::numeric: return 17;
    case ColumnType::datetime_ext: return 42;
    default: return c.length;
    }
}

// Compares each fixed column of unknown type with the table's other fixed columns and reports at
// most one overlap for it, the first in table order. The entries are made from the addresses of
// columns in the table, so the table should outlive them.
std::vector<FixedOverlap> unknown_fixed_overlaps(const TableDef& table) {
    std::vector<FixedOverlap> out;
    for (const Column& u : table.columns) {
        if (!u.fixed() || known_column_type(u.raw_type)) continue;
        const std::size_t begin = u.fixed_offset, end = begin + fixed_size(u);
        if (end == begin) continue;
        for (const Column& c : table.columns) {
            if (&c == &u || !c.fixed()) continue;
            const std::size_t c_begin = c.fixed_offset, c_end = c_begin + fixed_size(c);
            if (c_end == c_begin) continue;  // a Boolean has no bytes to lie on
            // The ranges are half-open, so neighbours do not overlap: 4 to 8 and 8 to 10 are
            // apart, while 4 to 8 and 6 to 10 share bytes 6 and 7.
            if (c_begin < end && begin < c_end) {
                out.push_back({&u, &c});
                break;
            }
        }
    }
    return out;
}

namespace {

// Reads the variable-column table backwards from the null mask: the u16 count, then the u16
// offsets, with entry 0 nearest the count. In a 30-byte row with a 1-byte mask and 2 variable
// columns, the count is at 27, the entries are at 25, 23 and 21, and the table starts at 21.
Status crack_var_jet4(const TableDef&, Bytes row, std::size_t bm, CrackedRow& out) {
    const std::size_t len = row.size();
    if (len < bm + 4) return bad_row("is too short for its variable-column count");
    std::size_t nvar = le16(row, len - bm - 2);
    // Offsets table: nvar + 1 entries, the first right before the count.
    if (len < bm + 4 + 2 * nvar || len - bm - 4 - 2 * nvar < 2) return bad_row("has a variable-offset table larger than itself");
    std::size_t table_start = len - bm - 2 - 2 * (nvar + 1);
    // There is one entry more than there are columns, because the last one marks the end of the
    // last column's data.
    out.var_offsets.resize(nvar + 1);
    for (std::size_t i = 0; i <= nvar; ++i) out.var_offsets[i] = le16(row, len - bm - 4 - 2 * i);
    for (std::size_t i = 0; i <= nvar; ++i) {
        // Offsets must lie between the 2-byte column count and the table and must not decrease.
        // CrackedRow::field relies on this when it subtracts neighbouring offsets without checking
        // them again.
        if (out.var_offsets[i] < 2 || out.var_offsets[i] > table_start || (i > 0 && out.var_offsets[i] < out.var_offsets[i - 1]))
            return bad_row("has variable-column offsets out of order or out of bounds");
    }
    // Variable data begins where the fixed part ends, so the first offset bounds the fixed columns
    // too.
    out.fixed_end = out.var_offsets[0];
    return ok_status();
}

// Offsets here are single bytes, so a row longer than 256 bytes also stores jump entries, between
// the count and the offsets. Each jump names the column index from which another 256 is added.
Status crack_var_jet3(const TableDef&, Bytes row, std::size_t bm, CrackedRow& out) {
    const std::size_t len = row.size();
    if (len < bm + 2) return bad_row("is too short for its variable-column count");
    std::size_t nvar = row[len - bm - 1];
    // One jump is expected for each full 256 bytes before the row's last byte: none up to 256
    // bytes, one from 257 to 512.
    std::size_t jumps = (len - 1) / 256;
    if (len < bm + jumps + 2 + nvar + 1) return bad_row("has a variable-offset table larger than itself");
    std::size_t col_ptr = len - bm - jumps - 2;  // offset of entry 0; entries run downwards
    // A trailing jump entry can be a placeholder that no offset needs.
    if ((col_ptr - nvar) / 256 < jumps) --jumps;
    // Dropping the placeholder leaves col_ptr alone, since the entry still takes up its byte. With
    // 260 bytes, a 1-byte mask and 2 variable columns, col_ptr is 256 and the table starts at 254,
    // so no offset can need the one jump.
    out.var_offsets.resize(nvar + 1);
    std::size_t used = 0;
    for (std::size_t i = 0; i <= nvar; ++i) {
        while (used < jumps && i == row[len - bm - 2 - used]) ++used;
        // The number of jumps passed so far is the high part of the offset. With a jump at index
        // 1, stored bytes 10 and 4 become 10 and 260. Several jumps may name the same index, which
        // is why they are consumed in a loop.
        out.var_offsets[i] = static_cast<std::uint16_t>(row[col_ptr - i] + 256 * used);
    }
    std::size_t table_start = col_ptr - nvar;
    for (std::size_t i = 0; i <= nvar; ++i) {
        if (out.var_offsets[i] < 1 || out.var_offsets[i] > table_start || (i > 0 && out.var_offsets[i] < out.var_offsets[i - 1]))
            return bad_row("has variable-column offsets out of order or out of bounds");
    }
    out.fixed_end = out.var_offsets[0];
    return ok_status();
}

// Byte 0 holds the sign in its top bit, and four little-endian words follow at bytes 1, 5, 9 and
// 13. The scale is not in the field; it comes from the column definition.
Value decimal_value(Bytes f, std::uint8_t scale) {
    Decimal d;
    d.negative = (f[0] & 0x80) != 0;
    for (std::size_t k = 0; k < 4; ++k) d.words[k] = le32(f, 1 + 4 * k);
    d.scale = scale;
    return d;
}

}  // namespace

// Validates a row's outline and locates its parts without decoding a value. The table definition
// decides whether a variable-offset table is looked for at all; without one, var_offsets stays
// empty and the fixed part runs up to the null mask.
Result<CrackedRow> crack_row(const Format& format, const TableDef& table, Bytes row) {
    CrackedRow out;
    out.row = row;
    const std::size_t cs = count_size(format);
    if (row.size() < cs + 1) return bad_row("is too short");
    out.column_count = cs == 1 ? row[0] : le16(row, 0);
    // One bit per column, rounded up to whole bytes: 8 columns need 1 byte and 9 need 2.
    const std::size_t bm = (out.column_count + 7u) / 8u;
    if (row.size() < cs + bm) return bad_row("is shorter than its null mask");
    out.null_mask = row.subspan(row.size() - bm, bm);
    out.fixed_start = cs;
    out.fixed_end = row.size() - bm;
    if (table.var_col_count > 0) {
        Status s = format.jet3() ? crack_var_jet3(table, row, bm, out) : crack_var_jet4(table, row, bm, out);
        if (!s) return s.error();
    }
    return out;
}

// A set bit means the column has a value; column 10 is bit 2 of byte 1. The row carries its own
// column count, so a column numbered beyond it reads as absent instead of as damage.
bool CrackedRow::present(const Column& c) const {
    if (c.number >= column_count) return false;
    std::size_t byte = c.number / 8u;
    return byte < null_mask.size() && (null_mask[byte] & (1u << (c.number % 8u))) != 0;
}

// An empty optional means null, while an empty view means a value of no bytes, such as a
// zero-length text. The view points into the row.
Result<std::optional<Bytes>> CrackedRow::field(const Column& c) const {
    if (!present(c)) return std::optional<Bytes>{};
    if (c.fixed()) {
        // Column offsets count from the end of the row's column count, hence the addition of
        // fixed_start.
        const std::size_t start = fixed_start + c.fixed_offset;
        const std::size_t size = fixed_size(c);
        if (start + size > fixed_end)
            return make_error(Errc::damaged, "column \"" + c.name + "\" lies outside the fixed part of its row");
        return std::optional<Bytes>{row.subspan(start, size)};
    }
    // A column needs both its own offset and the next one: three offsets serve indexes 0 and 1. A
    // column past the table is null, even if its mask bit is set.
    if (c.var_index + 1u >= var_offsets.size()) return std::optional<Bytes>{};
    std::size_t start = var_offsets[c.var_index];
    std::size_t end = var_offsets[c.var_index + 1u];
    return std::optional<Bytes>{row.subspan(start, end - start)};
}

// A null column, or one whose field is not exactly 4 bytes, gives an empty optional; an error
// comes only from field().
Result<std::optional<std::size_t>> CrackedRow::int32_offset(const Column& c) const {
    auto f = field(c);
    if (!f) return f.error();
    if (!*f || (*f)->size() != 4) return std::optional<std::size_t>{};
    return std::optional<std::size_t>{offset_of(**f)};
}

namespace {

// The text or byte buffer of `v`, made that kind of value if it was another.
std::string& text_of(Value& v) {
    if (auto* text = std::get_if<std::string>(&v)) return *text;
    return v.emplace<std::string>();
}
// Keeps the existing buffer when the value is already binary, so decoding many rows into one Value
// can reuse its capacity.
std::vector<std::uint8_t>& bytes_of(Value& v) {
    if (auto* binary = std::get_if<Binary>(&v)) return binary->bytes;
    return v.emplace<Binary>().bytes;
}

// Decodes bytes stored as `type` (the column's own type, or a calculated column's result type) into `out`:
// text and bytes into the buffer `out` already holds, if it holds one.
Status decode_as(const PageSource& src, const Column& c, ColumnType type, Bytes f, Value& out) {
    const bool jet3 = src.format().jet3();
    auto set = [&out](auto v) {  // a value of one of Value's kinds, assigned in place
        out = std::move(v);
        return ok_status();
    };
    // Checks a minimum only: bytes beyond the type's width are ignored, not reported.
    auto need = [&](std::size_t n) -> bool { return f.size() >= n; };
    auto short_field = [&]() {
        return make_error(Errc::damaged, std::string("a ") + column_type_name(static_cast<std::uint8_t>(type)) +
                                             " value in column \"" + c.name +
                                             "\" is too short");
    };
    switch (type) {
    case ColumnType::boolean: return set(!f.empty() && f[0] != 0);
    case ColumnType::byte:
        if (!need(1)) return short_field();
        return set(std::int64_t{f[0]});
    case ColumnType::int16:
        if (!need(2)) return short_field();
        // The cast to a signed 16-bit type comes before widening, so 0xFFFF becomes -1 and not
        // 65535.
        return set(std::int64_t{static_cast<std::int16_t>(le16(f, 0))});
    case ColumnType::int32:
        if (!need(4)) return short_field();
        return set(std::int64_t{static_cast<std::int32_t>(le32(f, 0))});
    case ColumnType::bigint:
        if (!need(8)) return short_field();
        return set(static_cast<std::int64_t>(le64(f, 0)));
    case ColumnType::money:
        if (!need(8)) return short_field();
        return set(Money{static_cast<std::int64_t>(le64(f, 0))});
    case ColumnType::float32:
        if (!need(4)) return short_field();
        return set(Single{std::bit_cast<float>(le32(f, 0))});
    case ColumnType::float64:
        if (!need(8)) return short_field();
        return set(std::bit_cast<double>(le64(f, 0)));
    case ColumnType::datetime:
        if (!need(8)) return short_field();
        return set(DateTime{std::bit_cast<double>(le64(f, 0))});
    case ColumnType::guid: {
        if (!need(16)) return short_field();
        Guid g;
        for (std::size_t i = 0; i < 16; ++i) g.bytes[i] = f[i];
        return set(g);
    }
    case ColumnType::numeric:
        if (!need(17)) return short_field();
        return set(decimal_value(f, c.scale));
    case ColumnType::complex:
        if (!need(4)) return short_field();
        return set(ComplexId{static_cast<std::int32_t>(le32(f, 0))});
    case ColumnType::datetime_ext: {
        // The field is kept as text, without the zero bytes that pad its end.
        std::string s(f.begin(), f.end());
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return set(ExtendedDateTime{std::move(s)});
    }
    case ColumnType::text:
    case ColumnType::memo: {
        // The buffers are shared by all decoding on this thread, so what they hold must be
        // converted into out before the next value is read.
        thread_local TextBuffers buffers;  // kept from one value to the next
        if (!jet3) {
            auto units = jet4_text_units_of(src, type, f, buffers);
            if (!units) return units.error();
            utf16le_to_utf8(*units, text_of(out));
            return ok_status();
        }
        // Text may have a code page of its own, with 0 meaning the file's. A memo is first fetched
        // into the shared buffer and then read in the file's code page.
        if (type == ColumnType::text)
            text_of(out) = code_page_to_utf8(f, c.code_page != 0 ? c.code_page : src.header().code_page);
        else if (auto s = read_long_value(src, f, buffers.stored); !s)
            return s;
        else
            text_of(out) = code_page_to_utf8(buffers.stored, src.header().code_page);
        return ok_status();
    }
    case ColumnType::binary:
    case ColumnType::binary_11: break;
    // bytes_of runs before the read, so out may already have become an empty binary value when the
    // read fails.
    case ColumnType::ole: return read_long_value(src, f, bytes_of(out));
    }
    // Binary, and a type this engine does not know: its bytes, verbatim.
    bytes_of(out).assign(f.begin(), f.end());
    return ok_status();
}

}  // namespace

Result<Bytes> jet4_text_units_of(const PageSource& src, ColumnType type, Bytes field, TextBuffers& buffers) {
    Bytes stored = field;
    if (type == ColumnType::memo) {
        if (auto s = read_long_value(src, field, buffers.stored); !s) return s.error();
        stored = buffers.stored;
    }
    return jet4_text_units(stored, buffers.units);
}

// Decodes by the column's own type and looks at neither the null mask nor a calculated column's
// wrapper, so it suits a field that is already known to be present and plain.
Result<Value> decode_field(const PageSource& src, const Column& c, Bytes f) {
    Value v;
    if (auto s = decode_as(src, c, c.type(), f, v); !s) return s.error();
    return v;
}

namespace {

// Calculated columns (ACE14+) store their last result wrapped: 16 bytes, the u32 payload length, the payload
// (and 3 spare bytes). A Memo result is a long value whose data is so wrapped.
constexpr std::size_t kCalculatedLengthOffset = 16;
constexpr std::size_t kCalculatedDataOffset = 20;

// A Decimal result: u16 length of what follows it, scale, sign (non-zero = negative), then the magnitude:
// a multiple of 4 bytes, at most 16, most significant first when read as a 4-byte little-endian group (if
// the count is not a multiple of 8) followed by 8-byte little-endian groups.
constexpr std::size_t kCalculatedDecimalHeader = 4;

// Rebuilds the magnitude in two passes: the stored groups are reversed into a big-endian array,
// which is then cut into four words, most significant first.
Result<Value> calculated_decimal(const Column& c, Bytes p) {
    if (p.size() < kCalculatedDecimalHeader)
        return make_error(Errc::damaged, "the Decimal result of column \"" + c.name + "\" is too short");
    const std::size_t stated = le16(p, 0);
    // The stated length also covers the scale and sign bytes, so 14 means 12 bytes of digits. If
    // it is 2 or less, the bytes present are used instead; either way the count is rounded down to
    // a multiple of 4 and then capped at 16.
    std::size_t n = (stated > 2 ? stated - 2 : p.size() - kCalculatedDecimalHeader) / 4 * 4;
    n = std::min<std::size_t>(n, 16);
    if (n > p.size() - kCalculatedDecimalHeader)
        return make_error(Errc::damaged, "the Decimal result of column \"" + c.name + "\" is longer than its field");
    Bytes digits = p.subspan(kCalculatedDecimalHeader, n);
    std::array<std::uint8_t, 16> be{};  // the magnitude as a big-endian 128-bit number
    // Shorter magnitudes are right-aligned, leaving zeros in the high bytes.
    std::size_t out = 16 - n, pos = 0;
    // With 12 digit bytes, the first 4 are reversed into be[4] to be[7] and the other 8 into be[8]
    // to be[15]. Only the first group can be 4 bytes long.
    for (std::size_t group = n % 8 != 0 ? 4 : 8; pos < n; pos += group, out += group, group = 8)
        for (std::size_t k = 0; k < group; ++k) be[out + k] = digits[pos + group - 1 - k];
    Decimal d;
    d.negative = p[3] != 0;
    d.scale = p[2];
    for (std::size_t w = 0; w < 4; ++w)
        d.words[w] = (std::uint32_t{be[4 * w]} << 24) | (std::uint32_t{be[4 * w + 1]} << 16) |
                     (std::uint32_t{be[4 * w + 2]} << 8) | be[4 * w + 3];
    return Value{d};
}

// Width of a fixed-size result; 0 for results of any length.
std::size_t result_width(ColumnType t) {
    // Boolean and Decimal results are dealt with before the width is asked for, so the 0 they get
    // here has no effect.
    switch (t) {
    case ColumnType::byte: return 1;
    case ColumnType::int16: return 2;
    case ColumnType::int32:
    case ColumnType::float32: return 4;
    case ColumnType::money:
    case ColumnType::float64:
    case ColumnType::datetime:
    case ColumnType::bigint: return 8;
    case ColumnType::guid: return 16;
    default: return 0;
    }
}

// Cuts the payload out of its wrapper as a view. An empty input passes through as it is, which
// lets the caller treat it as null; any other input must hold the full 20-byte header and the
// length it states.
Result<Bytes> unwrap_calculated(const Column& c, Bytes w) {
    if (w.empty()) return w;
    if (w.size() < kCalculatedDataOffset)
        return make_error(Errc::damaged, "the calculated value of column \"" + c.name + "\" is shorter than its wrapper");
    const std::size_t len = le32(w, kCalculatedLengthOffset);
    if (len > w.size() - kCalculatedDataOffset)
        return make_error(Errc::damaged, "the calculated value of column \"" + c.name + "\" is longer than its field");
    return w.subspan(kCalculatedDataOffset, len);
}

Result<Value> decode_calculated(const PageSource& src, const Column& c, const CrackedRow& row) {
    auto f = row.field(c);
    if (!f) return f.error();
    if (!f->has_value()) return Value{};
    const ColumnType t = c.stored_type();
    if (is_long_value_type(t)) {
        // The wrapper is inside the long value's data, so the value is read whole before it is
        // unwrapped, and data must outlive the payload view.
        auto data = read_long_value(src, **f);
        if (!data) return data.error();
        auto payload = unwrap_calculated(c, *data);
        if (!payload) return payload.error();
        // Null is decided by the missing wrapper, not by an empty payload: a wrapper stating
        // length 0 gives an empty text or binary value. Other result types below treat an empty
        // payload as null.
        if (data->empty()) return Value{};
        if (t == ColumnType::ole) return Value{Binary{std::vector<std::uint8_t>(payload->begin(), payload->end())}};
        return Value{jet4_text_to_utf8(*payload)};
    }
    auto payload = unwrap_calculated(c, **f);
    if (!payload) return payload.error();
    Bytes p = *payload;
    if (p.empty()) return Value{};
    // Without the result type (properties unread) a payload that does not fit the block's type is kept as
    // its bytes rather than misread or taken for damage.
    const Value as_bytes{Binary{std::vector<std::uint8_t>(p.begin(), p.end())}};
    // A calculated Boolean comes from its payload, unlike an ordinary one, so it can also be null.
    if (t == ColumnType::boolean) return Value{!p.empty() && p[0] != 0};
    if (t == ColumnType::numeric) {
        auto d = calculated_decimal(c, p);
        // A malformed Decimal is an error only when the result type is known; otherwise its bytes
        // are returned.
        return d || c.result_type != 0 ? d : Result<Value>{as_bytes};
    }
    const std::size_t width = result_width(t);
    // For example, an 8-byte payload under an int32 block type stays binary while the result type
    // is unknown. Once it is known, decode_as checks the length itself.
    if (c.result_type == 0 && width != 0 && p.size() != width) return as_bytes;
    Value v;
    if (auto s = decode_as(src, c, t, p, v); !s) return s.error();
    return v;
}

}  // namespace

// Decodes one column into a Value the caller can reuse from row to row. After a failure, out
// should not be relied on, since it may have been changed already.
Status decode_value_into(const PageSource& src, const Column& c, const CrackedRow& row, Value& out) {
    if (c.calculated()) {
        auto v = decode_calculated(src, c, row);
        if (!v) return v.error();
        out = std::move(*v);
        return ok_status();
    }
    // The mask bit is the value here, so an ordinary Boolean is never null, and one missing from a
    // shorter row reads as false. This has to come before field(), which would take a clear bit
    // for null.
    if (c.type() == ColumnType::boolean) {
        out = Value{row.present(c)};
        return ok_status();
    }
    auto f = row.field(c);
    if (!f) return f.error();
    if (!f->has_value()) {
        out = Value{};
        return ok_status();
    }
    return decode_as(src, c, c.type(), **f, out);
}

// Starts from a fresh Value on each call; decode_value_into avoids that when many rows are read.
Result<Value> decode_value(const PageSource& src, const Column& c, const CrackedRow& row) {
    Value v;
    if (auto s = decode_value_into(src, c, row, v); !s) return s.error();
    return v;
}

}  // namespace ordovane::engine
