/*
 * Tests how a remote or ghost car turns timed, packed states into motion: which states it accepts,
 * how the shown position eases or jumps, when physics is taken away, and how states are written
 * back. A fake world stands in for the simulation, so each test sets clock, position and mode by
 * hand and reads back what the car did. Most tests pack a state into a bit stream, hand it to the
 * car with the current time, then step the car and inspect it. The last test runs the whole chain,
 * recording a drive and replaying it through a second car.
 */
#include "gameplay/ExtrapolatedCar.h"

#include "gameplay/carstate/BitStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr ShadowVehicle kCar = 5;

class FakeWorld final : public CarStateWorld {
public:
    bool SimulationRunning() override { return running; }
    float MasterTime() override { return master; }
    bool IsDragRace() override { return drag; }
    bool IsCurrentRaceKind7() override { return false; }
    bool Exists(ShadowVehicle v) override { return v == kCar; }
    Vector3 Position(ShadowVehicle) override { return body; }
    bool AtRest(ShadowVehicle) override { return false; }
    bool IsActive(ShadowVehicle) override { return true; }
    int PhysicsMode(ShadowVehicle) override { return mode; }
    void SetPhysicsMode(ShadowVehicle, int m) override { mode = m; }
    bool PlacementFailed(ShadowVehicle) override { return false; }
    // The velocity is fixed at 20 along z, so a test that moves the body must move it at that
    // speed, or predictions from captured states will drift from the positions.
    void Capture(ShadowVehicle, QuantizedCarState& s, float time) override {
        s.Reset();
        s.time = time;
        s.position = body;
        s.velocity = {0.0f, 0.0f, 20.0f};
        s.flags = 0x2F;
    }
    bool IsOnGround(const Vector3&) override { return true; }
    void ApplyToVehicle(QuantizedCarState& s, ShadowVehicle, int) override { applied.push_back(s); }
    void ApplyDirect(const QuantizedCarState&, ShadowVehicle) override { ++direct; }

    bool running = true;
    bool drag = false;
    float master = 10.0f;
    int mode = 0;
    int direct = 0;
    Vector3 body{0.0f, 0.0f, 0.0f};
    std::vector<QuantizedCarState> applied;
};

// One packed entry as a peer or a ghost recording carries it.
BitStream Entry(float time, float z, int counter = 0, float speed = 0.0f) {
    QuantizedCarState s;
    s.time = time;
    s.position = {0.0f, 0.0f, z};
    s.velocity = {0.0f, 0.0f, speed};
    BitStream b;
    s.Write(b, QuantizedCarState::kStandardFlags, counter);
    // The echo flag follows the packed state as one extra bit. The reader expects it there, and
    // GetEchoFlag later returns this 1.
    b.WriteBits(1, 1);
    return b;
}

class ExtrapolatedCarTest : public testing::Test {
protected:
    FakeWorld world;
    // Member order matters: the world is installed before the car is constructed and stays
    // installed until after the car is destroyed.
    CarStateWorldService::Scoped install{world};
    ExtrapolatedCar car{QuantizedCarState::kShadowCar, 0};

    void Receive(float time, float z, float now, int counter = 0, float speed = 0.0f) {
        BitStream b = Entry(time, z, counter, speed);
        car.ReceiveState(b, QuantizedCarState::kStandardFlags, now);
    }
};

