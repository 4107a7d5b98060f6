// The car recorder and its replay over a stand-in vehicle side: the file and
// the memory ring, a change of car count, the header checks, and the replay
// driving cars (interpolation, velocity, controls, gearbox), with substitute
// cars made for missing ones and killed when it stops.
#include "anim/cinematics/CarReplay.h"
#include "core/Hash.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/sim/GarbageNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace NIS;

namespace {

// The fields down to `gear` are what the fake vehicle side reports; the rest note what was done to
// the car, for the tests to check.
struct FakeCar {
    Quaternion orientation{0, 0, 0, 1};
    Vector3 position{};
    CarControls controls;
    bool hasBody = true;
    bool hasInput = true;
    // In these tests 1 is neutral and 2 is first gear, so a car starts in first and needs no shift
    // while the clutch is out.
    int gear = 2;
    bool prepared = false;
    bool released = false;
    bool killed = false;
    // The last drive.
    Quaternion drivenOrientation{};
    Vector3 drivenPosition{};
    Vector3 drivenVelocity{};
    bool stoppedTurning = false;
    CarControls drivenControls;
    // Every shift in order, unlike the driven values above, which keep only the latest.
    std::vector<int> shifts;
    int holds = 0;
};

// The result is only a handle: no IVehicle lives there, so it may be turned back with AsCar but
// never called through.
IVehicle* AsVehicle(FakeCar* car) {
    return reinterpret_cast<IVehicle*>(car);
}
FakeCar* AsCar(IVehicle* v) {
    return reinterpret_cast<FakeCar*>(v);
}

// The arguments of one CreateCar call, at the same index as the car in `made`.
struct Made {
    uint32_t key;
    int driverClass;
    uint32_t flags;
};

// Stands in for the game's vehicles. `list` points at cars owned by the tests, while `made` owns
// the ones the replay asks for. Made cars are not added to `list`, so VehicleCount does not change
// with them.
class FakeVehicles final : public CarReplayVehicles {
public:
    std::vector<FakeCar*> list;
    // Held by pointer so that a car's address stays the same when the vector grows; the replay and
    // the tests both keep such addresses.
    std::vector<std::unique_ptr<FakeCar>> made;
    std::vector<Made> madeWith;
    std::vector<uint32_t> sceneKeys;

    int VehicleCount() override { return static_cast<int>(list.size()); }
    IVehicle* VehicleAt(int i) override { return AsVehicle(list[i]); }
    // On false the outputs are left untouched, so the caller's own initial values show in the
    // recording.
    bool ReadBody(IVehicle* v, Quaternion& q, Vector3& p) override {
        if (!AsCar(v)->hasBody) return false;
        q = AsCar(v)->orientation;
        p = AsCar(v)->position;
        return true;
    }
    bool ReadControls(IVehicle* v, CarControls& out) override {
        if (!AsCar(v)->hasInput) return false;
        out = AsCar(v)->controls;
        return true;
    }
    IVehicle* CreateCar(uint32_t key, int driverClass, uint32_t flags) override {
        made.push_back(std::make_unique<FakeCar>());
        madeWith.push_back({key, driverClass, flags});
        return AsVehicle(made.back().get());
    }
    // Only marks the car, which lets a test look at it after the replay has ended.
    void KillCar(IVehicle* v) override { AsCar(v)->killed = true; }
    // Keys are given for the name "recorded" alone; a request under another name gets an empty
    // list.
    std::vector<uint32_t> SceneCarKeys(const char* name) override {
        return std::strcmp(name, "recorded") == 0 ? sceneKeys : std::vector<uint32_t>{};
    }
    void PrepareCar(IVehicle* v) override { AsCar(v)->prepared = true; }
    void DriveBody(IVehicle* v, const Quaternion& q, const Vector3& p, const Vector3& vel,
                   bool stopTurning) override {
        FakeCar* c = AsCar(v);
        c->drivenOrientation = q;
        c->drivenPosition = p;
        c->drivenVelocity = vel;
        c->stoppedTurning = stopTurning;
    }
    void DriveControls(IVehicle* v, const CarControls& c) override { AsCar(v)->drivenControls = c; }
    void HoldGearbox(IVehicle* v) override { ++AsCar(v)->holds; }
    int GetGear(IVehicle* v) override { return AsCar(v)->gear; }
    // The new gear is stored as well, so the next GetGear answers with it.
    void Shift(IVehicle* v, int gear) override {
        AsCar(v)->shifts.push_back(gear);
        AsCar(v)->gear = gear;
    }
    void ReleaseCar(IVehicle* v) override { AsCar(v)->released = true; }
};

// Time moves only when a test moves it. It starts at 100 rather than 0, so a start time left at
// zero would not match.
class FakeClock final : public AnimCarReplay::Clock {
public:
    float now = 100.0f;
    bool running = true;
    bool cinematic = true;
    float Now() override { return now; }
    bool SimulationRunning() override { return running; }
    bool CinematicExists() override { return cinematic; }
};

// Counted by the event actions set in SetUp, and only once the general queue is pumped.
int gFlashers = 0;
int gHides = 0;

// A missing file and an empty one both give an empty vector, so the checks for "nothing written"
// accept either.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        out.insert(out.end(), block, block + n);
    std::fclose(f);
    return out;
}

