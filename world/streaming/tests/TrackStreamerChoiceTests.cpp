#include "world/streaming/tests/StreamerFixture.h"

#include "core/MemoryPool.h"
#include "files/tests/support/CodecWriters.h"
#include "platform/sys/tests/SelfStart.h"
#include "world/streaming/TrackPathManager.h"

#include <algorithm>
#include <map>
#include <random>

namespace StreamerTest {
namespace {

namespace N = TrackSectionNumbers;

using TrackStreamerChoice = StreamerFixture;

// A custom region: sections with boundaries (x ranges at y 0..100) and one
// visibility list per section.
struct Region {
    struct Item {
        int16_t number;
        float x0, x1;
        std::vector<int16_t> sees;
        float y0 = 0, y1 = 100;
    };
    std::vector<Item> items;
    std::vector<ZoneSpec> zones;
    Bytes Build() const {
        std::vector<SectionSpec> sections;
        LayoutSpec layout;
        layout.regularCount = 10;
        for (const Item& i : items) {
            SectionSpec s;
            s.name = FormatSectionName(i.number);
            s.number = i.number;
            s.memorySize = s.discSize = 4096;
            s.centre[0] = (i.x0 + i.x1) / 2;
            s.centre[1] = (i.y0 + i.y1) / 2;
            sections.push_back(s);
            if (i.x1 > i.x0) layout.boundaries.push_back({i.number, Rect(i.x0, i.y0, i.x1, i.y1)});
            if (!i.sees.empty()) layout.visibility.push_back({i.number, i.sees});
        }
        ChunkBuilder b;
        b.Chunk(TrackLayoutChunks::kSectionTable, SectionTable(sections));
        WriteLayout(b, layout);
        if (!zones.empty()) WriteZones(b, zones);
        return b.Finish();
    }
};

bVector3 V(float x, float y, float z = 0) {
    return bVector3{x, y, z, 0};
}

TEST_F(TrackStreamerChoice, LookAheadAndZoneHeightsChooseTheSlotsSection) {
    // A1..A4 are 50 wide; a prediction zone over A1 lists A2 and A3 (and,
    // after the terminating zero, A4, which does not count).
    Region r;
    r.items = {{101, 0, 50, {101}}, {102, 50, 100, {102}}, {103, 100, 150, {103}}, {104, 150, 200, {104}}};
    ZoneSpec ahead;
    ahead.type = kZoneStreamerPrediction;
    ahead.corners = Rect(0, 0, 50, 100);
    ahead.sections[0] = 102;
    ahead.sections[1] = 103;
    ahead.sections[3] = 104;
    r.zones = {ahead};
    MakeFrom(r.Build(), 64 * 1024);
    S().InitRegion(kStreamFile, false);
    const struct {
        float x, speed;
        int section;
    } cases[] = {
        {20, 50, 102},                  // 1.5 s ahead: x 95
        {20, 40, 102},                  // x 80
        {20, 100, 103},                 // 1.5 × 100 > 100: 100 ahead, x 120
        {20, 120, 103}, {20, 200, 101}, // faster than 178.81091: the position itself, A1, is not listed
        {20, 10, 101},                  // x 35: A1
        {20, 0, 101},   {45, 90, 103},  // 100 ahead: x 145, A3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " at " << c.speed);
        S().SetSlotState(0, V(c.x, 50), V(c.speed, 0), V(1, 0));
        EXPECT_EQ(S().FindSectionForSlot(0), c.section);
    }

    // Zone heights: h > 0 applies at z >= h, h < 0 at z <= -h, 0 always.
    const struct {
        float z, zoneHeight;
        bool applies;
    } heights[] = {{12, 10, true},  {10, 10, true},   {8, 10, false}, {8, -10, true},
                   {10, -10, true}, {12, -10, false}, {-50, 0, true}};
    for (const auto& h : heights) {
        SCOPED_TRACE(testing::Message() << "z " << h.z << ", zone " << h.zoneHeight);
        Region hr;
        hr.items = {{105, 300, 400, {105}}, {107, 400, 500, {107}}};
        ZoneSpec z;
        z.type = kZoneStreamerPrediction;
        z.corners = Rect(300, 0, 400, 100);
        z.height = h.zoneHeight;
        z.sections[0] = 107;
        hr.zones = {z};
        S().Shutdown();
        mRegion.reset();
        MakeFrom(hr.Build(), 64 * 1024);
        S().InitRegion(kStreamFile, false);
        S().SetSlotState(0, V(380, 50, h.z), V(40, 0), V(1, 0)); // ahead: x 440
        EXPECT_EQ(S().FindSectionForSlot(0), h.applies ? 107 : 105);
    }
}

TEST_F(TrackStreamerChoice, RepeatCountsAndSwitches) {
    Make(GridTrack{}, 256 * 1024);
    const StreamingPositionSlot& slot = S().GetSlot(0);
    S().SetSlotPosition(0, mTrack.Centre(0, 0));
    EXPECT_EQ(slot.repeatCount, -1);
    S().Update();
    EXPECT_EQ(slot.currentSection, 101);
    EXPECT_EQ(slot.repeatCount, 1000); // first evaluation after a refresh
    S().Update();
    EXPECT_EQ(slot.repeatCount, 1001);
    S().SetSlotState(0, mTrack.Centre(1, 0), V(0, 0), V(1, 0));
    S().Update();
    EXPECT_EQ(slot.repeatCount, 1);
    EXPECT_EQ(slot.currentSection, 102);
    // An unset slot evaluates to -1: only the global sections stay needed.
    S().ClearSlots();
    S().Update();
    EXPECT_EQ(slot.currentSection, -1);
    std::vector<int> needed;
    for (const TrackStreamingSection* s : S().GetNeededSections())
        needed.push_back(s->number);
    std::sort(needed.begin(), needed.end());
    EXPECT_EQ(needed, (std::vector<int>{2400, 2500, 2600}));
    // Switching is off while disabled; the name of whoever disabled it stays.
    S().DisableZoneSwitching("gameplay");
    S().SetSlotState(0, mTrack.Centre(2, 0), V(0, 0), V(1, 0));
    S().Update();
    EXPECT_EQ(slot.currentSection, -1);
    EXPECT_STREQ(S().ZoneSwitchingDisabledBy(), "gameplay");
    S().EnableZoneSwitching();
    S().Update();
    EXPECT_EQ(slot.currentSection, 103);
}

std::vector<std::pair<uint32_t, bool>>& ZoneLog() {
    static std::vector<std::pair<uint32_t, bool>> log;
    return log;
}
void ZoneA(uint32_t key, bool entered) {
    ZoneLog().push_back({key, entered});
}
void ZoneB(uint32_t key, bool entered) {
    ZoneLog().push_back({key + 1000, entered});
}
void ZoneC(uint32_t, bool) {}
void ZoneD(uint32_t, bool) {}
void ZoneE(uint32_t key, bool entered) {
    ZoneLog().push_back({key + 5000, entered});
}

// Zone callbacks hear the first player's section changes: the section left,
// then the one entered. The list holds four; a fifth is not added.
TEST_F(TrackStreamerChoice, ZoneCallbacksHearThePlayersSectionChanges) {
    Make(GridTrack{}, 256 * 1024);
    ZoneLog().clear();
    for (ZoneCallback fn : {ZoneA, ZoneB, ZoneC, ZoneD, ZoneE})
        S().AddZoneCallback(fn);
    S().SetSlotPosition(0, mTrack.Centre(0, 0));
    S().Update();
    S().Update(); // no change: no call
    S().SetSlotState(0, mTrack.Centre(1, 0), V(0, 0), V(1, 0));
    S().Update();
    using Call = std::pair<uint32_t, bool>;
    EXPECT_EQ(ZoneLog(),
              (std::vector<Call>{
                  {101, true}, {1101, true}, {101, false}, {102, true}, {1101, false}, {1102, true}}));
    ZoneLog().clear();
    S().RemoveZoneCallback(ZoneA);
    S().SetSlotState(0, mTrack.Centre(2, 0), V(0, 0), V(1, 0));
    S().Update();
    EXPECT_EQ(ZoneLog(), (std::vector<Call>{{1102, false}, {1103, true}}));
    S().RemoveZoneCallback(ZoneB);
    S().RemoveZoneCallback(ZoneC);
    S().RemoveZoneCallback(ZoneD);
}

TEST_F(TrackStreamerChoice, AlternatesStandInForMissingRegularNumbers) {
    // A1 exists; A2 is stored only as its alternate A12 (N = 10); A3 as neither.
    Region r;
    r.items = {{101, 0, 100, {101}}, {112, 100, 200, {112}}};
    MakeFrom(r.Build(), 64 * 1024);
    EXPECT_EQ(S().ResolveAlternate(101), 101);
    EXPECT_EQ(S().ResolveAlternate(102), 112);
    EXPECT_EQ(S().ResolveAlternate(103), 103);
    EXPECT_EQ(S().ResolveAlternate(2301), 2301);
}

TEST_F(TrackStreamerChoice, DistanceClassesAheadBesideAndBehind) {
    // The car in A1 at (0, 50) heading +x; A2 ahead, A3 beside, A4 behind,
    // each with its near edge 250 units from the car.
    Region r;
    r.items = {{101, -50, 50, {101, 102, 103, 104}},
               {102, 250, 350, {}},
               {103, -50, 50, {}, 300, 400},
               {104, -350, -250, {}}};
    MakeFrom(r.Build(), 64 * 1024);
    S().InitRegion(kStreamFile, false);
    const TrackStreamingSection* beside = Sec(103);

    const struct {
        float speed;
        int ahead, besideClass, behind;
    } cases[] = {
        // one second ahead of the car the distances are 250 - speed (ahead),
        // about 250 beside and 250 + speed behind; only ahead is shortened,
        // by up to 67 % at 60 and above
        {0, 0, 0, 0},   // standing: every class is 0
        {30, 1, 2, 2},  // 220 × 0.665 = 146: class 1
        {60, 0, 2, 2},  // 190 × 0.33 = 63: class 0
        {120, 0, 2, 2}, // 130 × 0.33
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        S().SetSlotState(0, V(0, 50), V(c.speed, 0), V(1, 0));
        EXPECT_EQ(S().SectionDistanceClass(*Sec(102), 0, false), c.ahead);
        EXPECT_EQ(S().SectionDistanceClass(*beside, 0, false), c.besideClass);
        EXPECT_EQ(S().SectionDistanceClass(*Sec(104), 0, false), c.behind);
    }
    // With the direction the speed counts as 100, standing or not.
    S().SetSlotState(0, V(0, 50), V(0, 0), V(1, 0));
    EXPECT_EQ(S().SectionDistanceClass(*Sec(102), 0, true), 1); // 250 × 0.33 = 82.5
    EXPECT_EQ(S().SectionDistanceClass(*Sec(104), 0, true), 2); // 250
    EXPECT_EQ(S().SectionDistanceClass(*Sec(101), 0, true), 0); // inside
}

TEST_F(TrackStreamerChoice, PredictBlockingFromTheFrozenBasis) {
    // A2's boundary starts 10 units ahead of the car at (100, 50) in A1; A1
    // sees only A2, A2 only A3.
    Region r;
    r.items = {{101, 0, 100, {102}}, {102, 110, 200, {103}}, {103, 210, 300, {}}};
    // A fresh streamer with A2 missing: straight after setting up the region
    // (a far jump), or after a finished load in A2 and a step back into A1.
    auto fresh = [&](bool afterALoad) {
        QueuedFileThread::Resume();
        S().Shutdown();
        mRegion.reset();
        MakeFrom(r.Build(), 64 * 1024);
        S().InitRegion(kStreamFile, false);
        if (afterALoad) {
            S().SetSlotState(0, V(150, 50), V(0, 0), V(1, 0));
            S().RefreshZone();
            ASSERT_TRUE(Settle());
            ASSERT_FALSE(S().IsFarJump());
        }
        QueuedFileThread::Suspend();
    };
    auto predict = [&](float speed) {
        S().SetSlotState(0, V(100, 50), V(speed, 0), V(1, 0));
        S().RefreshZone();
        return S().PredictBlocking();
    };
    const struct {
        float speed;
        bool blocks;
    } cases[] = {{30, true}, {25.1f, true}, {20, false}, {0, false}, {-30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        fresh(false);
        EXPECT_EQ(predict(c.speed), c.blocks);
        EXPECT_FALSE(S().IsLoadingComplete());
    }
    // While a block is predicted the basis stays frozen.
    fresh(false);
    ASSERT_TRUE(predict(30));
    S().SetSlotState(0, V(0, 50), V(0, 0), V(1, 0));
    EXPECT_TRUE(S().PredictBlocking());

    // In a race: none while the car stands, above 178.81091, without a
    // position, or while a far jump loads.
    TheGameFlowManager().SetPendingTrack("TEST", 0);
    TheGameFlowManager().BootIntoRace();
    for (int i = 0; i < 3; ++i)
        TheGameFlowManager().Service();
    ASSERT_EQ(GetGameFlowState(), kGameFlowState_Racing);
    const struct {
        bool afterALoad;
        float speed;
        bool valid, blocks;
    } racing[] = {{true, 30, true, true},
                  {true, 0, true, false},
                  {true, 179, true, false},
                  {true, 30, false, false},
                  {false, 30, true, false}};
    for (const auto& c : racing) {
        SCOPED_TRACE(testing::Message() << c.speed << (c.afterALoad ? "" : " after a far jump"));
        fresh(c.afterALoad);
        S().SetSlotState(0, V(100, 50), V(c.speed, 0), V(1, 0));
        S().RefreshZone();
        if (!c.valid) S().ClearSlots();
        EXPECT_EQ(S().PredictBlocking(), c.blocks);
    }
    QueuedFileThread::Resume();
}

TEST_F(TrackStreamerChoice, DropsGoByRankAndNeverToRankZero) {
    // A1 sees: itself, A9 far ahead, a 'K' section, W0, W1, Y95, and a 'Z'.
    Region r;
    r.items = {{101, 0, 100, {101, 109, 1101, 2300, 2301, 2595, 2601}},
               {109, 900, 1000, {}},
               {1101, 0, 0, {}},
               {2300, 0, 0, {}},
               {2301, 0, 0, {}},
               {2595, 0, 0, {}},
               {2601, 0, 0, {}}};
    MakeFrom(r.Build(), 64 * 1024);
    S().InitRegion(kStreamFile, false);
    QueuedFileThread::Suspend();
    S().SetSlotState(0, V(50, 50), V(0, 0), V(1, 0));
    S().RefreshZone();
    std::vector<int> order;
    while (TrackStreamingSection* s = S().ChooseSectionToDrop()) {
        order.push_back(s->number);
        S().DropNeededSection(s);
    }
    // 121 (far drivable), 101 (near drivable), 3 (W1), then 2 and 2 (the
    // first on the needed list wins the tie); never 'K' or 'Z'.
    EXPECT_EQ(order, (std::vector<int>{109, 101, 2301, 2300, 2595}));
    EXPECT_EQ(S().GetDroppedCount(), 5);
    std::vector<int> left;
    for (const TrackStreamingSection* s : S().GetNeededSections())
        left.push_back(s->number);
    EXPECT_EQ(left, (std::vector<int>{1101, 2601}));
    QueuedFileThread::Resume();
}

TEST_F(TrackStreamerChoice, ASmallPoolDropsWhatItMustAndStillCompletes) {
    GridTrack g;
    g.groupSize = 3;
    Make(g, 2 * 4096); // twelve sections want the streaming pool
    Place(1, 0);
    bool sawReturn = false;
    for (int i = 0; i < 4000 && !(S().IsLoadingComplete() && S().GetPendingReads() == 0); ++i) {
        Frame();
        if (!sawReturn && S().GetPhase() == kLoadingTextureSections && S().DroppedSomething()) {
            // Dropped in the texture phase, back on the needed list now.
            sawReturn = true;
            EXPECT_EQ(S().GetDroppedCount(), 0);
            EXPECT_NE(std::find(S().GetNeededSections().begin(), S().GetNeededSections().end(), Sec(102)),
                      S().GetNeededSections().end());
            EXPECT_EQ(Sec(102)->neededMask, 1);
        }
        platform::sys::SleepMs(1);
    }
    EXPECT_TRUE(sawReturn);
    EXPECT_TRUE(S().IsLoadingComplete());
    const char* why = nullptr;
    EXPECT_TRUE(S().GetPool()->Verify(&why)) << why;
    // 'Z' (rank 0) is never dropped: still needed, loaded or not fitted.
    EXPECT_NE(std::find(S().GetNeededSections().begin(), S().GetNeededSections().end(), Sec(2600)),
              S().GetNeededSections().end());
    EXPECT_GT(S().GetActivatedCount(), 0);
}

TEST_F(TrackStreamerChoice, SectionsDroppedInAnEarlierPhaseWaitForTheNextSwitch) {
    // One drivable section and the four shared ones, in a pool of two: the
    // geometry phase drops the texture and geometry sections (and A1), the
    // regular phase loads A1 alone. The others are back on the needed list
    // but no later phase of this load can take them.
    GridTrack g;
    g.columns = 1;
    g.rows = 1;
    g.withGlobals = false;
    Make(g, 2 * 4096);
    Place(0, 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Sec(101)->state, kSectionActivated);
    for (int n : {2101, 2301, 2401, 2501}) {
        EXPECT_EQ(Sec(n)->state, kSectionNotInMemory) << n;
        EXPECT_NE(Sec(n)->neededMask, 0) << n;
    }
    EXPECT_EQ(S().GetNotFittedCount(), 4);
    S().BlockUntilLoaded(); // returns at once
}

TEST_F(TrackStreamerChoice, MakingSpaceWithAndWithoutDropping) {
    Make(GridTrack{}, 16 * 4096);
    Place(0, 0);
    ASSERT_TRUE(Settle());
    const int needed = int(S().GetNeededSections().size());
    const int want = S().GetPool()->GetLargestFree() + 3 * 4096;
    EXPECT_FALSE(S().MakeSpaceInPool(want, false)); // nothing unneeded to unload
    EXPECT_EQ(int(S().GetNeededSections().size()), needed);
    EXPECT_TRUE(S().MakeSpaceInPool(want, true));
    EXPECT_LT(int(S().GetNeededSections().size()), needed);
    EXPECT_GE(S().GetPool()->GetLargestFree(), want);
    EXPECT_TRUE(S().IsLoadingComplete());
    // Dropped drivable sections go before the shared ones.
    EXPECT_EQ(Sec(101)->state, kSectionNotInMemory);
    EXPECT_EQ(Sec(2301)->state, kSectionActivated);
}

int gSpaceCallbacks = 0;
void CountSpace(void*) {
    ++gSpaceCallbacks;
}

TEST_F(TrackStreamerChoice, RequestingSpaceIdleAndDuringALoad) {
    Make(GridTrack{}, 32 * 4096);
    gSpaceCallbacks = 0;
    S().RequestSpaceInPool(4096, &CountSpace, nullptr);
    EXPECT_EQ(gSpaceCallbacks, 1); // idle: made and called at once
    Place(0, 0);
    ASSERT_NE(S().GetPhase(), kLoadingIdle);
    const int want = 28 * 4096;
    S().RequestSpaceInPool(want, &CountSpace, nullptr);
    EXPECT_EQ(gSpaceCallbacks, 1);
    ASSERT_TRUE(Settle());
    // The space was made when the load finished (dropping what it had to);
    // the callback waits for the next servicing of resource loading.
    EXPECT_GE(S().GetPool()->GetLargestFree(), want);
    EXPECT_TRUE(S().DroppedSomething() || S().GetDroppedCount() > 0);
    ServiceResourceLoading();
    EXPECT_EQ(gSpaceCallbacks, 2);
}

TEST_F(TrackStreamerChoice, WaitingForRoomRequestsRunsTheLoadToItsEnd) {
    Make(GridTrack{}, 32 * 4096);
    EXPECT_TRUE(S().WaitForRoomRequests()); // nothing asked: returns at once
    Place(0, 0);
    ASSERT_NE(S().GetPhase(), kLoadingIdle);
    EXPECT_FALSE(S().IsRoomRequestPending());
    const int want = 28 * 4096;
    gSpaceCallbacks = 0;
    S().RequestSpaceInPool(want, &CountSpace, nullptr);
    EXPECT_TRUE(S().IsRoomRequestPending());
    EXPECT_TRUE(S().WaitForRoomRequests());
    EXPECT_FALSE(S().IsRoomRequestPending());
    EXPECT_EQ(S().GetPhase(), kLoadingIdle);
    EXPECT_GE(S().GetPool()->GetLargestFree(), want);
    // The callback follows with the next servicing of resource loading.
    ServiceResourceLoading();
    EXPECT_EQ(gSpaceCallbacks, 1);
}

// Room the pool can never make stays asked for: the wait gives up after its
// steps instead of hanging its caller.
TEST_F(TrackStreamerChoice, WaitingForRoomThatCannotBeMadeGivesUp) {
    Make(GridTrack{}, 32 * 4096);
    Place(0, 0);
    S().RequestSpaceInPool(64 * 4096, &CountSpace, nullptr);
    ASSERT_TRUE(S().IsRoomRequestPending());
    EXPECT_FALSE(S().WaitForRoomRequests(3));
    EXPECT_TRUE(S().IsRoomRequestPending());
}

TEST_F(TrackStreamerChoice, UserMemoryAndBusyBlocks) {
    Make(GridTrack{}, 16 * 4096);
    void* small = S().AllocateUserMemory(1000, "FeMainMenu", 0);
    EXPECT_TRUE(S().GetPool()->Contains(small));
    EXPECT_EQ(small, S().GetPool()->Base()); // from the low end
    EXPECT_STREQ(S().GetPool()->FindBlock(small)->name, "[U] FeMainMenu");
    void* big = S().AllocateUserMemory(S().GetPool()->Size(), "Cinematic", 0);
    EXPECT_FALSE(S().GetPool()->Contains(big)); // the main pool serves it
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 128, 0u);
    // Room for the size but not for the alignment offset's slack: main pool.
    void* tight = S().AllocateUserMemory(S().GetPool()->GetLargestFree(), "Save", 16);
    EXPECT_FALSE(S().GetPool()->Contains(tight));
    EXPECT_EQ((reinterpret_cast<uintptr_t>(tight) + 16) % 128, 0u);
    EXPECT_EQ(S().GetUnlentPoolSize(), S().GetPool()->Size() - 1024);

    // A borrowed block being filled holds loading open.
    EXPECT_TRUE(S().IsLoadingComplete());
    S().MarkUserBlockBusy(small, nullptr);
    EXPECT_FALSE(S().IsLoadingComplete());
    EXPECT_TRUE(S().WaitForCurrentLoadingToComplete());
    S().MarkUserBlockDone(small);
    EXPECT_TRUE(S().IsLoadingComplete());

    S().FreeUserMemory(small);
    S().FreeUserMemory(big);
    S().FreeUserMemory(tight);
    EXPECT_EQ(S().GetPool()->GetTotalFree(), S().GetPool()->Size());
}

TEST_F(TrackStreamerChoice, ListenersAndDeferredCalls) {
    Make(GridTrack{}, 16 * 4096);
    static std::vector<int> heard;
    heard.clear();
    auto a = [](int n, int on) { heard.push_back(on ? n : -n); };
    auto b = [](int, int) { heard.push_back(0); };
    auto c = [](int, int) {};
    S().AddSectionListener(a);
    S().AddSectionListener(b);
    S().AddSectionListener(c); // the fixture's, a, b, c: full
    S().AddSectionListener([](int, int) { heard.push_back(99); });
    S().RemoveSectionListener(b);
    S().RemoveSectionListener(b); // not registered: nothing
    S().SetSlotPosition(0, mTrack.Centre(0, 0));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 0), 0);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 99), 0);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 101), 1);

    for (int i = 0; i < TrackStreamer::kDeferredNodes; ++i)
        S().QueueDeferredCall(&CountSpace, nullptr);
    gSpaceCallbacks = 0;
    S().SetSlotPosition(0, mTrack.Centre(3, 0));
    ASSERT_TRUE(Settle());
    ServiceResourceLoading();
    EXPECT_EQ(gSpaceCallbacks, TrackStreamer::kDeferredNodes);
}

