// The driver and damage interfaces the chassis and engine look up on their
// car: each double is found through its own interface and no other.
#include "ChassisRig.h"

#include "ai/ICheater.h"
#include "ai/IHumanAI.h"
#include "ai/IVehicleAI.h"
#include "physics/damage/IDamagePhysics.h"

#include "vehicle/behavior/tests/support/StubVehicleAI.h"

#include <gtest/gtest.h>

namespace {

// One object that answers three lookups: ICheater directly, IHumanAI and IVehicleAI through
// PlayerDriver. Both bases get the same owner, which ties them to one car.
class Driver : public ICheater, public ChassisRig::PlayerDriver {
public:
    explicit Driver(UCOM::Object* owner) : ICheater(owner), ChassisRig::PlayerDriver(owner) {}
    float GetCatchUp() const override { return catchUp; }
    void SetCatchUp(float v) override { catchUp = v; }
    float GetRoadRadiusAhead() const override { return -1.5f; }
    float GetLaneOffset() const override { return 0.25f; }
    void OnChassisStep(const Attrib::Instance&, bool, float, float) override { ++drifts; }
    float catchUp = 0.0f;
    int drifts = 0;
};

// Level 0 passes values through; another level halves the primary and doubles the secondary, so a
// call that lands here shows in the result.
class Damage : public IDamagePhysics {
public:
    explicit Damage(UCOM::Object* owner) : IDamagePhysics(owner) {}
    float ScalePrimary(float v) const override { return level == 0 ? v : v * 0.5f; }
    float ScaleSecondary(float v) const override { return level == 0 ? v : v * 2.0f; }
    void SetLevel(int l) override { level = l; }
    int level = 0;
};

} // namespace

TEST(DriverInterfaces, FoundOnTheCar) {
    ChassisRig::Car car(Attrib::Instance(), 11);
    const UCOM::Object& object = car;
    // Null before a double exists, so the later hits must come from the doubles and not from the
    // car.
    EXPECT_EQ(object.QueryInterface<ICheater>(), nullptr);
    EXPECT_EQ(object.QueryInterface<IDamagePhysics>(), nullptr);
    {
        // The inner scope destroys both doubles while the car still lives, which the last check
        // needs.
        Driver driver(&car);
        Damage damage(&car);
        ICheater* cheater = object.QueryInterface<ICheater>();
        ASSERT_NE(cheater, nullptr);
        cheater->SetCatchUp(0.4f);
        // Written through the interface and read from the object, which proves that the lookup
        // reached this driver.
        EXPECT_FLOAT_EQ(driver.catchUp, 0.4f);
        ASSERT_NE(object.QueryInterface<IHumanAI>(), nullptr);
        EXPECT_TRUE(object.QueryInterface<IHumanAI>()->IsPlayerControlled());
        IVehicleAI* ai = object.QueryInterface<IVehicleAI>();
        ASSERT_NE(ai, nullptr);
        EXPECT_FLOAT_EQ(ai->GetLaneOffset(), 0.25f);
        IDamagePhysics* dp = object.QueryInterface<IDamagePhysics>();
        ASSERT_NE(dp, nullptr);
        dp->SetLevel(1);
        EXPECT_FLOAT_EQ(dp->ScaleSecondary(0.3f), 0.6f);
    }
    // Destroying the driver must withdraw its interfaces, or the car would hand out a dangling
    // pointer.
    EXPECT_EQ(object.QueryInterface<IVehicleAI>(), nullptr);
}