// A failed ASSERT leaves only this function, not the test that called it.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// A recording of `cars` cars over `frames` frames: car c of frame k stands at
// x = k + 10c, its gas is 0 on even frames and its clutch 1 on frames 3 and 4.
std::vector<uint8_t> Recording(uint32_t cars, uint32_t frames, uint32_t offset = 16) {
    // Two cars over ten frames take 16 + 2 x 10 x 56 = 1,136 bytes. With no frames and the default
    // offset, just the 16 bytes of the header remain.
    std::vector<uint8_t> bytes(offset + size_t(cars) * frames * sizeof(CarMotionRecord));
    const CarRecordingHeader h{offset, 56, cars, 3.0f};
    std::memcpy(bytes.data(), &h, sizeof h);
    for (uint32_t k = 0; k < frames; ++k)
        for (uint32_t c = 0; c < cars; ++c) {
            CarMotionRecord r{};
            r.orientation[3] = 1.0f;
            // Grows by 0.1 a frame while w stays 1, so the quaternion is not of unit length; the
            // replay test relies on these plain values.
            r.orientation[0] = 0.1f * float(k);
            r.position[0] = float(k) + 10.0f * float(c);
            r.steering = -0.5f;
            r.gas = (k % 2) != 0 ? 0.75f : 0.0f;
            r.brake = 0.25f;
            r.handbrake = 0.125f;
            r.clutch = (k == 3 || k == 4) ? 1.0f : 0.0f;
            r.nitrous = k == 2 ? 1.0f : 0.0f;
            // Records lie frame by frame, with the cars of one frame side by side: car 1 of frame
            // 3 is record 3 x 2 + 1 = 7 when there are two cars.
            std::memcpy(bytes.data() + offset + (size_t(k) * cars + c) * sizeof r, &r, sizeof r);
        }
    return bytes;
}

// Gives each test a recorder over two fake cars and a clock it controls. The members are destroyed
// in reverse order, so the replay goes before the installed vehicle service, and that before the
// vehicles it refers to.
class CarReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests do not share a recording.
        path = ::testing::TempDir() + "car_replay_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw";
        std::remove(path.c_str());
        replay = std::make_unique<AnimCarReplay>();
        replay->SetClock(&clock);
        replay->SetFilePath(path);
        for (auto& c : cars)
            vehicles.list.push_back(&c);
        EventSys::PumpGeneralQueue(); // events another test left
        gFlashers = gHides = 0;
        EFlasherGenericDebug::SetAction([](EFlasherGenericDebug& e) {
            if (e.mKey == kRecordingFlasherKey && std::strcmp(e.mText, "Recording...") == 0) ++gFlashers;
        });
        EHideLoopingFlasherGeneric::SetAction([](EHideLoopingFlasherGeneric&) { ++gHides; });
    }
    void TearDown() override {
        // The replay goes first, while the event actions are still set and before its file is
        // removed; the pump then empties the queue for the next test.
        replay.reset();
        EventSys::PumpGeneralQueue();
        EFlasherGenericDebug::SetAction(nullptr);
        EHideLoopingFlasherGeneric::SetAction(nullptr);
        std::remove(path.c_str());
    }
    // One step a little over a frame, so every step records one frame.
    void Steps(int n) {
        // A step of 0.034 s is just over 1/30 s. The surplus is expected not to add up: 300 steps
        // span 10.2 s, or 306 frames' worth, yet the ring test wants 300. Positions count from 0
        // in each call, so x tells which step a frame came from.
        for (int i = 0; i < n; ++i) {
            for (size_t c = 0; c < vehicles.list.size(); ++c)
                vehicles.list[c]->position.x = float(i);
            replay->Service(0.034f);
            // Moved after Service, so the first step runs at the time the clock showed before the
            // call.
            clock.now += 0.034f;
        }
    }

    std::string path;
    FakeClock clock;
    FakeCar cars[2];
    FakeVehicles vehicles;
    CarReplayVehiclesService::Scoped installed{vehicles};
    std::unique_ptr<AnimCarReplay> replay;
};