// The queue is filled in the child process alone: a fixture there would
// leave its data folder behind when the child ends. The child is a fresh
// start of the test program where it can be; elsewhere (under an emulator) a
// fork of this process, whose queue may already hold calls: it overflows all
// the same, and the program ends without running exit handlers.
TEST(TrackStreamerDeathTest, ACallPastTheFixedNodesEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, platform::sys::testing::CanStartItselfAgain() ? "threadsafe" : "fast");
    EXPECT_EXIT(
        {
            for (int i = 0; i <= TrackStreamer::kDeferredNodes; ++i)
                TrackStreamer::Get().QueueDeferredCall(&CountSpace, nullptr);
        },
        testing::ExitedWithCode(3), "deferred calls");
}

TEST_F(TrackStreamerChoice, NothingIsDroppedPastTheDroppedList) {
    GridTrack g;
    g.columns = 9;
    g.rows = 8; // 72 drivable sections, each seeing every one
    g.seeAll = true;
    g.sectionBytes = 128;
    Make(g, 128 * 1024);
    Place(0, 0);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(S().MakeSpaceInPool(S().GetPool()->Size() + 1, true));
    EXPECT_EQ(S().GetDroppedCount(), TrackStreamer::kDroppedCapacity);
    EXPECT_EQ(S().ChooseSectionToDrop(), nullptr);
}

