#include "ai/AITrafficPlan.h"
#include "ai/AIVehicleRacecar.h"
#include "ai/tests/DriverTestRig.h"
#include "core/PrivateHeap.h"

#include <gtest/gtest.h>

#include <memory>

namespace DriverTest {
namespace {

// A straight road along +z from z0: nodes 2 m apart, lateral axis +x,
// bounds -5..5.
void StraightRing(PathRing& ring, float speed, float z0 = 0.0f) {
    ring.start = 0;
    ring.count = 0;
    for (int k = 0; k < 40; ++k) {
        PathNode node;
        node.baseX = 0.0f;
        node.baseZ = z0 + 2.0f * float(k);
        node.dirX = 1.0f;
        node.dirZ = 0.0f;
        node.minOffset = node.roadMin = node.lineLow = -5.0f;
        node.maxOffset = node.roadMax = node.lineHigh = 5.0f;
        node.speed = speed;
        ring.Append(node);
    }
}

AIMotionPrediction At(const PathRing& ring, float x, float z, float speed) {
    AIMotionPrediction p;
    p.position = Vector3{x, 0.0f, z};
    p.ring = &ring;
    p.index = int(z / 2.0f);
    p.speed = speed;
    p.halfWidth = 1.0f;
    p.halfLength = 2.2f;
    return p;
}

TEST(TrafficPlan, MeetingNeedsTheCarCloseAndItsRearClearAhead) {
    PathRing ring;
    StraightRing(ring, 20.0f);
    const AIMotionPrediction driver = At(ring, 0.0f, 10.0f, 20.0f);
    struct Case {
        const char* what;
        float x, z;
        bool meets;
    } cases[] = {
        {"4.5 m ahead in the lane", 0.0f, 14.5f, true},
        {"4.5 m ahead one lane over", 3.0f, 14.5f, true},
        {"8 m ahead, not reached within the step", 0.0f, 18.0f, false},
        {"16 m ahead", 0.0f, 26.0f, false},
        {"alongside", 2.5f, 10.0f, false},
        {"rear only just ahead of the driver's rear", 0.0f, 10.4f, false},
        {"behind", 0.0f, 2.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AITraffic::Meets(driver, At(ring, c.x, c.z, 10.0f), 0.1f, 0.5f), c.meets) << c.what;
}

TEST(TrafficPlan, PassesNarrowTheBoundsByTheirWeight) {
    PathRing ring;
    StraightRing(ring, 20.0f);
    const AIMotionPrediction car = At(ring, 1.0f, 10.0f, 10.0f); // spans 0 .. 2 across
    struct Case {
        bool low;
        float weight;
        float min, max;
    } cases[] = {
        {true, 1.0f, -5.0f, -0.5f}, // below the car, margin 0.5
        {true, 0.5f, -5.0f, 2.25f}, // halfway from the road's edge
        {false, 1.0f, 2.5f, 5.0f},  // above it
        {false, 0.0f, -5.0f, 5.0f}, // no weight, no change
    };
    for (const Case& c : cases) {
        PathNode node = ring.Node(5);
        AITraffic::NarrowBounds(car, node, 0.5f, c.low, c.weight);
        EXPECT_FLOAT_EQ(node.minOffset, c.min);
        EXPECT_FLOAT_EQ(node.maxOffset, c.max);
    }
    // A pass never leaves the bounds crossed.
    PathNode node = ring.Node(5);
    node.minOffset = 1.0f;
    AITraffic::NarrowBounds(car, node, 0.5f, true, 1.0f);
    EXPECT_FLOAT_EQ(node.maxOffset, 1.0f);
}

class TrafficFixture : public Fixture {
protected:
    AIVehicle* Racer(TestCar& car, float z, float speed) {
        AIVehicle* driver = car.LoadDriver("AIVehicleRacecar");
        car.Body()->position = Vector3{0.0f, 0.0f, z};
        car.Body()->dimension = Vector3{1.0f, 0.7f, 2.2f};
        car.speed = speed;
        StraightRing(*driver->GetPathRing(), speed, z);
        race.racers[&car] = reinterpret_cast<GRacerInfo*>(&car);
        return driver;
    }

    ScriptedRace race;
};

TEST_F(TrafficFixture, TrackedCarsKeepTheirRecordsWhileMetAndLoseThemWhenNot) {
    AI::RaceStatusService::Scoped installed(race);
    race.racerState = 8;
    TestCar ownCar, otherCar, farCar;
    AIVehicle* driver = Racer(ownCar, 0.0f, 20.0f);
    Racer(otherCar, 4.5f, 10.0f); // met at once
    Racer(farCar, 40.0f, 30.0f);  // pulls away: never within reach
    AIAvoidable::UpdateAvoidance();

    AITrafficList& list = *driver->GetTrafficList();
    driver->AvoidTraffic(0.1f, 0.05f);
    ASSERT_EQ(list.Size(), 1u);
    AIRacerRelation& record = *list[0];
    EXPECT_EQ(record.other.vehicle, otherCar.GetAI());
    EXPECT_EQ(record.decision, AIRacerRelation::kNone);
    EXPECT_EQ(record.weight, 1.0f);
    EXPECT_EQ(record.windowStart, 0.0f);
    EXPECT_GT(record.windowEnd, 0.0f);
    EXPECT_EQ(record.age, 0.0f);
    EXPECT_EQ(record.fade, 0.0f);

    // Met again: the tactics' decision stays, the meeting time grows.
    record.decision = AIRacerRelation::kFollow;
    record.weight = 0.5f;
    driver->AvoidTraffic(0.1f, 0.05f);
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list[0]->decision, AIRacerRelation::kFollow);
    EXPECT_EQ(list[0]->weight, 0.5f);
    EXPECT_FLOAT_EQ(list[0]->fade, 0.05f);

    // Following caps the speed of the nodes where the two meet first (the
    // gap is 0 without a collision body: node 0 on).
    driver->PlanAroundObstacles(0.1f);
    EXPECT_FLOAT_EQ(driver->GetPathRing()->Node(0).speedLimit, 10.0f);
    EXPECT_FLOAT_EQ(driver->GetPathRing()->Node(2).speedLimit, 10.0f);

    // Passing low at node 0 narrows node 0 only, below the car, and leaves
    // the planning speed factor as it was (raising it made the plan ask for
    // speeds the car cannot reach).
    list[0]->decision = AIRacerRelation::kPassLow;
    list[0]->weight = 1.0f;
    const float factor = driver->GetSpeedFactor();
    driver->PlanAroundObstacles(0.1f);
    EXPECT_EQ(driver->GetSpeedFactor(), factor);
    EXPECT_LT(driver->GetPathRing()->Node(0).maxOffset, -1.0f);

    // A car no longer met leaves the list.
    otherCar.Body()->position.z = 30.0f;
    otherCar.speed = 30.0f;
    StraightRing(*otherCar.GetAI()->GetPathRing(), 30.0f, 30.0f);
    driver->AvoidTraffic(0.1f, 0.05f);
    EXPECT_EQ(list.Size(), 0u);
}

TEST_F(TrafficFixture, TrackingStopsOutsideARacingStateOrWhenTurnedOff) {
    AI::RaceStatusService::Scoped installed(race);
    TestCar ownCar, otherCar;
    AIVehicle* driver = Racer(ownCar, 0.0f, 20.0f);
    Racer(otherCar, 8.0f, 10.0f);
    AIAvoidable::UpdateAvoidance();
    AITrafficList& list = *driver->GetTrafficList();
    struct Case {
        int state;
        bool tracking;
        bool emptyRing;
        unsigned records;
    } cases[] = {{8, true, false, 1},  {7, true, false, 0},  {11, true, false, 0},
                 {10, true, false, 1}, {9, false, false, 0}, {9, true, true, 0}};
    for (const Case& c : cases) {
        driver->AvoidTraffic(0.1f, 0.05f);
        race.racerState = 8;
        driver->AvoidTraffic(0.1f, 0.05f); // a record to drop
        race.racerState = c.state;
        if (!c.tracking) driver->DisableTrafficTracking();
        if (c.emptyRing) driver->GetPathRing()->Clear();
        driver->AvoidTraffic(0.1f, 0.05f);
        EXPECT_EQ(list.Size(), c.records) << c.state;
        driver->EnableTrafficTracking();
        StraightRing(*driver->GetPathRing(), 20.0f);
    }
}

} // namespace
} // namespace DriverTest
