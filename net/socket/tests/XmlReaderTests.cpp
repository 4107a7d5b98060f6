/*
 * Runs the XML reader over literal documents held in memory and checks where it lands and what it
 * decodes. A position is a plain pointer to the '<' of an element, and one XmlFind result serves
 * as the start for the next search, for XmlNextSibling or for a getter. A path with a leading '.'
 * looks among the children of the element given; without it, the search runs on the level where
 * the pointer stands. A failed search gives null, which the getters take and answer with the
 * caller's default.
 */
#include "net/socket/XmlReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A format string with five %s, all for the same prefix: the Envelope tag, its xmlns, the Body tag
// and the two closing tags. The blanks around the address are there for XmlGetAddress to skip.
const char kSoap[] =
    "<?xml version=\"1.0\"?>\r\n"
    "<!-- answer -->\r\n"
    "<%s:Envelope xmlns:%s=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
    " <%s:Body>\r\n"
    "  <u:GetExternalIPAddressResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
    "   <NewExternalIPAddress> 81.2.69.160 </NewExternalIPAddress>\r\n"
    "  </u:GetExternalIPAddressResponse>\r\n"
    " </%s:Body>\r\n"
    "</%s:Envelope>\r\n";

// The number of prefix arguments has to match the %s in kSoap. The filled text stays well under
// 1024 bytes with the prefixes used here.
std::string Soap(const char* prefix) {
    char text[1024];
    snprintf(text, sizeof text, kSoap, prefix, prefix, prefix, prefix, prefix);
    return text;
}

TEST(XmlReader, NamespaceWildcardFindsTheBodyWhateverThePrefix) {
    for (const char* prefix : {"s", "SOAP-ENV", "e"}) {
        const std::string doc = Soap(prefix);
        const char* body = XmlFind(doc.c_str(), "%*:Envelope.%*:Body");
        ASSERT_NE(body, nullptr) << prefix;
        // The result points at the start tag itself, so '<', the prefix and ':' make 2 +
        // strlen(prefix) characters, "<s:" for "s".
        EXPECT_EQ(std::string(body, 2 + strlen(prefix)), std::string("<") + prefix + ":") << prefix;
        const char* answer = XmlFind(body, ".%*:GetExternalIPAddressResponse");
        EXPECT_EQ(XmlGetAddress(XmlFind(answer, ".NewExternalIPAddress"), 0), 0x510245A0u) << prefix;
    }
    // Without a prefix the wildcard has no ':' to stop at; exact names differ.
    const std::string doc = Soap("s");
    EXPECT_EQ(XmlFind(doc.c_str(), "Envelope"), nullptr);
    // A name has to match to its end, so "Bod" does not find "Body".
    EXPECT_EQ(XmlFind(doc.c_str(), "%*:Envelope.%*:Bod"), nullptr);
    EXPECT_NE(XmlFind(doc.c_str(), "s:Envelope.s:Body"), nullptr);
}

// Holds device tags that must not count as children of root: one in CDATA, one nested in
// deviceList and one in a comment. The quoted '>' in the note attribute must not end the tag, and
// nothing follows <after/>, so skipping it reaches the end of the text.
const char kDescription[] = "<?xml version=\"1.0\"?>\n"
                            "<root>\n"
                            " <URLBase>http://10.0.0.1:80/</URLBase>\n"
                            " <device note=\"a > b\">\n"
                            "  <deviceType>first</deviceType>\n"
                            "  <![CDATA[ <device>not an element</device> ]]>\n"
                            "  <deviceList><device><deviceType>nested</deviceType></device></deviceList>\n"
                            " </device>\n"
                            " <!-- <device><deviceType>commented</deviceType></device> -->\n"
                            " <empty/>\n"
                            " <device><deviceType>second</deviceType></device>\n"
                            "</root>\n"
                            "<after/>";

// Gives "none" when the device is null or has no deviceType child of its own.
std::string TypeOf(const char* device) {
    char text[32];
    XmlGetText(XmlFind(device, ".deviceType"), text, sizeof text, "none");
    return text;
}

TEST(XmlReader, SiblingsSkipWholeElementsAndMarkup) {
    const char* first = XmlFind(kDescription, "root.device");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TypeOf(first), "first");
    // <empty/> stands between the two devices, so the sibling reached is the next element of the
    // same name, not simply the next element.
    const char* second = XmlNextSibling(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TypeOf(second), "second");
    EXPECT_EQ(XmlNextSibling(second), nullptr);

    EXPECT_EQ(TypeOf(XmlFind(first, ".deviceList.device")), "nested");
    // The search stays inside the element it started in.
    EXPECT_EQ(XmlFind(first, ".empty"), nullptr);
    // Without a leading '.' the search covers the level of URLBase, which ends at </root>;
    // <after/> lies beyond that.
    EXPECT_EQ(XmlFind(XmlFind(kDescription, "root.URLBase"), "after"), nullptr);
    EXPECT_NE(XmlFind(kDescription, "after"), nullptr);

    const char* empty = XmlFind(kDescription, "root.empty");
    ASSERT_NE(empty, nullptr);
    // An empty-element tag has no content position at all, unlike "<v></v>", whose text is "".
    EXPECT_EQ(XmlElementContent(empty), nullptr);
    // Skipping also passes the white space behind the element and stops at the next '<'.
    EXPECT_EQ(XmlSkipElement(empty), second);
    EXPECT_EQ(XmlSkipElement(XmlFind(kDescription, "after")), nullptr); // end of the text
}

