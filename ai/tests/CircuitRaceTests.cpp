// A computer racer under its racing goal laps the circuit from rest: the
// whole driver as the game runs it (navigator and trail, path ring and
// solver, racing action, PID controls) over the car's physics, one 60 Hz
// step per frame.
#include "ai/AIFactories.h"
#include "ai/AIVehicle.h"
#include "ai/tests/support/Circuit.h"
#include "ai/tests/support/DriveRig.h"
#include "core/Math.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "vehicle/chassis/IChassis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using DriveTest::Rig;
namespace Circuit = DriveTest::Circuit;

// The distance along the circuit where the hairpin starts, and the length
// of the straight that leads to it.
float HairpinStart(float& approach) {
    float s = 0.0f;
    approach = 0.0f;
    for (const Circuit::Piece& p : Circuit::Pieces()) {
        if (p.kind == Circuit::Piece::kHairpin) return s;
        approach = p.length;
        s += p.length;
    }
    return -1.0f;
}

// A computer racer on the circuit's start line.
struct StartLine {
    static DriveTest::Ground CircuitGround() {
        DriveTest::Ground ground;
        ground.circuit = true;
        return ground;
    }
    DriveTest::Ground ground = CircuitGround();
    Rig rig{Circuit::RacerCar(), DriveTest::kPedals, false, ground};
    PVehicle* car = rig.AddRacer(Vector3{0.0f, 1.0f, 5.0f}, Vector3{0.0f, 0.0f, 1.0f});
    AIVehicle* driver = car != nullptr ? dynamic_cast<AIVehicle*>(car->GetAI()) : nullptr;
    // The race starts for the racer; false without its car or driver.
    bool Start() {
        if (car == nullptr || driver == nullptr) return false;
        Hermes::MNotifyRacerStarted started(car->GetInstanceHandle());
        started.Send(Hermes::Ports::kGameplay);
        return true;
    }
};

TEST(CircuitRace, AComputerRacerLapsTheCircuitThreeTimesFromRestOnTheRoadAndBrakesForTheHairpin) {
    StartLine line;
    Rig& rig = line.rig;
    PVehicle* car = line.car;
    ASSERT_NE(car, nullptr);
    AIVehicle* driver = line.driver;
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->GetGoalKey(), AI::ClassKey("AIGoalRacer"));
    // The race starts.
    Hermes::MNotifyRacerStarted started(car->GetInstanceHandle());
    started.Send(Hermes::Ports::kGameplay);

    constexpr int kLaps = 3;
    const float length = Circuit::Length();
    float approach = 0.0f;
    const float hairpin = HairpinStart(approach);
    const float apex = hairpin + 0.5f * kPi * Circuit::kHairpinRadius;
    const Circuit::Station apexStation = Circuit::At(apex);
    ASSERT_GT(hairpin, 0.0f);
    float lapStart[kLaps + 1] = {};
    float brakeAt[kLaps + 1] = {}, plannedApex[kLaps + 1] = {}, apexSpeed[kLaps + 1] = {};
    int laps = 0, offRoad = 0;
    float previous = Circuit::Locate(car->GetPosition()).distance;
    for (int i = 0; laps < kLaps && i < 400 * 60; ++i) {
        const DriveTest::Sample s = rig.Frame();
        ASSERT_TRUE(std::isfinite(s.position.x) && std::isfinite(s.position.z)) << "step " << i;
        for (int w = 0; w < 4; ++w)
            offRoad += car->GetChassis()->GetWheelSurface(w).GetCollectionKey() == Rig::kRoadSurface ? 0 : 1;
        const float at = Circuit::Locate(s.position).distance;
        if (previous > length - 100.0f && at < 100.0f) lapStart[++laps] = float(i) * Rig::kDt;
        previous = at;
        if (laps >= kLaps) break;
        const int lap = laps + 1;
        // The first brake on the straight that leads to the hairpin.
        if (at > hairpin - approach + 20.0f && at < apex && brakeAt[lap] == 0.0f && driver->GetBrake() > 0.0f)
            brakeAt[lap] = at;
        // The plan's speed at the apex as the car comes up to it.
        if (at > apex - 40.0f && at < apex - 30.0f) {
            const PathRing& ring = *driver->GetPathRing();
            float nearest = 1e9f;
            for (int k = 0; k < ring.GetCount(); ++k) {
                const Vector3 p = ring.Node(k).Point3();
                const float d = std::hypot(p.x - apexStation.point.x, p.z - apexStation.point.z);
                if (d < nearest) {
                    nearest = d;
                    plannedApex[lap] = ring.Node(k).speed;
                }
            }
        }
        if (apexSpeed[lap] == 0.0f && at >= apex && at < apex + 20.0f) apexSpeed[lap] = s.speed;
    }
    ASSERT_EQ(laps, kLaps);
    EXPECT_EQ(offRoad, 0) << "wheel steps off the road";
    const float lap2 = lapStart[2] - lapStart[1], lap3 = lapStart[3] - lapStart[2];
    EXPECT_NEAR(lap3, lap2, 0.01f * lap2);
    for (int lap = 1; lap <= kLaps; ++lap) {
        SCOPED_TRACE(lap);
        EXPECT_GT(brakeAt[lap], 0.0f) << "never braked";
        EXPECT_LT(brakeAt[lap], hairpin) << "braked only in the hairpin";
        ASSERT_GT(plannedApex[lap], 0.0f);
        EXPECT_NEAR(apexSpeed[lap], plannedApex[lap], 0.1f * plannedApex[lap]);
    }
}

