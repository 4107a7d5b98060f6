/*
 * Exercises the event queues both as raw slots and as posted events. Most tests post events that
 * append to a shared log, pump a queue, then compare the log and the pump's return value, so that
 * order and count are both pinned. The queues belong to the whole process, which is why the
 * fixture reinitialises them before and after each test. One test builds a queue over its own
 * small block to reach the full state without touching the shared ones.
 */
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Written by LogEvent and by event types declared inside some tests. SetUp empties it, so a test
// sees just its own entries.
std::vector<std::string> gLog;

// Logs its name when processed; optionally posts follow-up events.
struct LogEvent : EventSys::Event {
    explicit LogEvent(const char* n, int postGeneral = 0, int postSim = 0)
        : name(n), generalToPost(postGeneral), simToPost(postSim) {}
    void Process() override {
        gLog.push_back(name);
        // The suffix is a single digit made from i: "a" with a count of 2 posts "a.g0" and "a.g1".
        // Follow-ups get the default counts of 0, so posting stops after one generation.
        for (int i = 0; i < generalToPost; ++i)
            EventSys::Post<LogEvent>(EventSys::kGeneralQueue,
                                     Intern(std::string(name) + ".g" + char('0' + i)));
        for (int i = 0; i < simToPost; ++i)
            EventSys::Post<LogEvent>(EventSys::kSimulationQueue,
                                     Intern(std::string(name) + ".s" + char('0' + i)));
    }
    // An event keeps only the pointer, while the string built for the post is gone before the
    // event runs. Each copy has its own heap string, so the returned pointer stays valid when the
    // vector grows.
    static const char* Intern(const std::string& s) {
        static std::vector<std::unique_ptr<std::string>> store;
        store.push_back(std::make_unique<std::string>(s));
        return store.back()->c_str();
    }
    const char* name;
    int generalToPost;
    int simToPost;
};

struct EventQueue : ::testing::Test {
    void SetUp() override {
        EventSys::InitQueues();
        gLog.clear();
    }
    // Destroys what a test left queued, so it can't run in a later test.
    void TearDown() override { EventSys::InitQueues(); }
};

TEST_F(EventQueue, AllocationRoundsCountsAndRefusesBadRequests) {
    EventSys::Queue* q = EventSys::GetQueue(EventSys::kGeneralQueue);
    const uint32_t before = q->GetUsedBytes();
    void* a = EventSys::AllocateEvent(1, EventSys::kGeneralQueue);
    void* b = EventSys::AllocateEvent(17, EventSys::kGeneralQueue);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    // 1 byte takes a 16-byte event area, so the next event starts 32 bytes on
    // (16 for the slot header).
    EXPECT_EQ(static_cast<unsigned char*>(b) - static_cast<unsigned char*>(a), 32);
    EXPECT_EQ(q->GetEventCount(), 2u);
    // The first slot is a 16-byte header plus 16, the second a header plus 17 rounded up to 32,
    // which makes 80 bytes.
    EXPECT_EQ(q->GetUsedBytes() - before, 16u + 16u + 16u + 32u);

    // A size of 0 and an unknown queue index both give null, and the count checked below shows
    // that no slot is taken.
    EXPECT_EQ(EventSys::AllocateEvent(0, EventSys::kGeneralQueue), nullptr);
    EXPECT_EQ(EventSys::AllocateEvent(16, 2), nullptr);
    EXPECT_EQ(EventSys::AllocateEvent(16, -1), nullptr);
    // Rounded up to a multiple of 16 in 32 bits, this size wraps to 0, so a check made only after
    // rounding would let it through.
    EXPECT_EQ(EventSys::AllocateEvent(0xFFFFFFF8u, EventSys::kSimulationQueue), nullptr);
    EXPECT_EQ(q->GetEventCount(), 2u);
    // Slots handed out but never constructed are skipped, not called.
    EXPECT_EQ(EventSys::PumpGeneralQueue(), 2u);
    EXPECT_EQ(q->GetEventCount(), 0u);
    EXPECT_EQ(q->GetUsedBytes(), 0u);
}

TEST_F(EventQueue, FullQueueRefusesAndKeepsItsEvents) {
    alignas(16) static unsigned char block[256];
    EventSys::Queue q(block, sizeof(block), "TestQueue");
    int processed = 0;
    struct Count : EventSys::Event {
        explicit Count(int* c) : counter(c) {}
        void Process() override { ++*counter; }
        int* counter;
    };
    int built = 0;
    for (int i = 0; i < 100; ++i) {
        void* mem = q.Allocate(sizeof(Count));
        if (mem == nullptr) continue;
        new (mem) Count(&processed);
        ++built;
    }
    EXPECT_EQ(built, 8); // 256 bytes hold eight 32-byte slots
    // 100 requests less the 8 that fit. The refusals leave the queued events intact, as the next
    // checks show.
    EXPECT_EQ(q.GetRefusedCount(), 92u);
    EXPECT_EQ(q.Process(), 8u);
    EXPECT_EQ(processed, 8);
    // Drained: the whole block is available again.
    EXPECT_NE(q.Allocate(256 - 16), nullptr);
    // The request above took 240 bytes plus its 16-byte header, which is the whole block, so even
    // one more byte is refused.
    EXPECT_EQ(q.Allocate(1), nullptr);
    q.Clear();
}

