// The vehicle damage behaviours (shock, zones, lights, tyres, wheels, the cop
// car's roll-over check, the repair) and the damage-dependent handling
// factors.
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "physics/PhysicsServices.h"
#include "physics/damage/DamageModels.h"
#include "physics/damage/tests/RigTestCar.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace DamageTest;

// Answers the damage option item alone; a request for another item returns false and leaves the
// output untouched. The answer is read from a public flag at the moment of the call, so a test can
// switch damage off and on under a behaviour that is already loaded.
class DamageOption final : public Physics::IDataAccess {
public:
    bool GetInt(int32_t item, int32_t, int32_t& out) override {
        if (item != DamageRacer::kDamageOptionItem) return false;
        out = on ? 1 : 0;
        return true;
    }
    bool on = true;
};

// Starts out blown, so a repair leaves a visible change for the test to check.
class EngineDamage final : public IEngineDamage {
public:
    explicit EngineDamage(UCOM::Object* owner) : IEngineDamage(owner) {}
    bool IsBlown() const override { return blown; }
    void Blow() override { blown = true; }
    void BlowIn(float) override {}
    bool IsBlowPending() const override { return false; }
    void Repair() override { blown = false; }
    bool blown = true;
};

// GoogleTest builds a new fixture for each test, so the option starts switched on every time and a
// test that flips it need not put it back.
class DamageModel : public RigTest {
protected:
    // Compares the name as text to pick the mechanic: "DamagePhysics" has its own and other names
    // go to the general damage one. A failed load is recorded but does not stop the test, and a
    // behaviour of another type casts to null, so callers should assert on the result before using
    // it.
    template <class T> T* Load(RigCar& car, const char* name, const char* record = "DamageParams") {
        Behavior* b = car.LoadBehavior(name == std::string("DamagePhysics") ? BEHAVIOR_MECHANIC_DAMAGEPHYSICS
                                                                            : BEHAVIOR_MECHANIC_DAMAGE,
                                       UCrc32(name), Sim::Param(UCrc32(record), &car));
        EXPECT_NE(b, nullptr) << name;
        return dynamic_cast<T*>(b);
    }
    DamageOption option;
    // Declared after the option it refers to, so it is constructed later and destroyed first.
    // Swapping the two members would break that order.
    Physics::DataAccessService::Scoped optionInstalled{option};
};

// Returns the packed zone levels. The tests write them in octal, where one digit covers three
// bits, so a wrecked car reads as a row of sixes.
uint32_t Zones(const IDamageable& d) {
    uint32_t z = 0;
    d.GetZoneLevels(z);
    return z;
}

TEST_F(DamageModel, ShockRisesAboveTheFloorToOneAndDecaysOverItsDuration) {
    RigCar car;
    auto* d = Load<DamageVehicle>(car, "DamageVehicle");
    ASSERT_NE(d, nullptr);
    // The decay figures below rest on this duration: 0.1 s of 0.5 s takes off 0.2, giving 0.8, and
    // a further 0.5 s would take off a full 1.0, so the result stops at 0.
    ASSERT_EQ(d->GetShockDuration(), 0.5f);
    d->SetShock(0.2f);
    EXPECT_EQ(d->GetShock(), 0.0f) << "0.2 and below are ignored";
    d->SetShock(3.0f);
    EXPECT_EQ(d->GetShock(), 1.0f);
    d->SetShock(0.5f);
    EXPECT_EQ(d->GetShock(), 1.0f) << "a smaller shock never lowers a larger one";
    d->OnTaskSimulate(0.1f);
    EXPECT_NEAR(d->GetShock(), 0.8f, 1e-6f);
    d->OnTaskSimulate(0.5f);
    EXPECT_EQ(d->GetShock(), 0.0f);
    // An impulse of 6,000 N s on the 1,200 kg car: 5 m/s of a 10 m/s full shock.
    d->ApplyImpulse(6000.0f);
    EXPECT_NEAR(d->GetShock(), 0.5f, 1e-6f);
    d->ApplyImpulse(-1.0f);
    EXPECT_NEAR(d->GetShock(), 0.5f, 1e-6f);
}

TEST_F(DamageModel, ZeroShockDurationClearsOnTheNextStep) {
    DamageTuningSpec tuning;
    tuning.shockDuration = 0.0f;
    // Destroys the old vault before the new one is built; assignment alone would construct the new
    // one first. Both steps come before the car loads its behaviour, so that it starts with the
    // zero duration.
    damage.reset();
    damage = std::make_unique<DamageVault>(ZoneTuning{}, tuning);
    RigCar car;
    auto* d = Load<DamageVehicle>(car, "DamageVehicle");
    d->SetShock(0.9f);
    EXPECT_EQ(d->GetShock(), 0.0f) << "no duration: no shock is taken";
    // Steps once with a duration of zero. The exact comparison that follows would also fail on a
    // NaN from a division by that duration.
    d->OnTaskSimulate(1.0f / 60.0f);
    EXPECT_EQ(d->GetShock(), 0.0f);
}