// Each row is a whole file image, made valid by Recording and then damaged in one place. The
// header holds the data offset at byte 0, the record size at 4, the cars per frame at 8 and the
// start time at 12.
TEST(CarRecordingHeader, FramesAndRefusals) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        uint32_t frames;
    };
    std::vector<uint8_t> partial = Recording(2, 10);
    // Adds 111 bytes, one short of the 112 a frame of two cars needs, so the count must stay at
    // ten.
    partial.resize(partial.size() + 56 * 2 - 1); // most of an eleventh frame
    std::vector<uint8_t> badSize = Recording(2, 10);
    badSize[4] = 55;
    std::vector<uint8_t> noCars = Recording(2, 10);
    noCars[8] = 0;
    std::vector<uint8_t> thirteen = Recording(2, 10);
    thirteen[8] = 13;
    std::vector<uint8_t> infinite = Recording(2, 10);
    const float inf = INFINITY;
    // Record 7 is car 1 of frame 3, and byte 20 falls in its position, which starts at byte 16
    // after the four orientation floats.
    std::memcpy(&infinite[16 + 56 * 7 + 20], &inf, 4); // a position of frame 3
    std::vector<uint8_t> nanInPartialFrame = partial;
    const float nan = NAN;
    // Record 20 would be car 0 of the eleventh frame, which is incomplete, so its value must not
    // lead to a refusal.
    std::memcpy(&nanInPartialFrame[16 + 56 * 20 + 16], &nan, 4); // ignored with its frame
    std::vector<uint8_t> far = Recording(2, 10);
    const float huge = 2.0e7f;
    std::memcpy(&far[16 + 56 * 9 + 28], &huge, 4); // a steering value of frame 4
    std::vector<uint8_t> pastEnd = Recording(2, 1);
    // Makes the offset 65,535 in a file of 128 bytes.
    pastEnd[0] = 0xFF;
    pastEnd[1] = 0xFF;
    // The frame count of a refused row is a filler that is not compared. In the short header row
    // the parentheses mean 15 bytes of value 16, one byte less than a header.
    const Case cases[] = {
        {"ten frames", Recording(2, 10), true, 10},
        {"a trailing partial frame", partial, true, 10},
        {"a later data offset", Recording(3, 4, 40), true, 4},
        {"no frames", Recording(1, 0), true, 0},
        {"offset below 16", Recording(2, 2, 12), false, 0},
        {"offset past the end", pastEnd, false, 0},
        {"record size 55", badSize, false, 0},
        {"no cars", noCars, false, 0},
        {"13 cars", thirteen, false, 0},
        {"short header", std::vector<uint8_t>(15, 16), false, 0},
        {"an infinite position", infinite, false, 0},
        {"a value past 1e7", far, false, 0},
        {"not a number in the partial frame", nanInPartialFrame, true, 10},
    };
    for (const Case& c : cases) {
        CarRecordingHeader h{};
        // 99 is no row's answer, so a count that was never written fails the check.
        uint32_t frames = 99;
        EXPECT_EQ(ReadCarRecordingHeader(c.bytes.data(), c.bytes.size(), h, frames), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(frames, c.frames) << c.what;
        }
    }
}