TEST_F(EventQueue, GeneralQueueRunsInOrderIncludingEventsPostedWhileRunning) {
    EventSys::Post<LogEvent>(EventSys::kGeneralQueue, "a", 2);
    EventSys::Post<LogEvent>(EventSys::kGeneralQueue, "b");
    EXPECT_TRUE(gLog.empty()); // nothing acts before the pump
    // "a" posts its two follow-ups while running, so they land behind "b" but are still run and
    // counted by this same pump.
    EXPECT_EQ(EventSys::PumpGeneralQueue(), 4u);
    EXPECT_EQ(gLog, (std::vector<std::string>{"a", "b", "a.g0", "a.g1"}));
    EXPECT_EQ(EventSys::PumpGeneralQueue(), 0u);
}

TEST_F(EventQueue, SimulationQueueDrainsGeneralQueueBeforeEachOfItsEvents) {
    // Pending general events run before the first simulation event; what a
    // simulation event posts to the general queue runs right after it, before
    // the next simulation event (including ones it posted itself).
    EventSys::Post<LogEvent>(EventSys::kGeneralQueue, "pending");
    EventSys::Post<LogEvent>(EventSys::kSimulationQueue, "tick", 1, 2);
    EventSys::Post<LogEvent>(EventSys::kSimulationQueue, "last", 1);
    // The result counts simulation events alone: tick, last, tick.s0 and tick.s1 make 4, although
    // seven names are logged.
    EXPECT_EQ(EventSys::PumpSimulationQueue(), 4u);
    EXPECT_EQ(gLog, (std::vector<std::string>{"pending", "tick", "tick.g0", "last", "last.g0", "tick.s0",
                                              "tick.s1"}));
    EXPECT_EQ(EventSys::GetQueue(EventSys::kGeneralQueue)->GetEventCount(), 0u);
    EXPECT_EQ(EventSys::GetQueue(EventSys::kSimulationQueue)->GetEventCount(), 0u);
}

TEST_F(EventQueue, NestedPumpsAreIgnored) {
    struct Reentrant : EventSys::Event {
        void Process() override {
            gLog.push_back("outer");
            // The simulation pump is already running here, so both calls return 0. "after" is
            // still waiting and has to be run by the outer pump, not from inside this event.
            EXPECT_EQ(EventSys::PumpGeneralQueue(), 0u);
            EXPECT_EQ(EventSys::PumpSimulationQueue(), 0u);
        }
    };
    EventSys::Post<Reentrant>(EventSys::kSimulationQueue);
    EventSys::Post<LogEvent>(EventSys::kSimulationQueue, "after");
    EXPECT_EQ(EventSys::PumpSimulationQueue(), 2u);
    EXPECT_EQ(gLog, (std::vector<std::string>{"outer", "after"}));
}

TEST_F(EventQueue, ClearDestroysWithoutProcessing) {
    // Static because a local class can't use the automatic variables of the function around it.
    static int destroyed = 0;
    struct Tracked : EventSys::Event {
        ~Tracked() override { ++destroyed; }
        void Process() override { gLog.push_back("ran"); }
    };
    destroyed = 0;
    EventSys::Post<Tracked>(EventSys::kGeneralQueue);
    EventSys::Post<Tracked>(EventSys::kSimulationQueue);
    // Reinitialising empties both queues: each event's destructor runs once and Process doesn't
    // run.
    EventSys::InitQueues();
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(EventSys::PumpSimulationQueue(), 0u);
}

TEST(EventDataNode, ChildrenRelativeOrByAddress) {
    EventSys::DataNode nodes[4] = {};
    nodes[0].flags = EventSys::DataNode::kRelative;
    nodes[0].offset = 2;
    // With kRelative the offset counts nodes from the node itself, so 0 + 2 gives nodes[2].
    EXPECT_EQ(EventSys::DataNode::GetChildren(&nodes[0]), &nodes[2]);
    nodes[1].flags = 0;
    // Without the flag the same field carries the child's address instead of a distance.
    nodes[1].offset = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&nodes[3]));
    EXPECT_EQ(EventSys::DataNode::GetChildren(&nodes[1]), &nodes[3]);
    EXPECT_EQ(EventSys::DataNode::GetChildren(nullptr), nullptr);
}

} // namespace
