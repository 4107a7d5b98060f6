#include "platform/sys/Random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

// Two fills of the same size differ and cover more than one byte value, and
// a fill larger than one system call's guaranteed chunk completes.
TEST(OsRandomBytes, FillsWithFreshBytes) {
    uint8_t a[64] = {};
    uint8_t b[64] = {};
    ASSERT_TRUE(platform::sys::OsRandomBytes(a, sizeof(a)));
    ASSERT_TRUE(platform::sys::OsRandomBytes(b, sizeof(b)));
    EXPECT_NE(0, std::memcmp(a, b, sizeof(a)));
    int distinct = 0;
    bool seen[256] = {};
    for (uint8_t v : a)
        distinct += seen[v] ? 0 : (seen[v] = true, 1);
    EXPECT_GT(distinct, 8);

    static uint8_t big[1 << 20];
    ASSERT_TRUE(platform::sys::OsRandomBytes(big, sizeof(big)));
    EXPECT_TRUE(platform::sys::OsRandomBytes(big, 0));
}
