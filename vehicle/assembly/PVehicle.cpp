/*
 * Builds, steps and takes apart a physics vehicle made of loadable mechanics. Create checks the
 * record and prepares attributes, bounds and memory; the constructor then loads the mechanics, and
 * OnBehaviorChange caches their interfaces in pointers that are null while a mechanic does not
 * supply them. Beside the main step, one task sets the status flags and another updates the
 * attachments. The activity state decides what is paused, which lists are joined and how the step
 * fills its values. A new driver class, race mode or override takes effect by loading the
 * behaviours again at the current transform.
 */
#include "vehicle/assembly/PVehicle.h"

#include "ai/ICause.h"
#include "ai/IInput.h"
#include "ai/IVehicleAI.h"
#include "attrib/Database.h"
#include "core/Vector.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "game/events/Events.h"
#include "game/hermes/Ports.h"
#include "game/main/StartupOptions.h"
#include "game/sim/Model.h"
#include "game/sim/SimClock.h"
#include "physics/BodyBudgets.h"
#include "physics/PhysicsServices.h"
#include "physics/RigidBody.h"
#include "physics/damage/DamageServices.h"
#include "physics/damage/IAttachmentSystem.h"
#include "physics/damage/IDamagePhysics.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/VehicleAids.h"
#include "vehicle/VehicleMotion.h"
#include "vehicle/assembly/VehicleServices.h"
#include "vehicle/behavior/IVehicleCache.h"
#include "vehicle/behavior/IVehicleParts.h"
#include "vehicle/behavior/SmackableParams.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/engine/EngineServices.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "vehicle/performance/PerformanceMatching.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WCollisionMgr.h"

#include <cmath>
#include <cstring>

