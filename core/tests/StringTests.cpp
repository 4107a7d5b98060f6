/*
 * Checks C string helpers for copying, joining, comparing, searching, upper-casing and number
 * parsing. Much of it runs tables of inputs against expected results, with null and empty strings
 * among them, because these helpers accept null where the standard functions do not. The copy
 * tests write into a buffer of guard bytes, so a write past the permitted size is seen even when
 * the copied text looks right.
 */
#include "core/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Reduces a comparison result to -1, 0 or 1, because the tables below fix its sign and not its
// size: 5 gives 1 - 0 = 1.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// A destination with guard bytes behind it, so that any write past the
// allowed size shows.
struct Guarded {
    static constexpr int kRoom = 16;
    // The largest size tried is 13, so an overrun of up to 11 bytes still lands inside these 24
    // bytes, where it can be seen.
    char bytes[kRoom + 8];
    Guarded() { std::memset(bytes, '#', sizeof bytes); }
    // A written '#' would go unnoticed, so the source strings must not contain one.
    bool UntouchedFrom(int index) const {
        for (int i = index; i < int(sizeof bytes); ++i)
            if (bytes[i] != '#') return false;
        return true;
    }
};

TEST(String, StrCpyTruncateNeverPassesTheSize) {
    const char* source = "RACER_NAME"; // 10 characters
    for (int size = 0; size <= 13; ++size) {
        SCOPED_TRACE(size);
        Guarded g;
        StrCpyTruncate(g.bytes, source, size);
        EXPECT_TRUE(g.UntouchedFrom(size)) << "wrote past the size";
        if (size == 0) continue; // nothing may be written at all
        // The size includes the terminator: size 5 keeps the 4 characters "RACE", size 11 is the
        // first to hold all 10, and larger sizes add nothing.
        const int kept = std::min(size - 1, 10);
        EXPECT_EQ(std::string(g.bytes), std::string(source, size_t(kept)));
    }
    Guarded g;
    StrCpyTruncate(g.bytes, nullptr, 8);
    EXPECT_STREQ(g.bytes, "");
    EXPECT_TRUE(g.UntouchedFrom(1));
    EXPECT_EQ(StrCpyTruncate(nullptr, "x", 4), nullptr);
}

TEST(String, StrNCpyStopsAfterTerminatorAndAddsNoneAtTheLimit) {
    Guarded g;
    StrNCpy(g.bytes, "ABCDEF", 3);
    // The length is given explicitly because the copy has no terminator to stop at.
    EXPECT_EQ(std::string(g.bytes, 3), "ABC");
    EXPECT_TRUE(g.UntouchedFrom(3)) << "no terminator at the limit";

    Guarded h;
    StrNCpy(h.bytes, "AB", 10);
    EXPECT_STREQ(h.bytes, "AB");
    // Three bytes are written in all; the standard strncpy would fill the rest of the 10 with
    // zeros.
    EXPECT_TRUE(h.UntouchedFrom(3)) << "no padding after the terminator";

    Guarded n;
    StrNCpy(n.bytes, nullptr, 4);
    EXPECT_STREQ(n.bytes, "");
}

TEST(String, CopyAndConcatenate) {
    char buffer[32];
    EXPECT_EQ(StrCpy(buffer, "lowlod_car"), buffer);
    EXPECT_STREQ(buffer, "lowlod_car");
    StrCpy(buffer, nullptr);
    EXPECT_STREQ(buffer, "");

    EXPECT_EQ(StrConcat(buffer, "K:", "ABC"), buffer);
    EXPECT_STREQ(buffer, "K:ABC");
    StrConcat(buffer, buffer, "_EU"); // appending to itself
    EXPECT_STREQ(buffer, "K:ABC_EU");
    // The old text has to move up 4 places before "pre_" is written, or its first characters would
    // be lost.
    StrConcat(buffer, "pre_", buffer); // prefixing itself
    EXPECT_STREQ(buffer, "pre_K:ABC_EU");
    StrConcat(buffer, nullptr, nullptr);
    EXPECT_STREQ(buffer, "");
}

TEST(String, Lengths) {
    EXPECT_EQ(StrLen(nullptr), 0);
    EXPECT_EQ(StrLen(""), 0);
    EXPECT_EQ(StrLen("SFX_TRACKBARRIER"), 16);
    const char16_t wide[] = u"Wide text";
    // Counts 16-bit units, not bytes: these 9 take up 18 bytes.
    EXPECT_EQ(WStrLen(wide), 9);
    EXPECT_EQ(WStrLen(static_cast<const char16_t*>(nullptr)), 0);
}

