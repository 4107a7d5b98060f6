/*
 * Carries the simulated state of a vehicle to the renderer and turns pieces of the vehicle into
 * models of their own. A DrawCar opens a render connection when constructed; the connection then
 * hands service packets to OnService, and FillService writes the car's state into them, with each
 * derived class calling its base first and adding its own fields. The state is read through
 * interface pointers cached from the owner, which OnBehaviorChange fetches again when the mechanic
 * behind them changes. SpawnPart makes a Part from a child of the vehicle's collision bounds; a
 * Part has its own connection, trigger, effects and lifetime. The prototypes near the end let the
 * behavior factory build the car classes by name.
 */
#include "car/drawing/DrawVehicle.h"

#include "ai/IInput.h"
#include "ai/IVehicleAI.h"
#include "attrib/Database.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/SimpleRenderConns.h"
#include "car/drawing/VehicleRenderConn.h"
#include "core/Math.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "physics/damage/IAttachmentSystem.h"
#include "physics/damage/IDamageableVehicle.h"
#include "physics/damage/ISpikeable.h"
#include "physics/damage/IWheelDamage.h"
#include "physics/dynamics/Boundable.h"
#include "physics/dynamics/Joint.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/vehicle/RBVehicle.h"
#include "render/cars/CarLights.h"
#include "vehicle/behavior/INISCarControl.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "vehicle/geometry/ModelTrigger.h"

#include <cstring>

namespace {

// Raised and lowered by the Part constructor and destructor; SpawnPart compares it with
// kMaxLiveParts before making another.
unsigned gLiveParts = 0;

const UCOM::Object* OwnerObject(const Behavior& b) {
    return b.GetOwnerObject();
}

// Null when the behavior has no owner as well as when the owner lacks the interface, so the cached
// results are tested before use.
template <class T> T* OwnerInterface(const Behavior& b) {
    const UCOM::Object* owner = OwnerObject(b);
    return owner != nullptr ? owner->QueryInterface<T>() : nullptr;
}

// The zone bits the damage answers are asked for.
constexpr uint32_t kZoneBits[6] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20};
constexpr float kDriftSlip = 0.041666698f; // 1/24 turn
constexpr float kPiSingle = 3.1415927f;

} // namespace

// The result goes into the open packet and is thus fixed when the car is constructed. A later
// change of driver class does not alter it; FillService sends the current class separately.
int DrawKindForDriverClass(int driverClass) {
    switch (driverClass) {
    case 0:
    case 9:
        return 0;
    case 6:
        return 1;
    case 8:
        return 7;
    default:
        return 2;
    }
}

// ---- DrawVehicle ----------------------------------------------------------------------

DrawVehicle::DrawVehicle(const BehaviorParams& params, unsigned extraInterfaces)
    : VehicleBehavior(params, extraInterfaces + 3), IRenderable(this), IModel(this), IAttachable(this),
      mAttachments(new Sim::Attachments(this)), mEffects(new EffectList) {
    // SpawnPart looks up its child bounds under this root and makes no part while it is null.
    if (auto* boundable = OwnerInterface<CollisionGeometry::IBoundable>(*this))
        if (const CollisionGeometry::Collection* c = boundable->GetCollection()) mBounds = c->GetRoot();
}

DrawVehicle::~DrawVehicle() {
    delete mAttachments;
}

uint32_t DrawVehicle::GetVehicleKey() const {
    return GetVehicle() != nullptr ? GetVehicle()->GetVehicleKey() : 0;
}

bool DrawVehicle::Attach(UCOM::IUnknown* object) {
    return Sim::Attachments::Attach(mAttachments, object);
}

bool DrawVehicle::Detach(UCOM::IUnknown* object) {
    return Sim::Attachments::Detach(mAttachments, object);
}

bool DrawVehicle::IsAttached(const UCOM::IUnknown* object) const {
    return Sim::Attachments::IsAttached(mAttachments, object);
}

uint32_t DrawVehicle::GetWorldID() const {
    return GetOwnerSimable() != nullptr ? GetOwnerSimable()->GetWorldID() : 0;
}

// A behavior without a vehicle counts as inactive, so callers need no null test of their own.
bool DrawVehicle::IsInactive() const {
    return GetVehicle() == nullptr || !GetVehicle()->IsActive();
}

// The zero vector is written first, so the caller gets a defined value even without an owner
// simable. GetTransform does the same with the identity matrix.
void DrawVehicle::GetLinearVelocity(Vector3& out) const {
    out = Vector3{0, 0, 0};
    if (GetOwnerSimable() != nullptr) GetOwnerSimable()->GetLinearVelocity(out);
}