namespace {

// The mechanics a change of activity pauses and resumes; the driver is never
// paused by it.
const UCrc32 kActivityMechanics[] = {
    BEHAVIOR_MECHANIC_DRAW,      BEHAVIOR_MECHANIC_SUSPENSION, BEHAVIOR_MECHANIC_ENGINE,
    BEHAVIOR_MECHANIC_RIGIDBODY, BEHAVIOR_MECHANIC_EFFECTS,    BEHAVIOR_MECHANIC_RESET,
    BEHAVIOR_MECHANIC_AUDIO,     BEHAVIOR_MECHANIC_DAMAGE,     BEHAVIOR_MECHANIC_DAMAGEPHYSICS,
};

// The first word of an attribute, 0 when absent.
uint32_t FirstWord(const Attrib::Instance& attributes, uint32_t key) {
    // The attribute is reached as untyped bytes, so the word is copied out with memcpy, which
    // needs no alignment.
    const void* p = attributes.GetAttributePointer(key, 0);
    if (p == nullptr) return 0;
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The key is declared in two places, and the build stops here if one of them changes alone.
static_assert(Physics::kVehicleReferencesKey == PVehicle::kBaseVehicleKey);

// The base vehicle attributes: the instance itself when it is of the vehicle
// class, else the vehicle its first reference names.
Attrib::Instance BaseVehicle(const Attrib::Instance& attributes) {
    if (attributes.GetClassKey() == Physics::kVehicleClassKey) return attributes;
    return Physics::Info::ReferenceVehicle(attributes, 0);
}

// The mass of the base vehicle attributes; 0 when unreadable.
float RawMassOf(const Attrib::Instance& attributes) {
    const Attrib::Instance base = BaseVehicle(attributes);
    const Attrib::Collection* c = base.GetCollection();
    // The layout must reach past the four bytes of the mass, or the copy below would read beyond
    // its end.
    if (c == nullptr || c->GetClass() == nullptr || base.GetLayoutPointer() == nullptr ||
        c->GetClass()->GetLayoutSize() < Physics::VehicleLayout::kMass + 4)
        return 0.0f;
    float mass;
    std::memcpy(&mass, static_cast<const uint8_t*>(base.GetLayoutPointer()) + Physics::VehicleLayout::kMass,
                sizeof mass);
    return mass;
}

bool UsableMass(float mass) {
    // Both tests are needed: infinity is above 0, and a negative mass is finite.
    return std::isfinite(mass) && mass > 0.0f;
}

// The body's mass; 1 kg when unreadable or not a usable mass.
float MassOf(const Attrib::Instance& attributes) {
    // Create tests the mass before the preset, ride and matching steps are handed the attributes,
    // so it is tested again here, where the body gets it.
    const float mass = RawMassOf(attributes);
    return UsableMass(mass) ? mass : 1.0f;
}

// The text of an attribute's first element (a text pointer); empty when
// absent.
const char* AttributeText(const Attrib::Instance& attributes, uint32_t key) {
    const void* p = attributes.GetAttributePointer(key, 0);
    if (p == nullptr) return "";
    const char* text;
    // The element holds a pointer and not the characters. A stored null becomes the empty text, so
    // callers can look at the first character without a null test.
    std::memcpy(&text, p, sizeof text);
    return text != nullptr ? text : "";
}

// The collision group: 0x20 joins it when the current event's item 3038
// reads 0. A failed read leaves it out, so that cars keep their race
// contacts while the event's data is not there.
uint32_t CollisionGroupOf(int driverClass) {
    // The start value of 1 keeps a value that was not written from counting as 0.
    int32_t value = 1;
    const bool zero = Physics::DataAccessService::Get().GetInt(3038, value) && value == 0;
    return VehicleRules::CollisionGroup(driverClass, zero);
}

Matrix4 OrientationOf(const VehicleMotion::Frame& frame) {
    // The fourth row stays that of the identity: this matrix carries rotation only, and the
    // position travels beside it.
    Matrix4 orientation = Matrix4Identity();
    const Vector3* rows[3] = {&frame.right, &frame.up, &frame.forward};
    for (int r = 0; r < 3; ++r) {
        orientation.m[r][0] = rows[r]->x;
        orientation.m[r][1] = rows[r]->y;
        orientation.m[r][2] = rows[r]->z;
    }
    return orientation;
}

// The frame facing `forward` with +Y up; the identity when it has no
// horizontal direction.
VehicleMotion::Frame FrameFacing(const Vector3& forward) {
    VehicleMotion::Frame frame{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    VehicleMotion::FrameFromForward(forward, frame);
    return frame;
}

// The camera message that cuts to a placed vehicle.
struct JumpCutMessage {
    Hermes::Message header{UCrc32("MJumpCut"), sizeof(JumpCutMessage)};
    uint32_t worldId = 0;
};
// The header is told the size of the whole message, so a new field changes what is sent; the check
// makes that show at build time.
static_assert(sizeof(JumpCutMessage) == 20);

SimableFactory::Prototype gPVehicleFactory(UCrc32("PVehicle"), &PVehicle::Create);

template <class T> T* Find(const PhysicsObject& owner) {
    // Binding to Sim::Object first picks that class's templated lookup, whatever QueryInterface
    // the derived classes declare.
    const Sim::Object& object = owner;
    return object.QueryInterface<T>();
}

// The task list of the post-step.
constexpr unsigned kPostStepTaskList = 10;

} // namespace

// The record, mass, blueprint and bounds are checked before ManageVehicles is asked to make room,
// so a vehicle refused for one of them costs no other car its place. Any refusal returns null.
ISimable* PVehicle::Create(const Sim::Param& param) {
    const VehicleParams* params = param.Fetch<VehicleParams>(VehicleParams::kType);
    if (params == nullptr || params->forward == nullptr || params->position == nullptr) return nullptr;
    Attrib::Instance attributes = params->attributes;
    if (attributes.GetCollection() == nullptr) return nullptr;
    // Bad physics (a mass that is not a finite positive number) is refused
    // here rather than driven.
    if (!UsableMass(RawMassOf(attributes))) return nullptr;

    std::unique_ptr<FEBlueprint> blueprint(new FEBlueprint());
    bool haveBlueprint = false;
    // A preset named in the layout wins over the ride in the record, and runtime attributes take
    // neither. When the chosen one cannot be applied no vehicle is made; when there is none, the
    // blueprint goes unused and the discipline is 0.
    if ((attributes.GetFlags() & Attrib::Instance::kRuntime) == 0) {
        const char* preset = VehicleManagement::LayoutText(attributes, 5);
        if (preset[0] != '\0') {
            if (!VehicleCarConfigService::Get().ApplyPreset(preset, params->driverClass, attributes,
                                                            *blueprint))
                return nullptr;
            haveBlueprint = true;
        } else if (params->rideInfo != nullptr) {
            if (!VehicleCarConfigService::Get().ApplyRide(*params->rideInfo, attributes, *blueprint))
                return nullptr;
            haveBlueprint = true;
        }
    }
    const int discipline = haveBlueprint ? static_cast<int>(blueprint->mBlueprintType) : 0;
    // Matching runs before the constructor, so the performance built there starts from the
    // attributes as they are after it.
    if (params->matchRequest != nullptr)
        Physics::Upgrades::MatchPerformance(attributes, *params->matchRequest, discipline);

    uint32_t modelKey = 0;
    VehicleManagement::LayoutWord(attributes, 0, modelKey);
    CollisionGeometry::Collection* bounds = CollisionGeometry::Lookup(modelKey);
    if (bounds == nullptr || bounds->GetCount() == 0 || bounds->GetRoot() == nullptr) return nullptr;
    const CollisionGeometry::Bounds& root = *bounds->GetRoot();
    for (int i = 0; i < 3; ++i)
        if (root.halfExtents[i] <= 0) return nullptr; // a body without size
    CollisionGeometry::TagCarBounds(bounds->GetRoot());

    const bool noPresentation = (params->flags & VehicleParams::kFlagNoPresentation) != 0;
    // A vehicle without presentation asks for no car memory, and the constructor stores this
    // request with its default values.
    CarMemoryRequest request;
    if (!noPresentation) {
        request = VehicleManagement::BuildMemoryRequest(
            attributes, (params->flags & VehicleParams::kFlagMemory0) != 0,
            params->driverClass == DRIVER_HUMAN, (params->flags & VehicleParams::kFlagMemory5) != 0,
            discipline);
        if ((request.flags & CarMemoryRequest::kSized) == 0) return nullptr;
        if (!VehicleManagement::ManageVehicles(params->requester, &request, 1)) return nullptr;
    }
    // The vehicle lists hold twelve each: a vehicle that could not join the
    // list of every vehicle (management makes room only for presented cars)
    // is not made.
    if (IVehicle::Count(VEHICLE_ALL) >= 12) return nullptr;
    // The body slot is asked for last, when no other test can still refuse the vehicle.
    if (!RequestComplexBodySlot(*params->position, true)) return nullptr;

    const uint32_t ownerValue = params->requester != nullptr ? params->requester->GetOwnerValue() : 0;
    // The constructor copies the blueprint, so the local one can be freed when this function
    // returns.
    PVehicle* vehicle =
        new PVehicle(params->driverClass, attributes, *params->forward, *params->position, bounds, ownerValue,
                     noPresentation, haveBlueprint ? blueprint.get() : nullptr, request);
    // Placing needs the body and chassis the constructor loaded. A placement that finds no ground
    // still returns the vehicle, marked as off the world.
    if ((params->flags & VehicleParams::kFlagPlace) != 0)
        vehicle->Place(*params->position, *params->forward, true);
    return vehicle;
}

// The order counts: the vehicle class is read before the lists and the behaviours are chosen from
// it, and the input pointer used near the end is filled in while LoadBehaviors runs.
PVehicle::PVehicle(DriverClass driverClass, const Attrib::Instance& attributes, const Vector3& forward,
                   const Vector3& position, const CollisionGeometry::Collection* bounds, uint32_t ownerValue,
                   bool noPresentation, const FEBlueprint* blueprint, const CarMemoryRequest& memoryRequest)
    : PhysicsObject(attributes, 1, 0, 24), IVehicle(this), IExplodeable(this), mVehicleAttributes(attributes),
      mDriverClass(driverClass), mBounds(bounds), mMemoryRequest(memoryRequest), mOwnerValue(ownerValue),
      mNoPresentation(noPresentation ? 1 : 0) {
    mAttachmentTask = AddTask(PhysicsObject::kTaskList, 1.0f, 0.0f, Sim::TASK_MODE_RATE);
    if (blueprint != nullptr) mBlueprint.reset(new FEBlueprint(*blueprint));
    mPerformance.Build(mVehicleAttributes, mBlueprint ? static_cast<int>(mBlueprint->mBlueprintType) : 0);
    mPerformanceComputed = 1;
    mVehicleClass = UCrc32(FirstWord(mVehicleAttributes, kClassAttributeKey));
    JoinAllVehicles();
    AssignLists();
    mPostStepTask =
        AddTask(kPostStepTaskList, VehicleRules::PostStepRate(mDriverClass), 0.0f, Sim::TASK_MODE_RATE);
    PhysicsObject::Reset();
    mAirTime = 0.0f;
    mGroundedWheels = 0;
    mPostStep.brakeTimer = 0.0f;

    LoadBehaviors(position, OrientationOf(FrameFacing(forward)));
    SetOwner(this);
    const char* sequence = AttributeText(mVehicleAttributes, kEventSequencerKey);
    if (sequence[0] != '\0')
        mSequencer = EventSequencer::CreateEngine(this, Attrib::StringToKey(sequence), Sim::GetTime());
    // The first check reports a change whatever the values are. Making it here and dropping the
    // answer keeps the first task from applying a preset when the driver changed nothing.
    if (mInput != nullptr)
        mSettings.Changed(mInput->GetInputProfile(), mInput->GetTractionControl(),
                          mInput->GetAntiLockBrakes(), mInput->GetStabilityControl());
    // SetActivityState would see an unchanged state and do nothing, so the entry work for the
    // starting state is run directly.
    EnterActivityState(mActivityState);
}

// The attachment task is removed well before the attachment system it updates is deleted, and the
// behaviours are unloaded while the attributes are still there.
PVehicle::~PVehicle() {
    if (mAttachmentTask != nullptr) RemoveTask(mAttachmentTask);
    DetachEntity();
    mBlueprint.reset();
    UnloadAllBehaviors();
    if (mPostStepTask != nullptr) RemoveTask(mPostStepTask);
    if (mSequencer != nullptr) EventSequencer::DeleteEngine(mSequencer);
    mSequencer = nullptr;
    VehicleCamerasService::Get().RemoveTrackedBody(*this);
    delete mAttachmentSystem;
    mAttachmentSystem = nullptr;
    // The vehicle lets go of its collection before the sweep, so that it is no longer one of the
    // users during it.
    mVehicleAttributes.ChangeCollection(nullptr);
    Attrib::Database::Get().CollectGarbage();
    // Walks all the list indices, the list of every vehicle included, without asking which ones
    // were joined.
    for (int i = 0; i < VEHICLE_MAX; ++i)
        RemoveFromList(static_cast<eVehicleList>(i));
}

// Draw and audio are unloaded at once; the destructor unloads what is left.
void PVehicle::Kill() {
    PhysicsObject::Kill();
    UnloadBehavior(BEHAVIOR_MECHANIC_DRAW);
    UnloadBehavior(BEHAVIOR_MECHANIC_AUDIO);
}

// Gathers the inputs and leaves the choice to VehicleRules::BehaviorSignature. The mechanic's hash
// serves twice, as the key of the override map and as the key of the vehicle's own attribute.
UCrc32 PVehicle::GetBehaviorSignature(const UCrc32& mechanic) const {
    VehicleRules::SignatureInputs in;
    in.driverClass = mDriverClass;
    in.vehicleClass = mVehicleClass;
    in.noPresentation = mNoPresentation != 0;
    in.audioOn = VehicleAudioService::Get().IsAudioEnabled();
    in.humanPhysics = mHumanPhysics != 0;
    in.isPlayer = IsPlayer();
    const auto it = mOverrides.find(mechanic.GetValue());
    if (it != mOverrides.end()) {
        // A separate flag is needed because the empty key is a possible override: it loads
        // nothing, which differs from having no override.
        in.hasOverride = true;
        in.override = it->second;
    }
    in.attribute = UCrc32(FirstWord(mVehicleAttributes, mechanic.GetValue()));
    return VehicleRules::BehaviorSignature(mechanic, in);
}

// Serves the first load and later reloads alike. The signatures are worked out afresh, so a
// changed driver class, override or physics flag counts from here on. A dead vehicle loads
// nothing.
void PVehicle::LoadBehaviors(const Vector3& position, const Matrix4& orientation) {
    if (IsDead()) return;
    Vector3 half{};
    if (mBounds != nullptr && mBounds->GetRoot() != nullptr) {
        const CollisionGeometry::Bounds& root = *mBounds->GetRoot();
        // The bounds keep half extents in thousandths, so a stored 2100 becomes 2.1.
        half = {root.halfExtents[0] / 1000.0f, root.halfExtents[1] / 1000.0f, root.halfExtents[2] / 1000.0f};
    }
    const Vector3 zero{};
    // The record points at locals of this function, which stay alive through the load below.
    RBComplexParams body;
    body.mass = MassOf(mVehicleAttributes);
    // The moments of a solid box of the car's mass and full extents: a body
    // without moments of inertia never turns, whatever its tyres push.
    Vector3 inertia{};
    // The box takes full extents, hence the doubling: a half width of 0.9 goes in as 1.8.
    BoxInertia(inertia, body.mass, 2.0f * half.x, 2.0f * half.y, 2.0f * half.z);
    body.inertia = &inertia;
    body.dimension = &half;
    body.position = &position;
    body.orientation = &orientation;
    body.linearVelocity = &zero;
    body.angularVelocity = &zero;
    body.bounds = mBounds;
    body.exclusionMask = CollisionGroupOf(mDriverClass);
    SuspensionParams suspension;
    // The engine, damage, damage-physics and driver records carry only their
    // type.
    const Sim::Param engine(UCrc32("EngineParams"), this), damage(UCrc32("DamageParams"), this),
        damagePhysics(UCrc32("DamagePhysicsParams"), this), driver(UCrc32("AIParams"), this), none;

    // The body has to come first. When the engine and the chassis load, OnBehaviorChange matches
    // them to the speed along this body's forward axis, and it skips that while no collision body
    // is cached.
    LoadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY, GetBehaviorSignature(BEHAVIOR_MECHANIC_RIGIDBODY), body);
    // Every vehicle but a ghost carries a damage rig.
    if (mAttachmentSystem == nullptr && mDriverClass != DRIVER_GHOST)
        mAttachmentSystem = Physics::CreateAttachmentSystem(this);
    // The damage rig exists by this point, before the damage mechanics load; a reload keeps the
    // rig it already has.
    const struct {
        const UCrc32& mechanic;
        const Sim::Param& record;
    } order[] = {
        {BEHAVIOR_MECHANIC_ENGINE, engine}, {BEHAVIOR_MECHANIC_SUSPENSION, suspension},
        {BEHAVIOR_MECHANIC_DAMAGE, damage}, {BEHAVIOR_MECHANIC_DAMAGEPHYSICS, damagePhysics},
        {BEHAVIOR_MECHANIC_DRAW, none},     {BEHAVIOR_MECHANIC_AUDIO, none},
        {BEHAVIOR_MECHANIC_AI, driver},     {BEHAVIOR_MECHANIC_EFFECTS, none},
        {BEHAVIOR_MECHANIC_RESET, none},
    };
    for (const auto& o : order)
        LoadBehavior(o.mechanic, GetBehaviorSignature(o.mechanic), o.record);
    // Resets wait until the whole set is loaded, so that none of them runs beside mechanics that
    // are still to come.
    for (const UCrc32& m : {BEHAVIOR_MECHANIC_RIGIDBODY, BEHAVIOR_MECHANIC_SUSPENSION,
                            BEHAVIOR_MECHANIC_ENGINE, BEHAVIOR_MECHANIC_DAMAGE,
                            BEHAVIOR_MECHANIC_DAMAGEPHYSICS, BEHAVIOR_MECHANIC_EFFECTS, BEHAVIOR_MECHANIC_AI})
        ResetBehavior(m);
}

// Splits the current transform for LoadBehaviors: row 3 becomes the position and is then cleared,
// which leaves rotation alone. Nothing is unloaded first, unlike in ReloadAll.
void PVehicle::ReloadBehaviors() {
    Matrix4 transform;
    GetTransform(transform);
    const Vector3 position{transform.m[3][0], transform.m[3][1], transform.m[3][2]};
    transform.m[3][0] = transform.m[3][1] = transform.m[3][2] = 0.0f;
    LoadBehaviors(position, transform);
}

void PVehicle::ReloadAll() {
    Matrix4 transform;
    // The transform has to be read before the unload, while the body is still loaded.
    GetTransform(transform);
    UnloadAllBehaviors();
    const Vector3 position{transform.m[3][0], transform.m[3][1], transform.m[3][2]};
    transform.m[3][0] = transform.m[3][1] = transform.m[3][2] = 0.0f;
    LoadBehaviors(position, transform);
}

// The signed speed along the car's nose. With forward (0, 0, 1) a velocity of (3, 0, -4) gives -4:
// the sideways 3 does not count, and backwards is negative.
float PVehicle::ForwardSpeed() const {
    const IRigidBody* body = GetRigidBody();
    if (body == nullptr || mCollisionBody == nullptr) return 0.0f;
    return Vector3Dot(body->GetLinearVelocity(), mCollisionBody->GetForwardRow());
}

// The interfaces are looked up again on each change instead of keeping the old pointers, because a
// load can replace the object behind them.
void PVehicle::OnBehaviorChange(const UCrc32& mechanic) {
    PhysicsObject::OnBehaviorChange(mechanic);
    if (mechanic == BEHAVIOR_MECHANIC_AI) {
        mAI = Find<IVehicleAI>(*this);
        mInput = Find<IInput>(*this);
    } else if (mechanic == BEHAVIOR_MECHANIC_DRAW) {
        mRenderable = Find<IRenderable>(*this);
    } else if (mechanic == BEHAVIOR_MECHANIC_AUDIO) {
        mAudible = Find<IAudible>(*this);
    } else if (mechanic == BEHAVIOR_MECHANIC_DAMAGE) {
        mDamage = Find<IDamageable>(*this);
    } else if (mechanic == BEHAVIOR_MECHANIC_DAMAGEPHYSICS) {
        mDamagePhysics = Find<IDamagePhysics>(*this);
    } else if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) {
        // The rigid body reads the human-physics flag through IVehicle.
        mCollisionBody = Find<ICollisionBody>(*this);
        mArticulated = Find<IArticulatedVehicle>(*this);
    } else if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION) {
        mChassis = Find<IChassis>(*this);
        // Hands a newly loaded chassis the current speed, so that a swap while driving does not
        // start it from rest.
        if (mChassis != nullptr && mCollisionBody != nullptr) mChassis->MatchSpeed(ForwardSpeed());
    } else if (mechanic == BEHAVIOR_MECHANIC_ENGINE) {
        mEngine = Find<IEngine>(*this);
        mTransmission = Find<ITransmission>(*this);
        mRaceEngine = Find<IRaceEngine>(*this);
        if (mEngine != nullptr) {
            // Reset first, then match: the other way round, the reset would come after the speed
            // had been set.
            ResetBehavior(BEHAVIOR_MECHANIC_ENGINE);
            if (mCollisionBody != nullptr) mEngine->MatchSpeed(ForwardSpeed());
        }
    }
}