// Checks after every frame of the drive: the pool's invariants, each
// section's memory against its state, and the counts.
void CheckStreamerState(TrackStreamer& s) {
    const char* why = nullptr;
    ASSERT_TRUE(s.GetPool()->Verify(&why)) << why;
    int loaded = 0, activated = 0, reads = 0;
    std::set<const TrackLayoutGroup*> groups;
    std::set<int> active;
    for (int i = 0; i < s.GetSectionCount(); ++i) {
        const TrackStreamingSection& sec = s.GetSections()[i];
        ASSERT_EQ(sec.state == kSectionNotInMemory, sec.memory == nullptr) << sec.number;
        if (sec.memory != nullptr && s.GetPool()->Contains(sec.memory)) {
            const TSMemoryPool::Block* b = s.GetPool()->FindBlock(sec.memory);
            ASSERT_NE(b, nullptr);
            ASSERT_TRUE(b->allocated);
            ASSERT_EQ(b->owner, &sec);
        }
        if (sec.state == kSectionLoaded || sec.state == kSectionActivated) ++loaded;
        if (sec.state == kSectionActivated) {
            ++activated;
            active.insert(sec.number);
        }
        if (sec.state == kSectionLoading) {
            if (sec.group != nullptr)
                groups.insert(sec.group);
            else
                ++reads;
        }
        ASSERT_EQ(sec.neededMask != 0,
                  std::count(s.GetNeededSections().begin(), s.GetNeededSections().end(), &sec) == 1)
            << sec.number;
    }
    ASSERT_EQ(s.GetLoadedCount(), loaded);
    ASSERT_EQ(s.GetActivatedCount(), activated);
    ASSERT_EQ(s.GetPendingReads(), reads + int(groups.size()));
    ASSERT_EQ(TheLog().registered, active);
}

