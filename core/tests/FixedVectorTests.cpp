/*
 * Exercises two containers: one of fixed capacity that reports a refused insertion by returning
 * false, and one that grows on demand and can give up its buffer. Contents are compared through
 * iterators or by index, and element lifetime is observed through a shared_ptr's use count.
 */
#include "core/FixedVector.h"
#include "core/UtlVector.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

template <class V> std::vector<int> Values(const V& v) {
    return std::vector<int>(v.begin(), v.end());
}

TEST(FixedVector, KeepsOrderAndRefusesToGrow) {
    UTL::FixedVector<int, 4> v;
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(v.PushBack(i));
    EXPECT_TRUE(v.IsFull());
    EXPECT_FALSE(v.PushBack(5));
    EXPECT_FALSE(v.Insert(0, 0));
    EXPECT_EQ(Values(v), (std::vector<int>{1, 2, 3, 4}));

    // Erase takes a value and EraseAt an index: 2 is found and removed, 9 is absent and gives
    // false.
    EXPECT_TRUE(v.Erase(2));
    EXPECT_FALSE(v.Erase(9));
    EXPECT_EQ(Values(v), (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(v.Insert(1, 7));
    EXPECT_EQ(Values(v), (std::vector<int>{1, 7, 3, 4}));
    v.EraseAt(10); // out of range: nothing
    v.EraseAt(0);
    EXPECT_EQ(Values(v), (std::vector<int>{7, 3, 4}));
}

TEST(FixedVector, DestroysElementsItHolds) {
    auto counter = std::make_shared<int>(0);
    {
        UTL::FixedVector<std::shared_ptr<int>, 3> v;
        v.PushBack(counter);
        v.PushBack(counter);
        v.Insert(0, counter);
        EXPECT_EQ(counter.use_count(), 4);
        v.EraseAt(1);
        EXPECT_EQ(counter.use_count(), 3);
    }
    EXPECT_EQ(counter.use_count(), 1);
}

TEST(Vector, GrowsInsertsAndReleases) {
    UTL::Vector<int> v;
    v.Reserve(20);
    EXPECT_GE(v.Capacity(), 20u);
    for (int i = 0; i < 50; ++i)
        v.PushBack(i);
    v.Insert(0, -1);
    v.Insert(1000, 99); // past the end appends
    // Index 1 holds the 0 that the insertion at the front moved up. So 50 + 2 - 1 = 51 elements
    // remain, with 99 at index 50.
    v.EraseAt(1);
    ASSERT_EQ(v.Size(), 51u);
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(v[50], 99);
    v.ReleaseBuffer();
    EXPECT_EQ(v.Size(), 0u);
    EXPECT_EQ(v.Capacity(), 0u);
}

} // namespace