void PVehicle::AssignLists() {
    // Membership follows from these three values, so this has to run again whenever one of them
    // changes.
    JoinLists(VehicleRules::ListsFor(mDriverClass, mActivityState, mVehicleClass));
}

void PVehicle::PauseVisibleMechanics(bool pause) {
    for (const UCrc32& m : kActivityMechanics)
        PauseBehavior(m, pause);
}

// Only the inactive and active states have entry work. The caller must have stored the state
// already, because AssignLists reads the member and not the argument.
void PVehicle::EnterActivityState(int state) {
    IRigidBody* body = GetRigidBody();
    if (state == STATE_INACTIVE) {
        AssignLists();
        if (body != nullptr) body->SetActive(false);
        PhysicsObject::Reset();
    } else if (state == STATE_ACTIVE) {
        if (body != nullptr) body->SetActive(true);
        VehicleCamerasService::Get().AddTrackedBody(*this);
        if (mAttachmentSystem != nullptr) mAttachmentSystem->SetDamageDisabled(false);
        PauseVisibleMechanics(false);
    }
}

// Undoes the entry work for the active state. It runs while the member still holds the state being
// left.
void PVehicle::LeaveActivityState(int state) {
    if (state == STATE_INACTIVE) {
        PhysicsObject::Reset();
        AssignLists();
    } else if (state == STATE_ACTIVE) {
        IRigidBody* body = GetRigidBody();
        if (body != nullptr) body->SetActive(false);
        if (mAttachmentSystem != nullptr) mAttachmentSystem->SetDamageDisabled(true);
        VehicleCamerasService::Get().RemoveTrackedBody(*this);
        PauseVisibleMechanics(true);
    }
}

