/*
 * Checks the order in which online start-up, login, frames, logout and a lost connection call the
 * registered objects, and which memory pool the layer draws from. The fixture fills ten object
 * slots with Recorders that append to one list, so a test compares that list with the expected
 * sequence. Tests clear the list between phases to look at one phase alone. Pool tests compare the
 * free total before and after, which shows that blocks come from the online pool and go back to
 * it.
 */
#include "online/play/OnlineStartup.h"

#include "core/MemoryPool.h"
#include "online/play/ConnectionSys.h"
#include "online/play/OnlineHelpers.h"
#include "online/play/race/OnlineMessage.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/framework/Framework.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Points at the running fixture's list and is null between tests, so a Recorder may be called only
// between SetUp and the end of TearDown.
std::vector<std::string>* gCalls = nullptr;

struct Recorder final : OnlineObject {
    explicit Recorder(const char* name) : name(name) {}
    void Create() override { gCalls->push_back(std::string("create ") + name); }
    void Destroy() override { gCalls->push_back(std::string("destroy ") + name); }
    void Update() override { gCalls->push_back(std::string("update ") + name); }
    const char* name;
};

class OnlineStartup : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls = &calls;
        const std::pair<OnlineObjectSlot, const char*> slots[] = {
            {OnlineObjectSlot::AchievementManager, "achievements"},
            {OnlineObjectSlot::HubAlert, "alert"},
            {OnlineObjectSlot::Monitor, "monitor"},
            {OnlineObjectSlot::Matchmaking, "matchmaking"},
            {OnlineObjectSlot::HubMaps, "maps"},
            {OnlineObjectSlot::ActiveGameManager, "active"},
            {OnlineObjectSlot::Hub, "hub"},
            {OnlineObjectSlot::Messenger, "messenger"},
            {OnlineObjectSlot::PeerMessageQueues, "queues"},
            {OnlineObjectSlot::RaceState, "race"},
        };
        for (const auto& [slot, name] : slots) {
            // Each Recorder has its own heap block, so the addresses registered in the slots stay
            // valid when the vector grows.
            objects.push_back(std::make_unique<Recorder>(name));
            RegisterOnlineObject(slot, objects.back().get());
        }
    }
    void TearDown() override {
        // Shutdown comes first because it may still call the registered objects, which write
        // through gCalls. Only then are the slots emptied and the pointer cleared.
        ShutdownOnline();
        for (int32_t i = 0; i < int32_t(OnlineObjectSlot::Count); ++i)
            RegisterOnlineObject(OnlineObjectSlot(i), nullptr);
        gCalls = nullptr;
    }

    std::vector<std::string> calls;
    std::vector<std::unique_ptr<Recorder>> objects;
};

TEST_F(OnlineStartup, TheServiceLayerLivesInTheOnlinePool) {
    InitOnline();
    MemoryPool* pool = GetMemoryPool(kOnlinePool);
    ASSERT_TRUE(pool->IsInUse());
    EXPECT_STREQ("Online", pool->GetName());
    ASSERT_NE(nullptr, GetConnectionSys());
    EXPECT_EQ(ConnectionSys::kStarted, GetConnectionSys()->GetState());
    // Start-up creates just these two; six of the other objects are created at login.
    EXPECT_EQ((std::vector<std::string>{"create achievements", "create alert"}), calls);

    // Allocations of the layer come from the pool, scratch blocks from its
    // top end, and a release returns them.
    const int before = GetPoolTotalFree(kOnlinePool);
    void* ordinary = Zorv::Allocator::Alloc(100, Zorv::kAllocOrdinary);
    void* scratch = Zorv::Allocator::Alloc(100, Zorv::kAllocScratch);
    EXPECT_TRUE(pool->Contains(ordinary));
    EXPECT_TRUE(pool->Contains(scratch));
    EXPECT_GT(scratch, ordinary);
    Zorv::Allocator::Free(ordinary);
    Zorv::Allocator::Free(scratch);
    // An equal total means that any bookkeeping taken along with the two blocks was returned too.
    EXPECT_EQ(before, GetPoolTotalFree(kOnlinePool));

    // The race runtime's online blocks come from the same pool whatever
    // pool number its flags name.
    void* block = OnlineAlloc(64, unsigned(kMainPool) | kMemoryPoolFromTop);
    EXPECT_TRUE(pool->Contains(block));
    PoolFree(block);
    EXPECT_EQ(before, GetPoolTotalFree(kOnlinePool));
}

