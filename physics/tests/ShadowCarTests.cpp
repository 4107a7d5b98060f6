/*
 * Drives a ShadowCar against a fake world and a fake car-state player, so that recording, storage
 * and playback can be checked with exact numbers. While recording, the car has the player sample a
 * state and write it to a bit stream; during playback it has the player read the samples back and
 * show them for the current time. The player knows the true position at each moment and so
 * measures the replay error itself. Other tests cover which loaded recordings are accepted, the
 * shared pool of three buffers, and the life of the ghost vehicle from creation to release. Time
 * moves only when a test sets the fake world's clock.
 */
#include "physics/vehicle/ShadowCar.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"

#include "attrib/Instance.h"
#include "gameplay/carstate/QuantizedCarState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// In metres per second. Position is speed times time, so a timing error shows up directly as
// distance: 1 ms is 0.02 m.
constexpr float kSpeed = 20.0f;

// A car driving straight along +Z at 20 m/s, sampled and replayed through
// the packed car state.
class StraightRunPlayer final : public CarStatePlayer {
public:
    // Takes the position from the clock alone, so the vehicle handle is ignored. At time 5 the car
    // is at z = 100.
    void WriteState(ShadowVehicle, float now) override {
        latest_.Reset();
        latest_.time = now;
        latest_.position = {0.0f, 0.0f, kSpeed * now};
        latest_.velocity = {0.0f, 0.0f, kSpeed};
        ++captured;
    }
    // Remembers the state just written, so that WriteLast can repeat that same sample later even
    // after WriteState has replaced latest_. The extra bit after the state is part of each sample.
    void WriteLatest(BitStream& stream, uint8_t flags) override {
        latest_.Write(stream, flags, 0);
        stream.WriteBits(0, 1);
        last_ = latest_;
    }
    // Repeats the sample WriteLatest wrote last. Nothing new is sampled, so captured does not
    // change.
    void WriteLast(BitStream& stream, uint8_t flags) override {
        last_.Write(stream, flags, 0);
        stream.WriteBits(0, 1);
    }
    // Must take from the stream just what one write put there: the time first, then the state,
    // then the single extra bit. Leaving that bit unread would shift every later sample in the
    // stream by one bit.
    void ReceiveState(BitStream& stream, uint8_t flags, float) override {
        const float t = stream.ReadFloat();
        float offset = 0.0f;
        received_.Read(stream, t, flags, QuantizedCarState::kShadowCar, offset);
        stream.ReadBits(1);
        ++consumed;
    }
    void Update(ShadowVehicle, float, float now) override {
        // Extrapolating a copy keeps the received sample as it came, so each frame starts again
        // from it and errors do not build up between samples.
        QuantizedCarState shown = received_;
        shown.Extrapolate(now);
        worstError = std::fmax(worstError, std::fabs(shown.position.z - kSpeed * now));
        // fmax drops a NaN operand and returns the other one, so a NaN position would leave
        // worstError unchanged. Infinity makes the test's bound fail instead.
        if (!std::isfinite(shown.position.z)) worstError = std::numeric_limits<float>::infinity();
    }
    void Reset(ShadowVehicle) override { received_.Reset(); }

    int captured = 0;
    int consumed = 0;
    float worstError = 0.0f;

private:
    QuantizedCarState latest_, last_, received_;
};

// Stands in for the game around the car. Ghosts and the active ones are plain handle sets, and
// handle 0 means no vehicle.
class FakeWorld final : public ShadowCarServices {
public:
    float MasterTime() override { return now; }
    CarStatePlayer* CreateCarStatePlayer() override {
        players.push_back(std::make_unique<StraightRunPlayer>());
        return players.back().get();
    }
    // Only notes the call. The object stays alive in players, so tests can still read its counters
    // and its address cannot be reused, which keeps each entry in the set a distinct player.
    void DestroyCarStatePlayer(CarStatePlayer* p) override { destroyed.insert(p); }
    ShadowVehicle CreateGhost(uint32_t carKey) override {
        if (carKey != kKnownCar) return 0;
        // Handles start at 101, clear of the player's car (1) and of the 7 the tests use for an
        // unrelated vehicle.
        ghosts.insert(++lastHandle);
        return lastHandle;
    }
    bool Exists(ShadowVehicle v) override { return v == kPlayerCar || ghosts.count(v) != 0; }
    uint32_t CarKey(ShadowVehicle v) override { return v == kPlayerCar ? kKnownCar : 0; }
    bool IsGhost(ShadowVehicle v) override { return ghosts.count(v) != 0; }
    bool IsActive(ShadowVehicle v) override { return active.count(v) != 0; }
    void Activate(ShadowVehicle v) override { active.insert(v); }
    void Deactivate(ShadowVehicle v) override { active.erase(v); }
    void PlaceAtOrigin(ShadowVehicle v) override { placed.push_back(v); }
    void Kill(ShadowVehicle v) override { ghosts.erase(v); }
    // A vehicle the test has not entered in handles answers 0.
    ShadowVehicle HandleOf(const IVehicle& v) override {
        const auto it = handles.find(&v);
        return it != handles.end() ? it->second : 0;
    }
    std::map<const IVehicle*, ShadowVehicle> handles;

