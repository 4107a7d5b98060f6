#pragma once
// A vehicle's damage state: the DAMAGE behaviours (DamageVehicle for traffic
// and other cars, DamageRacer for racers with tyres and wheels that can be
// damaged, DamageCopCar for pursuit cars, which a long roll-over destroys)
// and the DAMAGEPHYSICS behaviour DamagePhysics, which turns the car's
// overall damage level into handling factors. The visible damage lives in
// the car's damage rig; a damage behaviour registers that rig as the car's
// collision listener "AttachmentSystem" and offers the damage interfaces the
// rest of the game reads.
//
// ApplyDamage, a damage behaviour's own reading of collision reports, is not
// connected: the rig hears the car's collisions and keeps the damage level.
#include "attrib/Instance.h"
#include "core/Vector.h"
#include "game/events/EventSequencer.h"
#include "game/hermes/Hermes.h"
#include "physics/damage/IDamagePhysics.h"
#include "physics/damage/IDamageableVehicle.h"
#include "physics/damage/ISpikeable.h"
#include "physics/damage/IWheelDamage.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/behavior/IVehicleParts.h"

#include <cstdint>

class IAttachmentSystem;
class IChassis;
class ICollisionBody;
class IRigidBody;
namespace UCOM {
class Object;
}

namespace DamageModels {

// The owner's damage state is told that the rig was repaired.
void ResetDamage(UCOM::Object* owner);

} // namespace DamageModels

class DamageVehicle : public VehicleBehavior,
                      public IDamageable,
                      public IDamageableVehicle,
                      public EventSequencer::IContext {
public:
    // The zones of the zone-level word, in field order.
    static constexpr int kZones = 10;
    static constexpr uint32_t kDestroyedLevel = 6;
    static constexpr uint32_t kResetSequenceKey = 0x98C52567u;

    static Behavior* Create(const BehaviorParams& params);
    explicit DamageVehicle(const BehaviorParams& params, unsigned extraInterfaces = 0);
    ~DamageVehicle() override;

    // ---- Behavior
    void Reset() override { mShock = 0.0f; }
    void OnTaskSimulate(float dt) override;
    void OnBehaviorChange(const UCrc32& mechanic) override;
    virtual bool IsDamageEnabled() const { return true; }

    // ---- IDamageable
    void SetShock(float level) override;
    void ApplyImpulse(float impulse) override;
    float GetShock() const override { return mShock; }
    void ResetDamage() override;
    float GetHealth() const override;
    bool IsDestroyed() const override { return mDestroyed >= 1.0f; }
    void Destroy() override;
    void GetZoneLevels(uint32_t& out) const override { out = mZoneLevels; }

    // ---- IDamageableVehicle
    bool TestLightBitsA(uint32_t mask) const override { return IsDestroyed() || (mLightsA & mask) != 0; }
    void SetLightBitsA(uint32_t mask, bool on) override { SetBits(mLightsA, mask, on); }
    bool TestLightBitsB(uint32_t mask) const override { return IsDestroyed() || (mLightsB & mask) != 0; }
    void SetLightBitsB(uint32_t mask, bool on) override { SetBits(mLightsB, mask, on); }
    bool TestGlassBitsA(uint32_t mask) const override { return (mGlassA & mask) != 0; }
    void SetGlassBitsA(uint32_t mask, bool on) override { SetBits(mGlassA, mask, on); }
    bool TestGlassBitsB(uint32_t mask) const override { return (mGlassB & mask) != 0; }
    void SetGlassBitsB(uint32_t mask, bool on) override { SetBits(mGlassB, mask, on); }
    void SetAuxValue(float value) override { mAuxValue = value; }

    // ---- EventSequencer::IContext
    void* GetContextInterface() override { return static_cast<IDamageable*>(this); }
    bool GetContextPosition(float position[4]) override;
    float GetContextValue() override { return 0.0f; }

    float GetShockDuration() const { return mShockDuration; }
    float GetAuxValue() const { return mAuxValue; }

protected:
    void SetBits(uint32_t& word, uint32_t mask, bool on) {
        if (IsDamageEnabled()) word = on ? word | mask : word & ~mask;
    }
    ICollisionBody* GetCollisionBody() const { return mCollisionBody; }
    IRigidBody* GetRigidBody() const { return mRigidBody; }

private:
    float mShock = 0.0f;
    Attrib::Instance mSpecs;
    float mShockDuration = 0.0f, mShockSpeedChange = 0.0f;
    float mDestroyed = 0.0f;
    ICollisionBody* mCollisionBody = nullptr;
    IRigidBody* mRigidBody = nullptr;
    uint32_t mZoneLevels = 0;
    Vector3 mLastImpact{0.0f, 0.0f, 0.0f};
    uint32_t mLightsA = 0, mLightsB = 0, mGlassA = 0, mGlassB = 0;
    float mAuxValue = 0.0f;
    IAttachmentSystem* mListener = nullptr; // the rig registered for the car's collisions
};

