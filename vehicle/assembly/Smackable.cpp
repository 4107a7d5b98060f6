/*
 * Runs street props from being knocked loose to removal. Smackable::Create vets the request and
 * budgets, and the constructor loads a simple or complex rigid body, attaches the model and adds a
 * slow task. Every step OnTaskUpdate handles ageing, sinking and gravity, while the slower
 * SlowStep decides whether the prop has settled or left the world and refreshes its disposal
 * priority. The Manager sorts props by that priority and swaps complex bodies for simple ones,
 * using the live count RBSmackable keeps. Collisions and explosions become event-sequence stimuli
 * through the model, so mModel is the shared state that most paths test or clear.
 */
#include "vehicle/assembly/Smackable.h"

#include "ai/ICause.h"
#include "core/Console.h"
#include "game/sim/Model.h"
#include "game/sim/SimClock.h"
#include "physics/SimpleRigidBody.h"
#include "physics/dynamics/Joint.h"
#include "vehicle/VehicleMotion.h"
#include "vehicle/assembly/VehicleServices.h"
#include "vehicle/behavior/ModelBounds.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

SimableFactory::Prototype gSmackableFactory(UCrc32("Smackable"), &Smackable::Create);
// The constructor asks LoadBehavior for this same name, so the two strings must stay identical.
BehaviorFactory::Prototype gRBSmackableClass(UCrc32("RBSmackable"), &RBSmackable::Create);

// mSettleCountdown starts from the same value in the header; change both together.
constexpr float kSettleTime = 0.125f;
constexpr float kOutOfWorldLimit = 3.0f;
constexpr float kSlowRate = 0.1f;
// Collision modes of a simple body: on while it is a prop, off once dead.
constexpr uint32_t kSimpleModeOn = 523;
constexpr uint32_t kSimpleModeOff = 776;

// A value of the prop's attributes; `fallback` when absent.
template <class T> T Read(const Attrib::Instance& a, uint32_t key, uint32_t index, T fallback) {
    // The bytes are copied out rather than cast, so the stored value needs no particular
    // alignment. The caller must name the type the attribute really holds, because its size is not
    // compared with T.
    const void* p = a.GetAttributePointer(key, index);
    if (p == nullptr) return fallback;
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Word `word` of the prop class's layout; 0 past it.
uint32_t LayoutWord(const Attrib::Instance& a, unsigned word) {
    const Attrib::Collection* c = a.GetCollection();
    // The layout must cover the whole word: word 7, the mass, needs a layout of at least 32 bytes,
    // and a shorter one reads as 0.
    if (c == nullptr || c->GetClass() == nullptr || a.GetLayoutPointer() == nullptr ||
        c->GetClass()->GetLayoutSize() < (word + 1) * 4)
        return 0;
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(a.GetLayoutPointer()) + 4 * word, sizeof v);
    return v;
}
float LayoutFloat(const Attrib::Instance& a, unsigned word) {
    // Reinterprets the bits instead of converting the integer. A missing word is 0 and so becomes
    // 0.0f, which is why Create refuses a prop whose layout has no mass.
    const uint32_t w = LayoutWord(a, word);
    float v;
    std::memcpy(&v, &w, sizeof v);
    return v;
}
// The text a layout word points at; empty when absent.
const char* LayoutText(const Attrib::Instance& a, unsigned word) {
    if (LayoutWord(a, word) == 0) return "";
    const char* text;
    std::memcpy(&text, static_cast<const uint8_t*>(a.GetLayoutPointer()) + 4 * word, sizeof text);
    return text != nullptr ? text : "";
}

ISmackableModel* SideOf(IModel* model) {
    return SmackableSideOf(model);
}

bool IsPlacedSceneryModel(IModel* model) {
    if (model == nullptr) return false;
    // The interface is asked of the object that owns the model, since scenery is recognised by its
    // owner and not by the model interface.
    UCOM::Object* object = static_cast<UCOM::IUnknown*>(model)->GetOwner();
    return object != nullptr && object->QueryInterface<IPlaceableScenery>() != nullptr;
}

Vector3 Row3(const Matrix4& m) {
    return Vector3{m.m[3][0], m.m[3][1], m.m[3][2]};
}

float Length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

// ---- the factory ----------------------------------------------------------------------