    static constexpr ShadowVehicle kPlayerCar = 1;
    static constexpr uint32_t kKnownCar = 0xCAFE0001;
    float now = 0.0f;
    ShadowVehicle lastHandle = 100;
    std::set<ShadowVehicle> ghosts, active;
    std::vector<ShadowVehicle> placed;
    std::vector<std::unique_ptr<StraightRunPlayer>> players;
    std::set<CarStatePlayer*> destroyed;
};

class ShadowCarTest : public testing::Test {
protected:
    FakeWorld world;
    // Declared after world because it refers to it: it is built later and removed first.
    ShadowCarServicesService::Scoped install{world};

    StraightRunPlayer& Player(const ShadowCar& car) {
        // The cast holds because FakeWorld creates no other kind of player.
        return static_cast<StraightRunPlayer&>(*car.GetCarStatePlayer());
    }

    // Records from start until the player has captured n samples, at 60
    // frames a second.
    void Record(ShadowCar& car, float start, int n) {
        world.now = start;
        car.SetSourceVehicle(FakeWorld::kPlayerCar);
        car.StartRecording();
        // A full recording samples no more: the frames run out instead.
        for (int f = 1; Player(car).captured < n && f < n * 6 + 60; ++f) {
            // Computed from the frame number rather than added up, so rounding does not accumulate
            // over thousands of frames. A sample falls due every 5 frames, and the loop's limit of
            // about 6 per sample leaves room to spare.
            world.now = start + float(f) / 60.0f;
            car.RecordStep();
        }
    }
};

TEST_F(ShadowCarTest, RecordingKeepsWholeBlocksUpToTheLimit) {
    // samples is what Record asks for and captured what the player really took. Blocks hold 24
    // samples: 84 is three blocks and 12 more, so 72 are stored, while 4320 is exactly 180 blocks
    // and all of it counts.
    struct Case {
        int samples;
        uint32_t stored;
        bool full;
        int captured;
    };
    // One block past the last is sampled and discarded, then sampling stops.
    const Case cases[] = {
        {84, 72, false, 84},      {132, 120, false, 132},   {4320, 4320, false, 4320},
        {4344, 4320, true, 4344}, {4400, 4320, true, 4344},
    };
    for (const Case& c : cases) {
        // A new car for each row gives its buffer back at the end of the row; five cars kept
        // together would exhaust the pool of three.
        ShadowCar car;
        Record(car, 2.0f, c.samples);
        ASSERT_NE(car.GetRecording(), nullptr);
        EXPECT_EQ(car.GetRecording()->sampleCount, c.stored) << c.samples;
        EXPECT_EQ(car.IsFull(), c.full) << c.samples;
        EXPECT_EQ(Player(car).captured, c.captured) << c.samples;
        EXPECT_EQ(car.GetRecording()->carKey, FakeWorld::kKnownCar);
        EXPECT_EQ(car.GetRecording()->startTime, 2.0f);
    }
}

TEST_F(ShadowCarTest, OneSamplePerTwelfthOfASecond) {
    ShadowCar car;
    world.now = 1.0f;
    car.StartRecording();
    car.RecordStep(); // not after the first sample time yet
    EXPECT_EQ(Player(car).captured, 0);
    world.now = 1.01f;
    car.RecordStep();
    world.now = 1.05f;
    car.RecordStep();
    EXPECT_EQ(Player(car).captured, 1);
    // Sample times are counted from the start, 1.0 and then 1.0833, so 1.05 was too early and 1.09
    // is due. Counting from the sample taken at 1.01 would give 1.0933 and none here.
    world.now = 1.09f;
    car.RecordStep();
    EXPECT_EQ(Player(car).captured, 2);
}

