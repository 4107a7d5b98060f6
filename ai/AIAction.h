#pragma once
// The unit of driving behaviour an AI driver runs at any moment: race along
// the road, sit stunned, wait wrecked, reverse out of a jam, stop short,
// ride out a jump, hold a road block. A goal owns a fixed list of actions,
// picks one each tick by priority and whether it can be attempted, and runs
// it; the action writes the driver's wishes (desired speed, drive target,
// control requests) or the control record directly. Created by class name
// through the action family with the vehicle that owns the driver; the goal
// gives each its name and key.
#include "ai/AIFactories.h"
#include "core/Hash.h"
#include "core/Vector.h"
#include "game/events/Collision.h"
#include "game/sim/SimObject.h"

#include <cstddef>

class IChassis;
class ICollisionBody;
class IInput;
class IPursuitAI;
class ISimable;
class IVehicle;
class IVehicleAI;

class AIAction : public Sim::Object {
public:
    AIAction(const AIActionParams* params, float priority);
    ~AIAction() override;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    bool OnService(Sim::Connection*, Sim::Packet*) override { return false; }
    // May this action take over now? Asked of every candidate every tick.
    virtual bool CanBeAttempted(float dt) = 0;
    // Has the running action finished (so that any other may replace it)?
    virtual bool IsFinished() = 0;
    // A behaviour of the owner was loaded or unloaded: re-fetch the
    // interfaces of that mechanic.
    virtual void OnBehaviorChange(const UCrc32& mechanic) { (void)mechanic; }
    virtual void BeginAction(float dt) { (void)dt; }
    virtual void FinishAction(float dt) { (void)dt; }
    // One tick of the running action.
    virtual void Execute(float dt) { (void)dt; }
    virtual bool QueryFalse() const { return false; }

    float GetPriority() const { return mPriority; }
    const char* GetName() const { return mName; }
    const UCrc32& GetNameKey() const { return mNameKey; }
    // The class name the goal made the action by.
    void SetName(const char* name, const UCrc32& key) {
        mName = name;
        mNameKey = key;
    }
    ISimable* GetSimable() const { return mSimable; }

protected:
    // An interface of the owner's object; null without one.
    template <class T> T* Find() const;
    UCOM::Object* OwnerObject() const;

    ISimable* mSimable;
    const char* mName = "";
    UCrc32 mNameKey{};
    IVehicle* mVehicle = nullptr;
    IVehicleAI* mVehicleAI = nullptr;
    float mPriority;
};

template <class T> T* AIAction::Find() const {
    UCOM::Object* owner = OwnerObject();
    return owner != nullptr ? owner->QueryInterface<T>() : nullptr;
}

// Does nothing and can always be attempted.
class AIActionNone : public AIAction {
public:
    explicit AIActionNone(const AIActionParams* params) : AIAction(params, 0.0f) {}
    bool CanBeAttempted(float) override { return true; }
    bool IsFinished() override { return false; }
};

// The driver was stunned: its stun time (the goal value) runs down while the
// car coasts.
class AIActionStunned : public AIAction {
public:
    explicit AIActionStunned(const AIActionParams* params);
    bool CanBeAttempted(float dt) override;
    bool IsFinished() override { return !CanBeAttempted(0.0f); }
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void BeginAction(float dt) override;
    void FinishAction(float dt) override;
    void Execute(float dt) override;

private:
    IInput* mInput;
};

// The car is wrecked: the controls go, a rolling car brakes lightly.
class AIActionTooDamaged : public AIAction {
public:
    explicit AIActionTooDamaged(const AIActionParams* params);
    bool CanBeAttempted(float dt) override;
    bool IsFinished() override { return false; }
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void BeginAction(float dt) override;
    void Execute(float dt) override;

private:
    IInput* mInput;
};

// Reverses out when the car makes no progress against something.
class AIActionGetUnstuck : public AIAction, public Sim::Collision::IListener {
public:
    static constexpr float kStuckTime = 1.5f;
    static constexpr float kReverseTime = 1.5f;

    explicit AIActionGetUnstuck(const AIActionParams* params);
    ~AIActionGetUnstuck() override;
    bool CanBeAttempted(float dt) override;
    bool IsFinished() override;
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void FinishAction(float dt) override;
    void Execute(float dt) override;
    void OnCollision(const Sim::Collision::Info& info) override;

    float GetForwardStuckTime() const { return mForwardStuckTime; }
    float GetBackwardStuckTime() const { return mBackwardStuckTime; }
    bool TurnsOtherWay() const { return mTurnOther; }

private:
    IInput* mInput;
    Vector3 mLastPosition{};
    float mForwardStuckTime = 0.0f;
    float mBackwardStuckTime = 0.0f;
    bool mCollided = false;
    bool mTurnOther = false;
    float mLastCollisionTime = -1e9f;
};

// Stops where it was told: a pursuit car brakes hard; another follows its
// road until it is 20 m from where the action was made.
class AIActionStopShort : public AIAction {
public:
    explicit AIActionStopShort(const AIActionParams* params);
    bool CanBeAttempted(float) override { return true; }
    bool IsFinished() override;
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void Execute(float dt) override;

private:
    IInput* mInput;
    IPursuitAI* mPursuit;
    Vector3 mStartPosition{};
};

// Leaves the controls alone in the air once the car has been airborne for
// 1.5 s over the action's life.
class AIActionAirborne : public AIAction {
public:
    static constexpr float kAirTime = 1.5f;

    explicit AIActionAirborne(const AIActionParams* params);
    bool CanBeAttempted(float dt) override;
    bool IsFinished() override { return !mAirborne; }
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void Execute(float dt) override;

    float GetAirTime() const { return mAirTime; }

private:
    bool Ready() const;
    void Refresh();

    IChassis* mChassis;
    IInput* mInput;
    ICollisionBody* mBody;
    bool mAirborne = false;
    float mAirTime = 0.0f;
};

// A parked road-block car: brakes on, nothing else.
class AIActionStaticRoadBlock : public AIAction {
public:
    explicit AIActionStaticRoadBlock(const AIActionParams* params);
    bool CanBeAttempted(float) override { return mVehicle != nullptr && mInput != nullptr; }
    bool IsFinished() override { return false; }
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void Execute(float dt) override;

private:
    IInput* mInput;
};
