#pragma once
// Smackable props: street furniture (signs, cones, bins, fences) and parts
// broken off cars that something has hit. A prop is a physics object with a
// rigid body, effects and an event sequence that reacts to impacts; once it
// comes to rest it hands its model back to the world as a static model
// again, or sinks away, or is removed when it falls out of the world.
//
// Props are many and cheap, so budgets govern them: each carries a disposal
// priority; the manager orders them and demotes the least important from a
// complex rigid body to a simple one while more than 128 complex props live;
// new props are refused, or old ones removed, when the body budgets are
// spent. The prop's bookkeeping runs at a tenth of the step rate; only its
// physics runs every step.
#include "attrib/Instance.h"
#include "core/Listable.h"
#include "game/events/Collision.h"
#include "game/events/EventSequencer.h"
#include "game/sim/Activity.h"
#include "physics/BodyBudgets.h"
#include "physics/RigidBody.h"
#include "vehicle/behavior/IExplodeable.h"
#include "vehicle/behavior/IVehicleParts.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/behavior/SmackableParams.h"

#include <cstdint>

class ISimpleBody;
class ISmackableModel;
namespace CollisionGeometry {
struct Bounds;
}

class Smackable : public PhysicsObject,
                  public IDisposable,
                  public IRenderable,
                  public IExplodeable,
                  public Sim::Collision::IListener,
                  public EventSequencer::IContext,
                  public UTL::Listable<Smackable, 256> {
public:
    class Manager;

    // The attribute class of props ("smackable").
    static constexpr uint32_t kClassKey = 0xCE70D7DBu;
    // The attributes of the prop's collection read here, by key.
    static constexpr uint32_t kForcedKey = 0xEE0011E3u;
    static constexpr uint32_t kSinkKey = 0x44F1273Bu; // duration, speed
    static constexpr uint32_t kSimplifyAgeKey = 0xB5C0DAC8u;
    static constexpr uint32_t kInertiaScaleKey = 0xFB19212Fu;
    static constexpr uint32_t kExtraBehaviorsKey = 0xDA5F19F9u;
    static constexpr uint32_t kNeverBelowGroundKey = 0xBEE139F1u;
    static constexpr uint32_t kDisposalCostKey = 0xD1D3909Au;
    static constexpr uint32_t kExplosionFactorKey = 0x360552DAu;
    // The bounds child whose position is the centre of mass.
    static constexpr uint32_t kCenterOfMassKey = 0x28B0BB8Du;
    // Stimuli of the event sequence.
    static constexpr uint32_t kSpawned = 0x855BA4A5u;
    static constexpr uint32_t kImpactLevels[7] = {0x95D2A082u, 0x4867478Bu, 0xC6C065C5u, 0x5B5EEF00u,
                                                  0xA0021482u, 0x8F96F68Bu, 0x5BD74B1Bu};
    static constexpr uint32_t kHitByObject = 0xD59062C8u;
    static constexpr uint32_t kHitByPlayer = 0x2F698829u;
    static constexpr uint32_t kHitByVehicle = 0x80B88C1Du;
    static constexpr uint32_t kImpactKind2 = 0x7EBE81C0u;
    static constexpr uint32_t kImpactKind3 = 0x2BF74E61u;
    static constexpr uint32_t kExplosion = 0xAB556D39u;
    static constexpr uint32_t kSecondaryExplosion = 0xFFCD8A63u;
    // The most complex-body props alive before the manager demotes one.
    static constexpr unsigned kMaxComplexProps = 128;

    // The simable factory entry "Smackable": null, making nothing, without a
    // model or its attributes or bounds, for a weightless prop, a refused
    // budget or a manager that could not be made.
    static ISimable* Create(const Sim::Param& params);

    Smackable(const SmackableParams& params, const Attrib::Instance& attributes,
              const CollisionGeometry::Bounds* bounds, bool forced, bool placedScenery);
    ~Smackable() override;

    // The step of every simulation step, and the slow step (a tenth of them).
    void OnTaskUpdate(float dt) override;
    void OnTask(Sim::HSIMTASK task, float dt) override;
    void SlowStep(float dt);
    void OnBehaviorChange(const UCrc32& mechanic) override;
    // Replaces the complex body with a simple one; whether it happened.
    bool Simplify();
    bool CanSimplify() const;

    // ---- ISimable
    void Kill() override;
    EventSequencer::IEngine* GetEventSequencer() override;
    ICauseHolder* GetCauseHolder() override;
    const ICauseHolder* GetCauseHolder() const override;
    // ---- IAttachable
    void OnDetached(IAttachable* other) override;
    // ---- IDisposable
    bool IsRequired() const override { return false; }
    // ---- IRenderable
    bool IsVisible() const override;
    bool IsDrawn() const override { return mModel != nullptr; }
    uint32_t GetModelKey() const override;
    IModel* GetModel() const override { return mModel; }
    float GetModelDistance() const;
    // ---- collisions and explosions
    void OnCollision(const Sim::Collision::Info& info) override;
    bool OnExplosion(const Vector3& direction, const Vector3& point, float dt,
                     IExplosion* explosion) override;
    // ---- EventSequencer::IContext
    void* GetContextInterface() override { return static_cast<ISimable*>(this); }
    bool GetContextPosition(float position[4]) override;

    // Fires a stimulus's impact levels: 0 to int(intensity x 6) of them.
    void FireImpact(uint32_t stimulus, float intensity);

    float GetDisposalPriority() const { return mDisposalPriority; }
    float GetAge() const { return mAge; }
    float GetOutOfWorldTime() const { return mOutOfWorldTime; }
    bool IsSinking() const { return mSinking != 0; }
    bool IsPlacedScenery() const { return mPlacedScenery != 0; }
    ICollisionBody* GetCollisionBody() const { return mCollisionBody; }
    ISimpleBody* GetSimpleBody() const { return mSimpleBody; }
    // A word owned elsewhere that is cleared when the prop dies.
    void SetExternalSlot(void** slot) { mExternalSlot = slot; }

    // The props alive, and the RBSmackable bodies alive.
    static unsigned Count() { return UTL::Listable<Smackable, 256>::Count(); }
    static Smackable* Get(unsigned i) { return UTL::Listable<Smackable, 256>::Get(i); }

private:
    void ComputeDisposalPriority();
    void ReleaseModel(bool destroy);
    ISmackableModel* ModelSide() const;
    void AddCollisionListener();

    Attrib::Instance mSmackAttributes;
    float mDisposalPriority = 0.0f;
    float mAge = 0.0f;
    float mSettleCountdown = 0.125f;
    float mSinkTimer = 0.0f;
    float mSinkDuration = 0.0f;
    float mSinkSpeed = 0.0f;
    float mOutOfWorldTime = 0.0f;
    float mSimplifyAge = 0.0f;
    uint8_t mSourceFlag = 0;
    IModel* mModel = nullptr;
    const CollisionGeometry::Bounds* mBounds = nullptr;
    Sim::HSIMTASK mSlowTask = nullptr;
    uint8_t mSinking = 0;
    uint8_t mPlacedScenery = 0;
    uint8_t mKeepDynamic = 0;
    uint8_t mListening = 0;
    ICollisionBody* mCollisionBody = nullptr;
    ISimpleBody* mSimpleBody = nullptr;
    void** mExternalSlot = nullptr;
    Vector3 mImpactPoint{};
    Vector3 mImpactNormal{};
    float mImpactShare = 0.0f;
    uint32_t mImpactOther = 0;
    Attrib::Instance mSpecs;
    float mRadius = 0.0f;
    float mMass = 0.0f;
    float mGravity = 0.0f;
};

