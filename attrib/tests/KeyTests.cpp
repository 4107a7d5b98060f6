#include "attrib/Database.h"
#include "attrib/Key.h"
#include "attrib/Types.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

TEST(AttribKey, NamesHashToTheirKeys) {
    EXPECT_EQ(Attrib::StringToKey("default"), Attrib::kDefaultCollectionKey);
    EXPECT_EQ(Attrib::StringToKey(""), 0u);
    EXPECT_EQ(Attrib::StringToKey(nullptr), 0u);
    EXPECT_EQ(Attrib::HashString("DeFault"), Attrib::kDefaultCollectionKey);
    EXPECT_EQ(Attrib::HashString(""), 0u);
    EXPECT_NE(Attrib::StringToKey("Default"), Attrib::kDefaultCollectionKey);
}

TEST(AttribKey, TypeTableListsTheTypesByNameKey) {
    const char* const wanted[] = {"QZ::Reflection::Float",
                                  "QZ::Reflection::Int32",
                                  "QZ::Reflection::Text",
                                  "Attrib::StringKey",
                                  "GCollectionKey",
                                  "Attrib::RefSpec",
                                  "Curve",
                                  "AxlePair",
                                  "QZ::Reflection::Bool",
                                  "QZ::Reflection::UInt64",
                                  "QZ::Reflection::Char"};
    for (const char* name : wanted) {
        const char* found = Attrib::TypeTable::FindName(Attrib::StringToKey(name));
        ASSERT_NE(found, nullptr) << name;
        EXPECT_STREQ(found, name);
    }
    for (uint32_t i = 0; i < Attrib::TypeTable::GetCount(); ++i) {
        const Attrib::TypeRecord* r = Attrib::TypeTable::GetRecord(i);
        EXPECT_EQ(r->mTypeKey, Attrib::StringToKey(r->mName));
    }
    EXPECT_EQ(Attrib::TypeTable::GetRecord(Attrib::TypeTable::GetCount()), nullptr);
    EXPECT_EQ(Attrib::TypeTable::FindName(0x12345678u), nullptr);
}

TEST(AttribKey, UniqueCollectionKeyIsPrefixUnderscoreCounter) {
    // The counter is shared by the whole process, so its value is found from
    // the first key; every later key takes the next number, whatever prefix.
    const uint32_t first = Attrib::GenerateUniqueCollectionKey(0x0BADC1A5u, "GRaceCustom");
    const uint32_t second = Attrib::GenerateUniqueCollectionKey(0x0BADC1A5u, "GRaceCustom");
    const uint32_t third = Attrib::GenerateUniqueCollectionKey(0x0BADC1A5u, "Other");
    char text[64];
    uint32_t n = 0;
    for (; n < 1000000; ++n) {
        std::snprintf(text, sizeof(text), "GRaceCustom_%08x", n);
        if (Attrib::StringToKey(text) == first) break;
    }
    ASSERT_LT(n, 1000000u) << "no counter value gives the first key";
    std::snprintf(text, sizeof(text), "GRaceCustom_%08x", n + 1);
    EXPECT_EQ(second, Attrib::StringToKey(text));
    std::snprintf(text, sizeof(text), "Other_%08x", n + 2);
    EXPECT_EQ(third, Attrib::StringToKey(text));
}

TEST(AttribTypes, ZeroBlockReadsAsNothing) {
    const uint8_t* zeros = static_cast<const uint8_t*>(Attrib::DefaultDataArea(1368));
    EXPECT_GE(Attrib::kDefaultDataAreaSize, 1368u);
    for (uint32_t i = 0; i < Attrib::kDefaultDataAreaSize; ++i)
        ASSERT_EQ(zeros[i], 0) << i;
    const auto* ref = static_cast<const Attrib::RefSpec*>(Attrib::DefaultDataArea(12));
    EXPECT_EQ(ref->GetCollection(), nullptr); // resolving leaves the read-only block untouched
    const auto* key = static_cast<const Attrib::StringKey*>(Attrib::DefaultDataArea(8));
    EXPECT_STREQ(key->GetString(), "");
    EXPECT_EQ(Attrib::Array::GetLength(nullptr), 0u);
    EXPECT_EQ(Attrib::Array::GetLength(static_cast<const Attrib::Array*>(Attrib::DefaultDataArea(8))), 0u);
}

} // namespace
