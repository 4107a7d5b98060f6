/*
 * Checks the two text-only steps behind game paths, without touching the disk. ParseGamePath
 * splits a path into an optional drive letter and its components, folding "." and ".." as it goes;
 * MatchPattern compares a name with a wildcard pattern. Both tests walk a table of inputs and
 * expected results.
 */
#include "platform/fs/Path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::fs {
namespace {

// A drive of 0 means that no letter was given. The text is a std::string so that the row with a
// NUL byte keeps all three of its bytes.
struct ParseCase {
    std::string text;
    Error error;
    char drive;
    std::vector<std::string> parts;
};

TEST(ParseGamePath, SplitsFoldsAndRefuses) {
    // Climbing is judged at each step: "a\..\..\b" goes to depth 1, back to 0, then above the
    // root, and is refused. "..." is an ordinary name, and a separator right after "C:" does not
    // make the path absolute.
    const ParseCase cases[] = {
        {"GLOBAL\\GAMEPLAY.BIN", Error::None, 0, {"GLOBAL", "GAMEPLAY.BIN"}},
        {"memcard/LOCALE_ENGLISH.loc", Error::None, 0, {"memcard", "LOCALE_ENGLISH.loc"}},
        {"a\\/\\b//c\\", Error::None, 0, {"a", "b", "c"}},
        {".\\a\\.\\b", Error::None, 0, {"a", "b"}},
        {"a\\..\\b", Error::None, 0, {"b"}},
        {"a\\b\\..\\..", Error::None, 0, {}},
        {".", Error::None, 0, {}},
        {"...\\x", Error::None, 0, {"...", "x"}},
        {"d:\\MOVIES\\intro.vp6", Error::None, 'D', {"MOVIES", "intro.vp6"}},
        {"C:x", Error::None, 'C', {"x"}},
        {"C:", Error::None, 'C', {}},
        {"", Error::EmptyPath, 0, {}},
        {"..\\..\\outside.txt", Error::EscapesRoot, 0, {}},
        {"..", Error::EscapesRoot, 0, {}},
        {"a\\..\\..\\b", Error::EscapesRoot, 0, {}},
        {"a/b/../../../etc/passwd", Error::EscapesRoot, 0, {}},
        {"C:\\..\\x", Error::EscapesRoot, 0, {}},
        {"\\abs", Error::AbsolutePath, 0, {}},
        {"/etc/passwd", Error::AbsolutePath, 0, {}},
        {"\\\\server\\share", Error::AbsolutePath, 0, {}},
        {std::string("a\0b", 3), Error::EmbeddedNul, 0, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        GamePath out;
        const Status st = ParseGamePath(c.text, out);
        EXPECT_EQ(st.error, c.error) << st.message;
        if (c.error == Error::None) {
            // The letter comes back in upper case, so "d:" is expected as 'D'.
            EXPECT_EQ(out.drive, c.drive);
            EXPECT_EQ(out.parts, c.parts);
        } else {
            EXPECT_FALSE(st.message.empty());
            EXPECT_TRUE(out.parts.empty());
        }
    }
}

TEST(MatchPattern, WildcardsWithoutRegardToCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // "*.*" also matches a name without a dot. In "aXXbYYbZc" the second "*" has to run past the
    // next "b" and take "YYbZ" before the final "c" fits. The last row has many ways to split the
    // name and no "y" to end on, which is costly for a matcher that tries each split.
    const Case cases[] = {
        {"*", "anything.bin", true},
        {"*", ".", true},
        {"*.*", "NOEXT", true},
        {"ALIAS_*", "alias_Bob", true},
        {"ALIAS_*", "CAREER_Bob", false},
        {"ALIAS_*", "ALIAS_", true},
        {"?b*", "AB", true},
        {"?b*", "b", false},
        {"*.BIN", "gameplay.bin", true},
        {"*.BIN", "gameplay.bun", false},
        {"a*b*c", "aXXbYYbZc", true},
        {"a*b*c", "aXXbYYbZ", false},
        {"*?", "", false},
        {"", "", true},
        {"????", "abc", false},
        {"*x*x*x*x*x*y", "xxxxxxxxxxxxxxxxxxxxxxxxxx", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchPattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

} // namespace
} // namespace platform::fs
