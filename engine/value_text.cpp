#include "value_text.h"

#include <iconv.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace ordovane::engine {

void append_utf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// Appends the UTF-16 unit u, pairing surrogates through `pending` (0 = none).
void push_unit(std::string& out, char16_t u, char16_t& pending) {
    if (pending != 0) {
        if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((char32_t(pending) - 0xD800) << 10) + (char32_t(u) - 0xDC00));
            pending = 0;
            return;
        }
        append_utf8(out, 0xFFFD);
        pending = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
        pending = u;
        return;
    }
    append_utf8(out, u);
}

void flush(std::string& out, char16_t& pending) {
    if (pending != 0) append_utf8(out, 0xFFFD);
    pending = 0;
}

// Windows-1252 0x80..0x9F; undefined positions map to the C1 control of the same value, as Windows does.
constexpr std::array<char16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string utf16_to_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    char16_t pending = 0;
    for (char16_t u : s) push_unit(out, u, pending);
    flush(out, pending);
    return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4;
        }
        if (n > 1) {
            if (i + n > s.size()) {
                n = 1;
            } else {
                cp = c & (0x7F >> n);
                for (std::size_t k = 1; k < n; ++k) {
                    auto cc = static_cast<unsigned char>(s[i + k]);
                    if ((cc & 0xC0) != 0x80) {
                        cp = 0xFFFD;
                        n = k;
                        break;
                    }
                    cp = (cp << 6) | (cc & 0x3F);
                }
            }
        }
        i += n;
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp));
        }
    }
    return out;
}

namespace {

// UTF-8 gathered in a small buffer and appended to the string a block at a time: stored text is mostly
// ASCII and long values can be large, so the common case is a plain byte store, with no growth check of
// the string per character.
class Utf8Builder {
public:
    // Writes into `out`, which it empties first (keeping its buffer).
    Utf8Builder(std::string& out, std::size_t units) : out_(out) {
        out_.clear();
        out_.reserve(units);
    }

    bool idle() const { return pending_ == 0; }
    // REQUIRES idle() and c < 0x80.
    void ascii(char c) {
        room();
        buf_[k_++] = c;
    }
    // The ASCII units of UTF-16LE text from b[i] on, four at a time, up to the first word holding another
    // unit (or fewer than four units before `end`). Returns where it stopped. REQUIRES idle().
    std::size_t ascii_units(Bytes b, std::size_t i, std::size_t end) {
#if defined(__SSE2__)
        // Eight units at a time: packed to bytes when none has a bit above 0x7F.
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        while (i + 16 <= end) {
            if (k_ + 8 > sizeof buf_) {
                out_.append(buf_, k_);
                k_ = 0;
            }
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.subspan(i, 16).data()));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())) != 0xFFFF) break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(buf_ + k_), _mm_packus_epi16(v, v));
            k_ += 8;
            i += 16;
        }
#endif
        while (i + 8 <= end) {
            room();
            std::size_t k = k_;
            for (; i + 8 <= end && k + 4 <= sizeof buf_; i += 8, k += 4) {
                const std::uint64_t w = le64(b, i);
                if ((w & 0xFF80FF80FF80FF80ull) != 0) {
                    k_ = k;
                    return i;
                }
                buf_[k] = static_cast<char>(w);
                buf_[k + 1] = static_cast<char>(w >> 16);
                buf_[k + 2] = static_cast<char>(w >> 32);
                buf_[k + 3] = static_cast<char>(w >> 48);
            }
            k_ = k;
        }
        return i;
    }
    // Any unit, surrogates paired.
    void unit(char16_t u) {
        if (u < 0x80 && pending_ == 0) {
            ascii(static_cast<char>(u));
            return;
        }
        if (pending_ != 0) {
            const char16_t high = pending_;
            pending_ = 0;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                code_point(0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(u) - 0xDC00));
                return;
            }
            code_point(0xFFFD);
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            pending_ = u;
            return;
        }
        code_point(u);
    }
    void finish() {
        if (pending_ != 0) code_point(0xFFFD);
        pending_ = 0;
        out_.append(buf_, k_);
        k_ = 0;
    }