// The peer race messages take their slots from the online pool, and the
// slot pool goes before that pool does; a new start-up makes them again.
TEST_F(OnlineStartup, PeerMessageSlotsLiveInTheOnlinePool) {
    ShutdownOnlineMessages(); // whatever earlier tests made without the pool
    // The second round shows that shutdown leaves nothing behind that would stop the slots from
    // being made again in the new pool.
    for (int round = 0; round < 2; ++round) {
        InitOnline();
        // Read after InitOnline and before InitOnlineRuntime, so the drop measured below is the
        // runtime's share alone. It must exceed the size of 64 message slots.
        const int before = GetPoolTotalFree(kOnlinePool);
        InitOnlineRuntime();
        EXPECT_LT(GetPoolTotalFree(kOnlinePool), before - 64 * int(kOnlineMessageSlotSize)) << round;
        void* slot = AllocateOnlineMessage(64);
        ASSERT_NE(nullptr, slot);
        EXPECT_TRUE(GetMemoryPool(kOnlinePool)->Contains(slot)) << round;
        FreeOnlineMessageSlot(slot);
        // TearDown calls this again after the last round, so shutting down must also work when
        // online play is already down.
        ShutdownOnline();
    }
}

TEST_F(OnlineStartup, FrameAndLoginOrders) {
    InitOnline();
    calls.clear();
    UpdateOnline();
    // The frame order is fixed: active game, race state, then maps. The other recorded objects get
    // no update.
    EXPECT_EQ((std::vector<std::string>{"update active", "update race", "update maps"}), calls);

    calls.clear();
    OnOnlineLoggedIn();
    EXPECT_EQ((std::vector<std::string>{"create monitor", "create matchmaking", "create maps",
                                        "create active", "create hub", "create messenger"}),
              calls);
    calls.clear();
    OnOnlineLoggedOut();
    // Logout is not login in reverse. The message queues go first although login never created
    // them, and achievements and alert, made at start-up, are left alone.
    EXPECT_EQ(
        (std::vector<std::string>{"destroy queues", "destroy monitor", "destroy hub", "destroy matchmaking",
                                  "destroy maps", "destroy active", "destroy messenger"}),
        calls);
}

TEST_F(OnlineStartup, ALostConnectionIsReportedOnTheNextFrame) {
    InitOnline();
    ConnectionSys* sys = GetConnectionSys();
    ASSERT_NE(nullptr, sys);
    // The loss is reported from a logged-in session, so that state is set by hand instead of
    // running a login.
    sys->SetState(ConnectionSys::kLoggedIn);
    sys->OnServerDisconnect(-204);
    EXPECT_EQ(ConnectionSys::kConnectionLost, sys->GetState());
    calls.clear();
    UpdateOnline();
    EXPECT_EQ(ConnectionSys::kReportingLoss, sys->GetState());
    // The logout sequence runs in the middle of the frame, after the active game and race updates
    // and before the maps update. The maps object is therefore updated once after its Destroy, and
    // whatever sits in that slot has to cope with that.
    EXPECT_EQ((std::vector<std::string>{"update active", "update race", "destroy queues", "destroy monitor",
                                        "destroy hub", "destroy matchmaking", "destroy maps",
                                        "destroy active", "destroy messenger", "update maps"}),
              calls);
}

} // namespace