void PVehicle::SetActivityState(int state) {
    // An unchanged state skips both halves, so the camera service is not given the same vehicle
    // twice.
    if (state != mActivityState) {
        LeaveActivityState(mActivityState);
        mActivityState = state;
        EnterActivityState(state);
        // Leaving the inactive state reassigns the lists while the old state
        // is still stored; the lists follow the new state here.
        AssignLists();
    }
    // The trailer follows, changed or not.
    if (IVehicle* trailer = GetTrailer()) trailer->SetActivityState(state);
}

IVehicle* PVehicle::GetTrailer() const {
    return mArticulated != nullptr ? mArticulated->GetTrailer() : nullptr;
}

IModel* PVehicle::GetModel() const {
    return mRenderable != nullptr ? mRenderable->GetModel() : nullptr;
}

void PVehicle::UpdateSpeeds() {
    const IRigidBody* body = GetRigidBody();
    if (body == nullptr || mCollisionBody == nullptr) {
        // Without a body the speeds go to zero, so no reader sees those of a body that is gone.
        mSpeeds = VehicleRules::Speeds{};
        return;
    }
    mSpeeds = VehicleRules::ComputeSpeeds(body->GetLinearVelocity(), mCollisionBody->GetRightRow(),
                                          mCollisionBody->GetUpRow(), mCollisionBody->GetForwardRow());
}

