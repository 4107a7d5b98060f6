/*
 * Compares a formatter with the C library's snprintf where the two should agree, and with literal
 * strings for its own rules and extensions: grouped numbers, vectors, fixed point and Microsoft
 * size modifiers. Format() passes its variable arguments to VFormatString and returns the text,
 * while other tests call the bounded and writer forms directly. The number format set through
 * SetNumberFormat persists between calls, so the fixture that changes it restores it after its
 * test.
 */
#include "core/Format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Returns a copy, so a result survives the next call that reuses the static buffer. VFormatString
// is given no size, so the text and its terminator must fit 8192 bytes. The returned count must
// equal strlen, which checks both the count and the termination on each call.
std::string Format(const char* format, ...) {
    static char buffer[8192];
    va_list args;
    va_start(args, format);
    const int n = VFormatString(buffer, format, args);
    va_end(args);
    EXPECT_EQ(n, int(std::strlen(buffer)));
    return buffer;
}

// The C library as the reference for the standard conversions.
#define EXPECT_LIKE_C(...)                                                                                   \
    do {                                                                                                     \
        char expected[8192];                                                                                 \
        std::snprintf(expected, sizeof expected, __VA_ARGS__);                                               \
        EXPECT_EQ(Format(__VA_ARGS__), std::string(expected)) << #__VA_ARGS__;                               \
    } while (0)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

TEST(Format, IntegersAsTheCLibrary) {
    EXPECT_LIKE_C("%d %i %u", 0, -42, 42u);
    // INT32_MIN has no positive counterpart in 32 bits, so its digits cannot be had by negating it
    // as an int.
    EXPECT_LIKE_C("%d|%d", INT32_MIN, INT32_MAX);
    EXPECT_LIKE_C("%lld|%llu|%llx", INT64_MIN, UINT64_MAX, 0x123456789abcdefull);
    // The arguments arrive as int and must be narrowed: 0x1ff prints as -1 for %hhd and 255 for
    // %hhu, and 0x18000 as -32768 for %hd and 32768 for %hu.
    EXPECT_LIKE_C("%hhd|%hhu|%hd|%hu", 0x1ff, 0x1ff, 0x18000, 0x18000);
    EXPECT_LIKE_C("%x|%X|%#x|%#X|%#x|%o|%#o|%#o", 255u, 255u, 255u, 255u, 0u, 8u, 8u, 0u);
    EXPECT_LIKE_C("[%5d][%-5d][%05d][%+d][% d][%+05d][%-+6d]", 42, 42, -42, 42, 42, 42, 42);
    // Precision 0 prints no digits for a zero value, and a given precision turns the 0 flag off,
    // so %05.3d of 7 is two blanks and 007.
    EXPECT_LIKE_C("[%.3d][%.0d][%5.3d][%05.3d][%.0x][%#.3o][%#5x]", 7, 0, -7, 7, 0u, 8u, 1u);
    // A negative width argument means left alignment: width -6, precision 2 and value 5 give 05
    // followed by four blanks.
    EXPECT_LIKE_C("[%*d][%-*d][%.*d][%*.*d]", 6, 1, 6, 2, 4, 3, -6, 2, 5);
    EXPECT_LIKE_C("[%c][%3c][%-3c]", 'a', 'b', 'c');
    EXPECT_LIKE_C("[%s][%.2s][%6s][%-6s|][%.0s]", "name", "name", "name", "name", "name");
    EXPECT_LIKE_C("100%% %s-c%d s%selem%s %d%d", "car", 3, "x", "y", 1, 2);
    EXPECT_LIKE_C("%p", reinterpret_cast<void*>(0x1234abcd));
}

TEST(Format, MicrosoftSizeModifiers) {
    EXPECT_EQ(Format("$%I64u", 18446744073709551615ull), "$18446744073709551615");
    EXPECT_EQ(Format("%I64d|%I32d|%Id", -5ll, -6, 7), "-5|-6|7");
}

