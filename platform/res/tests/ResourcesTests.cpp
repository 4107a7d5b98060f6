/*
 * Checks lookup in the embedded resource table and the shape of some entries: empty ones, the icon
 * and a block used in place.
 */
#include "platform/res/Resources.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform::res {
namespace {

TEST(Resources, LookupIgnoresCaseAndUnknownNamesGiveNull) {
    const Resource* a = FindResource("IDI_STANDARD_FX");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "IDI_STANDARD_FX");
    EXPECT_GT(a->size, 0u);
    // The same pointer, not just equal content: lookup hands out the table's own entry.
    EXPECT_EQ(FindResource("idi_standard_fx"), a);
    // One name is a prefix of a real entry and the next extends it, so only whole names may match.
    EXPECT_EQ(FindResource("IDI_STANDARD"), nullptr);
    EXPECT_EQ(FindResource("IDI_STANDARD_FX2"), nullptr);
    EXPECT_EQ(FindResource(""), nullptr);
    EXPECT_EQ(FindResource(nullptr), nullptr);
}

TEST(Resources, TheTwoUnusedEffectsAreEmptyEntries) {
    for (const char* name : {"IDI_GLASSREFLECTSHADER_FX", "IDI_WORLDREFLECT_FX"}) {
        const Resource* r = FindResource(name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(r->size, 0u);
        EXPECT_NE(r->data, nullptr);
    }
}

TEST(Resources, IconIsAWellFormedIconFile) {
    const Resource* icon = FindResource("IDI_ICON1");
    ASSERT_NE(icon, nullptr);
    // 22 bytes are the 6-byte icon header and one 16-byte directory entry.
    ASSERT_GE(icon->size, 22u);
    const uint8_t* d = icon->data;
    auto u16 = [&](uint32_t at) { return uint32_t(d[at] | d[at + 1] << 8); };
    auto u32 = [&](uint32_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(u16(0), 0u); // reserved
    EXPECT_EQ(u16(2), 1u); // icon
    ASSERT_EQ(u16(4), 1u); // one image
    // Within the entry the image size is at byte 8 and its file offset at byte 12.
    uint32_t bytes = u32(6 + 8);
    uint32_t offset = u32(6 + 12);
    // Added in 64 bits so that a wrapped sum cannot match.
    EXPECT_EQ(uint64_t(offset) + bytes, icon->size);
    EXPECT_EQ(u32(offset), 40u); // bitmap header size
}

TEST(Resources, DataIsAlignedForUseInPlace) {
    const Resource* r = FindResource("IDI_WORLD_FX");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r->data) % 16, 0u);
}

} // namespace
} // namespace platform::res
