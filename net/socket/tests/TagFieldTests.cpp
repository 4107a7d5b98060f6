/*
 * Checks a text format of NAME=value entries kept in a buffer the caller owns. Setters return the
 * new length of the whole text, or -1 when the entry does not fit. A find returns a pointer to the
 * value inside the text, or null, and the getters decode from that pointer; they accept null and
 * fall back to a default, so the calls can be nested. The remaining tests cover escaping, capacity
 * limits, walking through entries and a hex form for addresses.
 */
#include "net/socket/TagField.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TagField, ThreeSetsBuildTheExpectedText) {
    char text[64] = "";
    EXPECT_EQ(9, TagFieldSetString(text, sizeof(text), "NAME", "abc"));
    // Returns the length of the whole text, not of the entry: 9 for "NAME=abc\n" plus 10 for
    // "COUNT=-12\n".
    EXPECT_EQ(19, TagFieldSetNumber(text, sizeof(text), "COUNT", -12));
    const uint8_t bytes[] = {0x0a, 0xff};
    EXPECT_EQ(30, TagFieldSetBinary(text, sizeof(text), "DATA", bytes, 2));
    EXPECT_STREQ("NAME=abc\nCOUNT=-12\nDATA=$0aff\n", text);

    // Names match without regard to case, though they are stored as given.
    EXPECT_EQ(-12, TagFieldGetNumber(TagFieldFind(text, "count"), 0));
    char out[16];
    EXPECT_EQ(3, TagFieldGetString(TagFieldFind(text, "Name"), out, sizeof(out), nullptr));
    EXPECT_STREQ("abc", out);

    // Replacing moves the entry to the end.
    TagFieldSetNumber(text, sizeof(text), "NAME", 7);
    EXPECT_STREQ("COUNT=-12\nDATA=$0aff\nNAME=7\n", text);
    EXPECT_EQ(0, TagFieldDelete(text, "data"));
    EXPECT_EQ(-1, TagFieldDelete(text, "data"));
    EXPECT_STREQ("COUNT=-12\nNAME=7\n", text);
}

TEST(TagField, FindMatchesWholeNamesOnly) {
    // Entries may be parted by a space or tab as well as a line feed. NAME is also the tail of
    // XNAME, so a plain substring search would give 1 instead of 2.
    const char* text = "XNAME=1 NAME=2\tcount=3";
    EXPECT_EQ(2, TagFieldGetNumber(TagFieldFind(text, "NAME"), 0));
    EXPECT_EQ(nullptr, TagFieldFind(text, "AME"));
    EXPECT_EQ(nullptr, TagFieldFind(text, "NAM"));
    EXPECT_EQ(3, TagFieldGetNumber(TagFieldFind(text, "COUNT"), 0));
    EXPECT_EQ(nullptr, TagFieldFind(text, ""));
    EXPECT_EQ(nullptr, TagFieldFind(nullptr, "NAME"));
}

TEST(TagField, Numbers) {
    // A leading $ means hexadecimal, and decimal parsing stops at the first other character.
    // 4294967297 is 2^32 + 1 and wraps to 1. Text without digits gives 0, not the default of 99,
    // which is kept for a null pointer.
    struct {
        const char* text;
        int32_t value;
    } cases[] = {{"$1F", 31},   {"$1f", 31},       {"-12", -12}, {"+7", 7},
                 {"12abc", 12}, {"4294967297", 1}, {"", 0},      {"x", 0}};
    for (auto c : cases)
        EXPECT_EQ(c.value, TagFieldGetNumber(c.text, 99)) << c.text;
    EXPECT_EQ(99, TagFieldGetNumber(nullptr, 99));

    char text[32] = "";
    // The magnitude 2147483648 does not fit in an int32_t, so this value is an edge case for
    // formatting and parsing alike.
    TagFieldSetNumber(text, sizeof(text), "A", INT32_MIN);
    EXPECT_STREQ("A=-2147483648\n", text);
    EXPECT_EQ(INT32_MIN, TagFieldGetNumber(TagFieldFind(text, "A"), 0));

    // The first octet lands in the top byte, and parsing stops at the space.
    EXPECT_EQ(0x0A000001u, TagFieldGetAddress("10.0.0.1 x", 5));
    EXPECT_EQ(5u, TagFieldGetAddress(nullptr, 5));
}

