/*
 * Drives section streaming through zone switches, unloading, rendering, failed reads and damaged
 * files. A typical test builds a small grid track with Make, moves the viewpoint with Place, runs
 * until loading ends with Settle, then inspects section states, the memory pool and the log of
 * registered sections. To study the time between issuing a read and its completion, tests suspend
 * the queued file thread, which keeps reads pending until it is resumed. Hooks, the report sink
 * and the decompression pool number are global, so tests that set them put them back.
 */
#include "world/streaming/tests/StreamerFixture.h"

#include "core/Chunk.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "files/Bundle.h"
#include "files/DataFileReport.h"
#include "files/tests/support/CodecWriters.h"
#include "game/main/GameMain.h"
#include "game/sim/SimSystem.h"
#include "world/WorldServices.h"
#include "world/streaming/Scenery.h"
#include "world/streaming/TrackPathManager.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

namespace StreamerTest {
namespace {

using TrackStreamerLoading = StreamerFixture;

// With one row the needed grid sections are easy to work out: Place(c, 0) asks for 101 + c and its
// neighbours. Place(3, 0) needs 103, 104 and 105; Place(0, 0), at the edge, needs 101 and 102.
GridTrack Row(int columns) {
    GridTrack g;
    g.columns = columns;
    g.rows = 1;
    return g;
}

// Runs frames with reads held until `count` reads are pending.
bool HoldUntilReading(StreamerFixture& f, int count) {
    // The caller must suspend the file thread first, or reads may finish between frames and the
    // count may not be reached. The limit of 100 frames gives a false result instead of a hang.
    for (int i = 0; i < 100; ++i) {
        TrackStreamingWiring::FrameStep();
        if (TrackStreamer::Get().GetPendingReads() >= count) return true;
        (void)f;
    }
    return false;
}

// Lets the held reads finish and services their completions; holds again.
void CompleteReads() {
    // Suspending again before the completions are serviced keeps reads issued by that servicing
    // pending, so the caller sees the state right after this one batch.
    QueuedFileThread::Resume();
    ASSERT_TRUE(WaitForReads());
    QueuedFileThread::Suspend();
    ServiceResourceLoading();
}

TEST_F(TrackStreamerLoading, AZoneSwitchDuringReadsRestartsAndCancelsNothing) {
    Make(Row(8), 256 * 1024);
    Place(0, 0);
    ASSERT_TRUE(Settle());
    QueuedFileThread::Suspend();
    Place(3, 0); // needs A3, A4, A5
    ASSERT_TRUE(HoldUntilReading(*this, 2));
    const std::vector<int> reading = InState(kSectionLoading);
    // At most two reads are in flight at once, so A5 still waits its turn.
    ASSERT_EQ(reading, (std::vector<int>{103, 104}));
    // Gives A3, which the next Place needs again, a later last-needed frame than A4. The unload
    // order checked below rests on that difference.
    TrackStreamingWiring::FrameStep(); // a frame later
    Place(1, 0);                       // still needs A3, not A4
    Place(6, 0);                       // needs neither
    // The switch goes back to the first phase, while the unchanged count shows that both reads are
    // still under way.
    EXPECT_EQ(S().GetPhase(), kAllocatingTextureSections);
    EXPECT_EQ(S().GetPendingReads(), 2);
    // No memory of a pending read is given to anyone else meanwhile.
    void* borrowed = S().AllocateUserMemory(S().GetPool()->GetLargestFree(), "borrowed", 0);
    for (int n : reading) {
        // The borrowed block was the largest free one. Had the switch released a section's memory,
        // the block would no longer be allocated in that section's name.
        const TSMemoryPool::Block* b = S().GetPool()->FindBlock(Sec(n)->memory);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->allocated);
        EXPECT_EQ(b->owner, Sec(n));
    }
    S().FreeUserMemory(borrowed);

