/*
 * Exercises a singly linked list that stores raw element bytes, and a manager that keeps video
 * slots in several ordered queues. Tests load lists through Fill, run an operation, then read the
 * contents back through Items, which also cross-checks the tail and the count, so each content
 * check is a structural check too. A counting allocator shows whether nodes and temporaries are
 * given back, and a budgeted one makes allocations fail at a chosen point. Results expected here
 * are 0 for success, -1 for a failed allocation and -2 for a refused position or order.
 */
#include "movie/player/SList.h"
#include "movie/player/VideoRenderableManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "movie/tests/DecoderTestDoubles.h"

namespace {

using namespace movie_test;
using xj::movie::SList;
using xj::movie::SNode;

int IntOf(const SNode* node) {
    int v;
    std::memcpy(&v, node->Element(), sizeof v);
    return v;
}

// Walks the chain from the head, so a wrong link shows up as wrong contents, and a stale tail or
// count fails here even when the elements are right.
std::vector<int> Items(const SList& list) {
    std::vector<int> out;
    for (const SNode* n = list.Head(); n != nullptr; n = n->next)
        out.push_back(IntOf(n));
    // An empty list has no tail node to read, and back() on an empty vector is undefined, so only
    // the count is checked then.
    if (!out.empty()) {
        EXPECT_EQ(IntOf(list.Tail()), out.back()) << "tail is the last node";
    }
    EXPECT_EQ(list.Count(), out.size());
    return out;
}

// The list has to copy each element, because the address passed in is that of the loop variable. A
// failed ASSERT leaves only this helper, not the calling test.
void Fill(SList& list, std::initializer_list<int> values) {
    for (int v : values)
        ASSERT_EQ(list.PushBack(&v), 0);
}

int CompareInts(const void* a, const void* b) {
    int x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // Comparing instead of subtracting keeps the sign right for values far apart, where x - y
    // could overflow.
    return x < y ? -1 : x > y ? 1 : 0;
}

// Elements compared by their tens only: equal keys show their order.
int CompareTens(const void* a, const void* b) {
    int x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // The divisions change local copies, not the elements. 21 and 22 both become 2 and compare
    // equal, while 19 and 21 become 1 and 2.
    return CompareInts(&(x /= 10), &(y /= 10));
}

// Fails every allocation after the first `budget`.
class BudgetAllocator final : public QZ::Allocator::ICoreAllocator {
public:
    explicit BudgetAllocator(int budget) : budget_(budget) {}
    void* Alloc(size_t size, const char* name, unsigned flags, unsigned alignment, unsigned offset) override {
        // Refused calls lower the budget as well, so once it has run out every later call fails
        // until SetBudget. With a budget of 3, the calls see 3, 2 and 1 and pass; the fourth sees
        // 0 and gets null. Free gives nothing back to the budget.
        if (budget_-- <= 0) return nullptr;
        return inner.Alloc(size, name, flags, alignment, offset);
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        // Forwards to the other overload, so a request is charged to the budget once whichever
        // form the caller uses.
        return Alloc(size, name, flags, 4, 0);
    }
    void Free(void* block, size_t size) override { inner.Free(block, size); }
    void SetBudget(int budget) { budget_ = budget; }
    CountingAllocator inner;

private:
    int budget_;
};

TEST(SListTest, InsertionsPlaceElementsAsNamed) {
    // Declared before the lists so that it outlives them: their destructors still free nodes
    // through it.
    CountingAllocator allocator;
    struct Case {
        const char* what;
        std::function<int(SList&, SList&)> op;
        int result;
        std::vector<int> expected;
    };
    const int seven = 7;
    const Case cases[] = {
        {"push back", [&](SList& l, SList&) { return l.PushBack(&seven); }, 0, {1, 2, 3, 7}},
        {"push front", [&](SList& l, SList&) { return l.PushFront(&seven); }, 0, {7, 1, 2, 3}},
        {"append list", [](SList& l, SList& o) { return l.Append(o); }, 0, {1, 2, 3, 8, 9}},
        {"prepend list", [](SList& l, SList& o) { return l.Prepend(o); }, 0, {8, 9, 1, 2, 3}},
        {"append itself", [](SList& l, SList&) { return l.Append(l); }, 0, {1, 2, 3, 1, 2, 3}},
        {"after node", [&](SList& l, SList&) { return l.InsertAfter(l.At(1), &seven); }, 0, {1, 2, 7, 3}},
        {"after tail node",
         [&](SList& l, SList&) { return l.InsertAfter(l.Tail(), &seven); },
         0,
         {1, 2, 3, 7}},
        {"after foreign node",
         [&](SList& l, SList& o) { return l.InsertAfter(o.Head(), &seven); },
         -2,
         {1, 2, 3}},
        {"list after node",
         [](SList& l, SList& o) { return l.InsertListAfter(l.Head(), o); },
         0,
         {1, 8, 9, 2, 3}},
        {"after position",
         [&](SList& l, SList&) { return l.InsertAfterPosition(0, &seven); },
         0,
         {1, 7, 2, 3}},
        {"after position past tail",
         [&](SList& l, SList&) { return l.InsertAfterPosition(3, &seven); },
         -2,
         {1, 2, 3}},
        {"list after position",
         [](SList& l, SList& o) { return l.InsertListAfterPosition(2, o); },
         0,
         {1, 2, 3, 8, 9}},
        {"at index 0", [&](SList& l, SList&) { return l.InsertAt(0, &seven); }, 0, {7, 1, 2, 3}},
        {"at index 2", [&](SList& l, SList&) { return l.InsertAt(2, &seven); }, 0, {1, 2, 7, 3}},
        {"at index count", [&](SList& l, SList&) { return l.InsertAt(3, &seven); }, 0, {1, 2, 3, 7}},
        {"at index past count", [&](SList& l, SList&) { return l.InsertAt(4, &seven); }, -2, {1, 2, 3}},
        {"list at index", [](SList& l, SList& o) { return l.InsertListAt(1, o); }, 0, {1, 8, 9, 2, 3}},
        {"ordered",
         [](SList& l, SList&) {
             int v = 2;
             return l.InsertOrdered(&v, CompareInts);
         },
         0,
         {1, 2, 2, 3}},
        {"list ordered",
         [](SList& l, SList& o) { return l.InsertListOrdered(o, CompareInts); },
         0,
         {1, 2, 3, 8, 9}},
    };
    // Every case starts from fresh lists, {1, 2, 3} and {8, 9}, so no case depends on an earlier
    // one. Refused insertions must leave the first list unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SList list(&allocator, sizeof(int));
        SList other(&allocator, sizeof(int));
        Fill(list, {1, 2, 3});
        Fill(other, {8, 9});
        EXPECT_EQ(c.op(list, other), c.result);
        EXPECT_EQ(Items(list), c.expected);
        EXPECT_EQ(Items(other), (std::vector<int>{8, 9})) << "the operand list is copied, not taken";
    }
    // Both lists of each pass are gone by now, so a count above zero means that a destructor or a
    // refused insertion kept a node.
    EXPECT_EQ(allocator.Live(), 0u);
    EXPECT_TRUE(allocator.EverAllocated("SNode"));
}