TEST_F(ExtrapolatedCarTest, StaleOrRepeatedStatesChangeNothing) {
    Receive(1.0f, 5.0f, 1.0f);
    const int write = car.GetWriteIndex();
    // A repeat, an older time and NaN. NaN compares false with everything, so a check that only
    // rejects "time <= last" would let it in.
    for (float t : {1.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        Receive(t, 9.0f, 1.0f);
        EXPECT_EQ(car.GetWriteIndex(), write) << t;
        // Positions lose a little precision when packed, hence the tolerance; the time is expected
        // back exactly.
        EXPECT_NEAR(car.GetLast().position.z, 5.0f, 0.02f) << t;
        EXPECT_EQ(car.GetLast().time, 1.0f);
    }
    world.running = false; // nothing is read while the simulation is not running
    Receive(2.0f, 9.0f, 2.0f);
    EXPECT_EQ(car.GetLast().time, 1.0f);
}

TEST_F(ExtrapolatedCarTest, GapStartsFromAResetRecordElsePrediction) {
    struct Case {
        float now;
        float expectedSpeed; // sections carried over from the old record
    };
    // A state without a velocity section keeps what the prediction left.
    for (const Case& c : {Case{1.2f, 20.0f}, Case{2.6f, 0.0f}}) {
        // A new car per case, so the second starts without the first one's history. The gaps after
        // the state at 1.0 are 0.2 s, which keeps the predicted 20 m/s, and 1.6 s, which starts
        // from zero.
        ExtrapolatedCar fresh(QuantizedCarState::kShadowCar, 0);
        BitStream first = Entry(1.0f, 0.0f, 0, 20.0f);
        fresh.ReceiveState(first, QuantizedCarState::kStandardFlags, 1.0f);
        QuantizedCarState partial;
        partial.time = c.now;
        BitStream b;
        // No velocity is sent, so whatever speed the car reports afterwards comes from its own
        // record and not from this stream.
        partial.Write(b, QuantizedCarState::kPose | QuantizedCarState::kFull, 0);
        b.WriteBits(0, 1);
        fresh.ReceiveState(b, QuantizedCarState::kPose | QuantizedCarState::kFull, c.now);
        EXPECT_NEAR(fresh.GetLast().velocity.z, c.expectedSpeed, 0.2f) << c.now;
    }
}

TEST_F(ExtrapolatedCarTest, DisplayEasesToTheNextStateOrJumpsOnAReset) {
    Receive(1.0f, 0.0f, 1.0f);
    car.Update(kCar, 1.0f / 60.0f, 1.0f);
    EXPECT_NEAR(car.GetDisplayPosition().z, 0.0f, 0.02f);

    // The next state 1 m on, seen 0.1 s after its time: the display needs
    // 0.15 s to reach it.
    Receive(1.1f, 1.0f, 1.1f);
    // 0.075 s is half of the 0.15 s blend, so z should be near 0.5; the wide bounds leave the
    // exact easing curve open.
    car.Update(kCar, 0.075f, 1.2f);
    const float halfway = car.GetDisplayPosition().z;
    EXPECT_GT(halfway, 0.3f);
    EXPECT_LT(halfway, 0.7f);
    // Brings the blend time to 0.155 s, just past the 0.15 s needed.
    car.Update(kCar, 0.08f, 1.2f);
    EXPECT_NEAR(car.GetDisplayPosition().z, 1.0f, 0.02f);

    // A changed reset counter: the car jumps.
    Receive(1.3f, 50.0f, 1.3f, 2);
    EXPECT_EQ(car.GetResetCounter(), 2);
    // A single 1/60 s frame covers 49 m, which easing could not do.
    car.Update(kCar, 1.0f / 60.0f, 1.3f);
    EXPECT_NEAR(car.GetDisplayPosition().z, 50.0f, 0.02f);
    EXPECT_EQ(car.GetEchoFlag(), 1);
}

TEST_F(ExtrapolatedCarTest, FullRingAndEarlyFarStatesAreDropped) {
    // States queue once the newest has started to blend; with frames too
    // short to finish any blend the ring fills and the next state is dropped.
    for (int k = 0; k < 40; ++k) {
        // Times rise by 0.01 s so no state is refused as stale. All 40 frames together last only
        // 0.02 s.
        const float t = 1.0f + 0.01f * float(k);
        Receive(t, float(k), t);
        car.Update(kCar, 0.0005f, t);
    }
    // One slot stays unused: if the write index wrapped round to the read index, a full ring would
    // look the same as an empty one.
    EXPECT_EQ(car.GetWriteIndex(), ExtrapolatedCar::kRingSize - 1);
    EXPECT_EQ(car.GetReadIndex(), 0);

    // An online racer in the race's first second: a state more than 0.5 m
    // from where its vehicle stands is dropped.
    struct Case {
        float master, z;
        bool kept;
    };
    // 0.4 m is within the limit, 0.6 m is beyond it, and the same 0.6 m passes once the race clock
    // is at 1.5 s.
    for (const Case& c : {Case{0.5f, 0.4f, true}, Case{0.5f, 0.6f, false}, Case{1.5f, 0.6f, true}}) {
        world.master = c.master;
        ExtrapolatedCar racer(QuantizedCarState::kOnlineRacer, 2);
        // This must come before the state arrives, since the distance is measured from the
        // vehicle. The body is at the origin, so the distance equals z.
        racer.Update(kCar, 0.0f, 0.0f); // remembers its vehicle
        BitStream b = Entry(5.0f, c.z);
        racer.ReceiveState(b, QuantizedCarState::kStandardFlags, 5.0f);
        EXPECT_EQ(racer.GetLast().position.z > 0.3f, c.kept) << c.master << " " << c.z;
    }
}

TEST_F(ExtrapolatedCarTest, DragRaceShowsTheNewestState) {
    world.drag = true;
    Receive(1.0f, 0.0f, 1.0f);
    car.Update(kCar, 1.0f / 60.0f, 1.0f);
    Receive(1.1f, 3.0f, 1.1f);
    car.Update(kCar, 1.0f / 60.0f, 1.1f);
    // The full 3 m is reached after one frame, with no easing.
    EXPECT_NEAR(car.GetDisplayPosition().z, 3.0f, 0.02f);
    EXPECT_GE(world.direct, 1);
}

TEST_F(ExtrapolatedCarTest, StaleCarLosesItsPhysics) {
    Receive(1.0f, 0.0f, 1.0f);
    car.Update(kCar, 1.0f / 60.0f, 1.0f);
    EXPECT_EQ(world.mode, 1); // fresh, on the ground: simulated
    EXPECT_EQ(car.GetDriveFlag(), 1);
    // The newest state is now 1.6 s old.
    car.Update(kCar, 1.0f / 60.0f, 2.6f);
    EXPECT_EQ(world.mode, 0);
    EXPECT_EQ(car.GetDriveFlag(), 0);
    EXPECT_EQ(car.GetEchoFlag(), 0);

    // Set back by hand because the stale update left 0; Reset must then move it to 2, not to the 0
    // that staleness gives.
    world.mode = 1;
    car.Reset(kCar);
    EXPECT_EQ(world.mode, 2);
    EXPECT_EQ(car.GetReadIndex(), 0);
    EXPECT_EQ(car.GetWriteIndex(), 0);
}

TEST_F(ExtrapolatedCarTest, OnlineRacersJoinTheGlobalList) {
    EXPECT_EQ(ExtrapolatedCar::Count(EXTRAPOLATED_ONLINE_RACERS), 0u); // the ghost car stays out
    {
        // The list keeps construction order, and leaving this scope takes both cars out again.
        ExtrapolatedCar a(QuantizedCarState::kOnlineRacer, 1), b(QuantizedCarState::kOnlineRacer, 2);
        EXPECT_EQ(ExtrapolatedCar::GetFirst(EXTRAPOLATED_ONLINE_RACERS), &a);
        EXPECT_EQ(ExtrapolatedCar::Next(&a, EXTRAPOLATED_ONLINE_RACERS), &b);
    }
    EXPECT_EQ(ExtrapolatedCar::Count(EXTRAPOLATED_ONLINE_RACERS), 0u);
}

TEST_F(ExtrapolatedCarTest, WritesWhatItCaptures) {
    world.body = {1.0f, 2.0f, 3.0f};
    car.SetResetCounter(3);
    car.WriteState(kCar, 4.0f);
    BitStream latest, again;
    car.WriteLatest(latest, QuantizedCarState::kStandardFlags);
    car.WriteLast(again, QuantizedCarState::kStandardFlags);
    EXPECT_EQ(latest.GetWritePosition(), again.GetWritePosition());
    EXPECT_EQ(latest.GetWritePosition(), 268); // the echo flag included

    ExtrapolatedCar reader(QuantizedCarState::kShadowCar, 1);
    // Sends the written stream through a second car, showing that position and reset counter both
    // survive the trip.
    reader.ReceiveState(again, QuantizedCarState::kStandardFlags, 4.0f);
    EXPECT_NEAR(reader.GetLast().position.z, 3.0f, 0.02f);
    EXPECT_EQ(reader.GetResetCounter(), 3);
}

// A 20 m/s straight run recorded and replayed through the shadow car: at
// every consumed entry the ghost is where the car was at the playback clock.
class GhostRun final : public ShadowCarServices {
public:
    float MasterTime() override { return now; }
    CarStatePlayer* CreateCarStatePlayer() override {
        // The players are owned here and destroying one does nothing, so pointers handed out stay
        // valid until this object goes; growing the vector moves only the owning pointers.
        players.push_back(std::make_unique<ExtrapolatedCar>(QuantizedCarState::kShadowCar, 0));
        return players.back().get();
    }
    void DestroyCarStatePlayer(CarStatePlayer*) override {}
    ShadowVehicle CreateGhost(uint32_t) override { return kCar; }
    bool Exists(ShadowVehicle v) override { return v == kCar; }
    uint32_t CarKey(ShadowVehicle) override { return 77; }
    bool IsGhost(ShadowVehicle) override { return false; }
    bool IsActive(ShadowVehicle) override { return true; }
    void Activate(ShadowVehicle) override {}
    void Deactivate(ShadowVehicle) override {}
    void PlaceAtOrigin(ShadowVehicle) override {}
    void Kill(ShadowVehicle) override {}
    float now = 0.0f;
    std::vector<std::unique_ptr<ExtrapolatedCar>> players;
};

TEST_F(ExtrapolatedCarTest, GhostFollowsARecordedStraightRun) {
    // Declared before both shadow cars, so it outlives them and the players they use.
    GhostRun run;
    ShadowCarServicesService::Scoped installRun(run);
    ShadowCar recorder;
    recorder.SetSourceVehicle(kCar);
    run.now = 3.0f;
    recorder.StartRecording();
    for (int f = 1; f <= 60 * 8; ++f) {
        run.now = 3.0f + float(f) / 60.0f;
        world.body = {0.0f, 0.0f, 20.0f * run.now};
        recorder.RecordStep();
    }
    // 480 frames over 8 s give 96 samples, one for every five frames.
    ASSERT_EQ(recorder.GetRecording()->sampleCount, 96u);

    ShadowCar ghost;
    ASSERT_TRUE(ghost.LoadRecording(recorder.GetRecording(), GhostRecording::kSize));
    ghost.PrepareGhost();
    run.now = 100.0f;
    ghost.StartPlayback();
    size_t seen = world.applied.size();
    int checked = 0;
    // Allows up to 12 s for an 8 s recording, so a playback that never finishes leaves the loop
    // and fails the check below.
    for (int f = 1; f < 60 * 12 && !ghost.IsPlaybackDone(); ++f) {
        run.now = 100.0f + float(f) / 60.0f;
        ghost.PlaybackStep(1.0f / 60.0f);
        if (world.applied.size() != seen) {
            seen = world.applied.size();
            // Maps playback time back to recording time: at now = 101 the clock is 4, where the
            // recorded car stood at z = 80.
            const float clock = 3.0f + (run.now - 100.0f);
            // The newest state, predicted to the playback clock.
            const auto* player = static_cast<const ExtrapolatedCar*>(ghost.GetCarStatePlayer());
            // Works on a copy, so predicting forward leaves the player's own record as it was.
            QuantizedCarState newest = player->GetLast();
            newest.Extrapolate(clock);
            EXPECT_NEAR(newest.position.z, 20.0f * clock, 0.02f) << clock;
            ++checked;
        }
    }
    EXPECT_TRUE(ghost.IsPlaybackDone());
    // Without this, a playback that applied nothing would pass with no position compared.
    EXPECT_GE(checked, 96);
}

} // namespace