    CompleteReads();
    // Loaded, no longer needed, so not activated; their data arrived whole.
    for (int n : reading) {
        EXPECT_EQ(Sec(n)->state, kSectionLoaded);
        int16_t number = 0;
        const auto* data = static_cast<const uint8_t*>(Sec(n)->memory);
        // The checked data starts 8 bytes into the block. The number read back from it shows that
        // neither read landed in the other's memory.
        EXPECT_TRUE(CheckSectionData(data + 8, uint32_t(Sec(n)->memorySize - 8), &number));
        EXPECT_EQ(number, n);
    }
    EXPECT_EQ(TheLog().registered.count(103), 0u);
    // The one needed longest ago goes first.
    EXPECT_EQ(S().UnloadOldestUnneededSection(), 4096);
    EXPECT_EQ(Sec(104)->state, kSectionNotInMemory);
    EXPECT_EQ(Sec(103)->state, kSectionLoaded);
    EXPECT_EQ(S().UnloadOldestUnneededSection(), 4096);
    // The call returns the bytes it freed, here one 4096-byte section at a time, and 0 once
    // nothing unneeded is left to unload.
    EXPECT_EQ(S().UnloadOldestUnneededSection(), 0);
    QueuedFileThread::Resume();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Sec(107)->state, kSectionActivated);
}

// A4 belongs to both the old and the new zone, so the read already in flight serves the new one.
// A3 has dropped out and stops at loaded.
TEST_F(TrackStreamerLoading, AZoneSwitchKeepsWhatIsStillNeededAndActivatesItOnArrival) {
    Make(Row(8), 256 * 1024);
    Place(0, 0);
    ASSERT_TRUE(Settle());
    QueuedFileThread::Suspend();
    Place(3, 0);
    ASSERT_TRUE(HoldUntilReading(*this, 2));
    Place(4, 0); // needs A4, A5, A6: A4 is being read
    CompleteReads();
    EXPECT_EQ(Sec(104)->state, kSectionActivated);
    EXPECT_EQ(Sec(103)->state, kSectionLoaded);
}

TEST_F(TrackStreamerLoading, UnloadingAllWaitsForReadsAndCheckingNeverBlocks) {
    Make(Row(4), 256 * 1024);
    QueuedFileThread::Suspend();
    Place(0, 0);
    ASSERT_TRUE(HoldUntilReading(*this, 2));
    // Answers at once while the reads are held.
    EXPECT_TRUE(S().WaitForCurrentLoadingToComplete());
    // A true result from the wait above does not mean that the sections have arrived.
    EXPECT_FALSE(S().IsLoadingComplete());
    // UnloadAllSections blocks this thread until the reads are done, so another thread has to
    // resume the file thread. The delay gives the call time to start waiting first.
    std::thread releaser([] {
        platform::sys::SleepMs(50);
        QueuedFileThread::Resume();
    });
    S().UnloadAllSections();
    releaser.join();
    EXPECT_EQ(S().GetPendingReads(), 0);
    EXPECT_EQ(S().GetLoadedCount(), 0);
    EXPECT_EQ(S().GetActivatedCount(), 0);
    EXPECT_TRUE(TheLog().registered.empty());
    EXPECT_EQ(S().GetPool()->GetTotalFree(), S().GetPool()->Size());
    EXPECT_EQ(S().GetPhase(), kLoadingIdle);
}