TEST(XmlReader, TextDecodingAndDefaults) {
    struct Case {
        const char* xml;
        int size;
        const char* expected;
    };
    // Outer blanks are trimmed from plain text but kept from CDATA. A reference decodes without
    // its ';' too, while an unknown or out-of-range one keeps its text with '&' turned into '~'.
    // The size counts the terminator, and trimming follows the cut: "ab    cd" in 5 bytes is cut
    // to "ab" and two blanks, then becomes "ab".
    const Case cases[] = {
        {"<v>  plain text \r\n</v>", 64, "plain text"},
        {"<v>&amp;&lt;&gt;&quot;&apos;</v>", 64, "&<>\"'"},
        {"<v>&#65;&#x42;&#x4a&amp-</v>", 64, "ABJ&-"},
        {"<v>a&bogus;b &#0; &#300; &#;</v>", 64, "a~bogus;b ~#0; ~#300; ~#;"},
        {"<v><![CDATA[ <raw> &amp; ]]>tail</v>", 64, " <raw> &amp; tail"},
        {"<v>text<b>bold</b></v>", 64, "text"},
        {"<v>abcdef</v>", 4, "abc"},
        {"<v>ab    cd</v>", 5, "ab"},
        {"<v/>", 64, "default"},
        {"<v></v>", 64, ""},
        {"<v>unterminated", 64, "unterminated"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // Filled with a visible character, so that a missing terminator shows up in the
        // comparison.
        memset(buffer, '#', sizeof buffer);
        const int n = XmlGetText(c.xml, buffer, c.size, "default");
        EXPECT_STREQ(buffer, c.expected) << c.xml;
        EXPECT_EQ(n, int(strlen(c.expected))) << c.xml;
    }
    char buffer[8];
    // The default is cut like any text: 8 letters in 8 bytes leave 7 and the terminator.
    EXPECT_EQ(XmlGetText(nullptr, buffer, 8, "fallback"), 8 - 1);
    EXPECT_STREQ(buffer, "fallbac");
    // With no room for even a terminator, or no buffer, the result is -1 rather than a length.
    EXPECT_EQ(XmlGetText("<v>x</v>", buffer, 0, "d"), -1);
    EXPECT_EQ(XmlGetText("<v>x</v>", nullptr, 8, "d"), -1);
}

TEST(XmlReader, NumbersAndAddresses) {
    struct Number {
        const char* xml;
        int32_t expected;
    };
    // Digits are read up to the first other character, so "+5x" is 5. Without a digit after at
    // most one sign the default is returned, and values out of range stop at the int32_t limits.
    const Number numbers[] = {{"<n>42</n>", 42},
                              {"<n> -17 </n>", -17},
                              {"<n>+5x</n>", 5},
                              {"<n>abc</n>", -1},
                              {"<n>--3</n>", -1},
                              {"<n/>", -1},
                              {"<n>99999999999</n>", INT32_MAX},
                              {"<n>-99999999999</n>", INT32_MIN}};
    for (const Number& c : numbers)
        EXPECT_EQ(XmlGetNumber(c.xml, -1), c.expected) << c.xml;
    EXPECT_EQ(XmlGetNumber(nullptr, 7), 7);

    struct Address {
        const char* xml;
        uint32_t expected;
    };
    const Address addresses[] = {{"<a>192.168.1.2</a>", 0xC0A80102u},
                                 {"<a> 0.0.0.0 </a>", 0u},
                                 {"<a>10.0.0</a>", 9u},
                                 {"<a>10 .0.0.1</a>", 9u},
                                 {"<a>1.2.3.256</a>", 9u},
                                 {"<a>1..3.4</a>", 9u},
                                 {"<a/>", 9u}};
    for (const Address& c : addresses)
        EXPECT_EQ(XmlGetAddress(c.xml, 9), c.expected) << c.xml;
}

TEST(XmlReader, TruncatedTextEndsSearchesSafely) {
    // Cut the description at every length: no routine reads past the end,
    // and what is found lies inside the text.
    const std::string full = kDescription;
    // Both ends count: cut 0 is the empty text and cut full.size() the whole one.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        const std::string text = full.substr(0, cut);
        const char* begin = text.c_str();
        const char* end = begin + text.size();
        for (const char* path : {"root.device.deviceList.device", "root.empty", "after"}) {
            const char* found = XmlFind(begin, path);
            if (found) {
                EXPECT_GE(found, begin);
                EXPECT_LT(found, end);
            }
        }
        // Siblings have to move forward and end in null even when a closing tag is cut off, or
        // this loop would not finish.
        const char* device = XmlFind(begin, "root.device");
        while (device)
            device = XmlNextSibling(device);
        // Shorter than the 19 characters of the URL, so the text is cut here even in the complete
        // document.
        char buffer[16];
        XmlGetText(XmlFind(begin, "root.URLBase"), buffer, sizeof buffer, "");
        EXPECT_LT(strlen(buffer), sizeof buffer);
    }
}

} // namespace