void DrawVehicle::GetAngularVelocity(Vector3& out) const {
    out = Vector3{0, 0, 0};
    if (GetOwnerSimable() != nullptr) GetOwnerSimable()->GetAngularVelocity(out);
}

void DrawVehicle::GetTransform(Matrix4& out) const {
    out = Matrix4Identity();
    if (GetOwnerSimable() != nullptr) GetOwnerSimable()->GetTransform(out);
}

const Attrib::Instance* DrawVehicle::GetAttributes() const {
    return GetOwnerSimable() != nullptr ? &GetOwnerSimable()->GetAttributes() : nullptr;
}

EventSequencer::IEngine* DrawVehicle::GetEventSequencer() const {
    return GetOwnerSimable() != nullptr ? GetOwnerSimable()->GetEventSequencer() : nullptr;
}

void DrawVehicle::Deactivate() {
    if (GetVehicle() != nullptr) GetVehicle()->Deactivate();
}

void DrawVehicle::Activate() {
    if (GetVehicle() != nullptr && !GetVehicle()->IsActive()) GetVehicle()->Activate();
}

// Null does not mean the end of the list: it is also the answer for an attached object that is no
// model, or whose root model is another one.
IModel* DrawVehicle::ChildModelAt(unsigned i) const {
    IAttachable* a = mAttachments->Get(i);
    if (a == nullptr || a->GetOwner() == nullptr) return nullptr;
    IModel* m = a->GetOwner()->QueryInterface<IModel>();
    return m != nullptr && m->GetRootModel() == static_cast<const IModel*>(this) ? m : nullptr;
}

// Returns the first match in attachment order. Key 0 matches nothing, and unlike ChildModelAt the
// search does not ask whether this vehicle is the model's root.
IModel* DrawVehicle::FindChild(uint32_t modelKey) const {
    if (modelKey == 0) return nullptr;
    for (unsigned i = 0; mAttachments != nullptr && i < mAttachments->Count(); ++i) {
        IAttachable* a = mAttachments->Get(i);
        if (a == nullptr || a->GetOwner() == nullptr) continue;
        IModel* m = a->GetOwner()->QueryInterface<IModel>();
        if (m != nullptr && m->GetModelKey() == modelKey) return m;
    }
    return nullptr;
}

// Without attributes the model key is passed as 0, which SpawnPart replaces with the name key of
// the child bounds.
IModel* DrawVehicle::SpawnChildPart(uint32_t partKey, const Attrib::Instance* attributes) {
    return SpawnPart(0, partKey, attributes != nullptr ? attributes->GetCollectionKey() : 0);
}

// Every condition is tested before anything is allocated, so a null result leaves no trace. The
// part key picks the child bounds, while the model key picks the smackable attributes and may
// differ from it.
IModel* DrawVehicle::SpawnPart(uint32_t value, uint32_t partKey, uint32_t modelKey) {
    if (Part::LiveCount() > kMaxLiveParts) return nullptr;
    if (UTL::Listable<IModel, Sim::kMaxModels>::Count() >= Sim::kMaxModels) return nullptr;
    if (mBounds == nullptr || mBounds->collection == nullptr) return nullptr;
    const CollisionGeometry::Bounds* child = mBounds->collection->GetChild(mBounds, partKey);
    if (child == nullptr) return nullptr;
    // The replacement has to come before the lookup, since the same key selects the attribute
    // collection and is then stored in the part.
    if (modelKey == 0) modelKey = child->nameKey;
    const Attrib::Collection* collection = Attrib::FindCollection(kSmackableClassKey, modelKey);
    if (collection == nullptr) return nullptr;
    Part* part = new Part(this, child, value, collection, GetWorldID(), modelKey);
    return part;
}

// Replaces the whole list instead of emptying it; mAttachments is valid again on return, as the
// attach calls and ChildModelAt need.
void DrawVehicle::ResetAttachments() {
    delete mAttachments;
    mAttachments = new Sim::Attachments(this);
}

const Attrib::Collection* DrawVehicle::OwnerCollection() const {
    return GetOwnerSimable() != nullptr ? GetOwnerSimable()->GetAttributes().GetCollection() : nullptr;
}

// The key names a slot, not the effect: playing again under the same key fires the same slot, and
// StopEffect takes that key.
void DrawVehicle::PlayEffect(uint32_t key, const Attrib::Collection* effect, const Vector3& position,
                             const Vector3& direction, bool local) {
    mEffects->Play(key, GetWorldID(), OwnerCollection(), effect, position, direction, local);
}