// With the suspension missing or paused, a height query at the vehicle's position decides;
// otherwise the ground triangle and the wheel surfaces do.
bool PVehicle::IsOverGround() {
    const Behavior* suspension = FindBehavior(BEHAVIOR_MECHANIC_SUSPENSION);
    if (suspension == nullptr || suspension->IsPaused()) {
        float height = 0.0f;
        return !VehicleRules::IsOffWorld(false, false, 0, FindWorldHeight(GetPosition(), height, nullptr));
    }
    // The null test keeps a missing marker from matching a triangle whose surface is null as well.
    const Attrib::Collection* none = NoSurfaceInstance().GetCollection();
    const bool groundOnNone = none != nullptr && GetGroundTriangle().surface == none;
    // -1 tells the rule that no wheels could be counted. With a chassis, one wheel on the marker
    // still leaves the car over ground, while two put it off the world.
    int onNone = -1;
    if (groundOnNone && mChassis != nullptr) {
        onNone = 0;
        for (int i = 0; i < mChassis->GetNumWheels() && i < 4; ++i)
            if (mChassis->GetWheelSurface(i).GetCollection() == none) ++onNone;
    }
    return !VehicleRules::IsOffWorld(true, groundOnNone, onNone, true);
}

// Acts only on the step where the dynamometer starts or stops, for the player's vehicle. The
// position and facing are read first because Place moves the body.
void PVehicle::UpdateDyno() {
    if (!IsPlayer()) return;
    const uint8_t dyno = EngineWorldService::Get().IsDynamometerRunning() ? 1 : 0;
    if (dyno == mDynoShown) return;
    mDynoShown = dyno;
    Matrix4 transform;
    GetTransform(transform);
    const Vector3 position = GetPosition();
    const Vector3 forward{transform.m[2][0], transform.m[2][1], transform.m[2][2]};
    const Sim::Param none;
    if (mDynoShown != 0) {
        Place(position, forward, true);
        LoadBehavior(BEHAVIOR_MECHANIC_DYNOMETER, UCrc32("Dynometer"), none);
    } else {
        // Leaving runs in the opposite order to entering: the mechanic is unloaded first and the
        // car is placed afterwards.
        if (mInput != nullptr) mInput->ClearInput();
        UnloadBehavior(BEHAVIOR_MECHANIC_DYNOMETER);
        Place(position, forward, true);
    }
}

void PVehicle::OnTaskUpdate(float dt) {
    const Behavior* draw = FindBehavior(BEHAVIOR_MECHANIC_DRAW);
    if (draw != nullptr && !draw->IsPaused() && mRenderable != nullptr)
        mScreen.Step(dt, mRenderable->IsDrawn(), mRenderable->IsVisible());
    // Pending overrides are loaded before the code below uses the cached interfaces, since the
    // reload can replace them.
    CommitBehaviorOverrides();
    UpdateDyno();
    if (mCollisionBody != nullptr) {
        const uint8_t grounded = mCollisionBody->HasGroundContacts() ? 1 : 0;
        // Only the change from contact to none is reported: 1 to 0 calls the effects once, and 0
        // to 0 in the following steps does not.
        if (grounded != mLastGroundFlag && grounded == 0)
            if (IEffects* effects = Find<IEffects>(*this)) effects->OnLeftGround();
        mLastGroundFlag = grounded;
    }
    // The speedometer and the launch hold below read these speeds, so they are refreshed first. An
    // inactive vehicle keeps its last speeds and off-world mark.
    if (mActivityState != STATE_INACTIVE) {
        UpdateSpeeds();
        mOffWorld = IsOverGround() ? 0 : 1;
    }
    if (mActivityState == STATE_ACTIVE) {
        // Both conditions are needed, a sleeping body and a wreck. The call is made on every
        // active step, so the suspension resumes on the first one where either no longer holds.
        PauseBehavior(BEHAVIOR_MECHANIC_SUSPENSION,
                      mCollisionBody != nullptr && mCollisionBody->IsSleeping() && IsWrecked());
        const bool shifting = mTransmission != nullptr && mTransmission->IsShifting();
        // During a shift the reading stays at its last value. Without a gearbox it is the body's
        // unsigned speed.
        if (mTransmission == nullptr)
            mSpeedometer = mSpeeds.absSpeed;
        else if (!shifting)
            mSpeedometer = mTransmission->GetDriveSpeed();
        // The old count is kept so that the airborne event goes out once: 2 wheels to 0 posts it,
        // while 0 to 0 on the next step does not.
        const int wasGrounded = mGroundedWheels;
        mGroundedWheels = mChassis != nullptr ? mChassis->GetNumWheelsOnGround() : 0;
        if (wasGrounded != 0 && mGroundedWheels == 0 && mDriverClass == DRIVER_HUMAN)
            EPlayerAirborne::Post(GetInstanceHandle());
        // Three steps of 0.02 s with no wheel down give 0.06, and the first wheel to touch sets it
        // back to 0. Without a chassis the time keeps rising.
        mAirTime = mChassis != nullptr && mGroundedWheels > 0 ? 0.0f : mAirTime + dt;
        // The engine returns the start and fills the width through the argument; without a race
        // engine both stay 0.
        float windowStart = 0.0f, windowWidth = 0.0f;
        if (mRaceEngine != nullptr) windowStart = mRaceEngine->GetPerfectLaunchRange(windowWidth);
        const float rpm = mEngine != nullptr ? mEngine->GetRPM() : 0.0f;
        mHold.Step(dt, IsForceStopped(), mTransmission != nullptr, shifting, mSpeeds.speed, windowStart,
                   windowWidth, rpm);
    } else if (mActivityState == STATE_HELD) {
        mAirTime = 0.0f;
        mSpeedometer = mSpeeds.absSpeed;
        // A held car counts all its wheels as grounded. If it becomes active with none touching,
        // the first active step therefore sees them leave the ground.
        mGroundedWheels = mChassis != nullptr ? mChassis->GetNumWheels() : 0;
    } else {
        mAirTime = 0.0f;
        mGroundedWheels = 0;
        mSpeedometer = 0.0f;
    }
}

// The settings are compared on whichever task comes first. The comparison also stores the new
// values, so one change applies the preset once and not again for the next task.
void PVehicle::OnTask(Sim::HSIMTASK task, float dt) {
    if (mInput != nullptr && mSettings.Changed(mInput->GetInputProfile(), mInput->GetTractionControl(),
                                               mInput->GetAntiLockBrakes(), mInput->GetStabilityControl()))
        ApplyAidPreset();
    // The null tests keep a null task from matching a handle that was never obtained.
    if (task != nullptr && task == mPostStepTask)
        PostStep(dt);
    else if (task != nullptr && task == mAttachmentTask)
        UpdateAttachments(dt);
    else
        PhysicsObject::OnTask(task, dt);
}

