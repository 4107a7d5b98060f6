// Attribute sets: the codes of a refused value, changed-key tracking, and
// the prefixed keys read from and written to a packet.
#include "online/service/AttributeSet.h"
#include "online/service/Packet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AttributeSet, RefusedNamesAndValues) {
    Zorv::AttributeSet set(1, 2, 8);
    struct Case {
        const char* name;
        const char* value;
        int32_t code;
    } cases[] = {
        {"", "x", Zorv::kAttribEmptyName},
        {"a b", "x", Zorv::kAttribBadName},
        {"a=b", "x", Zorv::kAttribBadName},
        {"a}", "x", Zorv::kAttribBadName},
        {"0123456789012345678901234567890123", "x", Zorv::kAttribNameTooLong},
        {"long", "12345678", Zorv::kAttribValueTooLong},
        {"one", "1234567", 0},
        {"two", "2", 0},
        {"three", "3", Zorv::kAttribFull},
        {"two", "22", 0}, // a known name still fits a full set
    };
    for (const Case& c : cases)
        EXPECT_EQ(set.Set(c.name, c.value), c.code) << c.name;
    EXPECT_STREQ(set.Get("two"), "22");
    EXPECT_EQ(set.Get("three"), nullptr);
    set.Lock(true);
    EXPECT_EQ(set.Set("one", "x"), Zorv::kAttribLocked);
}

TEST(AttributeSet, OnlyChangedKeysAreWrittenAndPrefixedKeysRead) {
    Zorv::AttributeSet set(1, 4, 16);
    set.Set("track", "docks");
    set.Set("laps", "3");
    set.MarkClean();
    set.Set("laps", "3"); // the same value changes nothing
    EXPECT_FALSE(set.Changed());
    set.Set("laps", "5");
    Zorv::Packet out;
    set.Write(out, "B-U-", true);
    char body[128] = {};
    out.CopyBody(body, sizeof(body));
    EXPECT_STREQ(body, "B-U-laps=5\n");

    // Other prefixes, values that do not fit and bad names are skipped.
    Zorv::Packet in;
    in.SetString("R-U-car", "coupe with a very long name");
    in.SetString("R-U-colour", "red");
    in.SetString("B-U-track", "harbour");
    in.SetString("R-U-", "empty name");
    Zorv::AttributeSet read(1, 4, 16);
    read.Read(in, "R-U-");
    EXPECT_EQ(read.Count(), 1);
    EXPECT_STREQ(read.Get("colour"), "red");
    EXPECT_TRUE(read.Changed());
}

} // namespace