// A render thread that reads the memory of the sections drawn in its frame.
class StandInRenderer : public WorldRenderServices {
public:
    StandInRenderer() : mThread([this] { Run(); }) {}
    ~StandInRenderer() override {
        {
            // Setting the flag under the mutex keeps the thread from missing it between testing
            // its condition and going to sleep. The join must come before the members are
            // destroyed, because Run uses them until it returns.
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        mThread.join();
    }
    // Hands the render thread a frame that reads these blocks.
    void HandOff(std::vector<std::pair<const uint8_t*, int>> blocks) {
        // One frame is held at a time, so a second hand-off waits until the first has been read.
        // The number goes up here, which makes the first frame number 1.
        std::unique_lock<std::mutex> lock(mMutex);
        mWake.wait(lock, [this] { return !mPending; });
        mBlocks = std::move(blocks);
        mPending = true;
        ++mFrame;
        mWake.notify_all();
    }
    void WaitForRenderThreadIdle() override {
        std::unique_lock<std::mutex> lock(mMutex);
        // Counts calls even when the thread is already idle, so a test can tell one wait for a
        // batch from one wait per section.
        ++waits;
        mWake.wait(lock, [this] { return !mPending; });
    }
    uint32_t RenderFrameNumber() override {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFrame;
    }
    std::atomic<int> waits{0};
    std::atomic<uint32_t> checksum{0};

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return mPending || mStop; });
            // Stop is tested before the pending frame, so a frame not yet picked up is dropped at
            // shutdown.
            if (mStop) return;
            // Reads from a copy with the mutex released, so that RenderFrameNumber does not stall
            // for the whole frame. mPending stays true meanwhile and holds back the waiters.
            const auto blocks = mBlocks;
            lock.unlock();
            // The frame takes a while and reads every byte of what it draws.
            for (int pass = 0; pass < 20; ++pass) {
                for (const auto& b : blocks)
                    for (int i = 0; i < b.second; ++i)
                        checksum += b.first[i];
                // Twenty passes of at least 1 ms stretch the frame to about 20 ms, time enough for
                // the main thread to try to free the memory while it is being read.
                platform::sys::SleepMs(1);
            }
            lock.lock();
            mPending = false;
            mWake.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::vector<std::pair<const uint8_t*, int>> mBlocks;
    bool mPending = false;
    bool mStop = false;
    uint32_t mFrame = 0;
    // Must stay the last member: the thread starts in the constructor and uses the mutex, the
    // flags and the counters at once, so they have to be built before it.
    std::thread mThread;
};

TEST_F(TrackStreamerLoading, MemoryTheRenderThreadMayReadIsFreedOnlyAfterItsFrame) {
    Make(Row(8), 256 * 1024);
    StandInRenderer renderer;
    // Declared after the renderer, so this scope ends before the object it points to is destroyed.
    ScopedWorldServices<WorldRenderServices> install(&renderer);
    Place(0, 0);
    ASSERT_TRUE(Settle());
    std::vector<std::pair<const uint8_t*, int>> drawn;
    for (int n : {101, 102})
        drawn.emplace_back(static_cast<const uint8_t*>(Sec(n)->memory), Sec(n)->bytesHeld);
    renderer.HandOff(drawn);
    // Their chunks go in this frame: the memory is freed (and poisoned) only
    // once the render thread is done with the frame, which waits once.
    Place(6, 0);
    EXPECT_EQ(Sec(101)->state, kSectionNotInMemory);
    EXPECT_EQ(Sec(101)->deactivatedRenderFrame, 1);
    // Two sections are freed, yet the count for the whole test is 1: a single wait covers both
    // blocks, and loading them caused none.
    EXPECT_EQ(renderer.waits, 1);
    EXPECT_GT(renderer.checksum, 0u);
}

TEST_F(TrackStreamerLoading, AFailedReadNeverActivatesAndComesBackAfterTheNextSwitch) {
    GridTrack g = Row(4);
    g.compressEveryOther = true;
    // The packed form of these sections unpacks to half their size.
    g.pack = [](const Bytes& data) {
        // From 4096 bytes of data, say, the chain keeps the first 2048. It is well formed, so the
        // failure comes from the size and not from unreadable packing.
        return CodecTest::MakeChain(Bytes(data.begin(), data.begin() + std::ptrdiff_t(data.size() / 2)),
                                    1024);
    };
    Make(g, 256 * 1024);
    SetConsolePrintEnabled(true);
    testing::internal::CaptureStdout();
    Place(0, 0);
    // Kept and asserted later, once the capture has ended and printing is off again, so that a
    // failure here does not leave either on for later tests.
    const bool settled = Settle();
    const std::string out = testing::internal::GetCapturedStdout();
    SetConsolePrintEnabled(false);
    ASSERT_TRUE(settled);
    std::vector<int> failed;
    for (int i = 0; i < S().GetSectionCount(); ++i)
        if (S().HasFailed(&S().GetSections()[i])) failed.push_back(S().GetSections()[i].number);
    // Without this the loop below would pass with nothing to check.
    ASSERT_FALSE(failed.empty());
    for (int n : failed) {
        EXPECT_EQ(Sec(n)->state, kSectionNotInMemory);
        EXPECT_EQ(Sec(n)->memory, nullptr);
        EXPECT_EQ(Sec(n)->discSize < Sec(n)->memorySize, true);
        // The space after the name keeps a short name from matching the start of a longer one, as
        // A1 would in A10.
        EXPECT_NE(out.find(std::string("section ") + FormatSectionName(n) + " "), std::string::npos) << out;
        EXPECT_EQ(TheLog().registered.count(n), 0u);
    }
    EXPECT_TRUE(S().IsLoadingComplete());
    // The next switch tries them again.
    Place(1, 0);
    for (int n : failed)
        EXPECT_FALSE(S().HasFailed(Sec(n)));
    // The file has not changed, so packed sections that are needed fail again, and loading must
    // still come to an end.
    ASSERT_TRUE(Settle());
}