// The preset is picked from the input profile and the race mode. With no input, a key of 0 or an
// unreadable preset, the aids stay as they are.
void PVehicle::ApplyAidPreset() {
    if (mInput == nullptr) return;
    const uint32_t key = VehicleAids::PresetKey(mInput->GetInputProfile(), mRaceMode);
    if (key == 0) return;
    const Attrib::Instance preset(VehicleAids::kPresetClassKey, key);
    const Attrib::Collection* collection = preset.GetCollection();
    if (collection == nullptr || collection->GetClass() == nullptr || preset.GetLayoutPointer() == nullptr)
        return;
    VehicleAids::PresetSettings settings;
    // ReadPreset is given the layout's size along with its address, so it can tell how far the
    // data goes.
    if (!VehicleAids::ReadPreset(static_cast<const uint8_t*>(preset.GetLayoutPointer()),
                                 collection->GetClass()->GetLayoutSize(), *mInput, settings))
        return;
    // The values are remembered, which lets ReapplyAids put them back later.
    for (const VehicleAids::Setting& s : settings.settings)
        SetAid(s.type, s.value, true);
}

void PVehicle::UpdateAttachments(float dt) {
    if (mAttachmentSystem == nullptr) return;
    Matrix4 transform;
    GetTransform(transform);
    mAttachmentSystem->Update(&transform, dt, 0);
}

void PVehicle::PostStep(float dt) {
    // A pedal at exactly 0.8 does not count as braking. The forced stop counts only for a vehicle
    // with an input, whereas the AI's flag below works without one.
    bool braking = mInput != nullptr && (mInput->GetBrake() > 0.8f || IsForceStopped());
    if (mAI != nullptr && mAI->GetAuxFlag()) braking = true;
    const bool gearboxFlag = mTransmission != nullptr && mTransmission->IsReversing();
    mPostStep.Step(dt, mStatusFlags, EngineWorldService::Get().IsCinematicRunning(), braking, IsPlayer(),
                   gearboxFlag);
}

// Records the wish and leaves the loading to the next step, so several overrides set together cost
// one reload. Asking for the class that is already loaded stores nothing.
void PVehicle::SetBehaviorOverride(const UCrc32& mechanic, const UCrc32& signature) {
    const Behavior* loaded = FindBehavior(mechanic);
    if (loaded != nullptr && loaded->GetSignature() == signature) return;
    mOverrides[mechanic.GetValue()] = signature;
    mOverridesDirty = 1;
}

void PVehicle::ClearBehaviorOverride(const UCrc32& mechanic) {
    // erase returns how many entries it removed, so clearing an override that was not set causes
    // no reload.
    if (mOverrides.erase(mechanic.GetValue()) != 0) mOverridesDirty = 1;
}

void PVehicle::CommitBehaviorOverrides() {
    if (mOverridesDirty == 0) return;
    // The mark is cleared before the reload, so an override set while the mechanics load is still
    // pending for the next step and not lost.
    mOverridesDirty = 0;
    ReloadBehaviors();
}

void PVehicle::SetForceStopped(bool stopped) {
    // Without this test a repeated call would stop the car again and clear its launch hold through
    // SetSpeed.
    if (stopped == IsForceStopped()) return;
    mForceStopped = stopped ? 1 : 0;
    if (stopped) SetSpeed(0.0f);
}

// The flag and the stop take effect even without an input or a gearbox; only the gear change needs
// both.
void PVehicle::SetStaged(bool staged) {
    if (staged == IsStaged()) return;
    mStaged = staged ? 1 : 0;
    if (staged) SetSpeed(0.0f);
    if (mInput == nullptr || mTransmission == nullptr) return;
    // For an input that uses a clutch, it is set to 1 just for the Shift call and put back to 0
    // afterwards.
    const bool clutch = mInput->UsesClutch();
    if (clutch) mInput->SetClutch(1.0f);
    mTransmission->Shift(staged ? 2 : 1);
    if (clutch) mInput->SetClutch(0.0f);
}

void PVehicle::StartHold() {
    // A call while the timer still runs is ignored, so repeated calls cannot stretch the hold.
    if (mEngine == nullptr || mHold.timer > 0.0f) return;
    mHold.Start(mDriverClass);
}

// The separate set flag sends the first call down the full path even when the mode equals the
// member's starting value. Setting the same mode again only puts the remembered aids back.
void PVehicle::SetRaceMode(int mode) {
    if (mRaceModeSet != 0 && mode == mRaceMode) {
        ReapplyAids();
        return;
    }
    mRaceModeSet = 1;
    mRaceMode = mode;
    // The mode is stored before this point because the preset key depends on it, and the reload
    // comes before the preset so that the aids go to the engine and chassis that stay.
    ReloadBehaviors();
    if (mAI != nullptr) mAI->ApplyRaceMode(mode);
    if (mode == RACE_MODE_GRIP && mEngine != nullptr) mEngine->MatchSpeed(mSpeeds.localVelocity.z);
    ApplyAidPreset();
    // A game started straight into a race gives the player the aids
    // configured for it: types 0, 1, 2, 3 and 7, then 8.
    if (TheGameSwitches.bootToRace && mDriverClass == DRIVER_HUMAN) {
        // The index is not the type: entry 4 sets type 7 and entry 5 sets type 8. A negative
        // switch leaves its aid alone, and a configured one replaces what the preset just set.
        constexpr int kBootAidTypes[6] = {0, 1, 2, 3, 7, 8};
        for (int i = 0; i < 6; ++i)
            if (TheGameSwitches.driverAids[i] >= 0)
                SetAid(kBootAidTypes[i], TheGameSwitches.driverAids[i], true);
    }
}

void PVehicle::SetDriverClass(DriverClass driverClass) {
    if (driverClass == mDriverClass) return;
    if (driverClass == DRIVER_HUMAN) UnloadAudio();
    // Stored before the next two calls, which both choose by the driver class. The audio above is
    // dropped under the old class, so that the reload can choose it anew.
    mDriverClass = driverClass;
    AssignLists();
    ReloadBehaviors();
}

