#include "core/Listable.h"
#include "core/PlayerList.h"
#include "platform/sys/tests/SelfStart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A polymorphic class whose registry base is not its first base, so the
// registries must adjust pointers both ways.
struct Base {
    virtual ~Base() = default;
    int pad = 0;
};

struct Body : Base, UTL::Listable<Body, 3> {
    explicit Body(int i) : id(i) {}
    int id;
};

std::vector<int> BodyIds() {
    std::vector<int> ids;
    for (Body* b : Body::List)
        ids.push_back(b->id);
    return ids;
}

// Constructed by a static initialiser, before main: the list is usable then.
Body gEarlyBody(100);

TEST(Listable, ListsLiveInstancesInOrderWithinItsCapacity) {
    EXPECT_EQ(BodyIds(), (std::vector<int>{100}));
    {
        auto a = std::make_unique<Body>(1);
        auto b = std::make_unique<Body>(2);
        EXPECT_EQ(BodyIds(), (std::vector<int>{100, 1, 2}));
        {
            Body extra(3); // over the capacity: left out, nothing else lost
            EXPECT_EQ(BodyIds(), (std::vector<int>{100, 1, 2}));
        }
        a.reset(); // removal keeps the order of the others
        EXPECT_EQ(BodyIds(), (std::vector<int>{100, 2}));
        Body copy(*b);
        EXPECT_EQ(Body::Count(), 3u);
        EXPECT_EQ(Body::Get(2), &copy);
        EXPECT_EQ(Body::Get(3), nullptr);
    }
    EXPECT_EQ(BodyIds(), (std::vector<int>{100}));
}

// An instance that joins its list a second time.
struct TwiceBody : Body {
    explicit TwiceBody(int i) : Body(i) { Add(this); }
};

TEST(Listable, AnInstanceListedTwiceLeavesItWhollyAtItsEnd) {
    {
        TwiceBody twice(2);
        EXPECT_EQ(BodyIds(), (std::vector<int>{100, 2, 2}));
    }
    EXPECT_EQ(BodyIds(), (std::vector<int>{100}));
}

struct HCAUSE__;
using HCAUSE = HCAUSE__*;

struct Cause : Base, UTL::Instanceable<HCAUSE, Cause, 4> {};
struct Simable : Base, UTL::Instanceable<uint32_t, Simable, 8> {};

uintptr_t Serial(HCAUSE h) {
    return reinterpret_cast<uintptr_t>(h);
}

TEST(Instanceable, HandlesAreSerialsFromOneFoundByBinarySearch) {
    // Serials count from one in a fresh process; other tests (or an earlier
    // repeat of this one) have taken some here, so the first instances are
    // made in a process of their own.
    if (platform::sys::testing::FreshProcessAvailable()) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                Cause first;
                Cause second;
                Simable other;
                std::exit(Serial(first.GetInstanceHandle()) == 1 && Serial(second.GetInstanceHandle()) == 2 &&
                                  other.GetInstanceHandle() == 1u
                              ? 0
                              : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }

    auto c1 = std::make_unique<Cause>();
    auto c2 = std::make_unique<Cause>();
    auto c3 = std::make_unique<Cause>();
    const uintptr_t base = Serial(c1->GetInstanceHandle());
    EXPECT_GE(base, 1u);
    EXPECT_EQ(Serial(c2->GetInstanceHandle()), base + 1);
    EXPECT_EQ(Serial(c3->GetInstanceHandle()), base + 2);

    const HCAUSE h2 = c2->GetInstanceHandle();
    EXPECT_EQ(Cause::FindInstance(h2), c2.get());
    c2.reset();
    EXPECT_EQ(Cause::FindInstance(h2), nullptr);
    EXPECT_EQ(Cause::FindInstance(nullptr), nullptr);
    EXPECT_EQ(Cause::FindInstance(c3->GetInstanceHandle()), c3.get());

    // Handles are never reused.
    Cause c4;
    EXPECT_EQ(Serial(c4.GetInstanceHandle()), base + 3);
    EXPECT_EQ(Cause::FindInstance(c4.GetInstanceHandle()), &c4);
    EXPECT_EQ(Cause::FindInstance(c1->GetInstanceHandle()), c1.get());

    // Integer handles work the same way; each type counts on its own.
    const uint32_t before = Simable::Count();
    Simable s;
    Simable t;
    EXPECT_EQ(t.GetInstanceHandle(), s.GetInstanceHandle() + 1);
    EXPECT_EQ(Simable::Count(), before + 2);
    EXPECT_EQ(Simable::FindInstance(s.GetInstanceHandle()), &s);
    EXPECT_EQ(Simable::FindInstance(0u), nullptr);
}

