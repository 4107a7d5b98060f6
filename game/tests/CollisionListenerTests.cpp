/*
 * Checks how collision reports reach listeners registered under owner keys, whether delivered
 * directly or posted as an event and pumped through the general queue. Listeners append their name
 * and the report's kind to one shared log, and the tests compare that log in exact order, so order
 * of registration matters. The listener registry, the key resolver and the event queues are
 * global, and the fixture resets them around its tests.
 */
#include "game/events/Collision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Sim::Collision::Info;

std::vector<std::string> gHeard;

// Logs before it removes anything, so a listener that takes itself off still shows up once in
// gHeard. The two removal switches let a test change the registry from inside a delivery.
struct Listener : Sim::Collision::IListener {
    explicit Listener(const char* n) : name(n) {}
    void OnCollision(const Info& info) override {
        gHeard.push_back(name + ":" + std::to_string(info.GetKind()));
        if (removeSelf) Sim::Collision::RemoveGlobalListener(this);
        if (removeOther != nullptr) Sim::Collision::RemoveListener(removeOther);
    }
    std::string name;
    bool removeSelf = false;
    Listener* removeOther = nullptr;
};

// The sliding flag is set on top of the kind bits, so a kind read from the whole word instead of
// its low bits would come out wrong.
Info MakeInfo(uint32_t first, uint32_t second, uint32_t kindBits) {
    Info info{};
    info.firstOwner = first;
    info.secondOwner = second;
    info.flags = kindBits | Info::kSliding;
    return info;
}

struct CollisionListeners : ::testing::Test {
    void SetUp() override {
        Sim::Collision::ResetListeners();
        EventSys::InitQueues();
        gHeard.clear();
    }
    // The listeners were locals of the test body and are gone by now, so their registrations must
    // go too. SetUp does not clear the resolver, so it has to be cleared here, or a later test
    // could find one still installed.
    void TearDown() override {
        Sim::Collision::ResetListeners();
        Sim::Collision::SetObjectKeyResolver(nullptr);
        EventSys::InitQueues();
    }
};

TEST(CollisionInfo, KindIsTheSignedLowThreeBits) {
    struct Case {
        uint32_t flags;
        int kind;
        bool world;
    };
    // The kind is a three-bit two's complement number: 7 (binary 111) reads as -1 and 4 (binary
    // 100) as -4, while 3 | 0x28 is 0x2B, whose low bits still give 3.
    for (Case c : {Case{1, 1, false}, Case{2 | 0x80, 2, true}, Case{3 | 0x28, 3, true}, Case{7, -1, false},
                   Case{4, -4, false}})
        EXPECT_EQ(MakeInfo(1, 2, c.flags).GetKind(), c.kind) << c.flags;
    EXPECT_TRUE(MakeInfo(1, 0, 3).IsWorldContact());
    EXPECT_FALSE(MakeInfo(1, 2, 1).IsWorldContact());
}