// Records ten frames to the file and reads them back byte by byte. The first three steps, with
// both switches off, must leave nothing behind.
TEST_F(CarReplayTest, FileRecordingHoldsEveryCarOfEveryFrame) {
    cars[0].orientation = Quaternion{0.5f, 0.5f, 0.5f, 0.5f};
    cars[0].controls = CarControls{0.25f, 0.5f, 0.75f, 1.0f, 0.125f, true};
    cars[1].hasBody = false; // its body part stays empty, its controls are kept
    cars[1].controls.gas = 0.5f;
    // Nothing while both switches are off.
    Steps(3);
    EXPECT_TRUE(ReadAll(path).empty());
    replay->SetRecordSwitch(true);
    // Taken after the idle steps, since the header must hold the time of the first recorded frame.
    const float start = clock.now;
    Steps(10);
    EXPECT_TRUE(replay->IsRecordingToFile());
    replay->SetRecordSwitch(false);
    // The switch alone does not end the recording; the next Service call does.
    replay->Service(0.034f);
    EXPECT_FALSE(replay->IsRecordingToFile());
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gFlashers, 1);
    EXPECT_EQ(gHides, 1);

    const std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 16u + 10u * 2u * 56u);
    CarRecordingHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    EXPECT_EQ(h.dataOffset, 16u);
    EXPECT_EQ(h.recordSize, 56u);
    EXPECT_EQ(h.carsPerFrame, 2u);
    EXPECT_FLOAT_EQ(h.startTime, start);
    CarMotionRecord r0, r1, last;
    std::memcpy(&r0, bytes.data() + 16, 56);
    std::memcpy(&r1, bytes.data() + 16 + 56, 56);
    // Record 18 is car 0 of frame 9, so its x must be 9.
    std::memcpy(&last, bytes.data() + 16 + 18 * 56, 56);
    EXPECT_FLOAT_EQ(r0.orientation[0], 0.5f);
    EXPECT_FLOAT_EQ(r0.steering, 0.25f);
    EXPECT_FLOAT_EQ(r0.gas, 0.5f);
    EXPECT_FLOAT_EQ(r0.brake, 0.75f);
    EXPECT_FLOAT_EQ(r0.handbrake, 1.0f);
    EXPECT_FLOAT_EQ(r0.clutch, 0.125f);
    EXPECT_FLOAT_EQ(r0.nitrous, 1.0f);
    EXPECT_EQ(r0.frame, 0u);
    // The fake car's own w is 1, so a 0 here shows that the body part was left empty and not
    // filled from the car.
    EXPECT_FLOAT_EQ(r1.orientation[3], 0.0f);
    EXPECT_FLOAT_EQ(r1.gas, 0.5f);
    EXPECT_FLOAT_EQ(last.position[0], 9.0f);

    // Ten frames: recording 9/30 s, replay 5/30 s.
    EXPECT_FLOAT_EQ(replay->Length(), 5.0f / 30.0f);
    EXPECT_FLOAT_EQ(replay->RecordingLength(), 9.0f / 30.0f);
    EXPECT_EQ(replay->FrameCount(), 10u);
}

// Three frames of two cars are followed by a third car. The step that notices the change writes
// nothing, and the following four fill a new recording, so the file ends with four frames of three
// cars, 688 bytes.
TEST_F(CarReplayTest, ACarCountChangeStartsTheRecordingAgain) {
    replay->SetRecordSwitch(true);
    Steps(3);
    FakeCar third;
    vehicles.list.push_back(&third);
    Steps(1); // the count differs: nothing is written
    EXPECT_EQ(ReadAll(path).size(), 16u + 3u * 2u * 56u);
    Steps(4);
    EXPECT_EQ(replay->RecordedFrames(), 4u);
    replay->SetRecordSwitch(false);
    replay->Service(0.034f);
    const std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 16u + 4u * 3u * 56u);
    CarRecordingHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    EXPECT_EQ(h.carsPerFrame, 3u);
    EventSys::PumpGeneralQueue();
    // One flasher for each recording started.
    EXPECT_EQ(gFlashers, 2);
}

