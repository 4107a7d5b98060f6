// The car reset: the ring of safe placements, the stuck and empty-surface
// rules, manual resets and the pass-through after a reset.
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "physics/PhysicsServices.h"
#include "physics/tests/support/PhysicsFixture.h"
#include "physics/vehicle/RBVehicle.h"
#include "physics/vehicle/ResetCar.h"
#include "world/collision/WCollisionAssets.h"
#include "world/streaming/TrackPathManager.h"
#include "world/streaming/tests/support/TrackWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace PhysicsTest;

class AutomaticReset final : public Physics::IDataAccess {
public:
    bool GetInt(int32_t item, int32_t, int32_t& out) override {
        if (item != ResetCar::kAutomaticResetItem) return false;
        out = on ? 1 : 0;
        return true;
    }
    bool on = true;
};

// A car whose placements move its body (and can be refused).
class ResetTestCar : public CarOwner {
public:
    ResetTestCar() : CarOwner("free") {
        BodySpec spec;
        spec.mass = 1200.0f;
        spec.half = Vector3{0.9f, 0.7f, 2.2f};
        LoadBody(*this, spec, "RBVehicle");
        reset = dynamic_cast<ResetCar*>(LoadBehavior(BEHAVIOR_MECHANIC_RESET, UCrc32("ResetCar"),
                                                     Sim::Param(UCrc32("ResetParams"), this)));
        wheelsOnGround = 4;
    }
    bool Place(const Vector3& position, const Vector3&, bool) override {
        if (!placeable) return false;
        placed.push_back(position);
        MoveTo(position);
        return true;
    }
    void MoveTo(const Vector3& p) { GetRigidBody()->SetPosition(p); }
    // The first `wheelsOverNothing` wheels stand on the world's empty surface.
    const Attrib::Instance& GetWheelSurface(int i) const override {
        return i < wheelsOverNothing ? NoSurfaceInstance() : attributes;
    }
    int wheelsOverNothing = 0;
    IRBVehicle* RB() { return static_cast<UCOM::Object*>(this)->QueryInterface<IRBVehicle>(); }

    ResetCar* reset = nullptr;
    bool placeable = true;
    std::vector<Vector3> placed;
};

class CarReset : public ::testing::Test {
protected:
    void SetUp() override {
        Specs free;
        free.gravity = 0.0f;
        world.vault.AddSpecs("free", free);
        world.vault.AddSurface("unknown");
        ASSERT_TRUE(world.vault.Load());
    }
    World world;
    AutomaticReset automatic;
    Physics::DataAccessService::Scoped installed{automatic};
};

TEST_F(CarReset, SafePlacementsAreTwoMetresApartAndAResetUsesTheOldestOfFour) {
    ResetTestCar car;
    ResetCar& r = *car.reset;
    ASSERT_NE(r.GetTask(), nullptr);
    EXPECT_FALSE(r.HasResetPoint());
    EXPECT_FALSE(r.ResetVehicle(true)) << "nothing remembered";
    r.Step(1.0f / 60.0f);
    EXPECT_EQ(r.GetCount(), 1);
    // Within 2 m of the newest entry: nothing new, however long.
    for (int i = 0; i < 100; ++i) {
        car.MoveTo(Vector3{0.0f, 0.0f, 1.99f * float(i % 2)});
        r.Step(1.0f / 60.0f);
    }
    EXPECT_EQ(r.GetCount(), 1);
    // Five placements 2 m apart: the ring keeps the last four.
    for (int i = 1; i <= 5; ++i) {
        car.MoveTo(Vector3{0.0f, 0.0f, 2.0f * float(i)});
        r.Step(1.0f / 60.0f);
    }
    EXPECT_EQ(r.GetCount(), 4);
    // In the air the car records nothing; a reset takes the oldest (z 4).
    car.wheelsOnGround = 2;
    car.MoveTo(Vector3{0.0f, 0.0f, 40.0f});
    r.Step(1.0f / 60.0f);
    EventSys::PumpGeneralQueue();
    ASSERT_TRUE(r.ResetVehicle(false));
    ASSERT_EQ(car.placed.size(), 1u);
    EXPECT_EQ(car.placed[0].z, 4.0f);
    EXPECT_EQ(r.GetCount(), 1) << "the used entry is the only one left";
    EXPECT_EQ(car.RB()->GetCollisionsOffKey(), ResetCar::kAutomaticPassThrough);
    // While the car passes through others, a manual reset is refused.
    EXPECT_FALSE(r.ResetVehicle(true));
    EXPECT_EQ(car.placed.size(), 1u);
    // A placement the vehicle refuses leaves the ring as it was.
    car.RB()->DisableCollisions(0, 0.0f);
    car.placeable = false;
    EXPECT_FALSE(r.ResetVehicle(true));
    EXPECT_EQ(r.GetCount(), 1);
    car.placeable = true;
    EXPECT_TRUE(r.ResetVehicle(true));
    EXPECT_EQ(car.RB()->GetCollisionsOffKey(), ResetCar::kManualPassThrough);
}