TEST(TagField, StringsRoundTripWithQuotesAndEscapes) {
    const char* values[] = {"a b", "x=y%z", "tab\there", "quote\"d", "comma,here", "\x7f", ""};
    for (const char* v : values) {
        // The entry K stands first so that the last check can show that no value of V disturbs its
        // neighbour.
        char text[128] = "K=1\n";
        ASSERT_GT(TagFieldSetString(text, sizeof(text), "V", v), 0) << v;
        char out[64];
        EXPECT_EQ(int32_t(std::strlen(v)),
                  TagFieldGetString(TagFieldFind(text, "V"), out, sizeof(out), nullptr))
            << v;
        EXPECT_STREQ(v, out);
        EXPECT_EQ(1, TagFieldGetNumber(TagFieldFind(text, "K"), 0));
    }
    char text[64] = "";
    TagFieldSetString(text, sizeof(text), "S", "a b=c");
    // The space leads to quotes around the value, while '=' is stored as %3d even inside them. The
    // raw form is therefore 9 characters for a 5-character value.
    EXPECT_STREQ("S=\"a b%3dc\"\n", text);
    char raw[32];
    EXPECT_EQ(9, TagFieldGetRaw(TagFieldFind(text, "S"), raw, sizeof(raw), nullptr));
    EXPECT_STREQ("\"a b%3dc\"", raw);

    // Decoding rules: "%%" is '%', a '%' before a control byte stays.
    char out[16];
    EXPECT_EQ(4, TagFieldGetString("a%%b%41", out, sizeof(out), nullptr));
    EXPECT_STREQ("a%bA", out);
    // The line feed ends the value, so only "a%" is returned and B=1 is not read into it.
    EXPECT_EQ(2, TagFieldGetString("a%\nB=1", out, sizeof(out), nullptr));
    EXPECT_STREQ("a%", out);
}

TEST(TagField, GetStringLimitsAndDefaults) {
    char out[8];
    // A size of 1 leaves room for the terminator only; the result counts characters without it.
    EXPECT_EQ(0, TagFieldGetString("abc", out, 1, nullptr));
    EXPECT_STREQ("", out);
    EXPECT_EQ(7, TagFieldGetString("abcdefghij", out, sizeof(out), nullptr));
    EXPECT_STREQ("abcdefg", out);
    // A null buffer with size 0 measures the value, whereas a real buffer with size 0 is an error.
    // Line up with the default cases below, which are cut and measured the same way.
    EXPECT_EQ(10, TagFieldGetString("abcdefghij", nullptr, 0, nullptr));
    EXPECT_EQ(-1, TagFieldGetString("abc", out, 0, nullptr));
    EXPECT_EQ(-1, TagFieldGetString(nullptr, out, sizeof(out), nullptr));
    EXPECT_EQ(3, TagFieldGetString(nullptr, out, 4, "default"));
    EXPECT_STREQ("def", out);
    EXPECT_EQ(7, TagFieldGetString(nullptr, nullptr, 0, "default"));
    EXPECT_EQ(-1, TagFieldGetRaw(nullptr, out, sizeof(out), nullptr));
    // An unterminated quote ends at the text's end.
    EXPECT_EQ(3, TagFieldGetString("\"abc", out, sizeof(out), nullptr));
}

