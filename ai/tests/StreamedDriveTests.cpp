// The player's car on a track whose ground is streamed: every 200 m square
// of the straight is a track section carrying that square's world collision
// pack, and the car's place, velocity and heading feed the track streamer's
// first position slot each frame. Driven flat out, the sections ahead must
// be in memory before the car reaches them, so its wheels never lose the
// road; the ones left behind go.
#include "ai/tests/support/DriveRig.h"
#include "core/Chunk.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "platform/fs/tests/TempFolder.h"
#include "platform/sys/Time.h"
#include "vehicle/chassis/IChassis.h"
#include "world/collision/WCollisionData.h"
#include "world/collision/WCollisionMgr.h"
#include "world/streaming/TrackSectionLayout.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/tests/support/TrackWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using DriveTest::Rig;
using TrackTest::Bytes;

constexpr int kPerSecond = 60;
constexpr int kRegularCount = 10; // nine regular sections per letter
constexpr const char* kStreamFile = "TRACKS\\STREAMDRIVE.BUN";

// Square i's section: A1 .. A9, B1 .. B9, ...
int16_t SectionOf(int square) {
    const int perLetter = kRegularCount - 1;
    return int16_t((1 + square / perLetter) * 100 + 1 + square % perLetter);
}

// The simulation is y up, the track's sections z up.
bVector3 TrackFrame(const Vector3& v) {
    return bVector3{v.z, -v.x, v.y, 0.0f};
}

// The square of the straight under a point of the simulation (-1 before it).
int SquareAt(const Vector3& p) {
    return int(std::floor((p.z + Rig::kSquareSize / 2.0f) / Rig::kSquareSize));
}

// The region bundle (section table, layout, region) and the stream file of
// the straight: section i holds pack i and sees the section behind it and
// the two ahead.
struct StreamedStraight {
    Bytes regionBundle;
    Bytes streamFile;
};

StreamedStraight WriteStraight(int squares) {
    using namespace TrackTest;
    StreamedStraight out;
    std::vector<SectionSpec> sections;
    LayoutSpec layout;
    layout.regularCount = kRegularCount;
    const float half = Rig::kSquareSize / 2.0f;
    for (int i = 0; i < squares; ++i) {
        ChunkBuilder data;
        data.AlignedChunk(WCollisionIds::kPackChunk, Rig::GroundPack(i));
        Bytes bytes = data.Finish();
        bytes.resize((bytes.size() + 127) / 128 * 128, 0); // stored as it is used
        SectionSpec s;
        s.number = SectionOf(i);
        s.name = FormatSectionName(s.number);
        s.fileIndex = 1;
        s.fileOffset = int32_t(out.streamFile.size());
        s.discSize = int32_t(bytes.size());
        s.memorySize = s.discSize;
        s.basePriority = i;
        s.centre[0] = float(i) * Rig::kSquareSize;
        s.centre[1] = 0.0f;
        sections.push_back(s);
        out.streamFile.insert(out.streamFile.end(), bytes.begin(), bytes.end());

        BoundarySpec b;
        b.number = s.number;
        const float x = float(i) * Rig::kSquareSize;
        b.corners = Rect(x - half, -half, x + half, half);
        layout.boundaries.push_back(b);
        VisibilitySpec v;
        v.number = s.number;
        for (int j = std::max(0, i - 1); j <= std::min(squares - 1, i + 2); ++j)
            v.list.push_back(SectionOf(j));
        layout.visibility.push_back(v);
    }
    ChunkBuilder b;
    b.Chunk(TrackLayoutChunks::kSectionTable, SectionTable(sections));
    WriteLayout(b, layout);
    b.Chunk(TrackLayoutChunks::kRegions, Regions({{"TEST", 1}}));
    out.regionBundle = b.Finish();
    return out;
}

// The track loaded for streaming: the stream file in a data folder, the
// region bundle attached, the streaming pool and the region set up; all
// undone when it goes.
class StreamedTrack {
public:
    explicit StreamedTrack(const StreamedStraight& track) {
        bSetDataFolder(mFolder.Path().c_str());
        mFolder.Write(
            "TRACKS/STREAMDRIVE.BUN",
            std::string(reinterpret_cast<const char*>(track.streamFile.data()), track.streamFile.size()));
        mRegion = std::make_unique<TrackTest::LoadedBundle>(track.regionBundle);
        ok = mRegion->IsLoaded() && TrackStreamer::Get().InitMemoryPool(1 << 20) &&
             TrackStreamer::Get().InitRegion(kStreamFile, false);
    }
    ~StreamedTrack() {
        TrackStreamer::Get().Shutdown();
        mRegion.reset();
        WaitForFileSystemIdle();
        SetDefaultReadPriority(0);
    }
    StreamedTrack(const StreamedTrack&) = delete;
    StreamedTrack& operator=(const StreamedTrack&) = delete;

    // The streamer's part of a frame, a read taking no longer than a frame:
    // reads finished are serviced, the slots followed, and the reads issued
    // are waited for. True when the streamer predicted that the car would
    // reach a section before it is in memory.
    static bool Frame() {
        TrackStreamer& streamer = TrackStreamer::Get();
        ServiceResourceLoading();
        streamer.ServiceLoading();
        streamer.Update();
        const bool blocking = streamer.PredictBlocking();
        for (int i = 0; i < 5000 && HasQueuedFileReads(); ++i)
            platform::sys::SleepMs(1);
        return blocking;
    }

