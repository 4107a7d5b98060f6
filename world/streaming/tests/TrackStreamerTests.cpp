#include "world/streaming/tests/StreamerFixture.h"

#include "core/Chunk.h"
#include "files/Bundle.h"
#include "files/tests/support/CodecWriters.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "game/sim/SimSystem.h"
#include "world/WorldServices.h"
#include "world/streaming/Scenery.h"
#include "world/streaming/TrackPathManager.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace StreamerTest {
namespace {

namespace N = TrackSectionNumbers;

using TrackStreamerTest = StreamerFixture;

GridTrack PackedGrid() {
    GridTrack g;
    g.groupSize = 3;
    g.compressEveryOther = true;
    g.pack = [](const Bytes& data) { return CodecTest::MakeChain(data, 1024); };
    return g;
}

// Plain sections (reads of one priority complete in the order issued), with
// keys against the needed order, so that reads issued in allocation order
// would show.
GridTrack PlainGrid() {
    GridTrack g;
    g.groupSize = 3;
    g.reversePriorities = true;
    return g;
}

int Rank(int number) { // 0 texture, 1 geometry, 2 the rest
    return N::IsTextureLetter(number) ? 0 : N::IsGeometryLetter(number) ? 1 : 2;
}

TEST_F(TrackStreamerTest, LoadsTextureThenGeometryThenTheRestTwoReadsAtATime) {
    Make(PlainGrid(), 256 * 1024);
    int secondListenerCalls = 0;
    static int* counter = nullptr;
    counter = &secondListenerCalls;
    S().AddSectionListener([](int, int activated) {
        // Called after the first listener, in registration order.
        ASSERT_FALSE(TheLog().listener.empty());
        if (activated) ++*counter;
    });

    QueuedFileThread::Suspend();
    Place(1, 1); // A6: the group A5..A7 is needed whole
    EXPECT_EQ(S().GetPhase(), kAllocatingTextureSections);
    bool sawGroupRead = false;
    std::vector<int> activations;
    for (int i = 0; i < 200 && !S().IsLoadingComplete(); ++i) {
        TrackStreamingWiring::FrameStep();
        const std::vector<int> reading = InState(kSectionLoading);
        ASSERT_LE(S().GetPendingReads(), 2);
        if (std::find(reading.begin(), reading.end(), 105) != reading.end()) {
            // The group: one read into one block, at A + offset × 128.
            sawGroupRead = true;
            EXPECT_EQ(S().GetPendingReads(), 1);
            EXPECT_EQ(reading.size(), 3u);
            const auto* base = static_cast<const uint8_t*>(Sec(105)->memory);
            EXPECT_EQ(Sec(106)->memory, base + 32 * 128);
            EXPECT_EQ(Sec(107)->memory, base + 64 * 128);
        }
        QueuedFileThread::Resume();
        ASSERT_TRUE(WaitForReads());
        QueuedFileThread::Suspend();
        const size_t before = TheLog().listener.size();
        ServiceResourceLoading();
        // Reads issued together complete in issue order: by priority key.
        std::vector<int> batch;
        for (size_t k = before; k < TheLog().listener.size(); ++k) {
            if (TheLog().listener[k].second == 1) batch.push_back(TheLog().listener[k].first);
        }
        auto grouped = [](int n) { return n >= 105 && n <= 107; };
        for (size_t k = 1; k < batch.size(); ++k) {
            const TrackStreamingSection* a = Sec(batch[k - 1]);
            const TrackStreamingSection* b = Sec(batch[k]);
            if (!grouped(a->number) && !grouped(b->number) && Rank(a->number) == Rank(b->number)) {
                EXPECT_LE(a->priorityKey, b->priorityKey) << a->number << " before " << b->number;
            }
        }
        activations.insert(activations.end(), batch.begin(), batch.end());
    }
    QueuedFileThread::Resume();
    ASSERT_TRUE(S().IsLoadingComplete());
    EXPECT_TRUE(sawGroupRead);

    // Texture sections, then geometry, then the rest (the fixed special
    // numbers come with the first phase).
    std::vector<int> regular;
    for (int n : activations)
        if (!N::IsSpecial(n)) regular.push_back(n);
    EXPECT_TRUE(
        std::is_sorted(regular.begin(), regular.end(), [](int a, int b) { return Rank(a) < Rank(b); }));
    const std::set<int> expected = {101, 102, 103, 105, 106, 107, 2101, 2301, 2401, 2501, 2400, 2500, 2600};
    EXPECT_EQ(std::set<int>(activations.begin(), activations.end()), expected);
    EXPECT_EQ(TheLog().registered, expected);
    EXPECT_EQ(secondListenerCalls, int(expected.size()));
    EXPECT_EQ(S().GetActivatedCount(), int(expected.size()));
    EXPECT_EQ(S().GetLoadedCount(), int(expected.size()));
    // Section 2500 lives in the main pool; the others in the streaming pool.
    EXPECT_FALSE(S().GetPool()->Contains(Sec(2500)->memory));
    EXPECT_TRUE(S().GetPool()->Contains(Sec(2400)->memory));

    // Moving on frees what is no longer needed, except the texture and
    // geometry sections.
    const int freeBefore = S().GetPool()->GetTotalFree();
    TheLog().listener.clear();
    Place(3, 0); // A4: needs A3, A4, A7, A8
    for (int n : {101, 102, 105, 106}) {
        EXPECT_EQ(Sec(n)->state, kSectionNotInMemory) << n;
        EXPECT_EQ(Sec(n)->memory, nullptr) << n;
    }
    EXPECT_EQ(Sec(103)->state, kSectionActivated);
    EXPECT_EQ(Sec(2301)->state, kSectionActivated);
    EXPECT_EQ(S().GetPool()->GetTotalFree(), freeBefore + 4 * 4096);
    EXPECT_EQ(TheLog().listener.size(), 4u);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Sec(104)->state, kSectionActivated);
    EXPECT_EQ(Sec(108)->state, kSectionActivated);
}

TEST_F(TrackStreamerTest, TheFrameSlotDrivesTheSame) {
    Make(PackedGrid(), 256 * 1024);
    InstallTrackStreaming();
    S().SetSlotPosition(0, mTrack.Centre(1, 0)); // A2: the group A5..A7 is needed whole
    for (int i = 0; i < 4000 && !(S().GetPhase() == kLoadingIdle && S().GetActivatedCount() > 0); ++i) {
        RunCutDownFrame(uint32_t(16) << 16);
        platform::sys::SleepMs(1);
    }
    EXPECT_TRUE(S().IsLoadingComplete());
    EXPECT_EQ(TheLog().registered,
              (std::set<int>{101, 102, 103, 105, 106, 107, 2101, 2301, 2401, 2501, 2400, 2500, 2600}));
    int packed = 0;
    for (int n : TheLog().registered)
        packed += Sec(n)->discSize < Sec(n)->memorySize ? 1 : 0;
    EXPECT_GT(packed, 3);
    TheGameFlowManager().ClearHooks();
    Sim::SetStreamWorldAroundHook(nullptr);
}

} // namespace
} // namespace StreamerTest
