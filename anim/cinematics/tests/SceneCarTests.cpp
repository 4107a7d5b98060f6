// The cars a scene drives: the pose from the body track, the ground and the
// ride offset, velocity from the motion, the controls and gear override from
// the steering tracks, seeking, releasing, and the frame conversion.
#include "SceneFixture.h"
#include "physics/damage/AttachSystemSD.h"

#include <cmath>
#include <new>

using namespace NIS;
using namespace scenetest;

namespace {

std::vector<float> Ramp(int frames, float perFrame) {
    std::vector<float> v;
    for (int f = 0; f < frames; ++f) {
        v.push_back(perFrame * float(f));
        v.push_back(0.0f);
        v.push_back(0.0f);
    }
    return v;
}

std::vector<float> Held(int frames, float x, float y, float z) {
    std::vector<float> v;
    for (int f = 0; f < frames; ++f) {
        v.push_back(x);
        v.push_back(y);
        v.push_back(z);
    }
    return v;
}

class SceneCars : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        LoadBank(TrackBank({{"TZPM_Car1_t", Ramp(31, 1.0f)},
                            {"TZPM_CarSteering1_t", Held(31, 0.25f, 0.5f, 0.0f)},
                            {"TZPM_CarSteeringB1_t", Held(31, 0.0f, 0.02f, 1.0f)},
                            {"TZPM_Car2_t", Ramp(31, 2.0f)}}),
                 kAnimBankChunk);
        car1 = Racer(1);
        car2 = Racer(2);
        sTranslation = Matrix4Identity();
        sTranslation.m[3][0] = 100.0f;
        sTranslation.m[3][1] = 200.0f;
        sTranslation.m[3][2] = 7.0f;
    }
    CAnimScene* Make(uint16_t type, int32_t frames = 300) {
        const std::string name = "Drive" + std::to_string(type);
        EXPECT_TRUE(LoadScenes({Scene(name.c_str(), type, frames, 1)}));
        CAnimPlayer& p = CAnimPlayer::Get();
        return p.FindScene(p.CreateSceneByKey(StringHash(name.c_str()), 0));
    }
    // Where the pose step puts a car from its slot's evaluated body track.
    Vector3 Expected(const CAnimScene& s, int slot, bool ground = true) {
        const SceneCarSlot& c = SceneCarTable()[slot];
        Matrix4 bone, a, m, sim;
        std::memcpy(&bone, c.body->pose.matrices + 16, sizeof bone);
        Matrix4 t = s.rootTranslation;
        t.m[3][2] = 0.0f;
        Matrix4MultiplyTo(bone, s.rootRotation, a);
        Matrix4MultiplyTo(a, t, m);
        AnimToSimMatrix(m, sim);
        Vector3 p{sim.m[3][0], sim.m[3][1], sim.m[3][2]};
        p.y = (ground ? cars.groundHeight : 0.0f) + p.y - kCarSeatDrop + c.rideOffset;
        return p;
    }
    IVehicle* car1 = nullptr;
    IVehicle* car2 = nullptr;
};