// A racer that creeps off the grid on spinning wheels slides a little
// sideways as it goes. Its steering keeps to its heading then, not to that
// slide's direction: steering on it swung the wheels from lock to lock, and
// the scrub held the car to a crawl for seconds. Once the car is under way
// its velocity's direction steers again.
TEST(CircuitRace, CreepingOnASidewaysSlideTheRacerSteersByItsHeading) {
    StartLine line;
    ASSERT_TRUE(line.Start());
    Rig& rig = line.rig;
    PVehicle* car = line.car;
    AIVehicle* driver = line.driver;
    // On its wheels, its path planned, still at a crawl.
    for (int i = 0; i < 6; ++i)
        rig.Frame();
    ASSERT_NE(driver->GetPathRing(), nullptr);
    ASSERT_GE(driver->GetPathRing()->GetCount(), 2);

    struct Row {
        float side, ahead; // the body's velocity
    } rows[] = {{0.15f, 0.5f}, {-0.15f, 0.5f}, {0.5f, 1.5f}, {-0.5f, 1.5f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "sliding " << r.side << " at " << r.ahead);
        // A few steps of the same slide (the controller's rate settles).
        for (int k = 0; k < 3; ++k) {
            car->GetRigidBody()->SetLinearVelocity(Vector3{r.side, 0.0f, r.ahead});
            driver->RunController(Rig::kDt);
        }
        EXPECT_LE(std::fabs(driver->GetSteering()), 0.1f);
    }
    // Under way, a course off to the right steers back to the left.
    for (int k = 0; k < 3; ++k) {
        car->GetRigidBody()->SetLinearVelocity(Vector3{1.0f, 0.0f, 6.0f});
        driver->RunController(Rig::kDt);
    }
    EXPECT_LT(driver->GetSteering(), -0.1f);
}

// The driver's controls reset (the same controller asked for again, as the
// race's grid is set anew after its intro): the PID steering forgets the
// errors it recorded before. A racer whose steering tracked a long slide
// off to the side then steers exactly as one that never slid; without the
// reset the slide's integral still pulls the wheels.
TEST(CircuitRace, AfterItsControlsResetTheRacerSteersAsOneWithNoPast) {
    auto steering = [](bool slid, bool reset) {
        StartLine line;
        std::vector<float> out;
        if (!line.Start()) return out;
        for (int i = 0; i < 6; ++i)
            line.rig.Frame();
        if (slid)
            for (int k = 0; k < 90; ++k) {
                line.car->GetRigidBody()->SetLinearVelocity(Vector3{4.0f, 0.0f, 6.0f});
                line.driver->RunController(Rig::kDt);
            }
        if (reset) line.driver->ApplyRaceMode(line.car->GetRaceMode());
        for (int k = 0; k < 10; ++k) {
            line.car->GetRigidBody()->SetLinearVelocity(Vector3{0.5f, 0.0f, 6.0f});
            line.driver->RunController(Rig::kDt);
            out.push_back(line.driver->GetSteering());
        }
        return out;
    };
    const std::vector<float> fresh = steering(false, true);
    ASSERT_EQ(fresh.size(), 10u);
    EXPECT_EQ(steering(true, true), fresh);
    EXPECT_NE(steering(true, false), fresh) << "the slide leaves nothing to forget";
}

} // namespace