void DrawVehicle::StopEffect(uint32_t key) {
    mEffects->Stop(key);
}

void DrawVehicle::StopAllEffects() {
    mEffects->StopAll();
}

// The world id and owner count only on the first play of a key, when its Effect is made. Later
// plays reuse that object and pass just the effect, position, direction and local flag. Key 0 is
// ignored.
void DrawVehicle::EffectList::Play(uint32_t key, uint32_t worldId, const Attrib::Collection* owner,
                                   const Attrib::Collection* effect, const Vector3& position,
                                   const Vector3& direction, bool local) {
    if (key == 0) return;
    // Indexing adds an empty slot for an unknown key, so the null test below tells a first play
    // from a repeat.
    std::unique_ptr<Effect>& slot = mEffects[key];
    if (slot == nullptr) slot = std::make_unique<Effect>(key, worldId, owner);
    // The effect's own collection; no surface material.
    slot->Fire(effect, direction, nullptr, position, 0, local);
}

// ---- DrawCar ---------------------------------------------------------------------------

DrawCar::DrawCar(const BehaviorParams& params, int drawKind) : DrawVehicle(params, 0) {
    mVehicleCache = GetVehicle();
    // The constructor fills its pointers through the same function that OnBehaviorChange uses, so
    // both paths fetch the same set for a mechanic.
    FetchInterfaces(BEHAVIOR_MECHANIC_SUSPENSION);
    FetchInterfaces(BEHAVIOR_MECHANIC_RIGIDBODY);
    FetchInterfaces(BEHAVIOR_MECHANIC_DAMAGE);
    // Returning here opens no connection, and OnService then accepts no packet. The pointers
    // fetched above stay usable.
    if (mChassis == nullptr || mVehicleCache == nullptr) return;

    const char* modelName = mVehicleCache->GetVehicleName();
    const ISimable* simable = GetOwnerSimable();
    const Attrib::Instance* attributes = simable != nullptr ? &simable->GetAttributes() : nullptr;
    // What would come from a missing simable is sent as 0. These values are read once, so later
    // changes to them do not reach the connection through this packet.
    const RenderConn::Pkt_Car_Open open(
        StringHash(modelName != nullptr ? modelName : ""), simable != nullptr ? simable->GetWorldID() : 0,
        drawKind, mVehicleCache->GetBlueprint(), attributes != nullptr ? attributes->GetCollectionKey() : 0,
        mVehicleCache->GetRequestFlag1() ? 1 : 0, mVehicleCache->GetRequestFlag3() ? 1 : 0,
        OwnerInterface<IAttachmentSystem>(*this));
    // Without a registered car connection the car stays undrawn.
    mRenderConnection = Sim::Connection::CreateForPacket(this, open, RenderConn::kRenderConnectionValue);
}

DrawCar::~DrawCar() {
    CloseRenderConnection();
}

// Both Release and the destructor come here. The member is cleared before the delete, so code
// running during the delete finds no connection, and a second call returns at once.
void DrawCar::CloseRenderConnection() {
    if (mRenderConnection == nullptr) return;
    Sim::Connection* c = mRenderConnection;
    mRenderConnection = nullptr;
    delete c;
}

// Each branch overwrites its pointers even with null, so a replaced mechanic that lacks an
// interface does not leave the old pointer behind. Other mechanics change nothing here; the
// engine's pointers are handled by the derived classes.
void DrawCar::FetchInterfaces(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION) {
        mChassis = OwnerInterface<IChassis>(*this);
        mNISControl = OwnerInterface<INISCarControl>(*this);
    } else if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) {
        mRBVehicle = OwnerInterface<IRBVehicle>(*this);
    } else if (mechanic == BEHAVIOR_MECHANIC_DAMAGE) {
        mDamageable = OwnerInterface<IDamageable>(*this);
        mDamageableVehicle = OwnerInterface<IDamageableVehicle>(*this);
        mSpikeable = OwnerInterface<ISpikeable>(*this);
        mWheelDamage = OwnerInterface<IWheelDamage>(*this);
    }
}

void DrawCar::OnBehaviorChange(const UCrc32& mechanic) {
    FetchInterfaces(mechanic);
    DrawVehicle::OnBehaviorChange(mechanic);
}

// Packets of any connection but the car's own are refused. For an inactive car the packet stays
// unfilled and the in-view value is cleared, so it does not keep the answer of the last drawn
// frame.
bool DrawCar::OnService(Sim::Connection* connection, Sim::Packet* packet) {
    if (connection == nullptr || connection != mRenderConnection || packet == nullptr) return false;
    if (IsInactive()) {
        mInView = 0;
        return false;
    }
    // The cast is unchecked: it relies on the car's connection sending nothing but Pkt_Car_Service
    // packets here.
    FillService(*static_cast<RenderConn::Pkt_Car_Service*>(packet));
    return true;
}