// Of 300 frames the first 75 are overwritten. Since x equals the step number, the oldest frame
// left shows x = 75.
TEST_F(CarReplayTest, MemoryRingKeepsTheLast225Frames) {
    replay->SetMemorySwitch(true);
    Steps(300);
    EXPECT_TRUE(ReadAll(path).empty());
    EXPECT_EQ(replay->RecordedFrames(), 300u);
    replay->EndRecording();
    // 225 frames are kept, and the replay runs five frames less.
    EXPECT_FLOAT_EQ(replay->Length(), 220.0f / 30.0f);
    // The replay starts at the oldest frame kept: the 76th recorded.
    replay->MarkPlaying();
    replay->Service(0.0f);
    EXPECT_TRUE(cars[0].prepared);
    EXPECT_FLOAT_EQ(cars[0].drivenPosition.x, 75.0f);
    EXPECT_EQ(replay->SubstituteCount(), 0);
}

// Follows one replay from its first frame to its end, with a recording of two cars and only one
// car in the world.
TEST_F(CarReplayTest, ReplayDrivesTheCarsAndMakesSubstitutes) {
    WriteAll(path, Recording(2, 10));
    vehicles.list.pop_back(); // one car fewer than recorded
    const uint32_t sceneCar = Attrib::StringToKey("rx8");
    // The zero key and the default key must be passed over; only the third leads to a car.
    vehicles.sceneKeys = {0, Attrib::StringToKey("default"), sceneCar};
    replay->SetMemorySwitch(true);
    replay->MarkPlaying();
    EXPECT_FLOAT_EQ(replay->Length(), 5.0f / 30.0f);

    replay->Service(0.0f); // frame 0 at its start
    ASSERT_EQ(vehicles.madeWith.size(), 2u);
    EXPECT_EQ(vehicles.madeWith[0].key, sceneCar);
    EXPECT_EQ(vehicles.madeWith[0].driverClass, 5);
    EXPECT_EQ(vehicles.madeWith[0].flags, 0x42u);
    EXPECT_EQ(vehicles.madeWith[1].key, Attrib::StringToKey("350z_track"));
    EXPECT_EQ(vehicles.madeWith[1].driverClass, 1);
    EXPECT_EQ(vehicles.madeWith[1].flags, 0x42u);
    // The second car made is the one that takes the part of recorded car 1, whose x is 10 on frame
    // 0.
    FakeCar& substitute = *vehicles.made[1];
    EXPECT_TRUE(cars[0].prepared);
    EXPECT_TRUE(substitute.prepared);
    EXPECT_FLOAT_EQ(substitute.drivenPosition.x, 10.0f);
    EXPECT_TRUE(cars[0].stoppedTurning); // gas 0 on frame 0

    // A quarter into frame 1 it is loaded; half a frame later the car is
    // halfway to frame 2, moving at one unit a frame.
    clock.now += 1.25f / 30.0f;
    replay->Service(0.04f);
    EXPECT_NEAR(cars[0].drivenPosition.x, 1.0f, 1e-4f);
    clock.now += 0.5f / 30.0f;
    replay->Service(0.02f);
    EXPECT_NEAR(cars[0].drivenPosition.x, 1.5f, 1e-3f);
    EXPECT_NEAR(cars[0].drivenOrientation.x, 0.15f, 1e-4f);
    // Still 1 although x is 0.15, so the components are blended without bringing the result back
    // to unit length.
    EXPECT_NEAR(cars[0].drivenOrientation.w, 1.0f, 1e-6f);
    // One unit a frame at 30 frames a second.
    EXPECT_NEAR(cars[0].drivenVelocity.x, 30.0f, 1e-3f);
    EXPECT_FALSE(cars[0].stoppedTurning);
    // Controls come from frame 1 unblended: frame 2 has gas 0 and nitrous on, so a halfway mix
    // would give a gas of 0.375.
    EXPECT_FLOAT_EQ(cars[0].drivenControls.steering, -0.5f);
    EXPECT_FLOAT_EQ(cars[0].drivenControls.gas, 0.75f);
    EXPECT_FLOAT_EQ(cars[0].drivenControls.brake, 0.25f);
    EXPECT_FLOAT_EQ(cars[0].drivenControls.handbrake, 0.125f);
    EXPECT_FALSE(cars[0].drivenControls.nitrous);
    EXPECT_GT(cars[0].holds, 0);
    EXPECT_TRUE(cars[0].shifts.empty());

    // Paused, the replay time stands still.
    replay->Pause();
    // These three frames must not count. The replay stands at 1.75 frames, so the next 1.5 bring
    // it to 3.25, inside frame 3, and a further 2 to 5.25, inside frame 5.
    clock.now += 3.0f / 30.0f;
    replay->Service(3.0f / 30.0f);
    EXPECT_NEAR(cars[0].drivenPosition.x, 1.5f, 1e-3f);
    replay->Resume();

    // Frame 3 has the clutch in: neutral; frame 5 has it out: first gear.
    clock.now += 1.5f / 30.0f;
    replay->Service(0.05f);
    EXPECT_EQ(cars[0].shifts, std::vector<int>({1}));
    clock.now += 2.0f / 30.0f;
    replay->Service(0.06f);
    EXPECT_EQ(cars[0].shifts, std::vector<int>({1, 2}));
    EXPECT_TRUE(replay->IsPlaying());

    // The last frame ends the replay: cars let go, the made ones killed.
    clock.now += 10.0f / 30.0f;
    // Ten more frames go well past the ten recorded.
    replay->Service(0.3f);
    EXPECT_FALSE(replay->IsPlaying());
    EXPECT_TRUE(cars[0].released);
    EXPECT_TRUE(substitute.released);
    EXPECT_TRUE(substitute.killed);
    EXPECT_TRUE(vehicles.made[0]->killed);
    EXPECT_FALSE(cars[0].killed);
    EXPECT_EQ(replay->SubstituteCount(), 0);
}

