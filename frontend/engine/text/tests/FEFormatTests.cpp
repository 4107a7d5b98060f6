// The text formatter: placeholders by index and kind, typed arguments, the
// number, currency, time and date writers, and the FEPrintf family on FE
// strings and groups.
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"

#include "core/TickTime.h"
#include "frontend/engine/fe/FEObject.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Keeps the low byte of each character, which is enough for the plain texts compared here. Null
// reads as an empty string.
std::string Narrow(const uint16_t* s) {
    std::string out;
    while (s != nullptr && *s != 0)
        out.push_back(static_cast<char>(*s++));
    return out;
}

// The built-in formats ("XXX,XXX.XX", "$XXX,XXX.XX", "hh:mm:ss.ff",
// "dd/MM/yyyy") while no language table is loaded.
class Formatter : public ::testing::Test {
protected:
    // Parsed again before each test, so formats left by an earlier test do not carry over.
    void SetUp() override { ParseLanguageFormats(); }
};

TEST_F(Formatter, PlaceholdersTakeTypedArgumentsByIndexAndKind) {
    struct Case {
        const char* format;
        std::vector<FEFormatArg> args;
        const char* expected;
    };
    // The rows cover argument order, reuse, gaps and wrong kinds. A placeholder whose argument is
    // missing or of another kind prints nothing, while malformed braces stay as text. 2.5 without
    // decimals rounds up to 3, and 9.96 with one decimal carries into a new digit, 10.0.
    const Case cases[] = {
        {"{1:s}{0:d}", {7, "abc"}, "abc7"},
        {"{0:d}+{0:d}", {5, "unused"}, "5+5"},
        {"{0:d} {2:s}", {4, "x"}, "4 x"},
        {"{0:f}", {1.5}, "1.500"},
        {"{0:f.0}", {2.5}, "3"},
        {"{0:f.1}", {9.96}, "10.0"},
        {"{0:$}", {1234.5}, "$1,234.50"},
        {"{0:d}", {1234567}, "1,234,567"},
        {"[{0:.0f}]", {"t"}, "[t]"},    // '.' after ':' is a text kind
        {"a{0:d}b", {"text"}, "ab"},    // mismatched kind
        {"a{0:d}b{1:s}c", {3}, "a3bc"}, // missing argument
        {"{0:d}{0:s}", {9}, "9"},       // a later kind of the same index
        {"{{0:d}", {1}, "{1"},
        {"x}y", {}, "x}y"},
        {"<{0:s}>", {nullptr}, "<>"},
        {"{x:d}{0:d", {1}, "{x:d}{0:d"}, // not placeholders: kept as text
        {"{0:h}", {0x12345678}, ""},     // no table, no fallback
    };
    for (const Case& c : cases) {
        char out[64];
        // The expected texts all fit the buffer, so the returned count must equal their full
        // length.
        const int n =
            FEvsnprintf(out, sizeof(out), c.format, {c.args.data(), static_cast<int>(c.args.size())});
        EXPECT_STREQ(out, c.expected) << c.format;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected))) << c.format;
    }
}

TEST_F(Formatter, OutputIsBoundedByTheDestination) {
    char small[5];
    // The result is the number of characters written, 4 in a buffer of 5, and not the length the
    // whole text would need as with the C library's snprintf.
    EXPECT_EQ(FEsnprintf(small, sizeof(small), "{0:s}-{1:d}", "abcdefgh", 12), 4);
    EXPECT_STREQ(small, "abcd");
    char sized[8];
    // No size is passed here, yet the output stops at the array's 8 bytes: "12,345" three times is
    // cut to 7 characters and a terminator.
    EXPECT_EQ(FEsprintf(sized, "{0:d}{0:d}{0:d}", 12345), 7);
    EXPECT_STREQ(sized, "12,3451");
    char untouched = 'z';
    // With size 0 not even a terminator may be written, which the single guarded character shows.
    EXPECT_EQ(FEsnprintf(&untouched, 0, "{0:d}", 1), 0);
    EXPECT_EQ(untouched, 'z');
}