// Having a connection is not enough, it must also report ready. The cast requires that the
// connection made for Pkt_Car_Open is a VehicleRenderConn.
bool DrawCar::IsDrawn() const {
    const auto* c = static_cast<const VehicleRenderConn*>(mRenderConnection);
    return c != nullptr && c->IsReady();
}

bool DrawCar::IsInactive() const {
    return mReleased != 0 || DrawVehicle::IsInactive() || IsPaused();
}

// mReleased makes IsInactive answer true whatever the vehicle itself says, so OnService stops
// filling packets.
void DrawCar::Deactivate() {
    DrawVehicle::Deactivate();
    mReleased = 1;
}

void DrawCar::Release() {
    ResetAttachments();
    CloseRenderConnection();
}

// The hide counts go together with the attachments; a ShowPart that arrives afterwards finds no
// entry and does nothing.
void DrawCar::ResetAttachments() {
    DrawVehicle::ResetAttachments();
    mHiddenParts.clear();
}

// Hiding is counted, so several users can hide one part. After two HidePart calls the first
// ShowPart leaves a count of 1 and the part hidden; the second brings it to 0 and removes the
// entry.
void DrawCar::HidePart(uint32_t key) {
    ++mHiddenParts[key];
}

void DrawCar::ShowPart(uint32_t key) {
    auto it = mHiddenParts.find(key);
    if (it == mHiddenParts.end()) return;
    if (--it->second <= 0) mHiddenParts.erase(it);
}