TEST_F(SceneCars, BodiesFollowTheirTracksOnTheGround) {
    CAnimScene* s = Make(2);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->drivesCars);
    EXPECT_TRUE(s->GetProperty(kPropertyDrivesCars));
    EXPECT_TRUE(cars[car1].animationDriven);
    EXPECT_TRUE(cars[car1].active);
    EXPECT_TRUE(cars[car1].stopped); // put at rest when first started
    EXPECT_FLOAT_EQ(SceneCarTable()[0].rideOffset, 0.5f);
    EXPECT_EQ(cars[car1].placed, 1); // the first pose places the car
    s->Play();
    for (int step = 1; step <= 10; ++step) {
        const Vector3 before = cars[car1].position;
        s->Update(0.1f);
        for (int slot = 0; slot < 2; ++slot) {
            IVehicle* v = slot == 0 ? car1 : car2;
            const Vector3 want = Expected(*s, slot);
            EXPECT_NEAR(cars[v].position.x, want.x, 1e-4f) << step;
            EXPECT_NEAR(cars[v].position.y, want.y, 1e-4f) << step;
            EXPECT_NEAR(cars[v].position.z, want.z, 1e-4f) << step;
        }
        // Velocity from the move over one 1/30 s frame, whatever the step.
        EXPECT_NEAR(cars[car1].velocity.z, (cars[car1].position.z - before.z) * 30.0f, 1e-2f);
    }
    // Rate 0.5: 15 track frames a second, one unit a frame, placed 100 along.
    EXPECT_NEAR(cars[car1].position.z, 115.0f, 1e-3f);
    EXPECT_NEAR(cars[car2].position.z, 130.0f, 1e-3f);
    // The ground is asked at the track's height raised by the root height.
    ASSERT_FALSE(cars.groundQueries.empty());
    EXPECT_NEAR(cars.groundQueries.back().y,
                7.0f + Expected(*s, 1).y - cars.groundHeight + kCarSeatDrop - 0.5f, 1e-4f);
    EXPECT_EQ(cars[car1].placed, 1);

    // A step of 0.0005 s or less leaves the velocity at zero.
    s->Update(0.0005f);
    EXPECT_EQ(cars[car1].velocity.z, 0.0f);
    s->Update(0.001f);
    EXPECT_GT(cars[car1].velocity.z, 0.0f);

    // Seeking back resets the tracks (the car is placed at their start) and
    // drives them the whole way again (placed anew there).
    s->Seek(0.2f);
    EXPECT_NEAR(cars[car1].position.z, 103.0f, 1e-3f);
    EXPECT_EQ(cars[car1].placed, 3);
    EXPECT_NEAR(cars[car1].placedAt.z, 103.0f, 1e-3f);
    EXPECT_EQ(cars[car1].velocity.z, 0.0f);

    // A play-once track stops at its end: the car stays with zero velocity.
    s->Update(3.0f);
    const float end = cars[car1].position.z;
    s->Update(0.5f);
    EXPECT_FLOAT_EQ(cars[car1].position.z, end);
    EXPECT_NEAR(end, 130.0f, 1e-3f);
    EXPECT_EQ(cars[car1].velocity.z, 0.0f);
}

TEST_F(SceneCars, ControlsAndGearOverrideFromTheSteeringTracks) {
    CAnimScene* s = Make(2);
    ASSERT_NE(s, nullptr);
    s->Play();
    s->Update(0.1f);
    s->Update(0.1f);
    const FakeCar& a = cars[car1];
    EXPECT_NEAR(a.steering, 0.25f, 1e-3f);
    EXPECT_NEAR(a.gas, 0.5f, 1e-3f);
    EXPECT_NEAR(a.brake, 0.0f, 1e-3f);
    EXPECT_NEAR(a.handbrake, 0.0f, 1e-3f);
    EXPECT_NEAR(a.clutch, 0.02f, 1e-2f);
    EXPECT_TRUE(a.nitrous);
    EXPECT_EQ(a.gearOverride, 1);
    EXPECT_EQ(a.shifts, 1); // once, to neutral
    EXPECT_EQ(a.lastGear, 1);
    // Without steering tracks: no steering or gas, full brake, handbrake and
    // clutch, the override left alone.
    const FakeCar& b = cars[car2];
    EXPECT_EQ(b.steering, 0.0f);
    EXPECT_EQ(b.gas, 0.0f);
    EXPECT_EQ(b.brake, 1.0f);
    EXPECT_EQ(b.handbrake, 1.0f);
    EXPECT_EQ(b.clutch, 1.0f);
    EXPECT_EQ(b.gearOverride, 0);
    EXPECT_EQ(b.shifts, 0);
}

TEST_F(SceneCars, ClutchValueSetsTheGearOverride) {
    struct Case {
        float clutch;
        int before, after, shifts;
    };
    const Case cases[] = {
        {0.02f, 0, 1, 1},  {0.02f, 1, 1, 0}, {0.005f, 0, 3, 0},
        {0.005f, 3, 3, 0}, {0.01f, 0, 0, 0}, {0.01f, 3, 3, 0},
    };
    for (const Case& k : cases) {
        IVehicle* v = cars.Add();
        cars[v].gearOverride = k.before;
        ApplyClutchOverride(v, k.clutch);
        EXPECT_EQ(cars[v].gearOverride, k.after) << k.clutch << " from " << k.before;
        EXPECT_EQ(cars[v].shifts, k.shifts) << k.clutch << " from " << k.before;
    }
}