TEST(TagField, EntriesThatDoNotFit) {
    // Under a new name: the text is exactly as before.
    char text[24] = "A=1\nB=22\n";
    const std::string before = text;
    EXPECT_EQ(-1, TagFieldSetString(text, sizeof(text), "C", "a long value here"));
    EXPECT_EQ(before, text);
    // Unescaped, this entry would need 18 of the 24 bytes, so it is the growth of each '%' when
    // stored that makes it fail.
    EXPECT_EQ(-1, TagFieldSetString(text, sizeof(text), "C", "%%%%%"));
    EXPECT_EQ(before, text);
    // The 9 existing characters, 8 for "C=12345\n" and a terminator need 18 bytes, over the stated
    // limit of 14 though within the real array.
    EXPECT_EQ(-1, TagFieldSetNumber(text, 14, "C", 12345));
    EXPECT_EQ(before, text);
    EXPECT_EQ(-1, TagFieldSetBinary(text, sizeof(text), "C", "12345678", 8));
    EXPECT_EQ(before, text);
    EXPECT_EQ(-1, TagFieldSetBinary(text, sizeof(text), "C", "", -1));
    // A text that lacks its final line feed is also left alone.
    char bare[12] = "A=1";
    EXPECT_EQ(-1, TagFieldSetString(bare, sizeof(bare), "B", "toolong"));
    EXPECT_STREQ("A=1", bare);
    // Exactly fitting entries use the whole capacity.
    char exact[8] = "";
    // "A=bcde\n" is 7 characters, and the terminator fills the eighth byte.
    EXPECT_EQ(7, TagFieldSetString(exact, sizeof(exact), "A", "bcde"));
    EXPECT_EQ(-1, TagFieldSetString(exact, 7, "A", "bcde"));
    // Under a name already present: the old entry goes too.
    EXPECT_EQ(-1, TagFieldSetString(text, sizeof(text), "A", "a long value here"));
    EXPECT_STREQ("B=22\n", text);
    // Refused texts.
    char eq[8] = "=x";
    EXPECT_EQ(nullptr, TagFieldSetupAppend(eq, sizeof(eq), "A", 1));
    EXPECT_EQ(nullptr, TagFieldSetupAppend(nullptr, 8, "A", 1));
    char nameless[8] = "A=1\n";
    // A null name empties the text and returns the start of the buffer.
    EXPECT_EQ(nameless, TagFieldSetupAppend(nameless, sizeof(nameless), nullptr, 3));
    EXPECT_STREQ("", nameless);
}

TEST(TagField, WalkingEntries) {
    const char* text = "A=1 B=\"x y=z\"\nnoeq C=3";
    char name[8];
    // The returned value pointer is also where the next call resumes. It skips the rest of that
    // value, so the y= inside the quotes is not taken for a name, and noeq is passed over for want
    // of an '='.
    const char* v = TagFieldNextToken(text, name, sizeof(name));
    ASSERT_NE(nullptr, v);
    EXPECT_STREQ("A", name);
    v = TagFieldNextToken(v, name, sizeof(name));
    ASSERT_NE(nullptr, v);
    EXPECT_STREQ("B", name);
    char value[16];
    TagFieldGetString(v, value, sizeof(value), nullptr);
    EXPECT_STREQ("x y=z", value);
    v = TagFieldNextToken(v, name, sizeof(name));
    ASSERT_NE(nullptr, v);
    EXPECT_STREQ("C", name);
    EXPECT_EQ(nullptr, TagFieldNextToken(v, name, sizeof(name)));
    char tiny[2];
    // A name too long for its buffer is cut to fit, and the entry is still returned.
    EXPECT_NE(nullptr, TagFieldNextToken("LONGNAME=1", tiny, sizeof(tiny)));
    EXPECT_STREQ("L", tiny);
}

TEST(TagField, AddressHex) {
    // The alignment makes stored a valid uint32_t address and stored + 1 a misaligned one, which
    // the formatter must refuse with 0. Bytes are written in memory order, so 10, 0, 0, 1 gives
    // $0a000001.
    alignas(4) uint8_t stored[8] = {10, 0, 0, 1};
    char text[64];
    EXPECT_EQ(1, FormatAddressHex(text, reinterpret_cast<const uint32_t*>(stored)));
    EXPECT_STREQ("$0a000001", text);
    EXPECT_EQ(0, FormatAddressHex(text, nullptr));
    EXPECT_EQ(0, FormatAddressHex(text, reinterpret_cast<const uint32_t*>(stored + 1)));

    uint8_t parsed[4] = {};
    EXPECT_EQ(9, ParseAddressHex(parsed, sizeof(parsed), "$0a000001"));
    EXPECT_EQ(0, std::memcmp(parsed, stored, 4));
    EXPECT_EQ(0, ParseAddressHex(parsed, 3, "$0a000001"));
    // Empty text still reports 9 and writes zeros: parsed[0] held 10 from the first parse.
    EXPECT_EQ(9, ParseAddressHex(parsed, sizeof(parsed), ""));
    EXPECT_EQ(0, parsed[0]);
}

} // namespace