// Puts the car on the ground at a position and facing, and returns whether that worked. The body
// is moved even when the answer is false; false without a move comes only from a missing body.
bool PVehicle::Place(const Vector3& position, const Vector3& forward, bool reset) {
    IRigidBody* body = GetRigidBody();
    if (body == nullptr || mCollisionBody == nullptr) return false;
    JumpCutMessage cut;
    cut.worldId = GetWorldID();
    cut.header.Send(Hermes::Ports::kCameraMessagePort);

    const Vector3 half = body->GetDimension();
    // The ground is sought from the body's centre height: a position at 10 with a half height of
    // 0.7 is probed from 10.7.
    const Vector3 candidate{position.x, position.y + half.y, position.z};
    VehicleMotion::Frame frame = FrameFacing(forward);
    Vector3 placed = position;
    const Vector3 zero{};
    body->SetLinearVelocity(zero);
    body->SetAngularVelocity(zero);

    bool result = true;
    float ground = 0.0f;
    if (!FindWorldHeight(candidate, ground, nullptr)) {
        result = false;
    } else if (mChassis != nullptr) {
        // This is the weight of the whole car, passed unchanged for each wheel along with the
        // wheel's index.
        const float load = mCollisionBody->GetGravity() * body->GetMass();
        Vector3 points[4], local[4];
        for (int i = 0; i < 4 && result; ++i) {
            local[i] = mChassis->GetWheelLocalPosition(i);
            // Flattened, so that only the sideways and lengthwise offsets place the probes; the
            // height comes from the ride figures below.
            local[i].y = 0.0f;
            const Vector3 offset = VehicleMotion::ToWorld(frame, local[i]);
            points[i] = Vector3{candidate.x + offset.x, candidate.y + offset.y, candidate.z + offset.z};
            float h = 0.0f;
            if (!FindWorldHeight(points[i], h, nullptr)) {
                result = false;
                break;
            }
            // The height the body's centre needs over this wheel. Ground at 5, half height 0.7,
            // ride height 0.3 and compression 0.1 give 5.9.
            points[i].y = h + half.y + (mChassis->GetRideHeight(i) - mChassis->GetStaticCompression(i, load));
        }
        // The fit needs all four wheels. If one finds no ground, the frame stays level and the
        // position stays the one asked for.
        if (result) VehicleMotion::FitToWheels(points, local, frame, placed);
    } else {
        // Without a chassis the box simply rests upright on the ground under its centre.
        placed = Vector3{candidate.x, ground + half.y, candidate.z};
    }
    body->ResetTo(OrientationOf(frame), placed);
    SendBodyPacket();
    if (IPlayer* player = GetPlayer()) VehicleOnlineService::Get().OnPlaced(*player);
    // A trailer that is not coupled after the move turns the answer to false, though the car has
    // been placed.
    if (mArticulated != nullptr && !mArticulated->IsCoupled()) result = false;
    // The resets follow the move, so the mechanics start from the new place. SetSpeed comes last
    // and also clears the launch hold and stops the trailer.
    if (reset) {
        for (const UCrc32& m : {BEHAVIOR_MECHANIC_SUSPENSION, BEHAVIOR_MECHANIC_ENGINE, BEHAVIOR_MECHANIC_AI,
                                BEHAVIOR_MECHANIC_RESET})
            ResetBehavior(m);
        SetSpeed(0.0f);
    }
    // This mark lasts until the next main step of a vehicle that is not inactive, which works it
    // out again.
    mOffWorld = result ? 0 : 1;
    VehicleTargetsService::Get().UpdateTargetsOf(*this);
    return result;
}

void PVehicle::SetSpeed(float speed) {
    // Stored even without a body to move, so GetSpeed answers what was set.
    mSpeeds.speed = speed;
    // Cleared ahead of the early return, so the hold ends even for a vehicle without a body.
    mHold.Clear();
    IRigidBody* body = GetRigidBody();
    if (mCollisionBody == nullptr || body == nullptr) return;
    Vector3 velocity;
    // The whole velocity is replaced, so sideways and vertical motion is lost. A speed of -5
    // drives the car backwards.
    Vector3Scale(velocity, mCollisionBody->GetForwardRow(), speed);
    body->SetLinearVelocity(velocity);
    if (mChassis != nullptr) mChassis->MatchSpeed(speed);
    if (mEngine != nullptr) mEngine->MatchSpeed(speed);
    // Recomputed from the body so that the slip and the local velocity agree with the new motion
    // as well.
    UpdateSpeeds();
    if (IVehicle* trailer = GetTrailer()) trailer->SetSpeed(speed);
}

// Like SetSpeed, but the motion is turned away from the car's nose by the two angles, and nothing
// is stored when there is no body. The wheels, the engine and the trailer are given the plain
// speed without the angles.
void PVehicle::SetVelocity(float speed, float pitchDegrees, float yawDegrees) {
    mHold.Clear();
    IRigidBody* body = GetRigidBody();
    if (mCollisionBody == nullptr || body == nullptr) return;
    body->SetLinearVelocity(
        VehicleMotion::VelocityFromHeading(mCollisionBody->GetForwardRow(), speed, pitchDegrees, yawDegrees));
    if (mChassis != nullptr) mChassis->MatchSpeed(speed);
    if (mEngine != nullptr) mEngine->MatchSpeed(speed);
    UpdateSpeeds();
    if (IVehicle* trailer = GetTrailer()) trailer->SetSpeed(speed);
}

Vector3 PVehicle::GetHeading() const {
    const IRigidBody* body = GetRigidBody();
    // Falls back to a unit vector along +Z, so callers still get a usable direction.
    if (body == nullptr || mCollisionBody == nullptr) return Vector3{0.0f, 0.0f, 1.0f};
    return VehicleMotion::BlendHeading(mCollisionBody->GetForwardRow(), body->GetLinearVelocity());
}

// Nothing is reloaded here: the flag is one of the inputs of GetBehaviorSignature and counts from
// the next load. Overrides set under the old physics are dropped.
void PVehicle::SetHumanPhysics(bool human) {
    if (human == IsHumanPhysics()) return;
    mOverrides.clear();
    mHumanPhysics = human ? 1 : 0;
}

// A dead vehicle leaves `out` untouched, so callers have to test the result. A living one without
// a renderable reports model key 0.
bool PVehicle::GetState(State& out) const {
    if (IsDead()) return false;
    Vector3 v;
    const Vector3& p = PhysicsObject::GetPosition();
    out.position[0] = p.x, out.position[1] = p.y, out.position[2] = p.z, out.position[3] = 0.0f;
    Matrix4 t;
    GetTransform(t);
    out.forward[0] = t.m[2][0], out.forward[1] = t.m[2][1], out.forward[2] = t.m[2][2], out.forward[3] = 0.0f;
    GetLinearVelocity(v);
    out.linearVelocity[0] = v.x, out.linearVelocity[1] = v.y, out.linearVelocity[2] = v.z;
    out.linearVelocity[3] = 1.0f;
    GetAngularVelocity(v);
    out.angularVelocity[0] = v.x, out.angularVelocity[1] = v.y, out.angularVelocity[2] = v.z;
    out.angularVelocity[3] = 1.0f;
    out.handle = GetInstanceHandle();
    out.worldId = GetWorldID();
    out.modelKey = mRenderable != nullptr ? mRenderable->GetModelKey() : 0;
    return true;
}

bool PVehicle::GetContextPosition(float position[4]) {
    State state;
    if (!GetState(state)) return false;
    std::memcpy(position, state.position, sizeof state.position);
    return true;
}

