#include "value_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/structure/extended_datetime.h"

namespace ordovane::engine {

namespace {

template <typename F>
std::string shortest(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

// 1899-12-30 in days since 1970-01-01.
constexpr std::int64_t kOleEpoch = -25569;
// 0001-01-01 in days since 1970-01-01.
constexpr std::int64_t kExtendedEpoch = -719162;

}  // namespace

std::string format_extended_datetime(const std::string& stored) {
    auto parts = parse_extended_datetime(stored);
    if (!parts) return stored;  // not a value this form describes: shown as stored
    const std::int64_t seconds = parts->ticks / 10000000, fraction = parts->ticks % 10000000;
    std::int64_t y;
    unsigned m, d;
    civil_from_days(parts->days + kExtendedEpoch, y, m, d);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%07lld", static_cast<long long>(y), m,
                          d, static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                          static_cast<long long>(seconds % 60), static_cast<long long>(fraction));
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string format_ole_date(double days) {
    if (!std::isfinite(days) || std::fabs(days) > 3e6) return shortest(days);
    double whole = std::trunc(days);
    double frac = std::fabs(days - whole);
    auto day = static_cast<std::int64_t>(whole);
    auto ms = static_cast<std::int64_t>(std::llround(frac * 86400000.0));
    if (ms >= 86400000) {
        ms -= 86400000;
        day += 1;
    }
    std::int64_t y;
    unsigned m, d;
    civil_from_days(day + kOleEpoch, y, m, d);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                          static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                          static_cast<long long>(ms / 1000 % 60));
    std::string out(buf, static_cast<std::size_t>(n));
    if (ms % 1000 != 0) {
        std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(ms % 1000));
        out += buf;
    }
    return out;
}

std::string format_decimal(const Decimal& d) {
    // Repeated division of the 128-bit magnitude by 10.
    std::array<std::uint32_t, 4> w = d.words;
    std::string digits;
    auto is_zero = [&] { return w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0; };
    while (!is_zero()) {
        std::uint64_t rem = 0;
        for (auto& word : w) {
            std::uint64_t cur = (rem << 32) | word;
            word = static_cast<std::uint32_t>(cur / 10);
            rem = cur % 10;
        }
        digits.push_back(static_cast<char>('0' + rem));
    }
    while (digits.size() <= d.scale) digits.push_back('0');
    std::string out;
    bool zero = digits.find_first_not_of('0') == std::string::npos;
    if (d.negative && !zero) out.push_back('-');
    for (std::size_t i = digits.size(); i-- > 0;) {
        out.push_back(digits[i]);
        if (i == d.scale && d.scale > 0) out.push_back('.');
    }
    return out;
}

std::string format_money(const Money& m) {
    std::uint64_t mag = m.ten_thousandths < 0 ? 0 - static_cast<std::uint64_t>(m.ten_thousandths)
                                              : static_cast<std::uint64_t>(m.ten_thousandths);
    std::string out = m.ten_thousandths < 0 ? "-" : "";
    out += std::to_string(mag / 10000);
    std::uint64_t frac = mag % 10000;
    if (frac != 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, ".%04llu", static_cast<unsigned long long>(frac));
        std::string f(buf);
        while (f.back() == '0') f.pop_back();
        out += f;
    }
    return out;
}

std::string format_guid(const Guid& g) {
    const auto& b = g.bytes;
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3], b[2],
                  b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return buf;
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::string format_value(const Value& v) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(Single f) const { return shortest(f.value); }
        std::string operator()(double d) const { return shortest(d); }
        std::string operator()(const Money& m) const { return format_money(m); }
        std::string operator()(const DateTime& d) const { return format_ole_date(d.days); }
        std::string operator()(const Decimal& d) const { return format_decimal(d); }
        std::string operator()(const Guid& g) const { return format_guid(g); }
        std::string operator()(const Binary& b) const { return to_hex(b.bytes); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(ComplexId c) const { return std::to_string(c.id); }
        std::string operator()(const ExtendedDateTime& e) const { return format_extended_datetime(e.digits); }
    };
    return std::visit(Visitor{}, v);
}

std::string csv_field(const std::string& text, bool quote_if_empty) {
    bool quote = (text.empty() && quote_if_empty) || text.find_first_of(",\"\r\n") != std::string::npos;
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace ordovane::engine