ISimable* Smackable::Create(const Sim::Param& param) {
    const SmackableParams* params = param.Fetch<SmackableParams>(SmackableParams::kType);
    if (params == nullptr || params->model == nullptr) return nullptr;
    const Attrib::Instance* attributes = params->model->GetAttributes();
    if (attributes == nullptr || attributes->GetCollection() == nullptr) return nullptr;
    // Either the caller or the prop's own attribute can force a simple body; a forced prop skips
    // the complex budget altogether.
    const bool forced = params->forced != 0 || Read<uint8_t>(*attributes, kForcedKey, 0, 0) != 0;
    const bool placedScenery = IsPlacedSceneryModel(params->model);
    // Placed scenery is exempt because its body is a plain RigidBody, which LiveCount does not
    // include. For the others, a full budget of 128 first tries to demote an existing prop, and
    // the new one is refused only if none can be demoted.
    if (!forced && !placedScenery && RBSmackable::LiveCount() >= kMaxComplexProps &&
        !Manager::DemoteOne(false))
        return nullptr;
    const CollisionGeometry::Bounds* bounds = ModelBoundsOf(params->model);
    if (bounds == nullptr) return nullptr;
    const float mass = LayoutFloat(*attributes, 7);
    // Written as a negated comparison so that NaN is refused as well; the second test catches
    // infinity.
    if (!(mass > 1e-6f) || !std::isfinite(mass)) return nullptr;
    const Vector3 position = Row3(params->transform);
    if (forced ? !RequestSimpleBodySlot(position, false) : !RequestComplexBodySlot(position, false))
        return nullptr;
    // The manager must exist before the first prop does; the last prop's destructor retires it.
    if (Manager::Create() == nullptr) return nullptr;
    return new Smackable(*params, *attributes, bounds, forced, placedScenery);
}