class DamageRacer : public DamageVehicle, public ISpikeable, public IWheelDamage {
public:
    static constexpr float kDeflationTime = 0.15f;
    static constexpr int32_t kDamageOptionItem = 5050;

    static Behavior* Create(const BehaviorParams& params);
    explicit DamageRacer(const BehaviorParams& params);

    void OnTaskSimulate(float dt) override;
    void OnBehaviorChange(const UCrc32& mechanic) override;
    // The damage option (data-access item 5050).
    bool IsDamageEnabled() const override;
    void ResetDamage() override;
    void Destroy() override;
    void GetZoneLevels(uint32_t& out) const override;
    bool TestLightBitsA(uint32_t mask) const override;

    // ---- ISpikeable
    int GetTireState(int index) const override;
    int CountFlatTires() const override;
    void Puncture(int index) override;
    // ---- IWheelDamage
    int GetWheelState(int index) const override;
    int CountDamagedWheels() const override;
    void DamageWheel(int index) override;

private:
    IChassis* mChassis = nullptr;
    float mDeflation[4] = {};
    uint8_t mTires[4] = {};
    uint8_t mWheels[4] = {};
};

class DamageCopCar : public DamageVehicle {
public:
    static constexpr float kRollOverTime = 6.0f;
    static constexpr unsigned kTaskList = 4;
    static constexpr float kTaskRate = 0.1f;

    static Behavior* Create(const BehaviorParams& params);
    explicit DamageCopCar(const BehaviorParams& params);
    ~DamageCopCar() override;

    void ResetDamage() override;
    void OnTask(Sim::HSIMTASK task, float dt) override;
    float GetRollOverTime() const { return mRollOver; }
    Sim::HSIMTASK GetTask() const { return mTask; }

private:
    float mRollOver = 0.0f;
    Sim::HSIMTASK mTask{};
};

class DamagePhysics : public IDamagePhysics, public VehicleBehavior {
public:
    static constexpr uint32_t kFactorClass = 0x0DF2B3FEu;
    static constexpr uint32_t kLevel1Collection = 0xA864021Fu;
    static constexpr uint32_t kLevel2Collection = 0x6B176FBFu;

    static Behavior* Create(const BehaviorParams& params);
    explicit DamagePhysics(const BehaviorParams& params);
    ~DamagePhysics() override;

    void Reset() override {}
    float ScalePrimary(float value) const override;
    float ScaleSecondary(float value) const override;
    void SetLevel(int level) override;
    int GetLevel() const { return mLevel; }
    // How many times the factors were bound to a collection.
    int GetRebindCount() const { return mRebinds; }

private:
    void OnDamageNotice(const Hermes::Message& message);
    float Factor(uint32_t offset) const;

    int32_t mLevel = 0;
    Attrib::Instance mFactors;
    uint32_t mSubscription = 0;
    int mRebinds = 0;
};
