#pragma once
// The physics vehicle: the simulated car (and every other vehicle). Its parts
// are behaviours chosen by the vehicle rules from its driver class, vehicle
// class, overrides and attributes; it caches their interfaces when they
// change, joins the vehicle lists and answers IVehicle.
#include "core/Hash.h"
#include "core/Vector.h"
#include "vehicle/VehicleRules.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"

#include <cstdint>
#include <map>

class IChassis;
class ICollisionBody;
class IEngine;
class IInput;
class ITransmission;
class IRaceEngine;
namespace CollisionGeometry {
class Collection;
}

class PVehicle : public PhysicsObject, public IVehicle {
public:
    // The vehicle class attribute: its first word names the class.
    static constexpr uint32_t kClassAttributeKey = 0x0EF6DDF2u;

    // `bounds` may be null (no collision geometry for the rigid body).
    PVehicle(DriverClass driverClass, const Attrib::Instance& attributes, const Vector3& forward,
             const Vector3& position, const CollisionGeometry::Collection* bounds, uint32_t ownerValue,
             bool noPresentation);
    ~PVehicle() override;

    // The behaviour class for a mechanic by the vehicle rules.
    UCrc32 GetBehaviorSignature(const UCrc32& mechanic) const;
    // Loads every mechanic's behaviour in the fixed order, then resets them.
    void LoadBehaviors(const Vector3& position, const Matrix4& orientation);
    // LoadBehaviors at the rigid body's current place.
    void ReloadBehaviors();
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void OnTaskUpdate(float dt) override;
    // Re-applies the driver-aid preset when the driver's settings changed,
    // then runs the task: the post-step, or the physics object's step.
    void OnTask(Sim::HSIMTASK task, float dt) override;
    void UpdateSpeeds();
    // The post-step of task list 10.
    void PostStep(float dt);

    // ---- ISimable
    ICauseHolder* GetCauseHolder() override { return nullptr; }
    const ICauseHolder* GetCauseHolder() const override { return nullptr; }
    void Kill() override;

    // ---- IVehicle
    ISimable* GetSimable() override { return this; }
    const ISimable* GetSimable() const override { return this; }
    const Vector3& GetPosition() const override { return PhysicsObject::GetPosition(); }
    void SetBehaviorOverride(const UCrc32& mechanic, const UCrc32& signature) override;
    void ClearBehaviorOverride(const UCrc32& mechanic) override;
    void CommitBehaviorOverrides() override;
    void UnloadAudio() override { UnloadBehavior(BEHAVIOR_MECHANIC_AUDIO); }
    void SetForceStopped(bool stopped) override;
    bool IsForceStopped() const override { return mForceStopped != 0; }
    void SetStaged(bool staged) override;
    bool IsStaged() const override { return mStaged != 0; }
    void SetUserFlag(bool flag) override { mUserFlag = flag ? 1 : 0; }
    bool GetUserFlag() const override { return mUserFlag != 0; }
    void StartHold() override;
    float GetHoldValue() const override { return mHold.Get(IsForceStopped()); }
    void SetRaceMode(int mode) override;
    int GetRaceMode() const override { return mRaceMode; }
    void SetActivityState(int state) override;
    int GetActivityState() const override { return mActivityState; }
    void SetUserScale(float scale) override { mUserScale = scale; }
    float GetUserScale() const override { return mUserScale; }
    uint32_t GetCarType() const override { return 0; }
    bool GetRequestFlag1() const override { return false; }
    bool GetRequestFlag3() const override { return false; }
    UCrc32 GetVehicleClass() const override { return mVehicleClass; }
    const Attrib::Instance& GetVehicleAttributes() const override { return mVehicleAttributes; }
    const char* GetVehicleName() const override { return ""; }
    uint32_t GetCollectionKey() const override { return mVehicleAttributes.GetCollectionKey(); }
    uint32_t GetVehicleKey() const override { return GetCollectionKey(); }
    void SetDriverClass(DriverClass driverClass) override;
    DriverClass GetDriverClass() const override { return mDriverClass; }
    bool IsLoading() const override { return false; }
    float GetOffScreenTime() const override { return mScreen.offScreen; }
    float GetOnScreenTime() const override { return mScreen.onScreen; }
    bool Place(const Vector3& position, const Vector3& forward, bool reset) override;
    void SetLockMask(uint8_t mask) override { mLockMask |= mask; }
    void ClearLockMask(uint8_t mask) override { mLockMask &= static_cast<uint8_t>(~mask); }
    uint8_t GetLockMask() const override { return mLockMask; }
    bool IsDamaged() const override { return false; }
    bool IsWrecked() const override { return false; }
    void Activate() override {
        if (mActivityState == STATE_INACTIVE) SetActivityState(STATE_ACTIVE);
    }
    void Deactivate() override { SetActivityState(STATE_INACTIVE); }
    bool IsActive() const override { return mActivityState != STATE_INACTIVE; }
    float GetSpeedometer() const override { return mSpeedometer; }
    float GetSpeed() const override { return mSpeeds.speed; }
    void SetSpeed(float speed) override;
    void SetVelocity(float speed, float pitchDegrees, float yawDegrees) override;
    float GetAbsoluteSpeed() const override { return mSpeeds.absSpeed; }
    bool TestStatusFlags(uint32_t mask) const override { return (mStatusFlags & mask) != 0; }
    void SetStatusFlags(uint32_t mask) override { mStatusFlags |= mask; }
    void ClearStatusFlags(uint32_t mask) override { mStatusFlags &= ~mask; }
    bool IsRemote() const override { return false; }
    IVehicleAI* GetAI() const override { return mAI; }
    float GetSlip() const override { return mSpeeds.slip; }
    Vector3 GetLocalVelocity() const override { return mSpeeds.localVelocity; }
    Vector3 GetHeading() const override;
    bool IsHumanPhysics() const override { return mHumanPhysics != 0; }
    void SetHumanPhysics(bool human) override;
    bool IsOffWorld() const override { return mOffWorld != 0; }
    const FEBlueprint* GetBlueprint() const override { return nullptr; }
    void SetBlueprint(const FEBlueprint*) override { ReloadAll(); }
    void* GetReserved() const override { return nullptr; }
    void Reserved(uint32_t) override {}
    bool GetPerformance(Physics::Info::CorrectedPerformance&) const override { return false; }
    uint32_t GetOwnerValue() const override { return mOwnerValue; }
    bool GetState(State& out) const override;
    int GetAid(int type) const override;
    void SetAid(int type, int value, bool remember) override;
    int GetAidDefault(int type) const override;
    int GetAidLevelCount(int type) const override;
    void ReapplyAids() override;
    void ReapplyAid(int type) override;
    ISimable* BreakOffPart(const PartId&) override { return nullptr; }
    void HidePart(const PartId&) override {}
    void ShowPart(const PartId&) override {}