Smackable::Smackable(const SmackableParams& params, const Attrib::Instance& attributes,
                     const CollisionGeometry::Bounds* bounds, bool forced, bool placedScenery)
    : PhysicsObject(attributes, 2, params.model->GetWorldID(), 10), IDisposable(this), IRenderable(this),
      IExplodeable(this), mSmackAttributes(attributes) {
    // These fields are filled before any LoadBehavior call because OnBehaviorChange reads
    // mSourceFlag and mBounds when it sets up the rigid body.
    mSourceFlag = uint8_t(params.kind & 0xFF);
    mModel = params.model;
    mBounds = bounds;
    mPlacedScenery = placedScenery ? 1 : 0;
    mKeepDynamic = params.keepDynamic;
    mSinkDuration = Read<float>(attributes, kSinkKey, 0, 0.0f);
    mSinkSpeed = Read<float>(attributes, kSinkKey, 1, 0.0f);
    mSimplifyAge = Read<float>(attributes, kSimplifyAgeKey, 0, 0.0f);
    Physics::BindRigidBodySpecs(attributes, mSpecs);
    // A simple body feels no gravity of its own: the prop pulls it down by
    // its specs' vertical acceleration.
    mGravity = LayoutFloat(mSpecs, offsetof(RigidBodySpecs, gravity) / 4);
    if (!std::isfinite(mGravity)) mGravity = 0.0f;

    // Extents are stored in thousandths, so 400 becomes 0.4. The floor of 0.025 keeps thin props
    // such as flat signs from getting a box with no thickness: an extent of 10 would give 0.01 and
    // is raised.
    Vector3 half{float(bounds->halfExtents[0]) / 1000.0f, float(bounds->halfExtents[1]) / 1000.0f,
                 float(bounds->halfExtents[2]) / 1000.0f};
    half = Vector3{std::fmax(half.x, 0.025f), std::fmax(half.y, 0.025f), std::fmax(half.z, 0.025f)};
    // Half the box's diagonal, so the sphere encloses the box: half extents of 0.3, 0.4 and 1.2
    // give 1.3. The below-ground test and the disposal priority both use it.
    mRadius = Length(half);
    mMass = LayoutFloat(attributes, 7);
    Vector3 inertia{};
    // BoxInertia takes full side lengths, hence the doubled half extents. The result is then
    // doubled, and each axis is scaled only where the attribute gives a positive factor; an absent
    // attribute leaves the inertia alone.
    BoxInertia(inertia, mMass, 2.0f * half.x, 2.0f * half.y, 2.0f * half.z);
    inertia = Vector3{2.0f * inertia.x, 2.0f * inertia.y, 2.0f * inertia.z};
    const Vector3 scale = Read<Vector3>(attributes, kInertiaScaleKey, 0, Vector3{});
    if (scale.x > 0.0f) inertia.x *= scale.x;
    if (scale.y > 0.0f) inertia.y *= scale.y;
    if (scale.z > 0.0f) inertia.z *= scale.z;

    const Vector3 position = Row3(params.transform);
    Matrix4 orientation = params.transform;
    // The translation is removed because the body receives its position separately; what remains
    // is a pure orientation.
    orientation.m[3][0] = orientation.m[3][1] = orientation.m[3][2] = 0.0f;
    orientation.m[3][3] = 1.0f;
    const Vector3 zero{};
    if (forced) {
        RBSimpleParams body;
        body.position = &position;
        body.linearVelocity = &zero;
        body.angularVelocity = &zero;
        body.orientation = &orientation;
        body.radius = mRadius;
        body.mass = mMass;
        LoadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY, UCrc32("SimpleRigidBody"), body);
    } else {
        RBComplexParams body;
        body.mass = mMass;
        body.position = &position;
        body.linearVelocity = &zero;
        body.angularVelocity = &zero;
        body.orientation = &orientation;
        body.inertia = &inertia;
        body.dimension = &half;
        body.hasVelocity = mSourceFlag == 0 || placedScenery ? 1 : 0;
        body.bounds = bounds->collection;
        LoadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY, UCrc32(placedScenery ? "RigidBody" : "RBSmackable"), body);
        LoadBehavior(BEHAVIOR_MECHANIC_EFFECTS, UCrc32("EffectsSmackable"), Sim::Param());
        // Only a complex prop with text in this layout word subscribes to collisions; forced props
        // never reach this line.
        if (LayoutText(attributes, 4)[0] != '\0') AddCollisionListener();
    }
    // Extra behaviours the prop names: {mechanic and class key, name}.
    const Attrib::Attribute extras = attributes.Get(kExtraBehaviorsKey);
    for (uint32_t i = 0; extras.IsValid() && i < extras.GetLength(); ++i) {
        const void* e = extras.GetElementPointer(i);
        // Entries too short to hold a StringKey are skipped, so the copy below cannot read past
        // the element. The same key then serves as both mechanic and class.
        if (e == nullptr || Physics::ElementSize(extras) < sizeof(Attrib::StringKey)) continue;
        Attrib::StringKey entry;
        std::memcpy(static_cast<void*>(&entry), e, sizeof entry);
        if (entry.GetString()[0] == '\0') continue;
        LoadBehavior(UCrc32(entry.GetKey()), UCrc32(entry.GetKey()), Sim::Param());
    }
    Attach(mModel);
    if (auto* simulated = dynamic_cast<Sim::Model*>(mModel)) simulated->OnActivate();
    mSlowTask = AddTask(PhysicsObject::kTaskList, kSlowRate, 0.0f, Sim::TASK_MODE_RATE);
    ComputeDisposalPriority();
    // The sequencer is found through mModel, so this first stimulus has to come while the model is
    // held.
    if (EventSequencer::IEngine* sequencer = GetEventSequencer())
        sequencer->ProcessStimulus(kSpawned, Sim::GetTime(), this, 2);
}

Smackable::~Smackable() {
    DetachEntity();
    if (mSlowTask != nullptr) RemoveTask(mSlowTask);
    mSlowTask = nullptr;
    if (mModel != nullptr) {
        IModel* model = mModel;
        // Cleared before Detach so that OnDetached cannot mistake this for the model leaving by
        // itself and call Kill during destruction. The model is only detached here; releasing it
        // is the work of Kill and SlowStep.
        mModel = nullptr;
        Detach(model);
    }
    UnloadBehavior(BEHAVIOR_MECHANIC_EFFECTS);
    UnloadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY);
    if (mListening != 0) Sim::Collision::RemoveListener(static_cast<Sim::Collision::IListener*>(this));
    UnloadAllBehaviors();
    // The Listable base is destroyed after this body runs, so the count still includes this prop:
    // 1 means it is the last.
    if (Count() == 1) Manager::Retire();
}

void Smackable::AddCollisionListener() {
    if (Sim::Collision::AddListener(static_cast<Sim::Collision::IListener*>(this), GetInstanceHandle(),
                                    "Smackable"))
        mListening = 1;
}

ISmackableModel* Smackable::ModelSide() const {
    return SideOf(mModel);
}

// ---- behaviours -----------------------------------------------------------------------

