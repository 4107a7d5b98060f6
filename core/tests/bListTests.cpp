/*
 * Exercises the intrusive list bTList with a small node type: linking, walking, repeated removal,
 * sorting and deleting a whole list. Keys flattens a list so that its order can be compared in one
 * step, while ExpectConsistent checks the links beneath that order. The first test links stack
 * objects and only unlinks them; the others allocate their items and let DeleteObjectList free
 * them.
 */
#include "core/bList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Item : bTNode<Item> {
    Item(int k, int t) : key(k), tag(t) {}
    virtual ~Item() { ++sDeleted; }
    int key;
    int tag;
    // Shared by all tests and not reset, so a test has to compare it with a value taken
    // beforehand.
    static inline int sDeleted = 0;
};

bool KeyInOrder(const Item* a, const Item* b) {
    // True for equal keys too, so two items with the same key already count as being in order.
    return a->key <= b->key;
}

std::vector<int> Keys(const bTList<Item>& list) {
    std::vector<int> out;
    for (Item* i : list)
        out.push_back(i->key);
    return out;
}

// Both directions of the links agree and close on the sentinel.
void ExpectConsistent(const bTList<Item>& list) {
    // The list object itself is the sentinel, so an empty list passes after one step. The limit of
    // 1000 ends the walk when broken links never lead back to it.
    const bNode* p = &list;
    int forward = 0;
    do {
        ASSERT_EQ(p->Next->Prev, p);
        p = p->Next;
        ++forward;
    } while (p != &list && forward < 1000);
    EXPECT_EQ(p, &list);
}

TEST(bList, LinkUnlinkAndWalk) {
    bTList<Item> list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.RemoveHead(), nullptr);

    Item a(1, 0), b(2, 0), c(3, 0);
    list.AddTail(&b);
    list.AddHead(&a);
    list.AddTail(&c);
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.CountElements(), 3);
    EXPECT_EQ(list.GetNext(&c), nullptr);
    EXPECT_EQ(list.GetPrev(&a), nullptr);
    EXPECT_EQ(list.GetNext(&a), &b);

    b.Remove();
    b.Remove(); // an unlinked node may be removed again
    EXPECT_FALSE(b.IsLinked());
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 3}));
    ExpectConsistent(list);
    EXPECT_EQ(list.RemoveTail(), &c);
    EXPECT_EQ(list.RemoveTail(), &a);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(bList, SortIsStableAndHandlesEveryShape) {
    struct Case {
        std::vector<int> keys;
    };
    const Case cases[] = {
        {{}}, {{5}}, {{1, 2, 3}}, {{3, 2, 1}}, {{2, 1, 2, 1, 2, 1}}, {{9, 3, 7, 3, 1, 8, 3, 0, 5, 5, 2}},
    };
    for (const Case& c : cases) {
        std::vector<Item*> items;
        bTList<Item> list;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            // The tag records the position of insertion, which tells equal keys apart after
            // sorting.
            items.push_back(new Item(c.keys[i], static_cast<int>(i)));
            list.AddTail(items.back());
        }
        list.Sort(&KeyInOrder);
        ExpectConsistent(list);
        std::vector<int> expect = c.keys;
        std::stable_sort(expect.begin(), expect.end());
        EXPECT_EQ(Keys(list), expect);
        // Equal keys keep the order in which they were added.
        const Item* prev = nullptr;
        for (Item* i : list) {
            // For keys 2,1,2,1,2,1 the tags must come out as 1,3,5 for key 1, then 0,2,4 for key
            // 2.
            if (prev != nullptr && prev->key == i->key) {
                EXPECT_LT(prev->tag, i->tag);
            }
            prev = i;
        }
        DeleteObjectList(&list);
    }
}

TEST(bList, DeleteObjectListEmptiesThroughVirtualDestructor) {
    struct Derived : Item {
        explicit Derived(bool* flag) : Item(0, 0), destroyed(flag) {}
        ~Derived() override { *destroyed = true; }
        bool* destroyed;
    };
    bool destroyed = false;
    bTList<Item> list;
    list.AddTail(new Item(1, 0));
    list.AddTail(new Derived(&destroyed));
    const int before = Item::sDeleted;
    DeleteObjectList(&list);
    EXPECT_TRUE(list.IsEmpty());
    // Destroying the Derived object runs ~Item as well, so both objects are counted.
    EXPECT_EQ(Item::sDeleted - before, 2);
    EXPECT_TRUE(destroyed);
}

} // namespace