// A fixed underlying type, so a list number out of range is still a value of it.
enum eDraftList : int { DRAFT_ALL = 0, DRAFT_FAST = 1, NUM_DRAFT_LISTS = 2 };

struct Drafter : Base, UTL::ListableSet<Drafter, 3, eDraftList, NUM_DRAFT_LISTS> {
    explicit Drafter(int i) : id(i) { AddToList(DRAFT_ALL); }
    using ListableSet::AddToList;
    using ListableSet::RemoveFromList;
    int id;
};

TEST(ListableSet, ListsByNumberWithNextAndRemovalFromAll) {
    Drafter a(1), b(2), c(3);
    EXPECT_EQ(Drafter::Count(DRAFT_ALL), 3u);
    EXPECT_TRUE(c.AddToList(DRAFT_FAST));
    EXPECT_TRUE(a.AddToList(DRAFT_FAST));
    EXPECT_TRUE(a.AddToList(DRAFT_FAST)); // already there: not added twice
    EXPECT_EQ(Drafter::Count(DRAFT_FAST), 2u);
    EXPECT_FALSE(b.AddToList(static_cast<eDraftList>(7)));

    EXPECT_EQ(Drafter::GetFirst(DRAFT_FAST), &c);
    EXPECT_EQ(Drafter::Next(&c, DRAFT_FAST), &a);
    EXPECT_EQ(Drafter::Next(&a, DRAFT_FAST), nullptr);
    EXPECT_EQ(Drafter::Next(&b, DRAFT_FAST), nullptr); // not in that list
    EXPECT_EQ(Drafter::Next(&a, DRAFT_ALL), &b);
    {
        Drafter d(4); // list 0 is full
        EXPECT_FALSE(d.IsInList(DRAFT_ALL));
    }
    EXPECT_EQ(Drafter::Count(DRAFT_ALL), 3u);
    {
        Drafter* gone = new Drafter(5);
        a.RemoveFromList(DRAFT_ALL);
        ASSERT_TRUE(gone->AddToList(DRAFT_ALL));
        ASSERT_TRUE(gone->AddToList(DRAFT_FAST));
        delete gone; // leaves every list
    }
    EXPECT_EQ(Drafter::Count(DRAFT_ALL), 2u);
    EXPECT_EQ(Drafter::GetFirst(DRAFT_ALL), &b);
    EXPECT_EQ(Drafter::Count(DRAFT_FAST), 2u);
}

struct TestPlayer : Base, PlayerListable<TestPlayer> {
    explicit TestPlayer(bool local) : PlayerListable(local) {}
};

TEST(PlayerList, LocalAndRemotePlayersJoinTheirLists) {
    EXPECT_EQ(TestPlayer::GetFirst(PLAYER_LOCAL), nullptr);
    TestPlayer remote(false), local(true), local2(true);
    EXPECT_EQ(TestPlayer::GetFirst(PLAYER_ALL), &remote);
    EXPECT_EQ(TestPlayer::GetFirst(PLAYER_LOCAL), &local);
    EXPECT_EQ(TestPlayer::Next(&local, PLAYER_LOCAL), &local2);
    EXPECT_EQ(TestPlayer::GetFirst(PLAYER_REMOTE), &remote);
    EXPECT_EQ(TestPlayer::Count(PLAYER_ALL), 3u);
    EXPECT_EQ(TestPlayer::Count(PLAYER_REMOTE), 1u);
}

} // namespace