void Smackable::OnBehaviorChange(const UCrc32& mechanic) {
    PhysicsObject::OnBehaviorChange(mechanic);
    if (mechanic != BEHAVIOR_MECHANIC_RIGIDBODY) return;
    // Both pointers are looked up again at each rigid body change, so after Simplify the complex
    // one is null and the simple one is set. Other methods use these two to tell which kind of
    // body the prop has.
    mCollisionBody = Sim::Object::QueryInterface<ICollisionBody>();
    mSimpleBody = Sim::Object::QueryInterface<ISimpleBody>();
    if (mCollisionBody != nullptr) {
        const float strength = LayoutFloat(mSmackAttributes, 9);
        // Only props with a nonzero source flag and a nonzero strength are anchored. A negative
        // strength still anchors, but with a strength of 0.
        if (mSourceFlag != 0 && strength != 0.0f && std::isfinite(strength))
            mCollisionBody->SetAnchored(true, std::fmax(strength, 0.0f));
        const CollisionGeometry::Bounds* centre =
            mBounds != nullptr ? mBounds->FindChild(kCenterOfMassKey) : nullptr;
        if (centre != nullptr)
            mCollisionBody->SetCenterOfMass(centre->GetPosition());
        else
            mCollisionBody->ComputeCenterOfMass();
    } else if (mSimpleBody != nullptr) {
        mSimpleBody->ModifyFlags(0, kSimpleModeOn);
        UnloadBehavior(BEHAVIOR_MECHANIC_EFFECTS);
    }
}

bool Smackable::CanSimplify() const {
    // A prop that is already simple has no mCollisionBody and fails here, and placed scenery keeps
    // its complex body for life.
    return mCollisionBody != nullptr && mPlacedScenery == 0 && !IsDead();
}

bool Smackable::Simplify() {
    if (!CanSimplify()) return false;
    IRigidBody* body = GetRigidBody();
    if (body == nullptr || !RequestSimpleBodySlot(body->GetPosition(), true)) return false;
    // The state is copied out before LoadBehavior replaces the body, because the record holds only
    // pointers and must not refer to the body being replaced.
    const Vector3 position = body->GetPosition();
    const Vector3 linear = body->GetLinearVelocity(), angular = body->GetAngularVelocity();
    const Matrix4 orientation = body->GetMatrix4();
    RBSimpleParams params;
    params.position = &position;
    params.linearVelocity = &linear;
    params.angularVelocity = &angular;
    params.orientation = &orientation;
    params.radius = body->GetRadius();
    params.mass = body->GetMass();
    if (LoadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY, UCrc32("SimpleRigidBody"), params) == nullptr) return false;
    UnloadBehavior(BEHAVIOR_MECHANIC_EFFECTS);
    if (mListening != 0) {
        Sim::Collision::RemoveListener(static_cast<Sim::Collision::IListener*>(this));
        // Resetting the flag keeps the destructor from removing the listener a second time.
        mListening = 0;
    }
    return true;
}

// ---- steps ----------------------------------------------------------------------------

void Smackable::OnTask(Sim::HSIMTASK task, float dt) {
    // Kill sets mSlowTask to null, so the null test stops a null handle from matching it
    // afterwards.
    if (task != nullptr && task == mSlowTask) {
        if (!IsDead()) SlowStep(dt);
        return;
    }
    PhysicsObject::OnTask(task, dt);
}

void Smackable::OnTaskUpdate(float dt) {
    mAge += dt;
    // When the simple budget refuses, the prop stays complex and this is tried again on the next
    // step; success clears mCollisionBody and ends the attempts.
    if (mCollisionBody != nullptr && mSimplifyAge > 0.0f && mAge > mSimplifyAge) Simplify();
    mSinking = 0;
    // SlowStep starts the timer and this block runs it down. With a duration of 2 and a speed of
    // 0.5 the prop drops about 1 unit and is then killed; the return keeps the dead prop from
    // being pushed further.
    if (mSinkDuration > 0.0f && mSinkSpeed > 0.0f && mSinkTimer > 0.0f) {
        mSinkTimer -= dt;
        mSinking = 1;
        if (IRigidBody* body = GetRigidBody()) body->ModifyYPos(-mSinkSpeed * dt);
        if (!(mSinkTimer > 0.0f)) {
            Kill();
            return;
        }
    }
    // Multiplying by the mass makes the acceleration the same for light and heavy props. The force
    // is applied anew each step and only to simple bodies.
    if (mSimpleBody != nullptr)
        if (IRigidBody* body = GetRigidBody()) body->ResolveForce(Vector3{0.0f, mMass * mGravity, 0.0f});
}

