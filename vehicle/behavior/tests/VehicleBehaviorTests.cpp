/*
 * Checks that a vehicle behaviour picks up the IVehicle interface of the object it is loaded on,
 * and gets null when that object has none. One class is loaded through the factory on an object of
 * each kind.
 */
#include "BehaviorTestKit.h"

#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"

namespace BehaviorTest {
namespace {

// A physics object that is a vehicle as far as a behaviour's construction
// sees: it carries an IVehicle.
class TestVehicleObject : public TestObject, public StubVehicle {
public:
    // TestObject must stay the first base: it is built before StubVehicle, which receives it here
    // as its owner.
    TestVehicleObject() : StubVehicle(this) {}

    ISimable* GetSimable() override { return this; }
    const ISimable* GetSimable() const override { return this; }
    // The qualified name is needed; a plain GetPosition would call this override again without
    // end.
    const Vector3& GetPosition() const override { return TestObject::GetPosition(); }
    const Attrib::Instance& GetVehicleAttributes() const override { return GetAttributes(); }
};

class Wheels : public VehicleBehavior {
public:
    explicit Wheels(const BehaviorParams& p) : VehicleBehavior(p, 0) {}
    void Reset() override {}
    static Behavior* Create(const BehaviorParams& p) { return new Wheels(p); }
};
// The registry test of the behaviour classes has to list this name as well.
BehaviorFactory::Prototype gWheels(UCrc32("TestWheels"), &Wheels::Create);

TEST_F(Fixture, VehicleBehavioursKeepTheirOwnersVehicleInterface) {
    TestVehicleObject car;
    TestObject prop;
    auto* onCar = static_cast<VehicleBehavior*>(car.Load(BEHAVIOR_MECHANIC_SUSPENSION, "TestWheels"));
    auto* onProp = static_cast<VehicleBehavior*>(prop.Load(BEHAVIOR_MECHANIC_SUSPENSION, "TestWheels"));
    ASSERT_NE(onCar, nullptr);
    ASSERT_NE(onProp, nullptr);
    EXPECT_EQ(onCar->GetVehicle(), static_cast<IVehicle*>(&car));
    EXPECT_EQ(onProp->GetVehicle(), nullptr);
    EXPECT_EQ(onCar->GetPriority(), 1); // SUSPENSION is second in the order
}

} // namespace
} // namespace BehaviorTest