TEST_F(ShadowCarTest, PlaybackFollowsTheRecordedLineAndEndsAtTheCount) {
    ShadowCar recorder;
    Record(recorder, 5.0f, 132);
    ASSERT_EQ(recorder.GetRecording()->sampleCount, 120u);

    ShadowCar ghost;
    ASSERT_TRUE(ghost.LoadRecording(recorder.GetRecording(), GhostRecording::kSize));
    ghost.PrepareGhost();
    ASSERT_NE(ghost.GetVehicle(), 0u);
    EXPECT_TRUE(world.IsActive(ghost.GetVehicle()));
    // Playback starts 35 s later than the recording did, so the car must map the clock back to
    // recorded time. Without that the error would be 700 m.
    world.now = 40.0f;
    ghost.StartPlayback();
    // The 120 samples cover 10 s; the 30 s limit only keeps a playback that never ends from
    // hanging the test.
    for (int f = 1; f < 60 * 30 && !ghost.IsPlaybackDone(); ++f) {
        world.now = 40.0f + float(f) / 60.0f;
        ghost.PlaybackStep(1.0f / 60.0f);
    }
    EXPECT_TRUE(ghost.IsPlaybackDone());
    EXPECT_EQ(Player(ghost).consumed, 120);
    EXPECT_LT(Player(ghost).worstError, 0.02f);
    EXPECT_FALSE(world.IsActive(ghost.GetVehicle())); // hidden at the end
}

TEST_F(ShadowCarTest, HostileSampleCountStopsBeforeTheLastBlock) {
    ShadowCar car;
    // The byte vector is gone after this statement, so the test relies on the car holding its own
    // copy. The count is changed only afterwards, since loading checks it.
    ASSERT_TRUE(car.LoadRecording(std::vector<uint8_t>(GhostRecording::kSize).data(), GhostRecording::kSize));
    car.GetRecording()->sampleCount = 0xFFFFFFFF; // past the checks, as if damaged in memory
    car.PrepareGhost();
    world.now = 1.0f;
    car.StartPlayback();
    // The 4999 steps are enough to go through 4320 samples even at one sample a step.
    for (int f = 1; f < 5000 && !car.IsPlaybackDone(); ++f) {
        world.now = 1.0f + float(f) * 0.05f;
        car.PlaybackStep(0.05f);
        // The block number may reach kBlocks, one past the last block, but go no further.
        ASSERT_LT(car.GetBlock(), GhostRecording::kBlocks + 1);
    }
    EXPECT_TRUE(car.IsPlaybackDone());
    EXPECT_EQ(Player(car).consumed, int(GhostRecording::kMaxSamples));
}

