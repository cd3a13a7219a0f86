#pragma once
// Just enough XML for the Agile encryption descriptor: the start tags in document order with their attributes.
// Text content is skipped; document type declarations are refused (the descriptor never has one, and
// entities declared there are not something to expand from untrusted input).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ordovane::engine::crypto {

struct XmlElement {
    std::string name;  // qualified, as written ("p:encryptedKey")
    std::vector<std::pair<std::string, std::string>> attributes;  // values with entities expanded

    std::string_view local_name() const;
    std::string_view prefix() const;  // empty when unqualified
    const std::string* attribute(std::string_view qualified_name) const;
};

// Nothing when the markup is malformed.
std::optional<std::vector<XmlElement>> read_xml_elements(std::string_view xml);

// The namespace URI a prefix stands for, from the xmlns declarations of all elements (the descriptor declares
// them once, on its root). An empty prefix asks for the default namespace.
std::optional<std::string> namespace_of(const std::vector<XmlElement>& elements, std::string_view prefix);

}  // namespace ordovane::engine::crypto
