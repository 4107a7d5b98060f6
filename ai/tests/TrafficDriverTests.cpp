// The ambient traffic driver: its registration, the spread of its AI steps
// and how it is put on the road.
#include "ai/AIFactories.h"
#include "ai/AITarget.h"
#include "ai/AIVehicleTraffic.h"
#include "ai/tests/DriverTestRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace DriverTest {
namespace {

using TrafficDriverTest = Fixture;

TEST_F(TrafficDriverTest, IsRegisteredAndSpreadsItsStepsOverTheTaskPeriod) {
    EXPECT_NE(AIBehaviorFactory::Find(AI::ClassKey("AIVehicleTraffic")), nullptr);
    AIVehicleTraffic::ResetPhase();
    // The offsets summed in single precision: ten drivers take 0 .. 0.9 and
    // the eleventh starts again at 0.
    std::vector<std::unique_ptr<TestCar>> cars;
    float expected = 0.0f;
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(AIVehicleTraffic::NextPhase(), i == 10 ? 0.0f : expected) << i;
        cars.push_back(std::make_unique<TestCar>(DRIVER_TRAFFIC));
        AIVehicle* driver = cars.back()->LoadDriver("AIVehicleTraffic");
        ASSERT_NE(dynamic_cast<AIVehicleTraffic*>(driver), nullptr);
        EXPECT_NE(cars.back()->Find<ITrafficAI>(), nullptr);
        expected = float(expected + 0.1f);
    }
    EXPECT_FLOAT_EQ(AIVehicleTraffic::NextPhase(), 0.1f);
}

TEST_F(TrafficDriverTest, StartingPutsItOnTheRoadTowardItsTarget) {
    AIVehicleTraffic::ResetPhase();
    TestCar car(DRIVER_TRAFFIC);
    auto* driver = dynamic_cast<AIVehicleTraffic*>(car.LoadDriver("AIVehicleTraffic"));
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->IsGoal(UCrc32("AIGoalNone")));
    EXPECT_EQ(driver->GetControllerKey(), AI::ClassKey("AIVehicleControllerSimple"));

    // With a target: the drive target is its point.
    driver->GetTarget()->SetTargetPoint(Vector3{5.0f, 0.0f, 40.0f});
    driver->SetControlRequests(0);
    driver->StartTraffic(12.0f);
    EXPECT_TRUE(driver->IsGoal(UCrc32("AIGoalTraffic")));
    EXPECT_EQ(driver->GetGoal(), nullptr); // no class of that name: the controller drives
    EXPECT_EQ(car.speed, 12.0f);
    EXPECT_EQ(driver->GetSeekValue(), 12.0f);
    EXPECT_EQ(driver->GetHomePosition().z, 40.0f);
    EXPECT_EQ(driver->GetControlRequests(), IVehicleAI::kRequestSteering | IVehicleAI::kRequestThrottle);

    // Without a target or a placed navigator: 10 m along the heading.
    driver->GetTarget()->Clear();
    driver->StartTraffic(8.0f);
    const Vector3 heading = car.GetHeading();
    EXPECT_FLOAT_EQ(driver->GetHomePosition().x, heading.x * 10.0f);
    EXPECT_FLOAT_EQ(driver->GetHomePosition().z, heading.z * 10.0f);

    // Its step counts the time it is stuck.
    const float stuck = driver->GetStuckTime();
    driver->Update(0.1f);
    EXPECT_GT(driver->GetStuckTime(), stuck);
}

} // namespace
} // namespace DriverTest