TEST_F(TrackStreamerChoice, ARandomDriveKeepsEverythingConsistent) {
    GridTrack g;
    g.columns = 10;
    g.rows = 6; // 60 sections
    g.sectionBytes = 1024;
    g.groupSize = 3;
    g.compressEveryOther = true;
    g.pack = [](const Bytes& data) { return CodecTest::MakeChain(data, 512); };
    // A needed set is at most 9 drivable sections, 4 shared and 2 globals in
    // the pool: the pool holds 60 % of it.
    const int neededBytes = (9 + 4 + 2) * 1024;
    Make(g, neededBytes * 6 / 10 / 128 * 128);
    std::mt19937 rng(7);
    float x = 50, y = 50, vx = 0, vy = 0;
    bool held = false;
    int dropFrames = 0, farJumps = 0;
    for (int frame = 0; frame < 10000; ++frame) {
        if (rng() % 500 == 0) { // a far jump
            x = float(rng() % 1000);
            y = float(rng() % 600);
            ++farJumps;
        } else {
            vx = std::clamp(vx + float(int(rng() % 21) - 10), -120.0f, 120.0f);
            vy = std::clamp(vy + float(int(rng() % 21) - 10), -120.0f, 120.0f);
            x = std::clamp(x + vx / 60.0f, 0.0f, 999.0f);
            y = std::clamp(y + vy / 60.0f, 0.0f, 599.0f);
        }
        S().SetSlotState(0, V(x, y), V(vx, vy), V(vx, vy));
        if (rng() % 10 == 0) { // reads held back for a while, or let go
            held = !held;
            if (held)
                QueuedFileThread::Suspend();
            else
                QueuedFileThread::Resume();
        }
        Frame();
        CheckStreamerState(S());
        if (HasFatalFailure()) return;
        dropFrames += S().DroppedSomething() ? 1 : 0;
    }
    // The drive did what it was meant to: far jumps, drops for lack of room,
    // and many sections in and out.
    EXPECT_GT(farJumps, 5);
    EXPECT_GT(dropFrames, 0);
    EXPECT_GT(TheLog().listener.size(), 200u);
    QueuedFileThread::Resume();
    // Standing still, loading completes.
    S().SetSlotState(0, V(x, y), V(0, 0), V(1, 0));
    EXPECT_TRUE(Settle(10000));
    CheckStreamerState(S());
}

} // namespace
} // namespace StreamerTest
