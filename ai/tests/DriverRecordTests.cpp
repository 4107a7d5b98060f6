/*
 * Exercises the small records a driver keeps beside its car: control values, a store that hands
 * out indices for keys, the registry of causes and the avoidance shape. The car is a bare
 * UCOM::Object; a record or stub built with its address joins that object's interface list,
 * through which the records find the vehicle or body they depend on. Locals are destroyed in
 * reverse order, so these parts leave the object before it goes. The vehicle stub lets a test
 * switch staging and activity between calls.
 */
#include "ai/AIAvoidable.h"
#include "ai/AIInput.h"
#include "ai/DataRepository.h"
#include "ai/ICause.h"
#include "attrib/Instance.h"
#include "physics/dynamics/tests/support/StubRigidBody.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A vehicle whose staging and activity a test sets.
class TestVehicle : public StubVehicle {
public:
    explicit TestVehicle(UCOM::Object* owner) : StubVehicle(owner) {}
    ISimable* GetSimable() override { return nullptr; }
    const ISimable* GetSimable() const override { return nullptr; }
    const Vector3& GetPosition() const override { return mPosition; }
    const Attrib::Instance& GetVehicleAttributes() const override { return mAttributes; }
    bool IsStaged() const override { return staged; }
    bool IsActive() const override { return active; }

    bool staged = false;
    bool active = true;

private:
    Vector3 mPosition{};
    Attrib::Instance mAttributes;
};

class TestInput : public AIInput {
public:
    using AIInput::AIInput;
    ~TestInput() override = default;
    // Writes the byte straight into the controls, so that ClearInput has something other than 0 to
    // wipe; a byte that began at 0 would pass the later check untouched.
    void SetFlagByte(uint8_t value) { mControls.flag = value; }
};