void Smackable::SlowStep(float dt) {
    IRigidBody* body = GetRigidBody();
    // Settling.
    const bool canSettle = mKeepDynamic == 0 && mSinking == 0 && mSinkTimer <= 0.0f &&
                           mCollisionBody != nullptr &&
                           ((mCollisionBody->IsSleeping() && !mCollisionBody->HasBodyContact()) ||
                            !mCollisionBody->IsModeling());
    // The calm must be unbroken: any slow step that fails the test restarts the full countdown. A
    // running sink timer also fails it, so a sinking prop cannot settle a second time.
    if (!canSettle) {
        mSettleCountdown = kSettleTime;
    } else if (mSettleCountdown > 0.0f) {
        mSettleCountdown -= dt;
        if (!(mSettleCountdown > 0.0f)) {
            const bool sinkable = mSinkDuration > 0.0f && mSinkSpeed > 0.0f;
            // An unanchored prop with sink settings is not killed yet. Its collision is switched
            // off so it can pass through the ground, and OnTaskUpdate lowers it and kills it when
            // the timer ends.
            if (sinkable && !mCollisionBody->IsAnchored()) {
                mCollisionBody->DisableModeling();
                mCollisionBody->Hide();
                mSinkTimer = mSinkDuration;
                return;
            }
            WCollisionTri& ground = GetGroundTriangle();
            const Vector3 at = body != nullptr ? body->GetPosition() : GetPosition();
            ground.FindUnderPoint(at, true);
            const bool onGround = ground.IsValid();
            if (mModel != nullptr) {
                // Chooses the model's fate: anchored over valid ground, it is placed back in the
                // world; anchored with a source flag but no ground, its replacement is released;
                // otherwise, without ground, it is let go. An unanchored prop on ground matches no
                // branch and leaves its model to Kill.
                if (onGround && mCollisionBody->IsAnchored()) {
                    Matrix4 transform;
                    GetTransform(transform);
                    IModel* model = mModel;
                    // The side has to be fetched before mModel is cleared, because ModelSide reads
                    // mModel.
                    ISmackableModel* side = ModelSide();
                    mModel = nullptr;
                    if (side != nullptr) side->PlaceInWorld(transform);
                    Detach(model);
                } else if (mSourceFlag != 0 && mCollisionBody->IsAnchored()) {
                    ISmackableModel* side = ModelSide();
                    IModel* model = mModel;
                    mModel = nullptr;
                    Detach(model);
                    if (side != nullptr)
                        side->ReleaseReplacement();
                    else
                        model->Release();
                } else if (!onGround) {
                    ReleaseModel(mPlacedScenery == 0);
                }
            }
            Kill();
            return;
        }
    }
    // Below the ground.
    const bool bodyIn = body == nullptr || (body->IsActive() && body->IsDynamic());
    if (bodyIn && Read<uint8_t>(mSmackAttributes, kNeverBelowGroundKey, 0, 0) == 0) {
        const Vector3 p = body != nullptr ? body->GetPosition() : GetPosition();
        WCollisionTri& ground = GetGroundTriangle();
        ground.FindUnderPoint(p, true);
        // The prop counts as below ground only when the surface is higher than its whole sphere.
        // With radius 0.5 at height 9, ground at 9.4 is fine but ground at 10 is not. Missing
        // ground counts as out of the world too, and one good check resets the time.
        if (ground.IsValid() && !(ground.GetHeightAt(p) > p.y + mRadius)) {
            mOutOfWorldTime = 0.0f;
        } else {
            mOutOfWorldTime += dt;
            if (mOutOfWorldTime >= kOutOfWorldLimit) {
                ReleaseModel(mPlacedScenery == 0);
                Kill();
                return;
            }
        }
    }
    ComputeDisposalPriority();
}

void Smackable::ComputeDisposalPriority() {
    const IRigidBody* body = GetRigidBody();
    const Vector3 p = body != nullptr ? body->GetPosition() : GetPosition();
    const float d = SimDistanceService::Get().GetSimDistance(p);
    const float cost = float(Read<int32_t>(mSmackAttributes, kDisposalCostKey, 0, 0));
    const float radius = mRadius > 0.0f ? mRadius : 1.0f;
    // A larger value is demoted sooner: far, costly, unseen and small props go first. At distance
    // 50 with cost 10 and radius 0.5, a visible prop scores 120 and an unseen one 140.
    mDisposalPriority = (d + cost * (IsVisible() ? 1.0f : 2.0f)) / radius;
}

