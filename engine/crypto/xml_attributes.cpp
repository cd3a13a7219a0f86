#include "engine/crypto/xml_attributes.h"

#include "engine/value_text.h"

#include <cstdint>

namespace ordovane::engine::crypto {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_name_char(char c) {
    return c != '\0' && !is_space(c) && c != '=' && c != '/' && c != '>' && c != '<' && c != '"' && c != '\'' &&
           c != '?' && c != '!';
}

// Expands the predefined and numeric character references of an attribute value.
std::optional<std::string> expand_references(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        if (raw[i] != '&') {
            out.push_back(raw[i++]);
            continue;
        }
        const std::size_t end = raw.find(';', i);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view ref = raw.substr(i + 1, end - i - 1);
        if (ref == "amp") out.push_back('&');
        else if (ref == "lt") out.push_back('<');
        else if (ref == "gt") out.push_back('>');
        else if (ref == "quot") out.push_back('"');
        else if (ref == "apos") out.push_back('\'');
        else if (ref.size() >= 2 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty() || digits.size() > 8) return std::nullopt;
            std::uint32_t cp = 0;
            for (char c : digits) {
                int v = -1;
                if (c >= '0' && c <= '9') v = c - '0';
                else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
                if (v < 0) return std::nullopt;
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            }
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
            append_utf8(out, static_cast<char32_t>(cp));
        } else {
            return std::nullopt;
        }
        i = end + 1;
    }
    return out;
}

// Parses the start tag whose name begins at `i` (just after '<'); leaves `i` after its '>'.
std::optional<XmlElement> read_start_tag(std::string_view xml, std::size_t& i) {
    XmlElement element;
    const std::size_t name_start = i;
    while (i < xml.size() && is_name_char(xml[i])) ++i;
    if (i == name_start) return std::nullopt;
    element.name = std::string(xml.substr(name_start, i - name_start));
    for (;;) {
        const std::size_t before_space = i;
        while (i < xml.size() && is_space(xml[i])) ++i;
        if (i >= xml.size()) return std::nullopt;
        if (xml[i] == '>') {
            ++i;
            return element;
        }
        if (xml[i] == '/') {
            if (i + 1 >= xml.size() || xml[i + 1] != '>') return std::nullopt;
            i += 2;
            return element;
        }
        if (i == before_space) return std::nullopt;  // attributes are separated by white space
        const std::size_t attr_start = i;
        while (i < xml.size() && is_name_char(xml[i])) ++i;
        if (i == attr_start) return std::nullopt;
        std::string name(xml.substr(attr_start, i - attr_start));
        while (i < xml.size() && is_space(xml[i])) ++i;
        if (i >= xml.size() || xml[i] != '=') return std::nullopt;
        ++i;
        while (i < xml.size() && is_space(xml[i])) ++i;
        if (i >= xml.size() || (xml[i] != '"' && xml[i] != '\'')) return std::nullopt;
        const char quote = xml[i++];
        const std::size_t close = xml.find(quote, i);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view raw = xml.substr(i, close - i);
        if (raw.find('<') != std::string_view::npos) return std::nullopt;
        auto value = expand_references(raw);
        if (!value) return std::nullopt;
        for (const auto& [existing, unused] : element.attributes) {
            if (existing == name) return std::nullopt;  // duplicate attribute
        }
        element.attributes.emplace_back(std::move(name), std::move(*value));
        i = close + 1;
    }
}

}  // namespace

std::string_view XmlElement::local_name() const {
    const std::string_view n = name;
    const auto colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

std::string_view XmlElement::prefix() const {
    const std::string_view n = name;
    const auto colon = n.find(':');
    return colon == std::string_view::npos ? std::string_view{} : n.substr(0, colon);
}

const std::string* XmlElement::attribute(std::string_view qualified_name) const {
    for (const auto& [name, value] : attributes) {
        if (name == qualified_name) return &value;
    }
    return nullptr;
}

std::optional<std::vector<XmlElement>> read_xml_elements(std::string_view xml) {
    std::vector<XmlElement> elements;
    std::size_t i = 0;
    while (i < xml.size()) {
        const std::size_t open = xml.find('<', i);
        if (open == std::string_view::npos) break;
        i = open + 1;
        const std::string_view rest = xml.substr(i);
        if (rest.starts_with("?")) {
            const std::size_t end = xml.find("?>", i);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 2;
        } else if (rest.starts_with("!--")) {
            const std::size_t end = xml.find("-->", i + 3);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 3;
        } else if (rest.starts_with("!")) {
            return std::nullopt;  // DOCTYPE or CDATA: not part of a descriptor
        } else if (rest.starts_with("/")) {
            const std::size_t end = xml.find('>', i);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 1;
        } else {
            auto element = read_start_tag(xml, i);
            if (!element) return std::nullopt;
            elements.push_back(std::move(*element));
        }
    }
    return elements;
}

std::optional<std::string> namespace_of(const std::vector<XmlElement>& elements, std::string_view prefix) {
    const std::string wanted = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (const auto& element : elements) {
        if (const std::string* uri = element.attribute(wanted)) return *uri;
    }
    return std::nullopt;
}

}  // namespace ordovane::engine::crypto