TEST(Format, FloatsAsTheCLibrary) {
    EXPECT_LIKE_C("%f|%F|%e|%E|%g|%G", 3.14159, 2.5, 12345.678, 0.000123, 100000.0, 1e-5);
    EXPECT_LIKE_C("%.0f|%.0f|%.0f|%.0f|%.0f", 0.5, 1.5, 2.5, 3.5, -0.5); // exact ties go to even
    // 9.995 and 1.005 have no exact binary form, so rounding must look at the stored value rather
    // than the decimal text. 9.96 to one place carries into a new digit, 10.0.
    EXPECT_LIKE_C("%.2f|%.2f|%.1f|%.3e", 9.995, 1.005, 9.96, 9.9995);
    EXPECT_LIKE_C("%f|%.20f|%.30e", 0.1, 0.1, 0.1);
    EXPECT_LIKE_C("%f|%e|%g", 1e21, 1e300, 1e-300);
    EXPECT_LIKE_C("%f", DBL_MAX);
    // The smallest denormal is 2^-1074, whose exact decimal expansion has 1074 places, so 1080
    // places show all of it.
    EXPECT_LIKE_C("%.1080f", 5e-324);
    EXPECT_LIKE_C("%e|%.3e|%g", 5e-324, DBL_MIN, DBL_TRUE_MIN);
    EXPECT_LIKE_C("%.1200f|%.1200e", 1.0 / 3.0, 2.0 / 3.0); // precision beyond every exact digit
    // %g takes the exponent form when the exponent is below -4 or reaches the precision: 123456
    // stays plain, 1234567 becomes 1.23457e+06.
    EXPECT_LIKE_C("%g|%g|%g|%g|%g|%#g|%#.3g", 0.0, 123456.0, 1234567.0, 0.0001, 0.00001234, 1.5, 2.0);
    EXPECT_LIKE_C("%.0g|%.1g|%.17g|%.3g", 0.5, 9.96, 0.1, 99950.0);
    EXPECT_LIKE_C("[%10.3f][%-10.3f|][%010.3f][%+.2e][% .1f][%#.0f][%#.0e]", 3.14159, 3.14159, -3.14159, 1.0,
                  1.0, 2.0, 2.0);
    EXPECT_LIKE_C("%f|%e|%g|%F|%5.1f|%-6f|%06f", -0.0, 0.0, -0.0, 1.0, HUGE_VAL, -HUGE_VAL, HUGE_VAL);
    EXPECT_LIKE_C("%f|%F|%+f", NAN, NAN, HUGE_VAL);
    EXPECT_LIKE_C("%Lf|%.3Le", 2.75L, 1234.5L);
    // '#' keeps every one of the P significant digits, also when rounding
    // moves the value to the next power of ten (the C library on this machine
    // drops one of them there).
    EXPECT_EQ(Format("[%#.2g][%#.3g][%#g]", 99.6, 999.7, 999999.7), "[1.0e+02][1.00e+03][1.00000e+06]");
    EXPECT_LIKE_C("%f", double(3.3f)); // a float argument arrives as a double
}

// Many values and precisions against the C library: the exact digit
// generation and rounding must agree everywhere.
TEST(Format, FloatsAsTheCLibraryOverManyValues) {
    // The fixed start value of this xorshift sequence repeats the same values on every run, so a
    // failure can be reproduced.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 3000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        double v;
        if (i % 3 == 0) {
            std::memcpy(&v, &x, sizeof v); // any bit pattern
            if (std::isnan(v)) continue;
        } else {
            // x >> 60 is 0 to 15, so the divisor is a power of two up to 32768 and the quotient is
            // exact. Such values can land on true rounding ties, which random bit patterns hardly
            // ever do.
            v = double(int64_t(x % 2000001) - 1000000) / double(1u << (x >> 60)); // short binary fractions
        }
        const int precision = int((x >> 40) % 20);
        // The longest text is %f of a value near DBL_MAX: 309 digits, a point, up to 19 places and
        // a sign, well within this buffer.
        char expected[2048];
        for (const char* format : {"%.*f", "%.*e", "%.*g"}) {
            std::snprintf(expected, sizeof expected, format, precision, v);
            ASSERT_EQ(Format(format, precision, v), std::string(expected)) << format << " " << precision;
        }
    }
}