TEST_F(CollisionListeners, ReportsReachTheListenersOfBothOwnersThroughTheGeneralQueue) {
    Listener a("a"), b("b"), both("both");
    EXPECT_TRUE(Sim::Collision::AddListener(&a, 10u, "AttachmentSystem"));
    EXPECT_TRUE(Sim::Collision::AddListener(&a, 10u, "AttachmentSystem")); // the pair is kept once
    EXPECT_TRUE(Sim::Collision::AddListener(&b, 20u, "Effects"));
    EXPECT_TRUE(Sim::Collision::AddListener(&both, 10u, "ChassisSimple"));
    EXPECT_TRUE(Sim::Collision::AddListener(&both, 20u, "ChassisSimple"));
    EXPECT_FALSE(Sim::Collision::AddListener(nullptr, 10u, "x"));
    EXPECT_FALSE(Sim::Collision::AddListener(&a, 0u, "x"));
    // Owner 10 has a, counted once despite its second registration, and both; the null listener
    // and the zero key added nothing.
    EXPECT_EQ(Sim::Collision::CountListeners(10u), 2u);

    ASSERT_NE(ECollision::Post(MakeInfo(10, 20, 1)), nullptr);
    // Post queues the report; the listeners are called from the pump.
    EXPECT_TRUE(gHeard.empty());
    EventSys::PumpGeneralQueue();
    // Listeners of the first owner come first, in order of registration, then those of the second.
    // Registered under 10 and 20, both is called once, at its place under 10.
    EXPECT_EQ(gHeard, (std::vector<std::string>{"a:1", "both:1", "b:1"}));

    gHeard.clear();
    Sim::Collision::Deliver(MakeInfo(20, 0, 3));  // a world contact names one owner
    Sim::Collision::Deliver(MakeInfo(99, 98, 1)); // nobody listens
    EXPECT_EQ(gHeard, (std::vector<std::string>{"b:3", "both:3"}));

    gHeard.clear();
    // With a key, removal drops that one pair; without one, it drops the listener under all its
    // keys. That leaves a under 10 and both under 20, as the next delivery shows.
    Sim::Collision::RemoveListener(&both, 10u);
    Sim::Collision::RemoveListener(&b);
    Sim::Collision::Deliver(MakeInfo(10, 20, 1));
    EXPECT_EQ(gHeard, (std::vector<std::string>{"a:1", "both:1"}));

    // An owner that goes takes every registration under its key with it.
    Sim::Collision::RemoveListenersForKey(10u);
    EXPECT_EQ(Sim::Collision::CountListeners(10u), 0u);
    EXPECT_EQ(Sim::Collision::CountListeners(20u), 1u);
}

TEST_F(CollisionListeners, ListenersMayRemoveThemselvesOrOthersWhileHearing) {
    Listener self("self"), killer("killer"), victim("victim");
    self.removeSelf = true;
    killer.removeOther = &victim;
    Sim::Collision::AddListener(&self, 1u, "s");
    Sim::Collision::AddListener(&killer, 1u, "k");
    Sim::Collision::AddListener(&victim, 1u, "v");
    Sim::Collision::AddListener(&victim, 2u, "v");
    // Deliver returns the number of listeners called. The victim is removed by the killer before
    // its turn comes, so its pending call is dropped and the count is 2, not 3.
    EXPECT_EQ(Sim::Collision::Deliver(MakeInfo(1, 2, 1)), 2);
    EXPECT_EQ(gHeard, (std::vector<std::string>{"self:1", "killer:1"}));
    // Removal without a key took the victim off owner 2 as well, so the killer's registration is
    // the one left.
    EXPECT_EQ(Sim::Collision::CountListeners(), 1u);
}

TEST_F(CollisionListeners, ObjectRegistrationGoesThroughTheResolver) {
    Listener l("obj");
    int vehicle = 0;
    EXPECT_FALSE(Sim::Collision::AddListenerForObject(&l, &vehicle, "SoundAI")); // no resolver yet
    // The resolver turns an object's address into an owner key. This one answers 77 for whatever
    // it is given, so a report with second owner 77 reaches the listener.
    Sim::Collision::SetObjectKeyResolver([](const void*) { return 77u; });
    EXPECT_TRUE(Sim::Collision::AddListenerForObject(&l, &vehicle, "SoundAI"));
    Sim::Collision::Deliver(MakeInfo(5, 77, 1));
    EXPECT_EQ(gHeard, (std::vector<std::string>{"obj:1"}));
    Sim::Collision::RemoveListenerForObject(&l, &vehicle);
    EXPECT_EQ(Sim::Collision::CountListeners(), 0u);
}

} // namespace

TEST_F(CollisionListeners, ManyListenersOnBothOwnersAreEachCalledOnce) {
    // More listeners than a delivery keeps on the stack, each on both owners.
    std::vector<Listener> many;
    // The vector must stop growing before an address is registered: emplace_back may move the
    // elements, and the registry would keep the old addresses. Hence two loops.
    for (int i = 0; i < 40; ++i)
        many.emplace_back("l");
    for (Listener& l : many) {
        Sim::Collision::AddListener(&l, 10u, "x");
        Sim::Collision::AddListener(&l, 20u, "x");
    }
    // There are 80 registrations but 40 listeners, so duplicates across the two owners must be
    // dropped even at this size.
    EXPECT_EQ(Sim::Collision::Deliver(MakeInfo(10, 20, 1)), 40);
    EXPECT_EQ(gHeard.size(), 40u);
}