TEST(SListTest, OrderedInsertPutsEqualKeysBehind) {
    CountingAllocator allocator;
    SList list(&allocator, sizeof(int));
    for (int v : {21, 10, 22, 11, 30, 23})
        ASSERT_EQ(list.InsertOrdered(&v, CompareTens), 0);
    EXPECT_EQ(Items(list), (std::vector<int>{10, 11, 21, 22, 23, 30}));
    SList more(&allocator, sizeof(int));
    // The source is deliberately unsorted: 24 must land behind 23 and 12 behind 11, so each
    // element has to find its own place; a merge that trusted the source's order would fail.
    Fill(more, {24, 12});
    ASSERT_EQ(list.InsertListOrdered(more, CompareTens), 0);
    EXPECT_EQ(Items(list), (std::vector<int>{10, 11, 12, 21, 22, 23, 24, 30}));
}

TEST(SListTest, LookupsFindByIndexKeyAndNode) {
    CountingAllocator allocator;
    SList list(&allocator, sizeof(int));
    SList other(&allocator, sizeof(int));
    EXPECT_EQ(list.At(0), nullptr);
    Fill(list, {5, 15, 25, 35});
    Fill(other, {15});
    EXPECT_EQ(list.At(3), list.Tail());
    EXPECT_EQ(IntOf(list.At(1)), 15);
    EXPECT_EQ(list.At(4), nullptr);
    const int key = 25, tensKey = 19;
    EXPECT_EQ(list.Find(&key, nullptr), list.At(2)) << "bytewise without a comparator";
    // 19 is not in the list, but its tens digit equals that of 15, so the comparator alone decides
    // the match.
    EXPECT_EQ(list.Find(&tensKey, CompareTens), list.At(1));
    const int missing = 99;
    EXPECT_EQ(list.Find(&missing, nullptr), nullptr);
    EXPECT_TRUE(list.Contains(list.At(2)));
    // The other list's node also holds 15, so this passes only if nodes are matched by identity
    // and not by value.
    EXPECT_FALSE(list.Contains(other.Head()));
    EXPECT_FALSE(list.Contains(nullptr));
    EXPECT_EQ(list.Validate(), 1);
}