// Lets the model go: destroyed, or only forgotten.
void Smackable::ReleaseModel(bool destroy) {
    if (mModel == nullptr) return;
    IModel* model = mModel;
    // Forgotten before Detach, so that OnDetached finds no model and does not start Kill from
    // inside this call.
    mModel = nullptr;
    Detach(model);
    if (destroy) model->Release();
}

// ---- ISimable and IAttachable ----------------------------------------------------------

void Smackable::Kill() {
    if (IsDead()) return;
    // Whoever registered the slot sees null from here on and cannot keep a pointer to a dead prop.
    if (mExternalSlot != nullptr) *mExternalSlot = nullptr;
    mExternalSlot = nullptr;
    if (mSlowTask != nullptr) RemoveTask(mSlowTask);
    mSlowTask = nullptr;
    // Placed scenery's model is only detached, since it outlives the prop. If SlowStep has already
    // given the model away, this does nothing.
    ReleaseModel(mPlacedScenery == 0);
    if (mCollisionBody != nullptr) {
        mCollisionBody->DisableModeling();
        mCollisionBody->Hide();
    }
    if (mSimpleBody != nullptr) mSimpleBody->ModifyFlags(kSimpleModeOff, 0);
    PhysicsObject::Kill();
}

EventSequencer::IEngine* Smackable::GetEventSequencer() {
    // Once the model is gone this returns null, and impacts and explosion stimuli stop without
    // further checks.
    ISmackableModel* side = ModelSide();
    return side != nullptr ? side->GetEventSequencer() : nullptr;
}

ICauseHolder* Smackable::GetCauseHolder() {
    return dynamic_cast<ICauseHolder*>(mModel);
}

const ICauseHolder* Smackable::GetCauseHolder() const {
    return dynamic_cast<const ICauseHolder*>(mModel);
}

void Smackable::OnDetached(IAttachable* other) {
    // The two are compared by owning object, because different interfaces of one object need not
    // share an address. With mModel cleared first, the Kill that follows has nothing to release.
    if (mModel != nullptr && other != nullptr &&
        static_cast<UCOM::IUnknown*>(other)->GetOwner() == static_cast<UCOM::IUnknown*>(mModel)->GetOwner()) {
        // The model went by itself: it stays, the prop goes.
        mModel = nullptr;
        if (!IsDead()) Kill();
    }
    PhysicsObject::OnDetached(other);
}

bool Smackable::IsVisible() const {
    const IRigidBody* body = GetRigidBody();
    // An active body that is not dynamic counts as visible whatever the camera sees, which also
    // lowers its disposal priority.
    if (body != nullptr && !body->IsDynamic() && body->IsActive()) return true;
    if (mModel == nullptr) return false;
    if (const ISmackableModel* side = SideOf(mModel)) return side->IsVisible();
    return mModel->InView();
}

uint32_t Smackable::GetModelKey() const {
    return mModel != nullptr ? mModel->GetModelKey() : 0;
}

float Smackable::GetModelDistance() const {
    const ISmackableModel* side = SideOf(mModel);
    return side != nullptr ? side->GetModelDistance() : 0.0f;
}

bool Smackable::GetContextPosition(float position[4]) {
    const Vector3& p = GetPosition();
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
    position[3] = 1.0f;
    return true;
}

// ---- impacts --------------------------------------------------------------------------

void Smackable::FireImpact(uint32_t stimulus, float intensity) {
    EventSequencer::IEngine* sequencer = GetEventSequencer();
    if (sequencer == nullptr) return;
    const EventSequencer::Handler* handler = sequencer->FindHandler(stimulus);
    if (handler == nullptr) return;
    const float time = Sim::GetTime();
    // Clamped to the range 0 to 1, so n runs from 0 to 6 and stays inside the seven impact levels.
    // Levels are cumulative: an intensity of 0.5 gives n = 3 and sends keys 0 to 3, and even 0
    // sends the first.
    const float level = intensity > 0.0f ? (intensity < 1.0f ? intensity : 1.0f) : 0.0f;
    const int n = int(level * 6.0f);
    for (int k = 0; k <= n; ++k)
        handler->ProcessKey(kImpactLevels[k], time, this, 2);
}