TEST_F(Formatter, NumberWritersGroupRoundAndCarry) {
    struct Case {
        float value;
        char group;
        int size;
        char point;
        int decimals;
        const char* expected;
    };
    // Rounding can lengthen the number. 9999.5 becomes 10,000 with its separator in place, but
    // 999.96 becomes 1000.0 because the carry's new leading digit brings no separator. A group
    // size of 2 splits 1234567 into 1 23 45 67.
    const Case cases[] = {
        {0.25f, ',', 3, '.', 3, "0.250"},
        {9999.5f, ',', 3, '.', 0, "10,000"}, // carry passes the separator
        {999.96f, ',', 3, '.', 1, "1000.0"}, // a leading carry adds only '1'
        {1234567.0f, ' ', 2, ',', 0, "1 23 45 67"},
        {1234.5f, '-', 3, '.', 1, "1234.5"}, // no separator: no groups
        {-1.5f, ',', 3, '.', 3, "-1.500"},
        {-9.96f, ',', 3, '.', 1, "-10.0"},
    };
    for (const Case& c : cases) {
        char out[96];
        FormatLocalizedFloat(out, sizeof(out), c.value, c.group, c.size, c.point, c.decimals);
        EXPECT_STREQ(out, c.expected) << c.value;
    }
    char out[96];
    // A value that is not a number is written as zero with the asked decimals.
    FormatLocalizedFloat(out, sizeof(out), std::numeric_limits<float>::quiet_NaN(), ',', 3, '.', 1);
    EXPECT_STREQ(out, "0.0");
    // Near the largest float with groups of one: 39 digits, 38 separators, a point and 9 decimals
    // would come to 87 characters, close to the buffer's 96.
    FormatLocalizedFloat(out, sizeof(out), 3.0e38f, ',', 1, '.', 9);
    EXPECT_LT(std::strlen(out), sizeof(out));

    // INT_MIN has no positive counterpart in 32 bits, so a writer that simply negated the value
    // would overflow on it.
    const std::pair<int32_t, const char*> integers[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {-1234, "-1,234"}, {INT_MIN, "-2,147,483,648"}};
    for (const auto& [value, expected] : integers) {
        FormatLocalizedInteger(out, sizeof(out), value);
        EXPECT_STREQ(out, expected);
    }
}

TEST_F(Formatter, CurrencyFollowsItsLayout) {
    struct Case {
        const char* layout;
        float value;
        const char* expected;
    };
    // The layout decides the separators, the decimals and the text on either side. In the second
    // row '.' groups and ',' is the decimal point, with EUR as a suffix. The third has neither, so
    // 1234.5 is rounded to 1235 and left ungrouped.
    const Case cases[] = {
        {"$XXX,XXX.XX", 1234.5f, "$1,234.50"},
        {"XXX.XXX,XXEUR", 1234.5f, "1.234,50EUR"},
        {"$XXXXXX", 1234.5f, "$1235"},
    };
    for (const Case& c : cases) {
        FECurrencyFormatSpec spec;
        ParseCurrencyFormat(c.layout, &spec);
        char out[64];
        FormatLocalizedCurrencyWith(out, sizeof(out), c.value, spec);
        EXPECT_STREQ(out, c.expected) << c.layout;
    }
}