TEST(DriverControls, StartAtZeroAndClearInputZeroesEveryControlAndTheByteAfterNitrous) {
    UCOM::Object car;
    TestInput input(&car);
    ASSERT_EQ(car.QueryInterface<IInput>(), &input);
    EXPECT_TRUE(input.IsAutomaticTransmission());

    input.SetSteering(-0.5f);
    input.SetGas(1.0f);
    input.SetBrake(0.25f);
    input.SetHandbrake(1.0f);
    input.SetClutch(0.75f);
    input.SetOversteer(-0.3f);
    input.SetNitrous(true);
    input.SetFlagByte(7);
    // All bits are set here, after the other setters and before the reads, so that a write into
    // one of the controls read below would show.
    input.IgnoredSetter(0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(input.GetSteering(), -0.5f);
    EXPECT_FLOAT_EQ(input.GetGas(), 1.0f);
    EXPECT_FLOAT_EQ(input.GetBrake(), 0.25f);
    EXPECT_FLOAT_EQ(input.GetHandbrake(), 1.0f);
    EXPECT_FLOAT_EQ(input.GetClutch(), 0.75f);
    EXPECT_FLOAT_EQ(input.GetOversteer(), -0.3f);
    EXPECT_TRUE(input.IsNitrousOn());
    EXPECT_EQ(input.GetInputFlag(), 7);

    input.ClearInput();
    EXPECT_EQ(input.GetSteering(), 0.0f);
    EXPECT_EQ(input.GetGas(), 0.0f);
    EXPECT_EQ(input.GetBrake(), 0.0f);
    EXPECT_EQ(input.GetHandbrake(), 0.0f);
    EXPECT_EQ(input.GetClutch(), 0.0f);
    EXPECT_EQ(input.GetOversteer(), 0.0f);
    EXPECT_FALSE(input.IsNitrousOn());
    EXPECT_EQ(input.GetInputFlag(), 0);
    // An AI driver has no camera controls or player settings.
    EXPECT_FALSE(input.QueryFalse5());
    EXPECT_FALSE(input.IsLookingBack() || input.IsPullingBack() || input.HasCameraInput() ||
                 input.UsesClutch());
    EXPECT_EQ(input.GetCameraRotation(), 0.0f);
    // The OR of the four settings is 0 only when every one of them is 0.
    EXPECT_EQ(input.GetTractionControl() | input.GetStabilityControl() | input.GetAntiLockBrakes() |
                  input.GetInputProfile(),
              0);
    input.SetAutomaticTransmission(false);
    EXPECT_FALSE(input.IsAutomaticTransmission());
}

TEST(DriverControls, NitrousStaysOffWhileTheVehicleIsStaged) {
    UCOM::Object car;
    TestInput input(&car);
    input.SetNitrous(true);
    EXPECT_TRUE(input.IsNitrousOn()) << "a driver without a vehicle";

    // Joins the object after the input did. The input looks for a vehicle when SetNitrous is
    // called, so nothing has to be connected again.
    TestVehicle vehicle(&car);
    vehicle.staged = true;
    // Nitrous is still on from the call above, so the false that follows shows that asking while
    // staged switches it off and does not merely leave it alone.
    input.SetNitrous(true);
    EXPECT_FALSE(input.IsNitrousOn());
    vehicle.staged = false;
    input.SetNitrous(true);
    EXPECT_TRUE(input.IsNitrousOn());
    input.SetNitrous(false);
    EXPECT_FALSE(input.IsNitrousOn());
}

TEST(DriverDataRepository, KeysGetIndicesInOrderOfFirstUseAndValuesStayPerIndex) {
    IDataRepositoryImpl store;
    EXPECT_EQ(store.Set(0x1111, 5), 0u);
    EXPECT_EQ(store.Set(0x2222, 7), 1u);
    // A known key keeps its index and has its value replaced: index 0 goes from 5 to 9, and index
    // 1 stays at 7.
    EXPECT_EQ(store.Set(0x1111, 9), 0u);
    EXPECT_EQ(store.Get(0), 9u);
    EXPECT_EQ(store.Get(1), 7u);
    // Asking for an unknown key's index adds the key with the value 0. It sorts before both
    // others, yet their indices stay as they were.
    EXPECT_EQ(store.GetIndex(0x0001), 2u) << "a new key takes the next index, not its key order";
    EXPECT_EQ(store.Get(2), 0u);
    EXPECT_EQ(store.GetIndex(0x2222), 1u);
    // Out of range reads as 0, just like an index whose value was not set, so the result alone
    // cannot tell the two apart.
    EXPECT_EQ(store.Get(99), 0u) << "an index never handed out";
}

class TestCause : public ICause {
public:
    using ICause::ICause;
    ~TestCause() override = default;
    void OnCollision(const Sim::Collision::Info&, ISimable*, ISimable*) override {}
    void OnHit(IExplosion*, ISimable*) override {}
};

TEST(DriverCauses, HandlesGrowAreFoundByHandleAndAreNeverReused) {
    UCOM::Object a, b;
    // Held by pointer so that the cause can be destroyed in mid-test while its owner lives on and
    // can take another.
    auto first = std::make_unique<TestCause>(&a);
    TestCause second(&b);
    EXPECT_EQ(a.QueryInterface<ICause>(), first.get());
    const HCAUSE h1 = first->GetInstanceHandle();
    const HCAUSE h2 = second.GetInstanceHandle();
    EXPECT_GT(UCOM::KeyOrder(h2), UCOM::KeyOrder(h1));
    EXPECT_EQ(ICause::FindByHandle(h1), first.get());
    EXPECT_EQ(ICause::FindByHandle(h2), &second);
    EXPECT_EQ(ICause::FindByHandle(nullptr), nullptr);

    first.reset();
    EXPECT_EQ(ICause::FindByHandle(h1), nullptr);
    EXPECT_EQ(a.QueryInterface<ICause>(), nullptr);
    // The same owner gets a new cause with a handle beyond h2. Were h1 handed out again, whoever
    // still held it would find the wrong cause.
    TestCause third(&a);
    EXPECT_GT(UCOM::KeyOrder(third.GetInstanceHandle()), UCOM::KeyOrder(h2));
    EXPECT_EQ(ICause::FindByHandle(h1), nullptr);
    EXPECT_EQ(ICause::FindByHandle(third.GetInstanceHandle()), &third);
}

TEST(DriverCauses, ATableOfTwelveLeavesAThirteenthOut) {
    // Declared before the causes, so that the causes are destroyed first even when the test ends
    // early.
    std::vector<std::unique_ptr<UCOM::Object>> owners;
    std::vector<std::unique_ptr<TestCause>> causes;
    const unsigned before = ICause::Count();
    // Starts at the number of causes already registered, so that thirteen are attempted in total:
    // with none before it makes 13, with 2 before it makes 11.
    for (unsigned i = before; i < 13; ++i) {
        owners.push_back(std::make_unique<UCOM::Object>());
        causes.push_back(std::make_unique<TestCause>(owners.back().get()));
    }
    EXPECT_EQ(ICause::Count(), 12u);
    // The cause left out is still a whole object with a handle; it just cannot be found by that
    // handle.
    EXPECT_EQ(ICause::FindByHandle(causes.back()->GetInstanceHandle()), nullptr);
    EXPECT_EQ(ICause::FindByHandle(causes.front()->GetInstanceHandle()), causes.front().get());
    causes.clear();
    // One of the destroyed causes had no place in the table. The count returns to exactly its
    // start, so that one took nothing off it.
    EXPECT_EQ(ICause::Count(), before);
}

TEST(DriverAvoidance, AvoidableNeedsTheFlagAPositiveRadiusAndAnActiveVehicle) {
    struct Case {
        const char* name;
        bool flag;
        float radius;
        bool active;
        bool avoidable;
    } const kCases[] = {
        {"all set", true, 20.0f, true, true},
        {"flag cleared", false, 20.0f, true, false},
        {"zero radius", true, 0.0f, true, false},
        {"inactive", true, 20.0f, false, false},
    };
    // The first row meets every condition and each later row breaks one, so a failure points at
    // the condition that was not checked.
    for (const Case& c : kCases) {
        UCOM::Object car;
        TestVehicle vehicle(&car);
        AIDriverAvoidance avoidance(&car);
        vehicle.active = c.active;
        avoidance.SetAvoidable(c.flag);
        avoidance.SetAvoidRadius(c.radius);
        EXPECT_EQ(avoidance.IsAvoidable(), c.avoidable) << c.name;
        Vector3 at;
        float radius = -1.0f;
        if (!c.avoidable) {
            // The car has no rigid body here, so the shape is asked for just where it must be
            // refused; the next test adds a body.
            EXPECT_FALSE(avoidance.GetAvoidShape(at, radius)) << c.name;
        }
    }
    UCOM::Object alone;
    AIDriverAvoidance noVehicle(&alone);
    EXPECT_FALSE(noVehicle.IsAvoidable());
}

TEST(DriverAvoidance, TheShapeWidensWithSpeedAroundTheBody) {
    UCOM::Object car;
    TestVehicle vehicle(&car);
    StubRigidBody body(&car);
    AIDriverAvoidance avoidance(&car);
    body.position = Vector3{1.0f, 2.0f, 3.0f};
    Vector3 at;
    float radius = 0.0f;
    // Neither the flag nor the radius has been set, so this also fixes the defaults: avoidable,
    // with a radius of 20 at rest.
    ASSERT_TRUE(avoidance.GetAvoidShape(at, radius));
    EXPECT_FLOAT_EQ(radius, 20.0f);
    EXPECT_FLOAT_EQ(at.z, 3.0f);
    body.velocity = Vector3{0.0f, 0.0f, 15.0f};
    ASSERT_TRUE(avoidance.GetAvoidShape(at, radius));
    // A speed of 15 widens the default radius by half, from 20 to 30.
    EXPECT_FLOAT_EQ(radius, 30.0f);
}

} // namespace
