// The text handling under the Office key derivations: the password's UTF-16 form, Base64 and the XML reader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/crypto/base64.h"
#include "engine/crypto/password_text.h"
#include "engine/crypto/xml_attributes.h"

namespace ordovane::engine::crypto {
namespace {

using ByteVector = std::vector<std::uint8_t>;

struct PasswordCase {
    const char* name;
    std::string utf8;
    bool ok;
    ByteVector utf16le;
};

const PasswordCase kPasswords[] = {
    {"Empty", "", true, {}},
    {"Ascii", "Ab1", true, {'A', 0, 'b', 0, '1', 0}},
    {"TwoByte", "\xC3\xBC", true, {0xFC, 0x00}},
    {"ThreeByte", "\xE2\x82\xAC", true, {0xAC, 0x20}},
    {"Supplementary", "\xF0\x9F\x94\x91", true, {0x3D, 0xD8, 0x11, 0xDD}},
    {"LoneContinuation", "\x80", false, {}},
    {"CutSequence", "a\xE2\x82", false, {}},
    {"Overlong", "\xC0\xAF", false, {}},
    {"Surrogate", "\xED\xA0\x80", false, {}},
    {"BeyondUnicode", "\xF4\x90\x80\x80", false, {}},
    {"Longest", std::string(255, 'x'), true, {}},
    {"TooLong", std::string(256, 'x'), false, {}},
    {"TooLongBySurrogates", std::string(254, 'x') + "\xF0\x9F\x94\x91", false, {}},
};

class PasswordText : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordText, BecomesUtf16OrIsRefused) {
    const auto& c = GetParam();
    auto out = password_utf16le(c.utf8);
    ASSERT_EQ(out.ok(), c.ok);
    if (!c.ok) {
        EXPECT_EQ(out.error().code, Errc::wrong_password);
        return;
    }
    if (c.utf8.size() == 255) {
        EXPECT_EQ(out->size(), 510u);
    } else {
        EXPECT_EQ(ByteVector(out->data(), out->data() + out->size()), c.utf16le);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PasswordText, ::testing::ValuesIn(kPasswords),
                         [](const auto& info) { return std::string(info.param.name); });

struct Base64Case {
    const char* text;
    bool ok;
    ByteVector bytes;
};

const Base64Case kBase64[] = {
    {"", true, {}},
    {"TQ==", true, {'M'}},
    {"TWE=", true, {'M', 'a'}},
    {"TWFu", true, {'M', 'a', 'n'}},
    {"+/8=", true, {0xFB, 0xFF}},
    {"TW\r\nFu", true, {'M', 'a', 'n'}},
    {"TQ", false, {}},
    {"TQ=", false, {}},
    {"T===", false, {}},
    {"TQ==TQ==", false, {}},
    {"TW-u", false, {}},
    {"T", false, {}},
};

class Base64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64, DecodesOrRefuses) {
    const auto& c = GetParam();
    auto out = base64_decode(c.text);
    ASSERT_EQ(out.has_value(), c.ok) << '"' << c.text << '"';
    if (c.ok) {
        EXPECT_EQ(*out, c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Base64, ::testing::ValuesIn(kBase64));

TEST(XmlAttributes, ReadsStartTagsInOrder) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<!-- a <comment> -->"
        "<root xmlns=\"urn:r\" xmlns:p=\"urn:p\"><a one='1' two = \"x &amp; &lt;y&gt; &#x41;&#66;\"/>"
        "text<p:b/></root>";
    auto elements = read_xml_elements(xml);
    ASSERT_TRUE(elements.has_value());
    ASSERT_EQ(elements->size(), 3u);
    EXPECT_EQ((*elements)[0].name, "root");
    EXPECT_EQ((*elements)[1].local_name(), "a");
    ASSERT_NE((*elements)[1].attribute("two"), nullptr);
    EXPECT_EQ(*(*elements)[1].attribute("two"), "x & <y> AB");
    EXPECT_EQ(*(*elements)[1].attribute("one"), "1");
    EXPECT_EQ((*elements)[1].attribute("three"), nullptr);
    EXPECT_EQ((*elements)[2].prefix(), "p");
    EXPECT_EQ((*elements)[2].local_name(), "b");
    EXPECT_EQ(namespace_of(*elements, "p"), "urn:p");
    EXPECT_EQ(namespace_of(*elements, ""), "urn:r");
    EXPECT_EQ(namespace_of(*elements, "q"), std::nullopt);
}

TEST(XmlAttributes, RefusesMalformedMarkup) {
    for (const char* xml : {"<a b=\"1\"", "<a b=1/>", "<a b=\"1\" b=\"2\"/>", "<a b=\"<\"/>", "<a b=\"&unknown;\"/>",
                            "<a b=\"&#0;\"/>", "<a b=\"1\"c=\"2\"/>", "<!DOCTYPE a><a/>", "<![CDATA[x]]>", "<?xml",
                            "<!-- open", "< a/>", "<a/ >"}) {
        EXPECT_FALSE(read_xml_elements(xml).has_value()) << xml;
    }
}

}  // namespace
}  // namespace ordovane::engine::crypto