TEST(Format, BoundedFormattingCutsAndTerminatesAtEverySize) {
    struct Case {
        std::function<int(char*, int)> format;
        std::string full;
    };
    const Case cases[] = {
        {[](char* b, int n) { return FormatStringN(b, n, "%s-c%d", "car", 12); }, "car-c12"},
        {[](char* b, int n) { return FormatStringN(b, n, "%s\n%s", "TOP", "BOTTOM"); }, "TOP\nBOTTOM"},
        {[](char* b, int n) { return FormatStringN(b, n, "[%8.3f|%x]", -1.5, 0xbeefu); }, "[  -1.500|beef]"},
        {[](char* b, int n) { return FormatStringN(b, n, "%$d pts", 1234567); }, "1,234,567 pts"},
    };
    for (const Case& c : cases) {
        for (int size = 0; size <= int(c.full.size()) + 2; ++size) {
            SCOPED_TRACE(c.full + " size " + std::to_string(size));
            char buffer[64];
            std::memset(buffer, '#', sizeof buffer);
            const int n = c.format(buffer, size);
            // One byte goes to the terminator: "car-c12" has 7 characters, so size 7 keeps 6 and
            // size 8 keeps them all. The result is the length kept, not the length wanted as with
            // snprintf, and size 0 writes nothing at all.
            const int kept = size == 0 ? 0 : std::min(size - 1, int(c.full.size()));
            EXPECT_EQ(n, kept);
            if (size > 0) {
                EXPECT_EQ(std::string(buffer), c.full.substr(0, size_t(kept)));
            }
            for (int i = size; i < int(sizeof buffer); ++i)
                ASSERT_EQ(buffer[i], '#') << "wrote at " << i;
        }
    }
}

TEST(Format, NullsAndOddFormats) {
    EXPECT_EQ(FormatString(nullptr, "%d", 1), 0);
    EXPECT_EQ(FormatStringN(nullptr, 10, "%d", 1), 0);
    char buffer[32] = "x";
    // A null format still terminates the buffer, so the old "x" is gone.
    EXPECT_EQ(FormatString(buffer, nullptr), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(Format("[%s][%.3s]", static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)),
              "[(null)][(nu]");
    EXPECT_EQ(Format("%p", static_cast<void*>(nullptr)), "(nil)");
    // Unknown conversions and %n are copied and take no argument.
    int target = 5;
    EXPECT_EQ(Format("a%nb%d", &target), "a%nb" + std::to_string(reinterpret_cast<intptr_t>(&target)));
    EXPECT_EQ(target, 5);
    EXPECT_EQ(Format("%k%d", 3), "%k3");
    // Only %v followed by 3 is the vector conversion, so %v2 is copied and the 4 is left for %d.
    EXPECT_EQ(Format("%v2|%d", 4), "%v2|4");
    EXPECT_EQ(Format("end%"), "end%");
    EXPECT_EQ(Format("end%-08"), "end%-08");
    const char16_t wide[] = u"Wide\u20AC";
    // %ls reads 16-bit units here. The euro sign becomes a single '?', so the text counts as five
    // characters: width 7 adds two blanks, and precision 2 keeps "Wi".
    EXPECT_EQ(Format("[%ls][%-7ls][%.2ls]", wide, wide, wide), "[Wide?][Wide?  ][Wi]");
}

TEST(Format, LongTextIsNotCut) {
    const std::string name(3000, 'n');
    EXPECT_EQ(Format("<%s>", name.c_str()), "<" + name + ">");
    std::string pieces;
    auto collect = [](void* context, const char* text, int length) {
        static_cast<std::string*>(context)->append(text, size_t(length));
    };
    auto toWriter = [&](const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int n = VFormatStringToWriter(collect, &pieces, format, args);
        va_end(args);
        return n;
    };
    // Two names of 3000 characters, two bars and a number five wide: 2 * 3000 + 7 = 6007.
    EXPECT_EQ(toWriter("%s|%5d|%s", name.c_str(), 42, name.c_str()), int(2 * name.size() + 7));
    EXPECT_EQ(pieces, name + "|   42|" + name);
}

