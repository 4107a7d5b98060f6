#pragma once
// The physics vehicle: the simulated car (and every other vehicle). Its parts
// are behaviours chosen by the vehicle rules from its driver class, vehicle
// class, overrides and attributes; it caches their interfaces when they
// change, joins the vehicle lists and answers IVehicle.
#include "core/Hash.h"
#include "core/Vector.h"
#include "game/events/EventSequencer.h"
#include "vehicle/VehicleRules.h"
#include "vehicle/assembly/VehicleManagement.h"
#include "vehicle/behavior/IExplodeable.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/performance/PerformanceMetrics.h"

#include <cstdint>
#include <map>
#include <memory>

class IAttachmentSystem;
class IModel;
class IArticulatedVehicle;
class IAudible;
class IChassis;
class ICollisionBody;
class IDamageable;
class IDamagePhysics;
class IEngine;
class IInput;
class IRenderable;
class ITransmission;
class IRaceEngine;
class IVehicleCache;
class RideInfo;
namespace Physics {
namespace Upgrades {
struct MatchRequest;
}
} // namespace Physics
namespace CollisionGeometry {
class Collection;
}

// The creation record of a vehicle.
struct VehicleParams : Sim::Param {
    static constexpr UCrc32 kType{"VehicleParams"};
    VehicleParams() : Sim::Param(kType, this) {}
    VehicleParams(const VehicleParams&) = delete;
    VehicleParams& operator=(const VehicleParams&) = delete;

    enum : uint32_t {
        kFlagMemory0 = 1u << 0, // handed to the memory request
        kFlagPlace = 1u << 1,   // put on the ground after creation
        kFlagMemory5 = 1u << 5, // handed to the memory request
        kFlagNoPresentation = 1u << 7,
    };

    DriverClass driverClass = DRIVER_NONE;
    Attrib::Instance attributes; // class pvehicle
    const Vector3* forward = nullptr;
    const Vector3* position = nullptr;
    const RideInfo* rideInfo = nullptr; // the car's parts, or null
    IVehicleCache* requester = nullptr;
    const Physics::Upgrades::MatchRequest* matchRequest = nullptr;
    uint32_t flags = 0;
};

class PVehicle : public PhysicsObject, public IVehicle, public IExplodeable, public EventSequencer::IContext {
public:
    // The vehicle class attribute: its first word names the class.
    static constexpr uint32_t kClassAttributeKey = 0x0EF6DDF2u;
    // The name of the vehicle's event sequence.
    static constexpr uint32_t kEventSequencerKey = 0x5AAB860Fu;
    // The vehicle attributes' reference to the base vehicle attributes.
    static constexpr uint32_t kBaseVehicleKey = 0xCA832D18u;
    // Stimuli of an explosion.
    static constexpr uint32_t kExplosionStimulus = 0xAB556D39u;
    static constexpr uint32_t kSecondaryExplosionStimulus = 0xFFCD8A63u;
    // The speed above which the launch hold ends (60 mph).
    static constexpr float kHoldReleaseSpeed = 26.8218f;

    // The factory of "PVehicle": a vehicle from a VehicleParams record, or
    // null (nothing made) when the attributes are missing or unusable, the
    // car configuration cannot be applied, the car has no collision geometry,
    // management refuses it, the body budget is spent or every vehicle list
    // place is taken.
    static ISimable* Create(const Sim::Param& params);

    // `bounds` may be null (no collision geometry for the rigid body).
    PVehicle(DriverClass driverClass, const Attrib::Instance& attributes, const Vector3& forward,
             const Vector3& position, const CollisionGeometry::Collection* bounds, uint32_t ownerValue,
             bool noPresentation, const FEBlueprint* blueprint = nullptr,
             const CarMemoryRequest& memoryRequest = CarMemoryRequest{});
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
    ICauseHolder* GetCauseHolder() override;
    const ICauseHolder* GetCauseHolder() const override;
    EventSequencer::IEngine* GetEventSequencer() override { return mSequencer; }
    void Kill() override;

    // ---- IExplodeable
    bool OnExplosion(const Vector3& direction, const Vector3& point, float dt,
                     IExplosion* explosion) override;