// The view values travel from the packet to the car, the rest from the car to the packet. Several
// fields are written only under a condition or only have bits added, so what the packet held on
// entry can remain in it.
void DrawCar::FillService(RenderConn::Pkt_Car_Service& packet) {
    mInView = packet.mInView;
    mViewDistance = packet.mViewDistance;
    if (mRBVehicle != nullptr) {
        const int state = mRBVehicle->GetDrawState();
        if (state == 1 || state == 2) packet.mRigidBodyFlag = 1;
    }
    const ISimable* simable = GetOwnerSimable();
    if (simable != nullptr)
        if (const IPlayer* player = simable->GetPlayer()) packet.mPlayerByte = player->IsLocal() ? 1 : 0;

    IVehicle* vehicle = mVehicleCache;
    if (vehicle != nullptr) {
        packet.mDriverClass = vehicle->GetDriverClass();
        packet.mModeValue = vehicle->GetRaceMode();
        if (packet.mDriverClass == 8) packet.mClass8 = 1;
    }

    // Lights: only the lights that break one by one.
    for (const render::CarLightEntry* e = render::GetCarLightTable(); e->mask != 0; ++e) {
        // Skipped lights keep the bits the packet came with. The table ends at the entry whose
        // mask is 0.
        if (e->damageKey == 0) continue;
        // The broken test comes first, so a broken light is not asked whether it is on, and its
        // mLightsOn bit stays as it came. An unbroken light has that bit set or cleared.
        if (mDamageableVehicle != nullptr && mDamageableVehicle->TestLightBitsA(e->mask)) {
            packet.mBrokenLights |= e->mask;
        } else if (vehicle != nullptr && vehicle->IsLightOn(e->mask)) {
            packet.mLightsOn |= e->mask;
        } else {
            packet.mLightsOn &= ~e->mask;
        }
        // Tested apart from the chain above, so a light can be in this set whether it is broken,
        // on or off.
        if (mDamageableVehicle != nullptr && mDamageableVehicle->TestLightBitsB(e->mask))
            packet.mLightsSecond |= e->mask;
    }
    if (mDamageableVehicle != nullptr)
        for (uint32_t bit : kZoneBits) {
            if (mDamageableVehicle->TestGlassBitsA(bit)) packet.mZoneA |= bit;
            if (mDamageableVehicle->TestGlassBitsB(bit)) packet.mZoneB |= bit;
        }

    packet.mCleared = 0;
    const auto* entity = OwnerInterface<Dynamics::IEntity>(*this);
    // A body held by a joint gets scale 0, and so does a car without a chassis; otherwise the
    // chassis decides. Roll and pitch share the one value.
    const float motionScale = entity != nullptr && Dynamics::Articulation::Joint::IsBodyJointed(entity) ? 0.0f
                              : mChassis != nullptr ? mChassis->GetBodyMotionScale()
                                                    : 0.0f;
    packet.mRollScale = motionScale;
    packet.mPitchScale = motionScale;

    if (mDamageable != nullptr) {
        uint32_t zones = 0;
        mDamageable->GetZoneLevels(zones);
        // Copies the bits of the word as they are, without a numeric conversion to the type of the
        // packet field.
        std::memcpy(&packet.mDamageWord, &zones, sizeof zones);
        const auto* attachments = OwnerInterface<IAttachmentSystem>(*this);
        packet.mDamageLevel =
            attachments != nullptr ? static_cast<int32_t>(attachments->GetDamageLevel()) : 0;
    }

    // The map holds only keys with a count of at least 1, since ShowPart erases an entry at 0; the
    // count itself does not matter here.
    for (const auto& hidden : mHiddenParts)
        packet.SetPartHiddenBit(FindCarPartModelId(hidden.first));

    if (mChassis != nullptr) {
        const auto* input = OwnerInterface<IInput>(*this);
        const float steering = input != nullptr ? input->GetSteering() : 0.0f;
        // Cleared on every fill, so the flag does not outlast drift mode.
        mDrifting = false;
        if (vehicle != nullptr && vehicle->GetRaceMode() == IVehicle::RACE_MODE_DRIFT) {
            const float a = vehicle->GetSlip();
            const float b = vehicle->GetSpeed();
            // Steering and slip must have the same sign, with the slip beyond 1/24 turn, which is
            // 15 degrees, and the speed above 1. Steering 0.3 with slip 0.05 at speed 10 drifts;
            // slip -0.05 does not.
            mDrifting = (steering > 0.0f && a > kDriftSlip && b > 1.0f) ||
                        (steering < 0.0f && a < -kDriftSlip && b > 1.0f);
        }
        packet.mDrift = mDrifting ? 1 : 0;
        const int wheels = mChassis->GetNumWheels();
        for (int i = 0; i < wheels && i < 4; ++i) {
            // The packet numbers the last two wheels the other way round: i = 2 gives 3 and i = 3
            // gives 2, while 0 and 1 stay. Packet fields and bits therefore use u, and questions
            // to the chassis, spike and damage interfaces use i. Mixing them would swap those two
            // wheels.
            const int u = i < 2 ? i : 3 - (i - 2);
            float t;
            // While drifting, the angle comes from the driver's steering input and is the same for
            // both steered wheels; otherwise each wheel has its own.
            if (mDrifting) {
                t = (steering - 0.5f) * kPiSingle * 0.5f;
            } else {
                // The chassis gives the steer in turns. A value of 0.1 becomes about 0.628
                // radians, while 0.6 would be 3.77 and is held at pi.
                t = ClampFloat(mChassis->GetWheelSteer(i) * kTwoPi, -kPiSingle, kPiSingle);
            }
            // Only the first two wheels have a steering field written, and the packet's angle has
            // the opposite sign.
            if (i < 2) packet.mWheels.steering[u] = -t;
            packet.mSurfaces[u].ChangeCollection(mChassis->GetWheelSurface(i).GetCollection());
            const uint8_t bit = static_cast<uint8_t>(1u << u);
            if (mChassis->IsWheelOnGround(i)) {
                packet.mContactBits |= bit;
                packet.mWheels.lateralSlip[u] = AbsFloat(mChassis->GetWheelLateralSpeed(i));
                // The slip counts in either direction, and only the part above the target is sent:
                // slip -0.3 with target 0.2 gives 0.1, slip 0.1 gives 0.
                const float excess = AbsFloat(mChassis->GetWheelSlip(i)) - mChassis->GetWheelTargetSlip(i);
                packet.mWheels.slipExcess[u] = excess > 0.0f ? excess : 0.0f;
            } else {
                // A wheel in the air has its contact bit cleared and both slips zeroed, so values
                // from an earlier contact do not linger in a reused packet.
                packet.mContactBits &= static_cast<uint8_t>(~bit);
                packet.mWheels.lateralSlip[u] = 0.0f;
                packet.mWheels.slipExcess[u] = 0.0f;
            }
            // The flat and damage bits are only added here, unlike the contact bits; one that is
            // already set in the packet stays set.
            if (mSpikeable != nullptr && mSpikeable->GetTireState(i) == ISpikeable::TIRE_FLAT)
                packet.mFlatTyreBits |= bit;
            if (mWheelDamage != nullptr && mWheelDamage->GetWheelState(i) == 1)
                packet.mWheelDamageBits |= bit;
            const float radius = mChassis->GetWheelRadius(i);
            // With radius 0.35, compression 0.05 and ride height 0.30 the travel is 0.10.
            packet.mWheels.travel[u] = radius + mChassis->GetWheelCompression(i) - mChassis->GetRideHeight(i);
            // The rolling speed at the tread, not the car's speed: radius 0.35 at 40 radians per
            // second gives 14. The two differ when the wheel spins or locks.
            packet.mWheels.groundSpeed[u] = radius * mChassis->GetWheelAngularVelocity(i);
            packet.mWheels.load[u] = mChassis->GetWheelLoad(i);
            packet.mWheels.longSlip[u] = mChassis->GetWheelSlip(i);
            packet.mWheels.slipAngle[u] = mChassis->GetWheelSlipAngle(i);
            packet.mWheels.slipAngleLow[u] = mChassis->GetWheelSkidAngle(i);
            packet.mWheels.slipAngleHigh[u] = mChassis->GetWheelSkidFactor(i);
            packet.mWheels.slipThreshold[u] = mChassis->GetWheelTargetSlip(i);
        }
        packet.mBodyLean = mChassis->GetBodyLean();
    }
    if (mNISControl != nullptr) mNISControl->GetControlValues(packet.mNisValues);
}

