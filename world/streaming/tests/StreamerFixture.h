#pragma once
// Shared by the track streamer's tests: a temporary data folder holding a
// generated track's stream file, its region bundle loaded, the streaming
// pool, a log of the section listener and of the test chunks that the
// sections carry.
#include "core/Console.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "game/flow/GameFlowManager.h"
#include "platform/fs/tests/TempFolder.h"
#include "platform/sys/Time.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/TrackStreamingStartup.h"
#include "world/streaming/tests/support/TrackWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace StreamerTest {

using namespace TrackTest;

// What the section listener heard, and which sections' test chunks are
// registered with the chunk layer now.
struct Log {
    std::vector<std::pair<int, int>> listener;
    std::set<int> registered;
    int corrupt = 0;
};
Log& TheLog();

// Waits (bounded) until the queued-file thread has read everything queued.
bool WaitForReads();

class StreamerFixture : public ::testing::Test {
protected:
    static constexpr const char* kStreamFile = "TRACKS\\STREAMTEST.BUN";

    void SetUp() override;
    void TearDown() override;

    static TrackStreamer& S() { return TrackStreamer::Get(); }
    // Writes the track's stream file, loads its region bundle, makes the pool
    // and sets the region up.
    void Make(const GridTrack& track, int poolBytes);
    // Loads a region bundle of the caller's own and makes the pool.
    void MakeFrom(const Bytes& regionBundle, int poolBytes);
    // One frame: completions serviced, then the streamer's frame step.
    void Frame();
    // Frames until loading is complete and no read is pending; false after
    // maxFrames.
    bool Settle(int maxFrames = 4000);
    void Place(int column, int row, bVector3 velocity = {0, 0, 0, 0});
    TrackStreamingSection* Sec(int number) { return S().FindSection(number); }
    std::vector<int> InState(int state);

    GridTrack mTrack;
    GridTrack::Built mBuilt;
    platform::fs::testing::TempFolder mFolder;
    std::unique_ptr<LoadedBundle> mRegion;
};

} // namespace StreamerTest