TEST(Format, VectorExtension) {
    const float v[3] = {1.0f, -2.5f, 0.125f};
    // %v3 takes one pointer to three floats and applies the flags, width and precision to each
    // component separately.
    EXPECT_EQ(Format("%v3", v), "(1.000000, -2.500000, 0.125000)");
    EXPECT_EQ(Format("p=%.2v3!", v), "p=(1.00, -2.50, 0.12)!"); // 0.125 ties to even
    EXPECT_EQ(Format("%+6.1v3", v), "(  +1.0,   -2.5,   +0.1)");
    // A null vector still uses up its one argument, so %d reads the 7.
    EXPECT_EQ(Format("%v3 %d", static_cast<const float*>(nullptr), 7), "(null) 7");
}

TEST(Format, FixedPointExtension) {
    struct Case {
        const char* format;
        int32_t value;
        const char* text;
    };
    // %z prints an int32 divided by 65536: 0x18000 is 98304 / 65536 = 1.5. The smallest step, 1 /
    // 65536, needs 16 places to be exact. 0x7FFFFFFF is just under 32768 and rounds up to it at
    // two places, a value the int32 itself cannot hold.
    const Case cases[] = {
        {"%z", 0x10000, "1.000000"},         {"%.3z", 0x18000, "1.500"},
        {"%.4z", -0x4000, "-0.2500"},        {"%.16z", 1, "0.0000152587890625"},
        {"%8.2z|", 0x7FFFFFFF, "32768.00|"}, {"%.1z", INT32_MIN, "-32768.0"},
        {"%$.1z", 1000 * 65536, "1,000.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.format, c.value), c.text) << c.format;
}

class NumberFormatTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The bytes are the decimal separator, the group separator and the group size.
        const unsigned char english[4] = {'.', ',', 3, 0};
        SetNumberFormat(english);
    }
};

TEST_F(NumberFormatTest, GroupedIntegersUseTheNumberFormat) {
    struct Case {
        const char* format;
        long long value;
        const char* text;
    };
    const Case english[] = {
        {"%$d", 0, "0"},
        {"%$d", 999, "999"},
        {"%$d", 1000, "1,000"},
        {"%$d", -1234567, "-1,234,567"},
        {"%$d", INT32_MIN, "-2,147,483,648"},
        {"%$u", 4294967295ll, "4,294,967,295"},
        {"%$lld", 1000000000000ll, "1,000,000,000,000"},
        {"%$10d|", 12345, "    12,345|"},
        {"%-$8d|", 1234, "1,234   |"},
        {" - %$d", 2, " - 2"},
        {"%$x", 0x12345, "12345"}, // only decimal conversions are grouped
    };
    for (const Case& c : english) {
        // The argument's type must match what the conversion reads, so only the ll formats get a
        // long long. 4294967295 turns into -1 as an int, and %$u reads the same 32 bits back as
        // 4294967295.
        if (std::strstr(c.format, "ll"))
            EXPECT_EQ(Format(c.format, c.value), c.text) << c.format;
        else
            EXPECT_EQ(Format(c.format, int(c.value)), c.text) << c.format;
    }

    const unsigned char french[4] = {',', ' ', 3, 0};
    SetNumberFormat(french);
    EXPECT_EQ(Format("%$d", 1234567), "1 234 567");
    EXPECT_EQ(Format("%$.2f", 1234.5), "1 234,50");
    EXPECT_EQ(Format("%.2f %d", 1234.5, 1234567), "1234.50 1234567"); // without '$' nothing changes

    const unsigned char pairs[4] = {'.', '\'', 2, 0xEE}; // the fourth byte is not read
    SetNumberFormat(pairs);
    EXPECT_EQ(Format("%$d", 1234567), "1'23'45'67");

    const unsigned char none[4] = {'.', '-', 255, 0}; // no grouping
    SetNumberFormat(none);
    EXPECT_EQ(Format("%$d", 1234567), "1234567");

    // Null does not bring the default back: the ungrouped format set just before stays in force.
    SetNumberFormat(nullptr); // ignored
    EXPECT_EQ(Format("%$d", 1234567), "1234567");
}

#pragma GCC diagnostic pop

} // namespace