TEST_F(SceneCars, HeightWithoutGroundAndForTypeFour) {
    cars.groundFound = false;
    CAnimScene* s = Make(2);
    ASSERT_NE(s, nullptr);
    s->Play();
    s->Update(0.1f);
    Matrix4 bone;
    std::memcpy(&bone, SceneCarTable()[0].body->pose.matrices + 16, sizeof bone);
    EXPECT_NEAR(cars[car1].position.y, bone.m[3][2], 1e-4f); // the track's height as it is
    CAnimPlayer::Get().DestroyAll();

    cars.groundFound = true;
    cars.groundQueries.clear();
    s = Make(4);
    ASSERT_NE(s, nullptr);
    s->Play();
    s->Update(0.1f);
    EXPECT_TRUE(cars.groundQueries.empty());
    EXPECT_NEAR(cars[car1].position.y, Expected(*s, 0, false).y, 1e-4f);
}

TEST_F(SceneCars, ReleasedAtTheEndWhereTheyStopped) {
    nis->keptCars = 1;
    CAnimScene* s = Make(0, 30); // type 0 lets its cars go at its end
    ASSERT_NE(s, nullptr);
    s->Play();
    s->Update(0.5f);
    const Vector3 at = cars[car2].position;
    const int placed = cars[car2].placed;
    s->Update(0.6f); // past the 1 s length
    EXPECT_FALSE(cars[car1].animationDriven);
    EXPECT_FALSE(cars[car2].animationDriven);
    EXPECT_EQ(cars[car2].placed, placed + 1);
    EXPECT_EQ(cars[car2].placedAt.z, at.z);
    EXPECT_TRUE(cars[car1].active);  // within the kept count
    EXPECT_FALSE(cars[car2].active); // beyond it
    EXPECT_FALSE(s->GetProperty(kPropertyDrivesCars));
    s->Update(0.1f);
    EXPECT_EQ(cars[car2].position.z, at.z); // no longer driven
}

TEST_F(SceneCars, ReleaseOneCarAndReattach) {
    CAnimScene* s = Make(2);
    ASSERT_NE(s, nullptr);
    s->Play();
    s->Update(0.1f);
    cars[car1].gearOverride = 3;
    s->ReleaseCarControl(car1);
    EXPECT_EQ(SceneCarTable()[0].index, -1);
    EXPECT_EQ(SceneCarTable()[0].body, nullptr);
    EXPECT_EQ(SceneCarTable()[0].vehicle, nullptr);
    EXPECT_EQ(cars[car1].gearOverride, 0);
    const float z = cars[car1].position.z;
    s->Update(0.1f);
    EXPECT_EQ(cars[car1].position.z, z);
    const int placed = cars[car2].placed;
    s->ReattachCar(car2);
    s->Update(0.1f);
    EXPECT_EQ(cars[car2].placed, placed + 1);
    // A car that leaves the cinematic (detached, or dying) is posed no more.
    ForgetSceneCar(car2);
    EXPECT_EQ(SceneCarTable()[1].vehicle, nullptr);
    const float z2 = cars[car2].position.z;
    s->Update(0.1f);
    EXPECT_EQ(cars[car2].position.z, z2);
}

TEST(SceneCarMaths, AnimationFrameToSimulationFrame) {
    Matrix4 m = Matrix4Identity();
    eMatrixRotateZ(m, Angle16(16384)); // a quarter turn about the up axis
    m.m[3][0] = 1;
    m.m[3][1] = 2;
    m.m[3][2] = 3;
    Matrix4 s;
    AnimToSimMatrix(m, s);
    // The point (x, y, z) is (-y, z, x).
    EXPECT_FLOAT_EQ(s.m[3][0], -2.0f);
    EXPECT_FLOAT_EQ(s.m[3][1], 3.0f);
    EXPECT_FLOAT_EQ(s.m[3][2], 1.0f);
    // A direction maps the same way: the turned x axis (0, 1, 0) of the
    // animation frame is (-1, 0, 0) in the simulation's.
    const Vector3 x{0, 0, 1}; // animation x in simulation axes
    Vector3 out{};
    Vector3Rotate(x, s, out);
    EXPECT_NEAR(out.x, -1.0f, 1e-6f);
    EXPECT_NEAR(out.y, 0.0f, 1e-6f);
    EXPECT_NEAR(out.z, 0.0f, 1e-6f);
}