TEST_F(DamageModel, DestroyWrecksTheLookWithoutTheHealthAndResetRepairsAll) {
    RigCar car;
    EngineDamage engine(&car);
    auto* d = Load<DamageVehicle>(car, "DamageVehicle");
    d->Destroy();
    EXPECT_EQ(Zones(*d), 06666666666u);
    // Destroy changes the zones alone: the car does not count as destroyed and keeps full health.
    EXPECT_FALSE(d->IsDestroyed());
    EXPECT_EQ(d->GetHealth(), 1.0f);
    EXPECT_FALSE(d->TestLightBitsA(0x1));
    // Setting 0x3 and then clearing 0x1 must leave 0x2, which shows that a clear touches only the
    // bits in its mask.
    d->SetLightBitsA(0x3, true);
    d->SetGlassBitsB(0x20, true);
    d->SetLightBitsA(0x1, false);
    EXPECT_TRUE(d->TestLightBitsA(0x2));
    EXPECT_FALSE(d->TestLightBitsA(0x1));
    EXPECT_TRUE(d->TestGlassBitsB(0x20));
    // 0.7 is above the 0.2 floor, so the shock is really taken and the reset has something to
    // clear.
    d->SetShock(0.7f);
    d->ResetDamage();
    EXPECT_EQ(Zones(*d), 0u);
    EXPECT_FALSE(d->TestLightBitsA(0x3) || d->TestGlassBitsB(0x20));
    EXPECT_EQ(d->GetShock(), 0.0f);
    EXPECT_FALSE(engine.IsBlown()) << "the engine is repaired with the car";
}

TEST_F(DamageModel, TheRigsResetRepairsTheVehicleAndTheRigHearsTheCarsCollisions) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    auto* d = Load<DamageVehicle>(car, "DamageVehicle");
    d->Destroy();
    rig.Reset();
    EXPECT_EQ(Zones(*d), 0u);
    car.Update(Translation(0, 0, 0));
    Sim::Collision::Info hit = Report(Sim::Collision::Info::kWorldObject, {0, 0, -1}, {0, 0, 20.0f},
                                      {0, 0, 20.0f}, {0, 0, 0}, {0, 0, kCarHalf.z}, car.Handle());
    SetSecondShape(hit, 1, {0, 0, kCarHalf.z + 0.05f}, {3.0f, 1.0f, 0.0f});
    // Goes through the collision dispatcher instead of calling the rig directly, so a raised level
    // also proves that the rig is registered as a listener.
    Sim::Collision::Deliver(hit);
    EXPECT_GT(rig.GetDamageLevel(), 0.0f) << "registered as the car's \"AttachmentSystem\" listener";
}

TEST_F(DamageModel, TyresGoFlatAFractionOfASecondAfterAPuncture) {
    RigCar car;
    auto* r = Load<DamageRacer>(car, "DamageRacer");
    ASSERT_NE(r, nullptr);
    // Static so that the handlers, which capture nothing, can reach them. They outlive the test,
    // hence the clearing before use.
    static std::vector<int> punctured, blown;
    punctured.clear();
    blown.clear();
    // The event actions are shared by the whole program, so the old ones are kept and put back;
    // otherwise later tests would still write into these lists.
    const auto oldPuncture = ETirePunctured::GetAction();
    const auto oldBlown = ETireBlown::GetAction();
    ETirePunctured::SetAction([](ETirePunctured& e) { punctured.push_back(e.mTyre); });
    ETireBlown::SetAction([](ETireBlown& e) { blown.push_back(e.mTyre); });
    // The second puncture of tyre 2 must raise no second event, and index 4 is past the last tyre
    // and must be ignored.
    r->Puncture(2);
    r->Puncture(2);
    r->Puncture(4);
    EXPECT_EQ(r->GetTireState(2), ISpikeable::TIRE_PUNCTURED);
    EXPECT_EQ(r->GetTireState(4), 0);
    for (int i = 0; i < 8; ++i)
        r->OnTaskSimulate(1.0f / 60.0f);
    EXPECT_EQ(r->CountFlatTires(), 0) << "0.133 s";
    r->OnTaskSimulate(1.0f / 60.0f);
    EXPECT_EQ(r->CountFlatTires(), 0) << "0.15 s: not yet below";
    // The tenth step brings the time to about 0.167 s and the tyre goes flat; nine steps, 0.15 s,
    // were not enough. A different step length would shift these counts.
    r->OnTaskSimulate(1.0f / 60.0f);
    EXPECT_EQ(r->GetTireState(2), ISpikeable::TIRE_FLAT);
    EXPECT_EQ(r->CountFlatTires(), 1);
    r->Puncture(2);
    EXPECT_EQ(r->GetTireState(2), ISpikeable::TIRE_FLAT) << "a flat tyre stays flat";
    // The queue is pumped while the recording actions are still installed, before the old ones
    // return.
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(punctured, std::vector<int>{2});
    EXPECT_EQ(blown, std::vector<int>{2});
    ETirePunctured::SetAction(oldPuncture);
    ETireBlown::SetAction(oldBlown);
    r->DamageWheel(1);
    r->DamageWheel(7);
    EXPECT_EQ(r->GetWheelState(1), 1);
    EXPECT_EQ(r->GetWheelState(7), 0);
    EXPECT_EQ(r->CountDamagedWheels(), 1);
    EXPECT_EQ(ISpikeable::Count(), 1u);
    r->ResetDamage();
    EXPECT_EQ(r->CountFlatTires() + r->CountDamagedWheels(), 0);
}