TEST(SListTest, RemovalsFreeNodesAndReportEachElement) {
    CountingAllocator allocator;
    SList list(&allocator, sizeof(int));
    Fill(list, {1, 2, 3, 4, 5, 6});
    std::vector<int> seen;
    auto note = [](void* e, void* out) {
        int v;
        std::memcpy(&v, e, sizeof v);
        static_cast<std::vector<int>*>(out)->push_back(v);
    };
    auto even = [](const void* e, void*) {
        int v;
        std::memcpy(&v, e, sizeof v);
        return v % 2 == 0;
    };
    // The last element, 6, is among those removed, so the tail must move back to 5; Items checks
    // that next.
    EXPECT_EQ(list.RemoveIf(even, nullptr, note, &seen), 3u);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(seen, (std::vector<int>{2, 4, 6}));

    SList other(&allocator, sizeof(int));
    Fill(other, {1});
    EXPECT_FALSE(list.Remove(other.Head())) << "a node of another list";
    EXPECT_TRUE(list.Remove(list.Tail(), note, &seen));
    EXPECT_EQ(Items(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(seen.back(), 5);
    const int nine = 9;
    ASSERT_EQ(list.PushBack(&nine), 0);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 3, 9})) << "the tail moved back on removal";

    seen.clear();
    list.Clear(note, &seen);
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 9}));
    EXPECT_EQ(Items(list), std::vector<int>{});
    // The first list is still alive but cleared, so zero live blocks means that Clear freed its
    // nodes and Destroy those of the other list.
    other.Destroy();
    EXPECT_EQ(allocator.Live(), 0u);
}

TEST(SListTest, ReverseSortAndPermuteReorderNodes) {
    CountingAllocator allocator;
    SList list(&allocator, sizeof(int));
    Fill(list, {31, 12, 35, 10, 33});
    list.Reverse();
    EXPECT_EQ(Items(list), (std::vector<int>{33, 10, 35, 12, 31}));
    ASSERT_EQ(list.Sort(CompareTens), 0);
    // The tens before sorting are 3, 1, 3, 1, 3. Equal keys keep the order the reversal gave them:
    // 10 before 12, then 33, 35, 31.
    EXPECT_EQ(Items(list), (std::vector<int>{10, 12, 33, 35, 31})) << "stable";
    EXPECT_TRUE(allocator.EverAllocated("SList::Sort temp"));

    // Each entry names the old index of the node that moves to that place: entry 0 is 4, so 31
    // comes first, and entry 1 is 0, so 10 follows. The inverse reading would give 12, 35, 31, 33,
    // 10.
    const uint32_t order[] = {4, 0, 3, 1, 2};
    ASSERT_EQ(list.Permute(order, 5), 0);
    EXPECT_EQ(Items(list), (std::vector<int>{31, 10, 35, 12, 33}));
    EXPECT_TRUE(allocator.EverAllocated("SList::Permute temp"));

    struct Bad {
        const char* what;
        std::vector<uint32_t> order;
    } bad[] = {{"out of range", {0, 1, 2, 3, 5}}, {"repeated", {0, 1, 1, 3, 4}}, {"short", {0, 1, 2, 3}}};
    for (const Bad& b : bad) {
        EXPECT_EQ(list.Permute(b.order.data(), uint32_t(b.order.size())), -2) << b.what;
        // A bad order must be detected before any node is relinked, or the list would be left half
        // permuted.
        EXPECT_EQ(Items(list), (std::vector<int>{31, 10, 35, 12, 33})) << b.what;
    }
    EXPECT_EQ(allocator.Live(), 5u) << "temporaries are freed";
}