void Smackable::OnCollision(const Sim::Collision::Info& info) {
    if (GetEventSequencer() == nullptr) return;
    const Vector3 v{info.normalRelativeVelocity[0], info.normalRelativeVelocity[1],
                    info.normalRelativeVelocity[2]};
    const float closing = Length(v);
    // Touches slower than 1 are ignored, so a resting or scraping prop does not keep firing
    // events.
    if (!(closing >= 1.0f)) return;
    const uint32_t self = ISimable::HandleValue(GetInstanceHandle());
    const bool first = info.firstOwner == self;
    mImpactPoint = Vector3{info.point[0], info.point[1], info.point[2]};
    // The report is written from the first owner's side. When this prop is the second, the normal
    // is flipped, so (0, 1, 0) is stored as (0, -1, 0), and the speed change and other owner are
    // swapped to match.
    const float s = first ? 1.0f : -1.0f;
    mImpactNormal = Vector3{s * info.normal[0], s * info.normal[1], s * info.normal[2]};
    mImpactShare = first ? info.firstSpeedChange : info.secondSpeedChange;
    mImpactOther = first ? info.secondOwner : info.firstOwner;
    switch (info.GetKind()) {
    case Sim::Collision::Info::kBodyAgainstBody: {
        ISimable* other = ISimable::FindInstance(reinterpret_cast<HSIMABLE>(uintptr_t(mImpactOther)));
        if (other == nullptr) return;
        const float intensity = mImpactShare / 44.703f;
        // One hit can fire several stimuli: a player's vehicle sets off all three. The intensity
        // comes from this prop's own speed change, not the closing speed, so 30 gives about 0.67
        // and keys 0 to 4.
        FireImpact(kHitByObject, intensity);
        if (other->IsPlayer()) FireImpact(kHitByPlayer, intensity);
        if (other->GetSimableType() == 1) FireImpact(kHitByVehicle, intensity);
        break;
    }
    case Sim::Collision::Info::kWorldObject:
        FireImpact(kImpactKind2, closing / 44.703f);
        break;
    case Sim::Collision::Info::kWorldTriangle:
        // The smaller divisor makes triangle hits reach full intensity at a closing speed of 10,
        // where world objects need 44.703.
        FireImpact(kImpactKind3, closing / 10.0f);
        break;
    default:
        break;
    }
}

bool Smackable::OnExplosion(const Vector3& direction, const Vector3& point, float dt, IExplosion* explosion) {
    if (explosion == nullptr || (explosion->GetFlags() & IExplosion::kAffectsProps) == 0) return false;
    const float factor = Read<float>(mSmackAttributes, kExplosionFactorKey, 0, 0.0f);
    // A missing or non-positive factor makes the prop ignore explosions. Past this point the
    // result is true even if no force was applied.
    if (!(factor > 0.0f)) return false;
    if (IRigidBody* body = GetRigidBody()) {
        Vector3 pointVelocity;
        body->GetPointVelocity(point, pointVelocity);
        Vector3 force;
        if (VehicleMotion::ExplosionForce(direction, pointVelocity, explosion->GetExpansionSpeed() * factor,
                                          body->GetMass(), dt, force))
            body->ResolveForceAtPoint(force, point);
    }
    if (EventSequencer::IEngine* sequencer = GetEventSequencer()) {
        sequencer->ProcessStimulus(kExplosion, Sim::GetTime(), this, 2);
        if (explosion->HasSecondaryStimulus())
            sequencer->ProcessStimulus(kSecondaryExplosion, Sim::GetTime(), this, 2);
    }
    // Only a prop without a cause takes the explosion's, so an earlier cause is not overwritten.
    if (GetCause() == nullptr && explosion->GetCause() != nullptr)
        if (ICause* cause = ICause::FindByHandle(explosion->GetCause())) cause->OnHit(explosion, this);
    return true;
}

// ---- the manager ----------------------------------------------------------------------

Smackable::Manager* Smackable::Manager::Create() {
    if (sInstance == nullptr) sInstance = new Manager();
    return sInstance;
}

void Smackable::Manager::Retire() {
    Manager* manager = sInstance;
    // Cleared before the release, so a prop made later gets a new manager instead of the one that
    // is ending.
    sInstance = nullptr;
    if (manager != nullptr) manager->Release();
}