TEST_F(DamageModel, RacerWithDamageOffKeepsItsLookIntact) {
    RigCar car;
    auto* r = Load<DamageRacer>(car, "DamageRacer");
    option.on = false;
    r->Destroy();
    r->SetLightBitsA(0x1, true);
    EXPECT_EQ(Zones(*r), 0u);
    EXPECT_FALSE(r->TestLightBitsA(0x1));
    // Damage is switched on again before the zones are read a second time. This tells a Destroy
    // that was ignored from one that took effect but was hidden while the option was off.
    option.on = true;
    EXPECT_EQ(Zones(*r), 0u) << "Destroy did nothing";
    r->Destroy();
    EXPECT_EQ(Zones(*r), 06666666666u);
}

TEST_F(DamageModel, ACopCarOnItsSideForJustOverSixSecondsIsDestroyed) {
    RigCar car;
    auto* cop = Load<DamageCopCar>(car, "DamageCopCar");
    ASSERT_NE(cop, nullptr);
    ASSERT_NE(cop->GetTask(), nullptr);
    car.wheels = 4;
    car.wheelsOnGround = 2;
    // On its side: up along x.
    Matrix4 side = Matrix4Identity();
    // Rolls the car 90 degrees about z: the x axis row becomes (0, 1, 0) and the up row (-1, 0,
    // 0).
    side.m[0][0] = 0.0f;
    side.m[0][1] = 1.0f;
    side.m[1][0] = -1.0f;
    side.m[1][1] = 0.0f;
    car.GetRigidBody()->SetOrientation(side);
    // Sixty steps of 0.1 s add up to 6.0 s within float rounding, which is not yet enough to wreck
    // the car.
    for (int i = 0; i < 60; ++i)
        cop->OnTask(cop->GetTask(), 0.1f);
    EXPECT_NEAR(cop->GetRollOverTime(), 6.0f, 1e-4f);
    EXPECT_EQ(Zones(*cop), 0u);
    // Touching down with every wheel starts the count again.
    car.wheelsOnGround = 4;
    // The car still lies on its side here, so the wheel contact alone clears the time.
    cop->OnTask(cop->GetTask(), 0.1f);
    EXPECT_EQ(cop->GetRollOverTime(), 0.0f);
    car.wheelsOnGround = 1;
    // One step more than before, about 6.1 s counted from zero, passes the limit.
    for (int i = 0; i < 61; ++i)
        cop->OnTask(cop->GetTask(), 0.1f);
    EXPECT_EQ(Zones(*cop), 06666666666u);
    cop->ResetDamage();
    EXPECT_EQ(cop->GetRollOverTime(), 0.0f);
}

TEST_F(DamageModel, HandlingFactorsFollowTheOverallDamageLevel) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    auto* p = Load<DamagePhysics>(car, "DamagePhysics", "DamagePhysicsParams");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ScalePrimary(10.0f), 10.0f);
    // Level 1 scales the primary value by 0.8 and the secondary by 0.9. Setting the same level
    // again must not rebind.
    p->SetLevel(1);
    p->SetLevel(1);
    EXPECT_EQ(p->GetRebindCount(), 1) << "level 1 twice binds once";
    EXPECT_FLOAT_EQ(p->ScalePrimary(10.0f), 8.0f);
    EXPECT_FLOAT_EQ(p->ScaleSecondary(10.0f), 9.0f);
    p->SetLevel(3);
    EXPECT_FLOAT_EQ(p->ScalePrimary(10.0f), 6.0f);
    p->SetLevel(0);
    EXPECT_EQ(p->ScaleSecondary(10.0f), 10.0f);
    // The rig's notice of a new overall level sets it.
    rig.Definition().damageLevel = 2.7f;
    MNotifyCarDamage notice;
    notice.body.vehicle = ISimable::HandleValue(car.Handle());
    notice.Post(Hermes::Ports::kOverallDamage);
    Pump();
    EXPECT_EQ(p->GetLevel(), 2);
    notice.body.vehicle += 1;
    // The rig's level changes as well, so a notice wrongly accepted for the other handle would
    // show up as level 1 instead of 2.
    rig.Definition().damageLevel = 1.0f;
    notice.Post(Hermes::Ports::kOverallDamage);
    Pump();
    EXPECT_EQ(p->GetLevel(), 2) << "another car's notice";
}

TEST_F(DamageModel, TheFactoryRefusesAWrongRecord) {
    RigCar car;
    // The behaviour name and the car are valid, as in the other tests; only the record belongs to
    // another behaviour, so the null result comes from the record check.
    EXPECT_EQ(car.LoadBehavior(BEHAVIOR_MECHANIC_DAMAGE, UCrc32("DamageVehicle"),
                               Sim::Param(UCrc32("DamagePhysicsParams"), &car)),
              nullptr);
}

} // namespace