TEST(SceneCarMaths, RideOffsetAndPitchCorrection) {
    RideMeasure m;
    float off = 0;
    Matrix4 pc;
    ComputeRideOffset(m, false, &off, &pc);
    EXPECT_EQ(off, 0.0f);
    m.hasBody = true;
    m.height = 0.6f;
    ComputeRideOffset(m, true, &off, &pc);
    EXPECT_FLOAT_EQ(off, 0.635f);
    m.hasWheels = true;
    const float drops[4] = {0.1f, 0.3f, 0.2f, 0.2f};
    std::memcpy(m.drop, drops, sizeof drops);
    ComputeRideOffset(m, false, &off, &pc);
    EXPECT_FLOAT_EQ(off, 0.3f + 0.6f + (0.1f - 0.3f) * 0.25f);
    EXPECT_EQ(pc.m[2][2], 1.0f); // no wheel record: identity
    m.hasWheelPositions = true;
    m.wheelX0 = 1.5f;
    m.wheelX2 = -1.5f;
    ComputeRideOffset(m, false, &off, &pc);
    const float len = std::sqrt(0.01f + 9.0f);
    EXPECT_NEAR(pc.m[2][1], -0.1f / len, 1e-6f);
    EXPECT_NEAR(pc.m[2][2], 3.0f / len, 1e-6f);
    EXPECT_EQ(pc.m[0][0], 1.0f);
    EXPECT_NEAR(pc.m[1][1], 3.0f / len, 1e-6f); // third row x first row
    EXPECT_EQ(pc.m[3][3], 0.0f);
}

TEST(SceneCarMaths, SlotNames) {
    char name[8];
    const struct {
        int slot;
        const char* name;
    } cases[] = {{0, "car1"}, {29, "car30"}, {30, "cop1"}, {31, "cop2"}, {37, "cop8"}};
    for (const auto& c : cases) {
        SceneCarSlotName(c.slot, name, sizeof name);
        EXPECT_STREQ(name, c.name);
    }
}

// A car made and destroyed in place, so that a later car takes its address.
TEST(SceneCarMarks, ACarThatDiesMarkedLeavesNothingForTheNextCarAtItsAddress) {
    InstallSceneCarServices(nullptr);
    SceneCarServices& cars = NIS::SceneCars();
    alignas(RaceCar) unsigned char storage[sizeof(RaceCar)];
    auto* first = new (storage) RaceCar();
    cars.SetAnimationDriven(&first->vehicle, true);
    cars.SetGearOverride(&first->vehicle, 3);
    ASSERT_TRUE(cars.IsAnimationDriven(&first->vehicle));
    ASSERT_EQ(cars.GetGearOverride(&first->vehicle), 3);
    first->~RaceCar();
    auto* second = new (storage) RaceCar();
    EXPECT_FALSE(cars.IsAnimationDriven(&second->vehicle));
    EXPECT_EQ(cars.GetGearOverride(&second->vehicle), 0);
    // Marks of a live car still come and go.
    cars.SetAnimationDriven(&second->vehicle, true);
    EXPECT_TRUE(cars.IsAnimationDriven(&second->vehicle));
    cars.SetAnimationDriven(&second->vehicle, false);
    EXPECT_FALSE(cars.IsAnimationDriven(&second->vehicle));
    second->~RaceCar();
}

// A cinematic that takes a car over tells its damage rig, which takes no
// damage until the cinematic hands the car back.
TEST(SceneCarMarks, TheCarsDamageRigIsToldOfTheCinematicsControl) {
    InstallSceneCarServices(nullptr);
    SceneCarServices& cars = NIS::SceneCars();
    RaceCar car;
    AttachSystemInPhysicsSD rig(&car);
    cars.TakeOver(&car.vehicle);
    EXPECT_TRUE(rig.IsDamageDisabled());
    cars.GiveBack(&car.vehicle);
    EXPECT_FALSE(rig.IsDamageDisabled());
}

// What a scene sets as the gear override is the gearbox's shift lock, and
// it reads it back from there; clearing it takes the lock off.
TEST(SceneCarMarks, TheGearOverrideIsTheGearboxsShiftLock) {
    InstallSceneCarServices(nullptr);
    SceneCarServices& cars = NIS::SceneCars();
    RaceCar car;
    for (int value : {1, 3, 1, 0}) {
        cars.SetGearOverride(&car.vehicle, value);
        EXPECT_EQ(car.gearbox.lock, value);
        EXPECT_EQ(cars.GetGearOverride(&car.vehicle), value);
    }
    // The scene's clutch track drives it: pressed holds the gearbox, released
    // hands shifting back.
    ApplyClutchOverride(&car.vehicle, 1.0f);
    EXPECT_EQ(car.gearbox.lock, 1);
    ApplyClutchOverride(&car.vehicle, 0.0f);
    EXPECT_EQ(car.gearbox.lock, 3);
    cars.SetGearOverride(&car.vehicle, 0);
    EXPECT_EQ(car.gearbox.lock, 0);
}

} // namespace