// Orders the props and demotes the least important while too many complex
// props live: a simulation activity made with the first prop, stepping at a
// tenth of the steps on task list 11.
class Smackable::Manager : public Sim::Activity {
public:
    static constexpr unsigned kTaskList = 11;
    static Manager* Get() { return sInstance; }
    // Makes the manager when there is none; null when that fails.
    static Manager* Create();
    // Ends the manager (with the last prop): a later prop makes a new one.
    static void Retire();

    Manager();
    ~Manager() override;
    void OnTask(Sim::HSIMTASK task, float dt) override;
    // The props by disposal priority, largest first (equal ones by handle,
    // lower first); demotes the first that can be, at most one, when more
    // than 128 complex props live. Whether one was demoted.
    static bool DemoteOne(bool onlyWhenOverBudget);

private:
    static inline Manager* sInstance = nullptr;
    Sim::HSIMTASK mTask = nullptr;
};

// The complex rigid body of most props ("RBSmackable"): it comes to rest by
// its own test and keeps out of the world's tests while anchored.
class RBSmackable : public RigidBody {
public:
    static Behavior* Create(const BehaviorParams& params);
    RBSmackable(const BehaviorParams& params, const RBComplexParams& record);
    ~RBSmackable() override;

    static unsigned LiveCount() { return sLive; }
    unsigned GetSteps() const { return mSteps; }

    void OnTaskSimulate(float dt) override;
    bool ShouldSleep() const override;
    bool CanCollideWith(const RigidBody& other) override;
    bool WantsObjectCollisions() const override;
    bool WantsWorldCollisions() const override;

private:
    static inline unsigned sLive = 0;
    Attrib::Instance mSmackSpecs;
    unsigned mSteps = 0;
};