TEST(GhostRecordingValidate, RefusesWhatPlaybackCannotTrust) {
    struct Case {
        size_t size;
        uint32_t count;
        float start;
        bool ok;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A count must be a whole number of 24-sample blocks, at most 180: 4320 passes, 25 is no whole
    // number and 4344 is 181 blocks. The size must match exactly and the start time must be
    // finite.
    const Case cases[] = {
        {GhostRecording::kSize, 0, 0.0f, true},           {GhostRecording::kSize, 4320, 12.5f, true},
        {GhostRecording::kSize - 1, 24, 0.0f, false},     {GhostRecording::kSize + 1, 24, 0.0f, false},
        {GhostRecording::kSize, 25, 0.0f, false},         {GhostRecording::kSize, 4344, 0.0f, false},
        {GhostRecording::kSize, 0xFFFFFFFF, 0.0f, false}, {GhostRecording::kSize, 24, nan, false},
        {GhostRecording::kSize, 24, inf, false},
    };
    // One byte longer than a recording, so the row with the larger size still describes memory
    // that exists.
    std::vector<uint8_t> bytes(GhostRecording::kSize + 1);
    for (const Case& c : cases) {
        // The count and start time are written at their raw byte offsets, so the table depends on
        // the layout of the stored recording.
        std::memcpy(&bytes[4], &c.count, 4);
        std::memcpy(&bytes[149768], &c.start, 4);
        EXPECT_EQ(GhostRecording::Validate(bytes.data(), c.size), c.ok)
            << c.size << " " << c.count << " " << c.start;
    }
    EXPECT_FALSE(GhostRecording::Validate(nullptr, GhostRecording::kSize));

    ShadowCar car;
    const uint32_t bad = 25;
    std::memcpy(&bytes[4], &bad, 4);
    EXPECT_FALSE(car.LoadRecording(bytes.data(), GhostRecording::kSize));
    EXPECT_EQ(car.GetRecording(), nullptr);
}

TEST_F(ShadowCarTest, AFourthRecordingGetsNoBuffer) {
    // The pool is shared by the whole program, so a buffer left in use by an earlier test would
    // upset the counts below.
    ASSERT_EQ(GhostRecordingPool::InUse(), 0);
    {
        ShadowCar a, b, c, d;
        Record(a, 1.0f, 30);
        b.StartRecording();
        c.StartRecording();
        EXPECT_EQ(GhostRecordingPool::InUse(), 3);
        Record(d, 1.0f, 30);
        EXPECT_EQ(d.GetRecording(), nullptr); // nothing recorded
        // With all three buffers in use a copy gets none and is left without a recording; after c
        // gives its buffer back, the next copy succeeds.
        ShadowCar copy(a);
        EXPECT_EQ(copy.GetRecording(), nullptr);
        c.Release();
        EXPECT_EQ(GhostRecordingPool::InUse(), 2);
        ShadowCar copy2(a);
        ASSERT_NE(copy2.GetRecording(), nullptr);
        EXPECT_EQ(std::memcmp(copy2.GetRecording(), a.GetRecording(), GhostRecording::kSize), 0);
    }
    EXPECT_EQ(GhostRecordingPool::InUse(), 0);
    // Buffers are zero when handed out again.
    GhostRecording* r = GhostRecordingPool::Take();
    ASSERT_NE(r, nullptr);
    // The buffers of a and copy2 held 24 samples and a car key before they went back.
    EXPECT_EQ(r->sampleCount, 0u);
    EXPECT_EQ(r->carKey, 0u);
    // Taken directly, not through a car, so no destructor returns it.
    GhostRecordingPool::Give(r);
}

TEST_F(ShadowCarTest, GhostVehicleLifecycle) {
    ShadowCar car;
    GhostRecording recording{};
    recording.carKey = 0x1234; // not a known car
    ASSERT_TRUE(car.LoadRecording(&recording, sizeof recording));
    car.PrepareGhost();
    EXPECT_EQ(car.GetVehicle(), 0u);
    EXPECT_TRUE(car.CanRelease(7, nullptr));
    // Without a ghost the car's handle is 0, and 0 is refused just as a real ghost's handle is
    // below.
    EXPECT_FALSE(car.CanRelease(0, nullptr));

    car.GetRecording()->carKey = FakeWorld::kKnownCar;
    car.PrepareGhost();
    const ShadowVehicle ghost = car.GetVehicle();
    ASSERT_NE(ghost, 0u);
    EXPECT_EQ(world.placed.back(), ghost);
    EXPECT_FALSE(car.CanRelease(ghost, nullptr));
    EXPECT_TRUE(car.CanRelease(7, nullptr));

    // Hiding only deactivates the ghost; the vehicle goes when PrepareGhost replaces it.
    car.HideGhost();
    EXPECT_FALSE(world.IsActive(ghost));
    EXPECT_TRUE(world.Exists(ghost));
    car.PrepareGhost(); // the old ghost is removed
    EXPECT_FALSE(world.Exists(ghost));
    EXPECT_EQ(world.destroyed.size(), 2u);
    car.OnVehicleReleased(car.GetVehicle());
    EXPECT_EQ(car.GetVehicle(), 0u);
}

// A vehicle for vehicle management's questions (its handle comes from the
// fake world).
class AskedVehicle final : public UCOM::Object, public StubVehicle {
public:
    // UCOM::Object is the first base and so already constructed when its pointer is passed on
    // here.
    AskedVehicle() : StubVehicle(this) {}
    ISimable* GetSimable() override { return nullptr; }
    const ISimable* GetSimable() const override { return nullptr; }
    const Attrib::Instance& GetVehicleAttributes() const override { return attributes; }
    const Vector3& GetPosition() const override { return position; }
    Attrib::Instance attributes;
    Vector3 position{0.0f, 0.0f, 0.0f};
};

TEST_F(ShadowCarTest, VehicleManagementKeepsTheShadowCarsGhostThroughItsCache) {
    ShadowCar car;
    EXPECT_EQ(static_cast<UCOM::Object&>(car).QueryInterface<IVehicleCache>(),
              static_cast<IVehicleCache*>(&car));
    EXPECT_STREQ(static_cast<IVehicleCache&>(car).GetCacheName(), "ShadowCar");
    GhostRecording recording{};
    recording.carKey = FakeWorld::kKnownCar;
    ASSERT_TRUE(car.LoadRecording(&recording, sizeof recording));
    car.PrepareGhost();
    const ShadowVehicle ghost = car.GetVehicle();
    ASSERT_NE(ghost, 0u);
    AskedVehicle ghostVehicle, other;
    world.handles[&ghostVehicle] = ghost;
    world.handles[&other] = 7;
    // These static calls are not given the car; they reach it as a registered vehicle cache, and
    // it recognises its ghost by the handle the fake world gives for the vehicle.
    EXPECT_FALSE(IVehicleCache::MayRelease(ghostVehicle, nullptr));
    EXPECT_TRUE(IVehicleCache::MayRelease(other, nullptr));
    IVehicleCache::NotifyReleased(ghostVehicle);
    EXPECT_EQ(car.GetVehicle(), 0u) << "the released ghost is forgotten";
}

} // namespace
