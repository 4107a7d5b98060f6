/*
 * Checks copying within one string in both directions, and plain fill and copy, including null
 * pointers with length zero.
 */
#include "core/MemCopy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MemCopy, OverlapSafeCopyMovesEntriesEitherWay) {
    const struct {
        int From, To, Length;
        const char* Expected;
    } cases[] = {
        {0, 2, 6, "ababcdefij"}, // destination above the source, overlapping
        {2, 0, 6, "cdefghghij"}, // below
        {0, 5, 5, "abcdeabcde"}, // adjacent
        {3, 3, 4, "abcdefghij"}, // onto itself
        {0, 9, 0, "abcdefghij"}, // nothing
    };
    // In the first case a simple ascending byte copy would read letters it had already overwritten
    // and give "ababababij".
    for (const auto& c : cases) {
        std::string text = "abcdefghij";
        OverlapSafeMemCpy(&text[c.To], &text[c.From], c.Length);
        EXPECT_EQ(text, c.Expected) << c.From << "->" << c.To;
    }
}

TEST(MemCopy, FillAndCopy) {
    char a[8] = "1234567";
    char b[8] = {};
    CLib::MemSet(a, 'x', 3);
    CLib::MemCpy(b, a, 8);
    EXPECT_STREQ(b, "xxx4567");
    CLib::MemSet(nullptr, 0, 0);
    CLib::MemCpy(nullptr, nullptr, 0);
}

} // namespace
