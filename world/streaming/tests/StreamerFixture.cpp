/*
 * Runs the streamer tests against a generated track, driving the singleton streamer by hand one
 * frame at a time. The section listener and the test chunk's loader both write into one shared
 * log, which SetUp clears and the tests read. A test calls Make, or MakeFrom with a bundle of its
 * own, then Place to set the viewer's position, then Frame or Settle to let loading go on.
 */
#include "world/streaming/tests/StreamerFixture.h"

#include "core/Chunk.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"

namespace StreamerTest {

namespace {

void Listen(int number, int activated) {
    TheLog().listener.emplace_back(number, activated);
}

// The test chunk every generated section carries: its pattern is checked, so
// a section read from the wrong place or unpacked wrongly is refused.
int LoadSectionChunk(ChunkHeader* chunk) {
    int16_t number = 0;
    if (!CheckSectionData(chunk->GetData(), chunk->size, &number)) {
        ++TheLog().corrupt;
        return 0;
    }
    TheLog().registered.insert(number);
    return 1;
}

// The data is checked a second time here, so a section whose memory was overwritten while it was
// loaded stays in registered.
int UnloadSectionChunk(ChunkHeader* chunk) {
    int16_t number = 0;
    if (CheckSectionData(chunk->GetData(), chunk->size, &number)) TheLog().registered.erase(number);
    return 1;
}

ChunkLoader sSectionChunk(kSectionTestChunk, &LoadSectionChunk, &UnloadSectionChunk);

} // namespace

bool WaitForReads() {
    // With a sleep of 1 ms per try this gives up after about 20 seconds at the earliest.
    for (int i = 0; i < 20000; ++i) {
        if (!HasQueuedFileReads()) return true;
        platform::sys::SleepMs(1);
    }
    return false;
}

Log& TheLog() {
    static Log log;
    return log;
}

void StreamerFixture::SetUp() {
    ASSERT_EQ(S().GetPool(), nullptr);
    bSetDataFolder(mFolder.Path().c_str());
    TheLog() = Log{};
    TheGameFlowManager().Reset();
    S().AddSectionListener(&Listen);
}

void StreamerFixture::TearDown() {
    // A test may have left the file thread paused; the wait for an idle file system below needs it
    // running.
    QueuedFileThread::Resume();
    S().Shutdown();
    mRegion.reset();
    WaitForFileSystemIdle();
    SetDefaultReadPriority(0);
    TheGameFlowManager().Reset();
    ClearFrameHooks();
    ClearInitHooks();
    EXPECT_EQ(TheLog().corrupt, 0);
}

void StreamerFixture::Make(const GridTrack& track, int poolBytes) {
    mTrack = track;
    mBuilt = track.Build();
    // Written before InitRegion is given the file's name, which kStreamFile spells with a
    // backslash.
    mFolder.Write(
        "TRACKS/STREAMTEST.BUN",
        std::string(reinterpret_cast<const char*>(mBuilt.streamFile.data()), mBuilt.streamFile.size()));
    MakeFrom(mBuilt.regionBundle, poolBytes);
    ASSERT_TRUE(S().InitRegion(kStreamFile, false));
}

void StreamerFixture::MakeFrom(const Bytes& regionBundle, int poolBytes) {
    mRegion = std::make_unique<LoadedBundle>(regionBundle);
    ASSERT_TRUE(mRegion->IsLoaded());
    ASSERT_TRUE(S().InitMemoryPool(poolBytes));
}

void StreamerFixture::Frame() {
    ServiceResourceLoading();
    TrackStreamingWiring::FrameStep();
}

bool StreamerFixture::Settle(int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        // The frame runs before the check, so state set just before Settle is acted on at least
        // once.
        Frame();
        if (S().IsLoadingComplete() && S().GetPendingReads() == 0) return true;
        platform::sys::SleepMs(1);
    }
    return false;
}

void StreamerFixture::Place(int column, int row, bVector3 velocity) {
    S().SetSlotState(0, mTrack.Centre(column, row), velocity, bVector3{1, 0, 0, 0});
    S().RefreshZone();
}

std::vector<int> StreamerFixture::InState(int state) {
    std::vector<int> out;
    for (int i = 0; i < S().GetSectionCount(); ++i)
        if (S().GetSections()[i].state == state) out.push_back(S().GetSections()[i].number);
    return out;
}

} // namespace StreamerTest