TEST_F(CarReset, AnUpsideDownCarIsResetAfterALittleMoreThanFourSeconds) {
    ResetTestCar car;
    ResetCar& r = *car.reset;
    r.Step(1.0f / 60.0f);
    ASSERT_EQ(r.GetCount(), 1);
    car.MoveTo(Vector3{0.0f, 0.0f, 10.0f});
    Matrix4 upsideDown = Matrix4Identity();
    upsideDown.m[1][1] = -1.0f;
    upsideDown.m[2][2] = -1.0f;
    car.GetRigidBody()->SetOrientation(upsideDown);
    car.wheelsOnGround = 0;
    int steps = 0;
    while (car.placed.empty() && steps < 400) {
        r.Step(1.0f / 60.0f);
        ++steps;
    }
    EXPECT_EQ(steps, 241) << "just past 4 s";
    // With the automatic reset off the car is never judged stuck.
    automatic.on = false;
    ResetTestCar other;
    other.reset->Step(1.0f / 60.0f);
    other.GetRigidBody()->SetOrientation(upsideDown);
    other.wheelsOnGround = 0;
    for (int i = 0; i < 400; ++i)
        other.reset->Step(1.0f / 60.0f);
    EXPECT_TRUE(other.placed.empty());
    EXPECT_EQ(other.reset->GetStuckTime(), 0.0f);
}

TEST_F(CarReset, SetResetPointIsTheOnlyPlacementAndTheResetIsAnnounced) {
    ResetTestCar car;
    ResetCar& r = *car.reset;
    static std::vector<Vector3> announced;
    announced.clear();
    const auto previous = EVehicleReset::GetAction();
    EVehicleReset::SetAction([](EVehicleReset& e) { announced.push_back(e.mNewPosition); });
    r.Step(1.0f / 60.0f);
    EXPECT_TRUE(r.SetResetPoint(Vector3{5.0f, 0.0f, 7.0f}, Vector3{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(r.GetCount(), 1);
    EXPECT_TRUE(r.ResetVehicle(true));
    EXPECT_EQ(car.placed.back().x, 5.0f);
    EventSys::PumpSimulationQueue();
    EXPECT_EQ(announced.size(), 1u);
    EVehicleReset::SetAction(previous);
    r.ClearResetPoints();
    EXPECT_FALSE(r.HasResetPoint());
}

// Over the world's empty surface a car of driver class 0 is put back at
// once when two of its wheels are on it; one wheel, or another driver class,
// waits for the stuck rule.
TEST_F(CarReset, APlayersCarWithTwoWheelsOverNothingIsResetAtOnce) {
    ASSERT_NE(NoSurfaceInstance().GetCollection(), nullptr);
    struct Case {
        DriverClass driver;
        int overNothing;
        bool reset;
    } cases[] = {
        {DRIVER_HUMAN, 2, true},
        {DRIVER_HUMAN, 4, true},
        {DRIVER_HUMAN, 1, false},
        {DRIVER_RACER, 2, false},
    };
    for (const Case& c : cases) {
        ResetTestCar car;
        car.driverClass = c.driver;
        car.wheelsOnGround = 4;
        car.reset->Step(1.0f / 60.0f);
        ASSERT_EQ(car.reset->GetCount(), 1);
        car.MoveTo(Vector3{0.0f, 0.0f, 10.0f});
        car.GetGroundTriangle().surface = NoSurfaceInstance().GetCollection();
        car.wheelsOverNothing = c.overNothing;
        car.reset->Step(1.0f / 60.0f);
        EXPECT_EQ(!car.placed.empty(), c.reset) << c.driver << " " << c.overNothing;
        // Over nothing no placement is safe to remember.
        EXPECT_EQ(car.reset->GetCount(), 1) << c.driver << " " << c.overNothing;
    }
}

// A reset-to-point zone puts the car at the zone's point, facing its
// direction (render axes in the zone, simulation axes for the car), as soon
// as the car is in it, however well it drives.
TEST_F(CarReset, AResetToPointZonePutsTheCarAtItsPointAtOnce) {
    TrackTest::LoadedBundle zones([] {
        TrackTest::ChunkBuilder b;
        TrackTest::ZoneSpec z;
        z.type = ResetCar::kResetToPointZone;
        z.corners = TrackTest::Rect(7.0f, -5.0f, 13.0f, 1.0f); // render (10, -2) +- 3
        TrackTest::WriteZones(b, {z});
        return b.Finish();
    }());
    ASSERT_TRUE(zones.IsLoaded());
    const TrackPathZone* zone =
        TrackPathManager::Get().FindZone(nullptr, ResetCar::kResetToPointZone, nullptr);
    ASSERT_NE(zone, nullptr);
    const float target[4] = {50.0f, -4.0f, 1.0f, 0.0f}; // point (x, y), direction (dx, dy)
    std::memcpy(const_cast<TrackPathZone*>(zone)->users4, target, sizeof target);

    ResetTestCar car;
    car.wheelsOnGround = 4;
    car.MoveTo(Vector3{-20.0f, 0.0f, 10.0f}); // outside: render (10, 20)
    car.reset->Step(1.0f / 60.0f);
    EXPECT_TRUE(car.placed.empty());
    EXPECT_EQ(car.reset->GetCount(), 1) << "driving normally";
    car.MoveTo(Vector3{2.0f, 0.0f, 10.0f}); // render (10, -2): inside
    car.reset->Step(1.0f / 60.0f);
    ASSERT_EQ(car.placed.size(), 1u);
    EXPECT_FLOAT_EQ(car.placed[0].x, 4.0f);
    EXPECT_FLOAT_EQ(car.placed[0].z, 50.0f);
    EXPECT_EQ(car.RB()->GetCollisionsOffKey(), ResetCar::kAutomaticPassThrough);
    EXPECT_EQ(car.reset->GetCount(), 0) << "a reset empties the ring";
}

} // namespace