// Layout and option are passed in directly, so these rows do not depend on the current language.
TEST(FETimeWriter, FieldsSignsAndFlags) {
    struct Case {
        const char* layout;
        int h, m, s, f;
        unsigned flags;
        bool option;
        const char* expected;
    };
    using T = TickTime;
    // Leading zero hours and minutes are dropped unless kAlwaysHours is set, while seconds stay:
    // "0.09". The option pads the first field to two digits. With a minus sign and a two-digit
    // first field the last character is cut ("-12:05.4") unless kKeepLastChar is set. A one-digit
    // fraction is rounded, 47 to 5, but 97 stops at 9 and does not carry into the seconds.
    const Case cases[] = {
        {"hh:mm:ss.ff", 0, 1, 5, 43, 0, false, "1:05.43"},
        {"hh:mm:ss.ff", 0, 1, 5, 43, 0, true, "01:05.43"},
        {"hh:mm:ss.ff", 0, 12, 5, 43, 0, false, "12:05.43"},
        {"hh:mm:ss.ff", 1, 2, 3, 4, 0, false, "1:02:03.04"},
        {"hh:mm:ss.ff", 0, 0, 7, 50, 0, false, "7.50"},
        {"hh:mm:ss.ff", 0, 1, 5, 43, T::kAlwaysHours, false, "00:01:05.43"},
        {"hh:mm:ss.ff", 0, 0, 0, 9, 0, false, "0.09"},
        {"hh:mm:ss.ff", 0, 0, 0, 9, 0, true, "00.09"},
        {"hh:mm:ss.ff", 0, 1, 5, 43, T::kMinusSign, false, "-1:05.43"},
        {"hh:mm:ss.ff", 0, 1, 5, 43, T::kPlusSign | T::kNoFraction, false, "+1:05"},
        {"hh:mm:ss.ff", 0, 12, 5, 43, T::kMinusSign, false, "-12:05.4"},
        {"hh:mm:ss.ff", 0, 12, 5, 43, T::kMinusSign | T::kKeepLastChar, false, "-12:05.43"},
        {"hh:mm:ss.ff", 0, 12, 5, 43, T::kMinusSign | T::kKeepLastChar | T::kNoFraction, false, "-12:05"},
        {"hh:mm:ss.ff", 0, 1, 5, 43, T::kMinusSign, true, "-01:05.4"},
        {"hh:mm:ss.ff", 0, 1, 5, 43, T::kNoFraction, false, "1:05"},
        {"mm:ss.f", 0, 1, 5, 47, 0, false, "1:05.5"},
        {"mm:ss.f", 0, 1, 5, 97, 0, false, "1:05.9"},
        {"h.mm.ss,ff", 0, 1, 5, 43, 0, false, "1.05,43"},
    };
    for (const Case& c : cases) {
        FETimeFormatSpec spec;
        ParseTimeFormat(c.layout, &spec);
        char out[TickTime::kDefaultTextSize];
        FormatLocalizedTimeWith(out, c.h, c.m, c.s, c.f, c.flags, spec, c.option);
        EXPECT_STREQ(out, c.expected) << c.layout << " " << c.m << " " << c.flags << " " << c.option;
    }

    // A long template never writes past the time writer's size.
    FETimeFormatSpec spec;
    ParseTimeFormat("hh:::::::::::::mm::::::::::ss.ff", &spec);
    // The eight spare bytes keep an overrun inside the array, and the 'x' fill makes a terminator
    // written too late show up as a longer text.
    char out[TickTime::kDefaultTextSize + 8];
    std::memset(out, 'x', sizeof(out));
    FormatLocalizedTimeWith(out, 12, 1, 5, 43, T::kMinusSign | T::kKeepLastChar, spec, true);
    EXPECT_LT(std::strlen(out), static_cast<size_t>(TickTime::kDefaultTextSize));
}

TEST(FETimeWriter, InstalledIntoTickTimeFormat) {
    // This test is outside the Formatter fixture, so it has to parse the formats itself.
    ParseLanguageFormats();
    InstallLocalizedTimeWriter();
    char out[TickTime::kDefaultTextSize];
    TickTime::Format(static_cast<int32_t>(65.43 * TickTime::kTicksPerSecond), out);
    // Either text may be right, since the option comes from whatever language is loaded.
    EXPECT_STREQ(out, GetLanguageTimeOption() ? "01:05.43" : "1:05.43");
    TickTime::Format(-4 * TickTime::kTicksPerSecond, out);
    // Negative ticks bring the minus sign and its cut: the padded "-04.00" loses its last
    // character, while "-4.00" is kept whole.
    EXPECT_STREQ(out, GetLanguageTimeOption() ? "-04.0" : "-4.00");
    // The writer is shared by the whole process, so it is removed again for the tests that follow.
    TickTime::SetTimeWriter(nullptr);
}