TEST(SListTest, AllocationFailureLeavesTheListAsItWas) {
    // Exactly enough for the three nodes that Fill makes, so the next insertion is the first to
    // fail.
    BudgetAllocator allocator(3);
    SList list(&allocator, sizeof(int));
    Fill(list, {1, 2, 3});
    const int four = 4;
    EXPECT_EQ(list.PushBack(&four), -1);
    EXPECT_EQ(list.InsertOrdered(&four, CompareInts), -1);
    allocator.SetBudget(1);
    // Appending the list to itself needs three copies. The budget covers one, which must be freed
    // again to get back to three nodes.
    EXPECT_EQ(list.Append(list), -1) << "the second copy fails: the first is undone";
    EXPECT_EQ(Items(list), (std::vector<int>{1, 2, 3}));
    allocator.SetBudget(0);
    EXPECT_EQ(list.Sort(CompareInts), -1);
    const uint32_t order[] = {2, 1, 0};
    EXPECT_EQ(list.Permute(order, 3), -1);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(allocator.inner.Live(), 3u);
}

TEST(SListTest, SettingsKeepTheirValues) {
    CountingAllocator first, second;
    SList list(&first, sizeof(int));
    EXPECT_EQ(list.GetAllocator(), &first);
    // Switched while the list is empty, so no node made by the first allocator is later freed
    // through the second.
    list.SetAllocator(&second);
    EXPECT_EQ(list.GetAllocator(), &second);
    list.SetFlags(0x55);
    EXPECT_EQ(list.GetFlags(), 0x55u);
    EXPECT_TRUE(list.SetElementSize(8));
    EXPECT_EQ(list.GetElementSize(), 8u);
    // Eight bytes wide to match the element size just set, since PushBack is given only an address
    // and an int would be read past its end.
    const int64_t value = 1;
    ASSERT_EQ(list.PushBack(&value), 0);
    EXPECT_FALSE(list.SetElementSize(4)) << "nodes were made for 8 bytes";
    EXPECT_EQ(list.GetElementSize(), 8u);
    list.Reserved0();
    list.Reserved1();
    list.Reserved2();
    EXPECT_EQ(list.Count(), 1u);
}

TEST(VideoRenderableManagerTest, FilledListOrdersByFrameWithEqualNumbersBehind) {
    CountingAllocator allocator;
    xj::movie::VideoRenderableManager manager(&allocator);
    VideoRenderable slots[5];
    const int frames[] = {4, 2, 4, 1, 2};
    for (int i = 0; i < 5; ++i) {
        slots[i].frameNumber = frames[i];
        ASSERT_TRUE(manager.InsertFilled(&slots[i]));
    }
    // Frame numbers 1, 2, 2, 4, 4: slots 1 and 4 share frame 2, slots 0 and 2 share frame 4, and
    // each pair stays in insertion order.
    const VideoRenderable* expected[] = {&slots[3], &slots[1], &slots[4], &slots[0], &slots[2]};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(manager.FilledAt(i), expected[i]) << i;
    EXPECT_EQ(manager.FilledHead(), &slots[3]);

    EXPECT_TRUE(manager.RemoveFromAll(&slots[4]));
    EXPECT_FALSE(manager.RemoveFromAll(&slots[4]));
    ASSERT_TRUE(manager.PushSentToDecoder(&slots[4]));
    EXPECT_EQ(manager.SentToDecoderAt(0), &slots[4]);
    EXPECT_EQ(manager.RemoveSentToDecoderAt(0), &slots[4]);
    EXPECT_EQ(manager.RemoveSentToDecoderAt(0), nullptr);
    EXPECT_EQ(manager.PopEmpty(), nullptr);
    ASSERT_TRUE(manager.PushEmpty(&slots[4]));
    ASSERT_TRUE(manager.PushSentToRenderer(&slots[0]));
    // Five slots give a sum of six because slots[0] was pushed to the renderer list while still in
    // the filled one: one empty, four filled, one sent. Pushing does not take a slot out of its
    // other lists.
    EXPECT_EQ(manager.EmptyCount() + manager.FilledCount() + manager.SentToRendererCount(), 6u);
    EXPECT_EQ(manager.PopFilled(), &slots[3]);
    EXPECT_EQ(manager.PopSentToRenderer(), &slots[0]);
}

} // namespace