Smackable::Manager::Manager() : Sim::Activity(0) {
    mTask = AddTask(kTaskList, kSlowRate, 0.0f, Sim::TASK_MODE_RATE);
}

Smackable::Manager::~Manager() {
    if (mTask != nullptr) RemoveTask(mTask);
    if (sInstance == this) sInstance = nullptr;
}

void Smackable::Manager::OnTask(Sim::HSIMTASK task, float) {
    if (task != mTask) return;
    DemoteOne(true);
}

bool Smackable::Manager::DemoteOne(bool onlyWhenOverBudget) {
    // The periodic call acts only above 128. Create passes false because it needs room in advance:
    // at exactly 128 it demotes one to 127, and the new prop brings the count back to 128.
    if (onlyWhenOverBudget && RBSmackable::LiveCount() <= kMaxComplexProps) return false;
    Smackable* order[256];
    unsigned n = 0;
    for (unsigned i = 0; i < Smackable::Count() && n < 256; ++i)
        order[n++] = Smackable::Get(i);
    // Equal priorities fall back to the handle, so the order does not depend on how the list
    // happens to be arranged.
    std::sort(order, order + n, [](const Smackable* a, const Smackable* b) {
        if (a->GetDisposalPriority() != b->GetDisposalPriority())
            return a->GetDisposalPriority() > b->GetDisposalPriority();
        return ISimable::HandleValue(a->GetInstanceHandle()) < ISimable::HandleValue(b->GetInstanceHandle());
    });
    // Simplify can still be refused by the simple-body budget, so the search moves on to the next
    // prop until one succeeds.
    for (unsigned i = 0; i < n; ++i)
        if (order[i]->CanSimplify() && order[i]->Simplify()) return true;
    return false;
}

// ---- RBSmackable ----------------------------------------------------------------------

Behavior* RBSmackable::Create(const BehaviorParams& params) {
    const RBComplexParams* record =
        params.params != nullptr ? params.params->Fetch<RBComplexParams>(RBComplexParams::kType) : nullptr;
    // Refusing here, before construction, leaves sLive untouched: it is raised only by the
    // constructor and lowered by the destructor.
    if (record == nullptr || params.owner == nullptr || !HasFreeState()) return nullptr;
    return new RBSmackable(params, *record);
}

RBSmackable::RBSmackable(const BehaviorParams& params, const RBComplexParams& record)
    : RigidBody(params, record) {
    if (params.owner != nullptr) Physics::BindRigidBodySpecs(params.owner->GetAttributes(), mSmackSpecs);
    ++sLive;
}

RBSmackable::~RBSmackable() {
    --sLive;
}

void RBSmackable::OnTaskSimulate(float) {
    ++mSteps;
}

bool RBSmackable::ShouldSleep() const {
    if (Dynamics::Articulation::Joint::IsBodyJointed(this) || !IsDynamic()) return false;
    const ISimable* owner = GetOwnerSimable();
    // Uses the ground triangle that the owner's SlowStep looks up; without valid ground the body
    // stays awake.
    if (owner == nullptr || !owner->GetGroundTriangle().IsValid()) return false;
    const RigidBodyState& s = State();
    // Spin is weighted by size and added to the speed. With radius 0.5 and spin 4 it adds 0.6, so
    // a speed of 0.6 totals 1.2 and may sleep, while 0.8 totals 1.4 and may not. At least three
    // ground contacts are also needed, so a prop balanced on an edge stays awake.
    return Length(s.linearVelocity) + 0.3f * s.radius * Length(s.angularVelocity) < 1.3f &&
           s.groundContactCount > 2;
}

bool RBSmackable::CanCollideWith(const RigidBody& other) {
    if (Dynamics::Articulation::Joint::AreJointed(this, &other)) return false;
    // Both bodies must be dynamic, and jointed pairs were ruled out above so that connected parts
    // do not push each other apart.
    if (!IsDynamic() || !other.IsDynamic()) return false;
    return RigidBody::CanCollideWith(other);
}

bool RBSmackable::WantsObjectCollisions() const {
    // Anchoring is set in OnBehaviorChange; when it ends, the base class's answer applies again.
    return !IsAnchored() && RigidBody::WantsObjectCollisions();
}

bool RBSmackable::WantsWorldCollisions() const {
    return !IsAnchored() && RigidBody::WantsWorldCollisions();
}