// ---- DrawPerformanceCar -----------------------------------------------------------------

DrawPerformanceCar::DrawPerformanceCar(const BehaviorParams& params, int drawKind)
    : DrawCar(params, drawKind) {
    // DrawCar's FetchInterfaces has no branch for the engine mechanic, so these two are fetched
    // here and again in OnBehaviorChange.
    mTransmission = OwnerInterface<ITransmission>(*this);
    mEngine = OwnerInterface<IEngine>(*this);
}

void DrawPerformanceCar::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_ENGINE) {
        mTransmission = OwnerInterface<ITransmission>(*this);
        mEngine = OwnerInterface<IEngine>(*this);
    }
    DrawCar::OnBehaviorChange(mechanic);
}

// Without a transmission or an engine only the base fields are filled, and the gear and engine
// fields stay as the packet had them.
void DrawPerformanceCar::FillService(RenderConn::Pkt_Car_Service& packet) {
    DrawCar::FillService(packet);
    if (mTransmission == nullptr || mEngine == nullptr) return;
    const int gear = mTransmission->GetGear();
    packet.mGear = gear;
    packet.mTransmissionState = mTransmission->GetShiftDecision();
    // The threshold just under 1 accepts a full throttle that rounding left slightly short. An AI
    // driver with the goal AIGoalTougeRace never reports it.
    bool fullThrottle = mEngine->GetThrottle() > 0.999999f;
    IVehicle* vehicle = mVehicleCache;
    if (vehicle != nullptr)
        if (IVehicleAI* ai = vehicle->GetAI())
            if (ai->GetGoalKey() == UCrc32("AIGoalTougeRace")) fullThrottle = false;
    packet.mFullThrottle = fullThrottle ? 1 : 0;
    // Speed and power are skipped only for a vehicle in gear 2 or above that is not staged; the
    // packet then keeps its values. Gear 1, or gear 3 while staged, refreshes them.
    if (!(gear >= 2 && vehicle != nullptr && !vehicle->IsStaged())) {
        packet.mEngineSpeed = RampFloat(mEngine->GetRPM(), mEngine->GetIdleRPM(), mEngine->GetRedline());
        packet.mEnginePower =
            RampFloat(mEngine->GetHorsepower(), mEngine->GetIdleHorsepower(), mEngine->GetPeakHorsepower());
    }
}

// ---- DrawRaceCar --------------------------------------------------------------------------

DrawRaceCar::DrawRaceCar(const BehaviorParams& params, int drawKind) : DrawPerformanceCar(params, drawKind) {
    mEngineDamage = OwnerInterface<IEngineDamage>(*this);
}

void DrawRaceCar::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_ENGINE) mEngineDamage = OwnerInterface<IEngineDamage>(*this);
    DrawPerformanceCar::OnBehaviorChange(mechanic);
}