    // Cached interfaces (null without the behaviour).
    IInput* GetInput() const { return mInput; }
    ICollisionBody* GetCollisionBody() const { return mCollisionBody; }
    IChassis* GetChassis() const { return mChassis; }
    IEngine* GetEngine() const { return mEngine; }
    ITransmission* GetTransmission() const { return mTransmission; }

private:
    void AssignLists();
    void EnterActivityState(int state);
    void LeaveActivityState(int state);
    void PauseVisibleMechanics(bool pause);
    float ForwardSpeed() const;
    // Applies the driver-aid preset of the driver's input profile and the
    // race mode; nothing without a driver or a preset.
    void ApplyAidPreset();
    // Unloads every behaviour and loads them again where the body is.
    void ReloadAll();

    Attrib::Instance mVehicleAttributes;
    IInput* mInput = nullptr;
    ICollisionBody* mCollisionBody = nullptr;
    IChassis* mChassis = nullptr;
    IEngine* mEngine = nullptr;
    ITransmission* mTransmission = nullptr;
    IRaceEngine* mRaceEngine = nullptr;
    IVehicleAI* mAI = nullptr;
    UCrc32 mVehicleClass{};
    VehicleRules::Speeds mSpeeds;
    float mSpeedometer = 0.0f;
    float mAirTime = 0.0f;
    float mUserScale = 1.0f;
    int mGroundedWheels = 0;
    DriverClass mDriverClass;
    int mRaceMode = RACE_MODE_GRIP;
    uint8_t mRaceModeSet = 0;
    uint32_t mStatusFlags = 0;
    VehicleRules::PostStepFlags mPostStep;
    uint8_t mLockMask = 0;
    int mActivityState = STATE_ACTIVE;
    uint8_t mHumanPhysics = 0;
    uint8_t mForceStopped = 0;
    uint8_t mStaged = 0;
    uint8_t mUserFlag = 0;
    VehicleRules::LaunchHold mHold;
    std::map<uint32_t, UCrc32> mOverrides;
    uint8_t mOverridesDirty = 0;
    const CollisionGeometry::Collection* mBounds;
    VehicleRules::ScreenTime mScreen;
    uint8_t mOffWorld = 0;
    uint32_t mOwnerValue;
    uint8_t mNoPresentation;
    int mAidSettings[kNumAids] = {};
    VehicleRules::DriverSettingsWatch mSettings;
    Sim::HSIMTASK mPostStepTask = nullptr;
};