TEST_F(TrackStreamerLoading, AMissingStreamFileLoadsNothingAndStillCompletes) {
    Make(Row(4), 256 * 1024);
    // The name is accepted although the file does not exist; the failure shows up later, on the
    // sections that are needed.
    ASSERT_TRUE(S().InitRegion("TRACKS\\STREAMNONE.BUN", false));
    Place(0, 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(S().GetActivatedCount(), 0);
    EXPECT_EQ(S().GetPool()->GetTotalFree(), S().GetPool()->Size());
    EXPECT_TRUE(S().HasFailed(Sec(101)));
    // A name that does not fit the 64-character file name is refused.
    EXPECT_FALSE(S().InitRegion(std::string(64, 'A').c_str(), false));
    // Sixty-four characters need 65 bytes with the terminating null. The refusal leaves the
    // earlier name in place.
    EXPECT_STREQ(S().GetFileName(1), "TRACKS\\STREAMNONE.BUN");
}

TEST_F(TrackStreamerLoading, AGroupThatDoesNotTileItsBlockIsReadSectionBySection) {
    GridTrack g;
    g.groupSize = 3;
    g.compressEveryOther = true; // A1 is stored packed
    g.pack = [](const Bytes& data) { return CodecTest::MakeChain(data, 1024); };
    Make(g, 256 * 1024);
    ASSERT_LT(Sec(101)->discSize, Sec(101)->memorySize);
    ASSERT_EQ(S().GetGroupCount(), 1);
    // The grid's own group is bound to its sections, so the null pointers checked below do mean a
    // refusal.
    ASSERT_NE(S().GetGroupsBegin()[0]->Entries()[0].section, nullptr);
    // Entry offsets count units of 128 bytes, so three sections of 4096 bytes tile at 0, 32 and
    // 64. An offset of 40 starts the second at 5120 and leaves 1024 bytes unused; 16 starts it at
    // 2048, inside the first.
    const uint32_t size = 3 * 4096;
    const std::pair<const char*, GroupSpec> cases[] = {
        {"a gap", {0, size, "G", {{105, 0}, {106, 40}, {107, 64}}}},
        {"not from offset 0", {0, size, "G", {{105, 1}, {106, 33}, {107, 65}}}},
        {"overlapping", {0, size, "G", {{105, 0}, {106, 16}, {107, 48}}}},
        {"a read short of the last section", {0, size - 200, "G", {{105, 0}, {106, 32}, {107, 64}}}},
        {"a read past the last section", {0, size + 128, "G", {{105, 0}, {106, 32}, {107, 64}}}},
        {"a section twice", {0, size, "G", {{105, 0}, {105, 32}, {107, 64}}}},
        {"a section not in the table", {0, size, "G", {{105, 0}, {199, 32}, {107, 64}}}},
        {"a packed section", {0, size, "G", {{105, 0}, {106, 32}, {101, 64}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ChunkBuilder b;
        b.Chunk(TrackLayoutChunks::kLayoutGroups, LayoutGroups({c.second}));
        LoadedBundle groups(b.Finish());
        ASSERT_TRUE(groups.IsLoaded());
        const TrackLayoutGroupEntry* e = S().GetGroupsBegin()[0]->Entries();
        // One bad entry refuses the whole group, so its correct entries stay unbound too, although
        // the bundle itself loads.
        EXPECT_TRUE(e[0].section == nullptr && e[1].section == nullptr && e[2].section == nullptr);
    }
    // With a refused group the sections still load, each on its own.
    ChunkBuilder b;
    b.Chunk(TrackLayoutChunks::kLayoutGroups, LayoutGroups({cases[0].second}));
    LoadedBundle groups(b.Finish());
    // In a grid four wide, column 1 of row 1 is 101 + 4 + 1 = 106, the middle section of the
    // refused group.
    Place(1, 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Sec(106)->state, kSectionActivated);
}

TEST_F(TrackStreamerLoading, DamagedSectionTablesAreRefused) {
    Make(Row(4), 256 * 1024);
    const int count = S().GetSectionCount();
    // Starts from a plain A1 record and applies one change, so that a refusal can be traced to a
    // single field.
    auto table = [](std::function<void(SectionSpec&)> change) {
        SectionSpec s;
        s.name = "A1";
        s.number = 101;
        s.memorySize = 4096;
        s.discSize = 4096;
        change(s);
        ChunkBuilder b;
        b.Chunk(TrackLayoutChunks::kSectionTable, SectionTable({s}));
        return b.Finish();
    };
    Bytes shortGroup = LayoutGroups({{0, 4096, "G", {{101, 0}}}});
    shortGroup[19] = 2; // two entries, room for one
    ChunkBuilder groups;
    groups.Chunk(TrackLayoutChunks::kLayoutGroups, shortGroup);
    const std::pair<const char*, Bytes> cases[] = {
        {"file index 2", table([](SectionSpec& s) { s.fileIndex = 2; })},
        {"more on disc than in memory", table([](SectionSpec& s) { s.discSize = 4097; })},
        {"no memory size", table([](SectionSpec& s) { s.memorySize = 0; })},
        {"larger than the main pool",
         table([](SectionSpec& s) { s.memorySize = int32_t(kMainPoolSize) + 128; })},
        {"nothing on disc", table([](SectionSpec& s) { s.discSize = 0; })},
        {"a negative offset", table([](SectionSpec& s) { s.fileOffset = -128; })},
        {"a group with more entries than its chunk", groups.Finish()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        LoadedBundle bad(c.second);
        // Here the bundle load itself fails, and the unchanged count shows that the table already
        // in place was kept.
        EXPECT_FALSE(bad.IsLoaded());
        EXPECT_EQ(S().GetSectionCount(), count);
    }
    Place(0, 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Sec(101)->state, kSectionActivated);
}

TEST_F(TrackStreamerLoading, TheTableLoaderClearsTheRunTimeFields) {
    GridTrack g = Row(2);
    GridTrack::Built built = g.Build();
    Bytes table = SectionTable(built.sections);
    // Run-time fields as a damaged file might hold them: a state, masks, a
    // memory block, a group and a boundary pointer.
    for (size_t at = 0; at + 92 <= table.size(); at += 92) {
        table[at + 10] = 0xFF;
        table[at + 11] = 3;
        table[at + 12] = kSectionActivated;
        // Fills bytes 56 to 91 of the 92-byte record with a value that cannot pass for a cleared
        // field, leaving 68 to 71 as built.
        for (size_t k = 56; k < 92; ++k)
            if (k < 68 || k >= 72) table[at + k] = 0xAB;
    }
    mFolder.Write("TRACKS/STREAMTEST.BUN", std::string(reinterpret_cast<const char*>(built.streamFile.data()),
                                                       built.streamFile.size()));
    ChunkBuilder b;
    b.Chunk(TrackLayoutChunks::kSectionTable, table);
    MakeFrom(b.Finish(), 64 * 1024);
    for (int i = 0; i < S().GetSectionCount(); ++i) {
        const TrackStreamingSection& s = S().GetSections()[i];
        EXPECT_EQ(s.state, kSectionNotInMemory);
        EXPECT_EQ(s.neededMask, 0);
        EXPECT_EQ(s.rendererScratch, 0);
        EXPECT_EQ(s.memory, nullptr);
        EXPECT_EQ(s.group, nullptr);
        EXPECT_EQ(s.bytesHeld, 0);
        EXPECT_EQ(s.boundary, nullptr); // no layout loaded
        EXPECT_EQ(s.lastNeededFrame, 0);
        EXPECT_EQ(s.deactivatedRenderFrame, 0);
    }
    // Place has not been called, so a section listed here could only come from the masks in the
    // table.
    EXPECT_EQ(S().GetNeededSections().size(), 0u);
}

TEST_F(TrackStreamerLoading, EveryLoaderIsRegisteredInTheLinkedProgram) {
    // This test makes no call that registers these loaders, so a null result means that the
    // registration is absent from the program.
    const uint32_t ids[] = {0x34110,
                            0x34111,
                            0x34112,
                            0x34113,
                            0x80034147,
                            0x3414D,
                            0x80034100,
                            0x34108,
                            0x8003410B,
                            0x80034115,
                            0x34109,
                            0x34201,
                            ChunkIdFromName("BCHUNK_TRACK_OBB")};
    for (uint32_t id : ids)
        EXPECT_NE(FindChunkLoader(id), nullptr) << std::hex << id;
    // The layout pair goes through the bundle layer's handler list.
    EXPECT_EQ(FindChunkLoader(0x80034150), nullptr);
    EXPECT_EQ(FindChunkLoader(0x34158), nullptr);
    // Offering the pair again returns false because it is already in the handler list.
    EXPECT_FALSE(RegisterBundleChunkHandler(&TrackSectionLayout::LoadLayoutChunk,
                                            &TrackSectionLayout::UnloadLayoutChunk));
    ChunkBuilder b;
    b.Chunk(TrackLayoutChunks::kOverlay, Overlay("O", {}));
    Bytes bytes = b.Finish();
    LoadedBundle overlay(bytes);
    EXPECT_TRUE(overlay.IsLoaded());
}

TEST_F(TrackStreamerLoading, TheProgramsWiring) {
    GridTrack g = Row(4);
    mTrack = g;
    // Sets up the file and region by hand instead of with Make, because the pool has to come from
    // the start-up step under test.
    mBuilt = g.Build();
    mFolder.Write(
        "TRACKS/STREAMTEST.BUN",
        std::string(reinterpret_cast<const char*>(mBuilt.streamFile.data()), mBuilt.streamFile.size()));
    mRegion = std::make_unique<LoadedBundle>(mBuilt.regionBundle);
    ASSERT_TRUE(mRegion->IsLoaded());

    InstallTrackStreaming();
    // The start-up step makes the pool and names it the decompression pool.
    GameStartup startup;
    // SetInitHook returns the hook it replaces, so passing null takes out the installed step for
    // the test to run itself.
    const InitHook step = SetInitHook(InitStep::TimersAndPools, nullptr);
    ASSERT_NE(step, nullptr);
    ASSERT_TRUE(step(startup));
    ASSERT_NE(S().GetPool(), nullptr);
    EXPECT_EQ(S().GetPool()->Size(), kTrackStreamingPoolSize);
    EXPECT_EQ(StreamingDecompressionPool, 7);
    EXPECT_EQ(GetPoolLargestFree(7), kTrackStreamingPoolSize);

    // A track load names the stream file from the current region's record.
    GameFlowManager& flow = TheGameFlowManager();
    // The track name differs from the stream file's, so the file name checked below cannot have
    // come from it.
    ASSERT_TRUE(flow.SetPendingTrack("OTHER", 1));
    flow.BootIntoRace();
    flow.Service(); // region
    flow.Service(); // track
    EXPECT_STREQ(S().GetFileName(1), "TRACKS\\STREAMTEST.BUN");
    flow.Service(); // racing

    // The simulation asks for the world around a point (y up), and waits.
    const bVector3 centre = mTrack.Centre(2, 0);
    // Converts to the simulation's axes: x is minus world y, y is world z and z is world x. A
    // centre at (10, 20, 0) is passed as (-20, 0, 10).
    Sim::StreamWorldAround(Vector3{-centre.y, centre.z, centre.x}, true);
    EXPECT_TRUE(S().IsLoadingComplete());
    EXPECT_EQ(S().GetSlot(0).currentSection, 103);
    EXPECT_EQ(Sec(104)->state, kSectionActivated);

    // Restart re-evaluates; leaving the track unloads every section.
    flow.RestartRace();
    flow.QuitRace();
    flow.Service(); // track unload
    EXPECT_EQ(S().GetLoadedCount(), 0);
    EXPECT_TRUE(TheLog().registered.empty());
    flow.Service(); // region unload
    Sim::SetStreamWorldAroundHook(nullptr);
    StreamingDecompressionPool = 0;
}

TEST_F(TrackStreamerLoading, ARegionNameThatIsNoPlainNameNamesNoFile) {
    GridTrack g = Row(4);
    mTrack = g;
    mBuilt = g.Build();
    MakeFrom(mBuilt.regionBundle, 64 * 1024);
    ChunkBuilder b;
    b.Chunk(TrackLayoutChunks::kRegions, Regions({{"..\\..\\ETC", 5}}));
    LoadedBundle regions(b.Finish());
    // Sets a known name first. The region name above contains separators and parent steps, and
    // refusing it must leave this one unchanged.
    ASSERT_TRUE(S().InitRegion(kStreamFile, false));
    TheGameFlowManager().SetPendingTrack("X", 5);
    TheGameFlowManager().BootIntoRace();
    TheGameFlowManager().Service();
    TrackStreamingWiring::OnLoadTrack(nullptr);
    EXPECT_STREQ(S().GetFileName(1), kStreamFile);
}

} // namespace
} // namespace StreamerTest

namespace StreamerTest {
namespace {

// Named is handed over as a plain function pointer and cannot carry state, so its lines are
// collected here.
std::vector<std::string> gNamed;
void Named(const char* line) {
    gNamed.push_back(line);
}

// A stream file the sections cannot be read from is named once, with what
// was wrong; the race goes on without those sections (loading completes).
TEST_F(TrackStreamerLoading, ADamagedStreamFileIsNamedOnceAndTheRaceGoesOn) {
    struct Case {
        const char* what;
        // Changes a copy of the good file; null means that the file is deleted instead.
        std::function<void(std::string&)> damage;
        // The start of the expected line. The damaged cases stop before the section name, which is
        // left open.
        const char* line;
    };
    const Case cases[] = {
        {"empty", [](std::string& f) { f.clear(); },
         "warning: cannot load TRACKS\\STREAMTEST.BUN: the file is empty; the race goes on without its "
         "sections"},
        {"zeroed", [](std::string& f) { f.assign(f.size(), '\0'); },
         "warning: cannot load TRACKS\\STREAMTEST.BUN: the file is damaged (section "},
        {"cut short", [](std::string& f) { f.resize(f.size() / 4); },
         "warning: cannot load TRACKS\\STREAMTEST.BUN: the file is damaged (section "},
        {"missing", nullptr,
         "warning: missing data file: TRACKS\\STREAMTEST.BUN; the race goes on without its sections"},
    };
    Make(Row(4), 256 * 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = mFolder.Path() + "/TRACKS/STREAMTEST.BUN";
        if (c.damage) {
            // A fresh copy for each case, so that damage does not add up.
            std::string bytes(reinterpret_cast<const char*>(mBuilt.streamFile.data()),
                              mBuilt.streamFile.size());
            c.damage(bytes);
            mFolder.Write("TRACKS/STREAMTEST.BUN", bytes);
        } else {
            std::remove(path.c_str());
        }
        // A file is named once until its reports are forgotten. Without this the second case would
        // produce no line, as the name is the same.
        ForgetDataFileReports();
        gNamed.clear();
        const DataFileReportSink before = SetDataFileReportSink(&Named);
        ASSERT_TRUE(S().InitRegion(kStreamFile, false));
        Place(0, 0);
        const bool settled = Settle();
        Place(1, 0); // a second zone: the same file is not named again
        const bool settledAgain = Settle();
        // Put back before the assertions, since a failed one leaves the test at once.
        SetDataFileReportSink(before);
        ASSERT_TRUE(settled && settledAgain);
        ASSERT_EQ(gNamed.size(), 1u);
        EXPECT_EQ(gNamed[0].rfind(c.line, 0), 0u) << gNamed[0];
        // A section that did load from a shortened file would otherwise stay in memory and spare
        // the next case its read.
        S().UnloadAllSections();
        ForgetDataFileReports();
    }
}

} // namespace
} // namespace StreamerTest