    // ---- EventSequencer::IContext
    void* GetContextInterface() override { return static_cast<IVehicle*>(this); }
    bool GetContextPosition(float position[4]) override;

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
    uint32_t GetCarType() const override { return mMemoryRequest.carType; }
    bool GetRequestFlag1() const override {
        return (mMemoryRequest.flags & CarMemoryRequest::kCreateFlag0) != 0;
    }
    bool GetRequestFlag3() const override {
        return (mMemoryRequest.flags & CarMemoryRequest::kCreateFlag5) != 0;
    }
    UCrc32 GetVehicleClass() const override { return mVehicleClass; }
    const Attrib::Instance& GetVehicleAttributes() const override { return mVehicleAttributes; }
    const char* GetVehicleName() const override;
    uint32_t GetCollectionKey() const override { return mVehicleAttributes.GetCollectionKey(); }
    uint32_t GetVehicleKey() const override;
    void SetDriverClass(DriverClass driverClass) override;
    DriverClass GetDriverClass() const override { return mDriverClass; }
    bool IsLoading() const override;
    float GetOffScreenTime() const override { return mScreen.offScreen; }
    float GetOnScreenTime() const override { return mScreen.onScreen; }
    bool Place(const Vector3& position, const Vector3& forward, bool reset) override;
    void SetLockMask(uint8_t mask) override { mLockMask |= mask; }
    void ClearLockMask(uint8_t mask) override { mLockMask &= static_cast<uint8_t>(~mask); }
    uint8_t GetLockMask() const override { return mLockMask; }
    bool IsDamaged() const override;
    bool IsWrecked() const override;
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
    const FEBlueprint* GetBlueprint() const override { return mBlueprint.get(); }
    void SetBlueprint(const FEBlueprint* blueprint) override;
    void* GetReserved() const override { return nullptr; }
    void Reserved(uint32_t) override {}
    bool GetPerformance(Physics::Info::CorrectedPerformance& out) const override;
    uint32_t GetOwnerValue() const override { return mOwnerValue; }
    // What vehicle management reads: the car memory the vehicle holds and
    // whether it draws a car model at all.
    const CarMemoryRequest& GetMemoryRequest() const { return mMemoryRequest; }
    bool HasNoPresentation() const { return mNoPresentation != 0; }
    bool GetState(State& out) const override;
    int GetAid(int type) const override;
    void SetAid(int type, int value, bool remember) override;
    int GetAidDefault(int type) const override;
    int GetAidLevelCount(int type) const override;
    void ReapplyAids() override;
    void ReapplyAid(int type) override;
    ISimable* BreakOffPart(const PartId& part) override;
    void HidePart(const PartId& part) override;
    void ShowPart(const PartId& part) override;

    // Cached interfaces (null without the behaviour).
    IInput* GetInput() const { return mInput; }
    ICollisionBody* GetCollisionBody() const { return mCollisionBody; }
    IChassis* GetChassis() const { return mChassis; }
    IEngine* GetEngine() const { return mEngine; }
    ITransmission* GetTransmission() const { return mTransmission; }
    IRenderable* GetRenderable() const { return mRenderable; }
    IAttachmentSystem* GetAttachmentSystem() const { return mAttachmentSystem; }
    float GetAirTime() const { return mAirTime; }
    int GetGroundedWheels() const { return mGroundedWheels; }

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
    // The attachment task: the attachment system follows the vehicle.
    void UpdateAttachments(float dt);
    // Whether the vehicle stands over ground: the surface under it is not the
    // world's no-surface marker (for a chassis, at most one wheel on it).
    bool IsOverGround();
    // The dynamometer switch of the player's vehicle.
    void UpdateDyno();
    // The trailer attached through the rigid body, or null.
    IVehicle* GetTrailer() const;
    // The model of the vehicle's drawing, or null.
    IModel* GetModel() const;

    Attrib::Instance mVehicleAttributes;
    std::unique_ptr<FEBlueprint> mBlueprint;
    IInput* mInput = nullptr;
    ICollisionBody* mCollisionBody = nullptr;
    IChassis* mChassis = nullptr;
    IEngine* mEngine = nullptr;
    IDamageable* mDamage = nullptr;
    ITransmission* mTransmission = nullptr;
    IVehicleAI* mAI = nullptr;
    IArticulatedVehicle* mArticulated = nullptr;
    IRenderable* mRenderable = nullptr;
    IAudible* mAudible = nullptr;
    IDamagePhysics* mDamagePhysics = nullptr;
    IRaceEngine* mRaceEngine = nullptr;
    EventSequencer::IEngine* mSequencer = nullptr;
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
    uint8_t mLastGroundFlag = 1;
    uint8_t mOffWorld = 0;
    uint8_t mDynoShown = 0;
    CarMemoryRequest mMemoryRequest;
    Physics::Info::CorrectedPerformance mPerformance;
    uint8_t mPerformanceComputed = 0;
    uint32_t mOwnerValue;
    IAttachmentSystem* mAttachmentSystem = nullptr;
    uint8_t mNoPresentation;
    Sim::HSIMTASK mAttachmentTask = nullptr;
    int mAidSettings[kNumAids] = {};
    VehicleRules::DriverSettingsWatch mSettings;
    Sim::HSIMTASK mPostStepTask = nullptr;
};