TEST(String, Comparisons) {
    struct Case {
        const char* a;
        const char* b;
        int cmp, icmp;
    };
    // The "a_" rows settle the direction of folding. 'b' becomes 'B' (0x42), which is below '_'
    // (0x5F), so the result against "ab" turns from -1 to 1. Folding to lower case would instead
    // give -1 for both rows.
    const Case cases[] = {
        {"abc", "abc", 0, 0},     {"abc", "ABC", 1, 0},  {"abc", "abd", -1, -1},
        {"ab", "abc", -1, -1},    {"a_", "aB", 1, 1},    // '_' (0x5F) sorts after the upper-case letters
        {"a_", "ab", -1, 1},                             // ... and before the lower-case ones unless folded
        {"\xE9", "a", 1, 1},                             // bytes compare unsigned
        {nullptr, nullptr, 0, 0}, {nullptr, "", -1, -1}, // null sorts first
        {"", nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        // A std::string cannot be built from null, so null gets a printable name.
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(Sign(StrCmp(c.a, c.b)), c.cmp);
        EXPECT_EQ(Sign(StrICmp(c.a, c.b)), c.icmp);
        EXPECT_EQ(StringsEqualNoCase(c.a, c.b), c.icmp == 0);
    }
    EXPECT_EQ(StrCmp("abc", "abd"), 'c' - 'd');
}

TEST(String, BoundedComparisons) {
    EXPECT_EQ(StrNCmp("lowlod_wheel", "lowlod", 6), 0);
    // The first string ends inside the limit, so its terminator is compared with 'd' and sorts
    // first.
    EXPECT_LT(StrNCmp("lowlo", "lowlod", 6), 0);
    EXPECT_EQ(StrNCmp("SFX_TRACKBARRIER_01", "SFX_TRACKBARRIER", 16), 0);
    EXPECT_EQ(StrNCmp("abc", "xyz", 0), 0);
    EXPECT_EQ(StrNCmp(nullptr, nullptr, 4), 0);
    EXPECT_LT(StrNCmp(nullptr, "a", 4), 0);
    EXPECT_EQ(StrNICmp("PC_Platform", "pc_", 3), 0);
    EXPECT_NE(StrNICmp("PC_Platform", "pcx", 3), 0);
    EXPECT_EQ(StrNICmp("ab", "AB", 10), 0); // stops at the terminators
}

TEST(String, Search) {
    const char* text = "MINI_MAPS\\MinimapFlip.hoo";
    EXPECT_EQ(StrStr(text, "Flip"), text + 17);
    EXPECT_EQ(StrStr(text, "flip"), nullptr);
    EXPECT_EQ(StrStr(text, ""), text);
    EXPECT_EQ(StrStr(nullptr, "a"), nullptr);
    EXPECT_EQ(StrStr(text, nullptr), nullptr);

    EXPECT_EQ(StrChr(text, '\\'), text + 9);
    EXPECT_EQ(StrChr(text, 0), text + std::strlen(text)); // the terminator is found
    EXPECT_EQ(StrChr(text, 'z'), nullptr);
    EXPECT_EQ(StrChr(nullptr, 'a'), nullptr);
    const char high[] = "a\xE9";
    // Plain char is signed on x86, so the stored byte reads as -23 while the argument is 233; the
    // two must be compared as the same type.
    EXPECT_EQ(StrChr(high, 0xE9), high + 1);
}

TEST(String, ToUpperFoldsOnlyAsciiLetters) {
    // '`' and '{' are the ASCII neighbours of 'a' and 'z', so a range that is off by one would
    // change them. The space after \xE9 ends the escape, which would otherwise take in the digits.
    char text[] = "abz_AZ{`\xE9 09";
    EXPECT_EQ(StrToUpper(text), text);
    EXPECT_STREQ(text, "ABZ_AZ{`\xE9 09");
    EXPECT_EQ(StrToUpper(nullptr), nullptr);
}

TEST(String, StrToInt) {
    struct Case {
        const char* text;
        int value;
    };
    // Parsing stops at the first character that does not fit, and having no digits gives 0. Values
    // wrap to 32 bits, so 0xFFFFFFFF becomes -1.
    const Case cases[] = {
        {"42", 42},        {"-17", -17},
        {"+8", 8},         {"0x1F", 31},
        {"0XfF", 255},     {"0xFFFFFFFF", -1},
        {"-0x10", -16},    {"  12", 12},
        {"123abc", 123},   {"0x", 0},
        {"abc", 0},        {"", 0},
        {"-", 0},          {"2147483647", 2147483647},
        {"4294967297", 1}, // wraps modulo 2^32
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrToInt(c.text), c.value) << (c.text ? c.text : "(null)");
}

TEST(String, StrToFloat) {
    struct Case {
        const char* text;
        float value;
    };
    // 16777217 is 2^24 + 1, halfway between two floats; the tie goes to the even one, 16777216.
    const Case cases[] = {
        {"1.5", 1.5f},
        {"-0.25", -0.25f},
        {"+3", 3.0f},
        {".5", 0.5f},
        {"2.", 2.0f},
        {"1e3", 1000.0f},
        {"2.5E-2", 0.025f},
        {"1e", 1.0f}, // an exponent without digits is not part of the number
        {"7.5xyz", 7.5f},
        {"0x10", 0.0f}, // no hexadecimal form
        {"inf", 0.0f},
        {"nan", 0.0f},
        {"-", 0.0f},
        {".", 0.0f},
        {"", 0.0f},
        {nullptr, 0.0f},
        {"0.1", 0.1f}, // rounded to the nearest float
        {"16777217", 16777216.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrToFloat(c.text), c.value) << (c.text ? c.text : "(null)");
    // A valid number of 203 characters, whose last digit is far too small to change a float.
    const std::string longNumber = "1." + std::string(200, '0') + "1";
    EXPECT_EQ(StrToFloat(longNumber.c_str()), 1.0f);
}

} // namespace