void DrawRaceCar::FillService(RenderConn::Pkt_Car_Service& packet) {
    DrawPerformanceCar::FillService(packet);
    if (mEngineDamage != nullptr) packet.mEngineDamage = mEngineDamage->IsBlown() ? 1 : 0;
    // Set before the early returns, so a car without a race, race parameters, owner or racer entry
    // ends with an empty text instead of an old one.
    packet.mRacerText = "";
    GRaceStatus* race = GRaceStatus::Get();
    const ISimable* owner = GetOwnerSimable();
    if (race == nullptr || race->GetRaceParameters() == nullptr || owner == nullptr) return;
    const GRacerInfo* racer = race->GetRacerInfo(owner->GetInstanceHandle());
    if (racer == nullptr) return;
    // Starts at 0, so the branch for 0 below applies if the service leaves it untouched.
    int choice = 0;
    CarFrontEndDataService::Get().GetInt(3036, choice);
    const char* text = nullptr;
    // A nonzero choice names the human racers. With choice 0, only the other racers get a text,
    // their secondName, and only in race mode 2. Any other combination sends the empty text.
    if (choice != 0 && racer->GetIsHuman())
        text = racer->GetName();
    else if (choice == 0 && race->GetRaceParameters()->GetRaceModeValue() == 2 && !racer->GetIsHuman())
        text = racer->secondName;
    packet.mRacerText = text != nullptr ? text : "";
}

// ---- factories -----------------------------------------------------------------------------

Behavior* DrawTraffic::Construct(const BehaviorParams& params) {
    return new DrawTraffic(params);
}
Behavior* DrawCopCar::Construct(const BehaviorParams& params) {
    return new DrawCopCar(params);
}
Behavior* DrawNISCar::Construct(const BehaviorParams& params) {
    return new DrawNISCar(params);
}
// The draw kind depends on the driver class, so an owner without a vehicle gives null instead of a
// car.
Behavior* DrawRaceCar::Construct(const BehaviorParams& params) {
    const UCOM::Object* owner = params.owner;
    IVehicle* vehicle = owner != nullptr ? owner->QueryInterface<IVehicle>() : nullptr;
    if (vehicle == nullptr) return nullptr;
    return new DrawRaceCar(params, DrawKindForDriverClass(vehicle->GetDriverClass()));
}

namespace {
// These objects matter for what their constructors do: they tie a name to its Construct function.
// The name is what a caller asks the factory for, so it must not change on its own.
BehaviorFactory::Prototype sDrawTraffic(UCrc32("DrawTraffic"), &DrawTraffic::Construct);
BehaviorFactory::Prototype sDrawCopCar(UCrc32("DrawCopCar"), &DrawCopCar::Construct);
BehaviorFactory::Prototype sDrawNISCar(UCrc32("DrawNISCar"), &DrawNISCar::Construct);
BehaviorFactory::Prototype sDrawRaceCar(UCrc32("DrawRaceCar"), &DrawRaceCar::Construct);
} // namespace

// ---- DrawVehicle::Part ----------------------------------------------------------------------

DrawVehicle::Part::Part(IModel* root, const CollisionGeometry::Bounds* bounds, uint32_t value,
                        const Attrib::Collection* collection, uint32_t vehicleWorldId, uint32_t modelKey)
    : Sim::Model(nullptr, bounds, modelKey, 0), mRoot(root), mModelKey(modelKey), mValue(value),
      mAttributes(collection), mVehicleWorldId(vehicleWorldId) {
    ++gLiveParts;
}

// Cleanup goes through Deactivate, so a part destroyed while still active also lets go of its
// connection, trigger, sequencer and effects.
DrawVehicle::Part::~Part() {
    Deactivate();
    --gLiveParts;
}

unsigned DrawVehicle::Part::LiveCount() {
    return gLiveParts;
}

// A missing attribute gives 0, which OnActivate and Update take as no time limit.
float DrawVehicle::Part::GetLifetime() const {
    float lifetime = 0.0f;
    if (const void* p = mAttributes.GetAttributePointer(kLifetimeKey, 0))
        std::memcpy(&lifetime, p, sizeof(float));
    return lifetime;
}

// The trigger is switched off before the render connection opens, and the timer is armed only for
// a positive lifetime. An existing sequencer is kept, so activating again does not restart its
// sequence.
void DrawVehicle::Part::OnActivate() {
    if (mTrigger != nullptr) mTrigger->Disable();
    const auto* bounds = static_cast<const CollisionGeometry::Bounds*>(GetBounds());
    // The fourth word is the one at byte 40 of the bounds record.
    const RenderConn::Pkt_VehicleFragment_Open open(mVehicleWorldId, GetWorldID(), mModelKey,
                                                    bounds != nullptr ? bounds->nameKey : 0);
    OpenRenderConnection(open, RenderConn::kRenderConnectionValue);
    if (GetLifetime() > 0.0f) {
        mLifetimeArmed = 1;
        mElapsed = 0.0f;
    }
    if (mSequencer == nullptr) {
        // The attribute holds a pointer to the text, so the copy takes the pointer and not the
        // characters. A missing or empty name leaves the part without a sequencer.
        const char* sequence = nullptr;
        if (const void* p = mAttributes.GetAttributePointer(kEventSequenceKey, 0))
            std::memcpy(&sequence, p, sizeof sequence);
        if (sequence != nullptr && sequence[0] != '\0')
            mSequencer =
                EventSequencer::CreateEngine(this, Attrib::StringToKey(sequence), Sim::GetTime(), 1.0f);
    }
}