TEST(FEDateWriter, FieldsAreRightAlignedInTheirLetterCounts) {
    // The letter count sets the width: day 5 is "05" for dd and "5" for d, and yy keeps the last
    // two digits of 2026.
    const std::tuple<const char*, const char*> cases[] = {
        {"dd/MM/yyyy", "05/03/2026"},
        {"MM-dd-yy", "03-05-26"},
        {"d.M.yyyy", "5.3.2026"},
    };
    for (const auto& [layout, expected] : cases) {
        FEDateFormatSpec spec;
        ParseDateFormat(layout, &spec);
        char out[kFEDateTextSize];
        FormatLocalizedDateWith(out, 5, 3, 2026, spec);
        EXPECT_STREQ(out, expected) << layout;
    }
}

FEString* MakeString(uint32_t capacity) {
    auto* s = static_cast<FEString*>(FECreateObject(FEObjType_String));
    if (capacity > 0) s->ReserveText(capacity);
    // Set by hand so that the field holds exactly the asked number, 0 included, whatever the
    // reservation did. The caller deletes the string.
    s->capacity = capacity;
    return s;
}

TEST_F(Formatter, PrintfCutsToTheSharedBufferAndTheStringsCapacity) {
    // Longer than the shared print buffer but shorter than the first string's capacity, so the
    // buffer is what cuts it.
    const std::string longText(2000, 'a');
    FEString* roomy = MakeString(4096);
    EXPECT_EQ(FEPrintfObject(roomy, "{0:s}", longText.c_str()), kFEPrintBufferSize - 1);
    EXPECT_EQ(std::strlen(FEPrintBuffer()), static_cast<size_t>(kFEPrintBufferSize - 1));
    EXPECT_EQ(Narrow(roomy->GetText()), std::string(kFEPrintBufferSize - 1, 'a'));
    EXPECT_NE(roomy->flags & FEObjFlag_Dirty, 0u);

    FEString* tight = MakeString(6);
    // "1,234,567" has 9 characters, and that is the result even though a capacity of 6 keeps 5 of
    // them and the terminator.
    EXPECT_EQ(FEPrintfString(FEArgPack<int>(1234567).List(), "{0:d}", tight), 9);
    EXPECT_EQ(Narrow(tight->GetText()), "1,234");
    // A string without room for text is left empty and must not be written to.
    FEString* none = MakeString(0);
    FEPrintfObject(none, "text");
    EXPECT_EQ(Narrow(none->GetText()), "");
    EXPECT_EQ(FEPrintfString({}, "x", nullptr), 0);
    delete roomy;
    delete tight;
    delete none;
}

TEST_F(Formatter, PrintfOnAGroupReachesEveryNestedString) {
    FEGroup group;
    FEString* a = MakeString(64);
    auto* inner = static_cast<FEGroup*>(FECreateObject(FEObjType_Group));
    // Room for two characters and the terminator, so the same print gives "la" here and "lap 3" in
    // the larger string.
    FEString* b = MakeString(3);
    FEObject* image = FECreateObject(FEObjType_Image);
    FEGroup::AddChild(&group, a);
    FEGroup::AddChild(&group, inner);
    FEGroup::AddChild(inner, b);
    FEGroup::AddChild(&group, image);

    // A group gives 0 where a single string gives its length.
    EXPECT_EQ(FEPrintfObject(&group, "{0:s}{1:d}", "lap ", 3), 0);
    EXPECT_EQ(Narrow(a->GetText()), "lap 3");
    EXPECT_EQ(Narrow(b->GetText()), "la");
    EXPECT_NE(a->flags & FEObjFlag_TextSet, 0u);
    EXPECT_NE(b->flags & FEObjFlag_TextSet, 0u);
    // Objects that are not strings are passed over without being marked.
    EXPECT_EQ(image->flags, 0u);

    EXPECT_EQ(FEPrintfObject(image, "x"), 0);
    EXPECT_EQ(FEPrintfObject(nullptr, "x"), -1);
    // The object is given directly, so the package name need not belong to a loaded package. The
    // two look-ups by name and number below fail with -1 instead.
    EXPECT_EQ(FEPrintfPackageObject("ANY.FNG", a, "{0:d}", 4), 0);
    EXPECT_EQ(Narrow(a->GetText()), "4");
    EXPECT_EQ(FEPrintf(nullptr, 1, "x"), -1);
    EXPECT_EQ(FEPrintf("NOT_LOADED.FNG", 1, "x"), -1);
}

} // namespace