private:
    // Makes room for four more bytes.
    void room() {
        if (k_ + 4 > sizeof buf_) {
            out_.append(buf_, k_);
            k_ = 0;
        }
    }
    void code_point(char32_t cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        room();
        if (cp < 0x80) {
            buf_[k_++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            buf_[k_++] = static_cast<char>(0xC0 | (cp >> 6));
            buf_[k_++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            buf_[k_++] = static_cast<char>(0xE0 | (cp >> 12));
            buf_[k_++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buf_[k_++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            buf_[k_++] = static_cast<char>(0xF0 | (cp >> 18));
            buf_[k_++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            buf_[k_++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buf_[k_++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::string& out_;
    char buf_[512];
    std::size_t k_ = 0;
    char16_t pending_ = 0;
};

}  // namespace

void utf16le_to_utf8(Bytes b, std::string& text) {
    const std::size_t end = b.size() & ~std::size_t{1};  // a trailing odd byte is no unit
    Utf8Builder out(text, end / 2);
    std::size_t i = 0;
    while (i < end) {
        if (out.idle()) {
            i = out.ascii_units(b, i, end);
            if (i == end) break;
        }
        const auto u = static_cast<char16_t>(le16(b, i));
        i += 2;
        out.unit(u);
    }
    out.finish();
}

std::string utf16le_to_utf8(Bytes b) {
    std::string text;
    utf16le_to_utf8(b, text);
    return text;
}

Bytes jet4_text_units(Bytes b, std::vector<std::uint8_t>& units) {
    if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xFE) return b.first(b.size() & ~std::size_t{1});
    units.resize(2 * (b.size() - 2));  // every stored byte is at most one unit
    std::uint8_t* out = units.data();
    bool compressed = true;
    std::size_t i = 2;
    while (i < b.size()) {
        if (b[i] == 0x00) {  // switches between one- and two-byte runs
            compressed = !compressed;
            ++i;
        } else if (compressed) {
            *out++ = b[i++];
            *out++ = 0;
        } else if (i + 1 < b.size()) {
            *out++ = b[i];
            *out++ = b[i + 1];
            i += 2;
        } else {
            break;
        }
    }
    units.resize(static_cast<std::size_t>(out - units.data()));
    return units;
}

void jet4_text_to_utf8(Bytes b, std::string& text) {
    thread_local std::vector<std::uint8_t> units;  // a compressed value's units, kept from one value to the next
    utf16le_to_utf8(jet4_text_units(b, units), text);
}

std::string jet4_text_to_utf8(Bytes b) {
    std::string text;
    jet4_text_to_utf8(b, text);
    return text;
}

std::string code_page_to_utf8(Bytes b, std::uint16_t code_page) {
    std::string out;
    out.reserve(b.size());
    bool ascii = true;
    for (auto c : b) ascii = ascii && c < 0x80;
    if (ascii) return std::string(b.begin(), b.end());
    if (code_page == 1252 || code_page == 0 || code_page == 28591) {
        for (auto c : b) {
            if (c >= 0x80 && c < 0xA0 && code_page != 28591) {
                append_utf8(out, kCp1252High[c - 0x80]);
            } else {
                append_utf8(out, c);
            }
        }
        return out;
    }
    std::string name = "CP" + std::to_string(code_page);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {  // an unknown code page: keep the bytes readable as Latin-1
        for (auto c : b) append_utf8(out, c);
        return out;
    }
    std::string in(b.begin(), b.end());
    char* inp = in.data();
    std::size_t inleft = in.size();
    std::string buf(in.size() * 4 + 16, '\0');
    char* outp = buf.data();
    std::size_t outleft = buf.size();
    while (inleft > 0) {
        if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) break;
            // An unmappable byte becomes U+FFFD.
            static constexpr char kReplacement[] = "\xEF\xBF\xBD";
            if (outleft < 3) break;
            std::memcpy(outp, kReplacement, 3);
            outp += 3;
            outleft -= 3;
            ++inp;
            --inleft;
        }
    }
    iconv_close(cd);
    buf.resize(buf.size() - outleft);
    return buf;
}

}  // namespace ordovane::engine