// Tries to play twice, first without a file and then with one whose record size is 57. The last
// checks cover both attempts: no car may be made or prepared.
TEST_F(CarReplayTest, ADamagedOrMissingRecordingDrivesNothing) {
    replay->SetMemorySwitch(true);
    replay->SetRecordingDisabled(true);
    // Missing: the length stays as it was, nothing is made or driven.
    EXPECT_FLOAT_EQ(replay->Length(), 0.0f);
    replay->MarkPlaying();
    replay->Service(0.034f);
    EXPECT_FALSE(replay->IsPlaying());
    std::vector<uint8_t> damaged = Recording(2, 10);
    damaged[4] = 57;
    WriteAll(path, damaged);
    replay->MarkPlaying();
    replay->Service(0.034f);
    EXPECT_FALSE(replay->IsPlaying());
    EXPECT_TRUE(vehicles.made.empty());
    EXPECT_FALSE(cars[0].prepared);
}

// Uses 60 frames so that the half second played, 15 frames, stays well inside the recording.
TEST_F(CarReplayTest, StoppingWithoutACinematicAndTheSceneFace) {
    WriteAll(path, Recording(2, 60));
    replay->SetMemorySwitch(true);
    replay->MarkPlaying();
    EXPECT_EQ(replay->GetKey(), StringHash("Recorded0001"));
    EXPECT_FALSE(replay->MayPlay());
    replay->Service(0.0f);
    clock.now += 0.5f;
    replay->Service(0.5f);
    EXPECT_NEAR(replay->GetCurrentTime(), 0.5f + 15.0f / 30.0f, 1e-4f);
    replay->SetTime(0.25f);
    replay->Skip(); // to the end and paused
    EXPECT_TRUE(replay->IsPaused());
    // Skipping leaves the replay running though paused; it stops only in the Service call after
    // Resume.
    EXPECT_TRUE(replay->IsRunning());
    clock.cinematic = false;
    replay->Resume();
    replay->Service(0.034f);
    EXPECT_FALSE(replay->IsPlaying());
    EXPECT_TRUE(cars[0].released);
}

// The test reaches the recorder through its name alone, so it passes only if that name is
// registered with the entity factory.
TEST(CarRecorderEntity, IsMadeByItsName) {
    Sim::IEntity* recorder = Sim::Entity::Create(UCrc32("CarRecorder"), Sim::Param());
    ASSERT_NE(recorder, nullptr);
    recorder->Release();
    UTL::CollectorBase::RunAll();
}

} // namespace