    bool ok = false;

private:
    platform::fs::testing::TempFolder mFolder;
    std::unique_ptr<TrackTest::LoadedBundle> mRegion;
};

// The world's own answer, not the wheels' (a wheel keeps the last ground it
// found while it finds none): ground under every wheel.
bool GroundUnderEveryWheel(const PVehicle& car) {
    const IChassis& chassis = *car.GetChassis();
    for (int i = 0; i < chassis.GetNumWheels(); ++i) {
        WCollisionTri tri(1.0f);
        WCollisionPlane plane;
        if (!tri.FindGroundPlane(chassis.GetWheelPosition(i), plane, false, nullptr, false)) return false;
    }
    return chassis.GetNumWheels() == 4;
}

bool IsActive(int square) {
    const TrackStreamingSection* s = TrackStreamer::Get().FindSection(SectionOf(square));
    return s != nullptr && s->state == kSectionActivated;
}

// The rig on the streamed straight, the world around the start streamed in
// before the player's car is placed on it.
struct StreamedRig {
    explicit StreamedRig(int squares)
        : straight(WriteStraight(squares)),
          rig(DriveTest::CarFigures{}, DriveTest::kPedals, false, Ground(squares)), track(straight) {}
    static DriveTest::Ground Ground(int squares) {
        DriveTest::Ground ground;
        ground.squares = squares;
        ground.streamed = true;
        return ground;
    }
    PVehicle* Start() {
        if (!track.ok) return nullptr;
        TrackStreamer::Get().SetSlotPosition(0, TrackFrame(Vector3{0.0f, 0.0f, 0.0f}));
        TrackStreamer::Get().RefreshZoneAndBlock();
        return rig.AddPlayerCar();
    }

    StreamedStraight straight;
    Rig rig;
    StreamedTrack track;
};

TEST(StreamedDrive, FlatOutTheSectionsAheadAreInMemoryInTimeAndTheCarNeverLosesTheGround) {
    constexpr int kSquares = 24;
    StreamedRig streamed(kSquares);
    Rig& rig = streamed.rig;
    TrackStreamer& streamer = TrackStreamer::Get();
    PVehicle* car = streamed.Start();
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(IsActive(0) && IsActive(1) && IsActive(2));
    EXPECT_FALSE(IsActive(3)) << "only what the start section sees";
    ASSERT_FALSE(car->IsOffWorld());

    rig.Press(DriveTest::kGas, true);
    int blocked = 0, square = 0;
    float top = 0.0f;
    std::vector<float> entrySpeeds;
    const int last = kSquares - 3;
    for (int i = 0; square < last; ++i) {
        ASSERT_LT(i, 200 * kPerSecond) << "never reached the end";
        const DriveTest::Sample s = rig.Frame();
        ASSERT_TRUE(std::isfinite(s.position.z)) << "frame " << i;
        streamer.SetSlotState(0, TrackFrame(s.position), TrackFrame(s.velocity),
                              TrackFrame(car->GetRigidBody()->GetForwardVector()));
        blocked += StreamedTrack::Frame() ? 1 : 0;

        ASSERT_TRUE(GroundUnderEveryWheel(*car)) << "lost the ground at z " << s.position.z;
        ASSERT_EQ(car->GetChassis()->GetNumWheelsOnGround(), 4) << "z " << s.position.z;
        ASSERT_GT(s.position.y, 0.5f) << "fell through at z " << s.position.z;
        const int now = SquareAt(s.position);
        ASSERT_TRUE(IsActive(now)) << "the section under the car is not in memory at z " << s.position.z;
        if (now != square) {
            square = now;
            entrySpeeds.push_back(s.speed);
            // Entering a square, the next one is already there.
            EXPECT_TRUE(IsActive(now + 1)) << "square " << now + 1 << " not ready on entering " << now;
        }
        top = std::fmax(top, s.speed);
        // Left behind: the sections that no section near the car sees go.
        if (now >= 3) {
            EXPECT_FALSE(IsActive(now - 3)) << "square " << now - 3 << " kept";
        }
    }
    EXPECT_EQ(blocked, 0) << "the streamer predicted a wait for a section";
    // The last squares were crossed at the settled top speed.
    ASSERT_GE(entrySpeeds.size(), 5u);
    for (size_t k = entrySpeeds.size() - 5; k < entrySpeeds.size(); ++k)
        EXPECT_NEAR(entrySpeeds[k], top, 0.01f * top) << "square " << k + 1 << " entered below top speed";
    EXPECT_GT(top, 50.0f);
}

} // namespace

namespace {

// The control: a streamer that is not told where the car is keeps the
// start's sections, and the car runs off the end of the ground they carry.
TEST(StreamedDrive, UnfedTheStreamerKeepsTheStartAndTheCarRunsOffItsGround) {
    StreamedRig streamed(8);
    PVehicle* car = streamed.Start();
    ASSERT_NE(car, nullptr);
    streamed.rig.Press(DriveTest::kGas, true);
    float lostAt = -1.0f;
    for (int i = 0; i < 30 * kPerSecond && lostAt < 0.0f; ++i) {
        const DriveTest::Sample s = streamed.rig.Frame();
        StreamedTrack::Frame();
        if (!GroundUnderEveryWheel(*car)) lostAt = s.position.z;
    }
    // At the start of square 3, the first whose section is not in memory
    // (the front wheels lead the car's centre by the front axle).
    EXPECT_NEAR(lostAt, 2.5f * Rig::kSquareSize - 1.3f, 1.5f);
    EXPECT_FALSE(IsActive(3));
}

} // namespace
