/*
 * Checks a pool that keeps one counted copy per distinct text. Adding a text returns the pool's
 * own pointer and raises its count, so equal texts can be compared by address; each Add needs one
 * matching release.
 */
#include "core/SharedStrings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SharedStrings, EqualTextsShareOneCountedCopy) {
    std::string name = "TRACKS\\STREAML2RA.BUN";
    const char* a = AddSharedString(name.c_str());
    const char* b = SharedStrings::Add("TRACKS\\STREAML2RA.BUN");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // The pool must copy the text, as the caller's buffer is changed below.
    EXPECT_NE(a, name.c_str());
    EXPECT_STREQ(a, "TRACKS\\STREAML2RA.BUN");
    EXPECT_EQ(SharedStrings::GetReferenceCount(a), 2);
    name[0] = 'X'; // the copy does not follow the caller's buffer
    EXPECT_STREQ(a, "TRACKS\\STREAML2RA.BUN");

    // Comparison is byte for byte.
    const char* upper = AddSharedString("tracks\\streaml2ra.bun");
    const char* longer = AddSharedString("TRACKS\\STREAML2RA.BUN ");
    EXPECT_NE(upper, a);
    EXPECT_NE(longer, a);
    const char* empty = AddSharedString("");
    EXPECT_STREQ(empty, "");

    ReleaseSharedString(b);
    EXPECT_EQ(SharedStrings::GetReferenceCount(a), 1);
    SharedStrings::Release(a);
    EXPECT_EQ(SharedStrings::GetReferenceCount(a), 0);

    // Texts that are not shared copies are ignored.
    ReleaseSharedString(nullptr);
    // The text matches a former entry, but a release goes by address, and this literal is not the
    // pool's copy.
    ReleaseSharedString("TRACKS\\STREAML2RA.BUN");
    EXPECT_EQ(AddSharedString(nullptr), nullptr);
    EXPECT_EQ(SharedStrings::GetReferenceCount(upper), 1);

    ReleaseSharedString(upper);
    ReleaseSharedString(longer);
    ReleaseSharedString(empty);
}

} // namespace