const char* PVehicle::GetVehicleName() const {
    return VehicleManagement::LayoutText(mVehicleAttributes, 6);
}

uint32_t PVehicle::GetVehicleKey() const {
    // Runtime attributes are identified by the hash of the vehicle's name, the others by the key
    // of their collection.
    if ((mVehicleAttributes.GetFlags() & Attrib::Instance::kRuntime) != 0)
        return UCrc32(GetVehicleName()).GetValue();
    return GetCollectionKey();
}

// A missing renderable or sound does not count as loading, so a vehicle without presentation is
// not held up by them. A trailer that still loads holds up the car that pulls it.
bool PVehicle::IsLoading() const {
    if (mRenderable != nullptr && !mRenderable->IsDrawn()) return true;
    if (mAudible != nullptr && !mAudible->IsSoundReady()) return true;
    const IVehicle* trailer = GetTrailer();
    return trailer != nullptr && trailer->IsLoading();
}

bool PVehicle::IsDamaged() const {
    if (mDamage == nullptr) return false;
    uint32_t zones = 0;
    mDamage->GetZoneLevels(zones);
    // Either sign is enough: a marked zone at full health, or health below 1 with no zone marked.
    return zones != 0 || mDamage->GetHealth() < 1.0f;
}

bool PVehicle::IsWrecked() const {
    return mDamage != nullptr && mDamage->IsDestroyed();
}

void PVehicle::SetBlueprint(const FEBlueprint* blueprint) {
    // The copy is made before reset frees the old blueprint, so even the vehicle's own blueprint
    // can be passed in.
    mBlueprint.reset(blueprint != nullptr ? new FEBlueprint(*blueprint) : nullptr);
    mMemoryRequest.flags &= ~static_cast<uint32_t>(CarMemoryRequest::kCreateFlag0);
    // Unloads everything first, so each mechanic is built again with the new blueprint and the
    // changed request in place.
    ReloadAll();
}

bool PVehicle::GetPerformance(Physics::Info::CorrectedPerformance& out) const {
    // The figures are copied out in either case; the result tells whether they were computed.
    out = mPerformance;
    return mPerformanceComputed != 0;
}

ICauseHolder* PVehicle::GetCauseHolder() {
    // A dynamic_cast of null gives null, so a vehicle without a model has no cause holder.
    return dynamic_cast<ICauseHolder*>(GetModel());
}

const ICauseHolder* PVehicle::GetCauseHolder() const {
    return dynamic_cast<const ICauseHolder*>(GetModel());
}

// Turns a part of the model into a prop of its own. The spawned piece is handed to the prop
// through the record, and if no prop can be made it is released here.
ISimable* PVehicle::BreakOffPart(const PartId& part) {
    IModel* model = GetModel();
    if (model == nullptr) return nullptr;
    IModel* piece = model->SpawnChildPart(part.words[0], nullptr);
    if (piece == nullptr) return nullptr;
    Matrix4 world, local;
    model->GetTransform(world);
    piece->GetTransform(local);
    SmackableParams params;
    // The piece's transform relative to the model is combined with the model's own, which gives
    // its place in the world.
    Matrix4Multiply(params.transform, local, world);
    params.model = piece;
    params.keepDynamic = 1;
    ISimable* prop = SimableFactory::CreateInstance(UCrc32("Smackable"), params);
    if (prop == nullptr) {
        piece->Release();
        return nullptr;
    }
    // The prop takes over the car's linear and angular velocity, so the part flies on with it and
    // does not stop dead in the air.
    if (IRigidBody* body = prop->GetRigidBody()) {
        Vector3 v;
        GetLinearVelocity(v);
        body->SetLinearVelocity(v);
        GetAngularVelocity(v);
        body->SetAngularVelocity(v);
    }
    return prop;
}

void PVehicle::HidePart(const PartId& part) {
    IModel* model = GetModel();
    if (model != nullptr && model->GetChildPart(part.words[0]) != nullptr) model->HidePart(part.words[0]);
}

void PVehicle::ShowPart(const PartId& part) {
    if (IModel* model = GetModel()) model->ShowPart(part.words[0]);
}

// False means that the explosion does not act on this vehicle. True is returned even when no force
// came of it or there is no body to push.
bool PVehicle::OnExplosion(const Vector3& direction, const Vector3& point, float dt, IExplosion* explosion) {
    if (explosion == nullptr || !VehicleMotion::ExplosionAffects(explosion->GetFlags(), IsPlayer()))
        return false;
    // A vehicle that already has a cause keeps it. The handle is looked up first and may find
    // nothing.
    if (GetCause() == nullptr && explosion->GetCause() != nullptr)
        if (ICause* cause = ICause::FindByHandle(explosion->GetCause())) cause->OnHit(explosion, this);
    if (IRigidBody* body = GetRigidBody()) {
        Vector3 pointVelocity;
        // The velocity of the point includes the car's spin. The force is applied at that same
        // point, so a hit away from the centre turns the car as well.
        body->GetPointVelocity(point, pointVelocity);
        Vector3 force;
        if (VehicleMotion::ExplosionForce(direction, pointVelocity, explosion->GetExpansionSpeed(),
                                          body->GetMass(), dt, force))
            body->ResolveForceAtPoint(force, point);
    }
    if (mSequencer != nullptr) {
        mSequencer->ProcessStimulus(kExplosionStimulus, Sim::GetTime(), this, 2);
        if (explosion->HasSecondaryStimulus())
            mSequencer->ProcessStimulus(kSecondaryExplosionStimulus, Sim::GetTime(), this, 2);
    }
    return true;
}

int PVehicle::GetAid(int type) const {
    return VehicleAids::Get(mEngine, mChassis, type);
}

void PVehicle::SetAid(int type, int value, bool remember) {
    // Guards the array of remembered values, which holds kNumAids entries.
    if (type < 0 || type >= kNumAids) return;
    VehicleAids::Set(mEngine, mChassis, type, value);
    if (remember) mAidSettings[type] = value;
}

int PVehicle::GetAidDefault(int type) const {
    return VehicleAids::GetDefault(mEngine, mChassis, type);
}

int PVehicle::GetAidLevelCount(int type) const {
    return VehicleAids::LevelCount(type);
}

void PVehicle::ReapplyAids() {
    // The values come out of the remembered table, so there is no need to store them again.
    for (int i = 0; i < kNumAids; ++i)
        SetAid(i, mAidSettings[i], false);
}

void PVehicle::ReapplyAid(int type) {
    // The range has to be tested here too: the array is read to form the argument, before SetAid
    // can make its own check.
    if (type >= 0 && type < kNumAids) SetAid(type, mAidSettings[type], false);
}