// The trigger and sequencer pointers are nulled as well as destroyed, because PlaceTrigger and
// OnActivate read null as the sign to make new ones.
void DrawVehicle::Part::Deactivate() {
    ReleaseRenderConnection();
    ModelTrigger::Destroy(mTrigger);
    mTrigger = nullptr;
    mLifetimeArmed = 0;
    EventSequencer::DeleteEngine(mSequencer);
    mSequencer = nullptr;
    mEffects.StopAll();
}

bool DrawVehicle::Part::GetContextPosition(float position[4]) {
    Matrix4 m;
    GetTransform(m);
    // Row 3 of the matrix holds the position; the fourth component is 1, as for a point in
    // homogeneous coordinates.
    position[0] = m.m[3][0], position[1] = m.m[3][1], position[2] = m.m[3][2], position[3] = 1.0f;
    return true;
}

void DrawVehicle::Part::PlayEffect(uint32_t key, const Attrib::Collection* effect, const Vector3& position,
                                   const Vector3& direction, bool local) {
    mEffects.Play(key, GetWorldID(), mAttributes.GetCollection(), effect, position, direction, local);
}

// Keeps what the renderer reports about the part; Update uses the view state to decide whether its
// time runs. The packet must be a fragment service packet, as the cast is unchecked.
bool DrawVehicle::Part::ServeRenderPacket(Sim::Packet* packet) {
    const auto* service = static_cast<const RenderConn::Pkt_VehicleFragment_Service*>(packet);
    mViewDistance = service->mViewDistance;
    SetSeen(service->mInView != 0, mValue);
    return true;
}

// Only unbroken time out of view counts. With a lifetime of 5 seconds, 3 seconds unseen followed
// by one update in view starts the count at 0 again, and the part goes once the count exceeds 5.
void DrawVehicle::Part::Update(float dt) {
    if (mReleased || !mLifetimeArmed) return;
    const float lifetime = GetLifetime();
    if (!(lifetime > 0.0f)) return;
    if (InView())
        mElapsed = 0.0f;
    else
        mElapsed += dt;
    if (mElapsed > lifetime) {
        // Set before the call, so another Update returns at its first line and Release is not
        // called from here twice.
        mReleased = true;
        Release();
    }
}

// The bounds store half extents in thousandths, so 1500 becomes 1.5. A part without bounds, or
// with all extents 0, has its trigger destroyed and gets no new one.
void DrawVehicle::Part::PlaceTrigger(const Matrix4& matrix, bool keepArmed) {
    const auto* bounds = static_cast<const CollisionGeometry::Bounds*>(GetBounds());
    const Vector3 half = bounds != nullptr
                             ? Vector3{bounds->halfExtents[0] / 1000.0f, bounds->halfExtents[1] / 1000.0f,
                                       bounds->halfExtents[2] / 1000.0f}
                             : Vector3{0, 0, 0};
    if (!(half.x * half.x + half.y * half.y + half.z * half.z > 0.0f)) {
        ModelTrigger::Destroy(mTrigger);
        mTrigger = nullptr;
        return;
    }
    if (mTrigger != nullptr) {
        mTrigger->SetTransform(matrix, half);
        mTrigger->Enable();
    } else {
        mTrigger = ModelTrigger::Create(mValue, matrix, half, ModelTrigger::kCreatorFlags);
    }
    // GetTransform rebuilds the part's matrix from this orientation and the trigger's position, so
    // it has to be updated with every placement.
    MatrixToQuaternion(matrix, mTriggerOrientation);
    // A disabled trigger still exists and keeps its position, so GetTransform works for a part
    // placed without being armed.
    if (!keepArmed && mTrigger != nullptr) mTrigger->Disable();
}

// An attached body takes precedence. Without one the trigger's last placement is used, and with
// neither the part reports the identity, which puts it at the origin.
void DrawVehicle::Part::GetTransform(Matrix4& out) const {
    if (GetAttachedBody() != nullptr) {
        Sim::Model::GetTransform(out);
        return;
    }
    out = mTrigger != nullptr ? ModelPlacement::BuildMatrix(mTriggerOrientation, mTrigger->GetPosition())
                              : Matrix4Identity();
}
