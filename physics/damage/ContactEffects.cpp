// The contact effects of simulated objects.
#include "physics/damage/ContactEffects.h"

#include "attrib/Instance.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/WorldConnPackets.h"
#include "world/WorldEffects.h"

#include <cmath>

namespace {

// Each prototype pairs the hash of a class name with the Create function that builds it. Being
// namespace-scope objects, they are set up during static initialisation, without a call from here.
BehaviorFactory::Prototype gEffectsClass(UCrc32("Effects"), &Effects::Create);
BehaviorFactory::Prototype gEffectsVehicleClass(UCrc32("EffectsVehicle"), &EffectsVehicle::Create);
BehaviorFactory::Prototype gEffectsCarClass(UCrc32("EffectsCar"), &EffectsCar::Create);
BehaviorFactory::Prototype gEffectsPlayerClass(UCrc32("EffectsPlayer"), &EffectsPlayer::Create);
BehaviorFactory::Prototype gEffectsSmackableClass(UCrc32("EffectsSmackable"), &EffectsSmackable::Create);
BehaviorFactory::Prototype gEffectsFragmentClass(UCrc32("EffectsFragment"), &EffectsFragment::Create);

// The most elements an effect table is read for.
constexpr uint32_t kMaxElements = 64;
// The most parents a surface's walk climbs (a guard against a loop).
constexpr int kMaxParents = 32;

template <class T> T* OwnerFind(const PhysicsObject* owner) {
    return owner != nullptr ? static_cast<const UCOM::Object*>(owner)->QueryInterface<T>() : nullptr;
}

float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 Scale(const Vector3& v, float k) {
    return Vector3{v.x * k, v.y * k, v.z * k};
}

Vector3 V(const float f[3]) {
    return Vector3{f[0], f[1], f[2]};
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

ISimable* FindSimable(uint32_t handle) {
    return handle != 0 ? ISimable::FindInstance(reinterpret_cast<HSIMABLE>(uintptr_t(handle))) : nullptr;
}

uint32_t WorldIdOf(uint32_t handle) {
    const ISimable* other = FindSimable(handle);
    return other != nullptr ? other->GetWorldID() : 0;
}

// Collision reports carry a surface as a 32-bit word holding the collection's address. A word of 0
// becomes null, which FindEffect accepts as no surface.
const Attrib::Collection* Surface(uint32_t word) {
    return reinterpret_cast<const Attrib::Collection*>(uintptr_t(word));
}

const Attrib::Collection* OwnerCollection(const ISimable* owner) {
    return owner != nullptr ? owner->GetAttributes().GetCollection() : nullptr;
}

} // namespace

namespace ContactEffects {

// Maps x linearly onto 0 to 1 between the two limits: 30 between 10 and 50 gives 0.5. An empty or
// reversed range gives 0 rather than full strength, and so does a NaN, because both tests are
// written negated.
float Ramp(float x, float minimum, float maximum) {
    const float range = maximum - minimum;
    if (!(range > 1e-6f)) return 0.0f;
    const float e = (x - minimum) / range;
    if (!(e > 0.0f)) return 0.0f;
    return e < 1.0f ? e : 1.0f;
}

// Finds the effect for an owner, contact kind and surface, and leaves its limits in the cache,
// where Hit and Slide read them afterwards. The cache holds a single answer, so repeated contacts
// with the same three keys skip the table search.
const Attrib::Collection* FindEffect(Lookup& cache, const Attrib::Collection* owner, uint32_t kind,
                                     const Attrib::Collection* surface) {
    const uint32_t ownerKey = owner != nullptr ? owner->GetKey() : 0;
    const uint32_t surfaceKey = surface != nullptr ? surface->GetKey() : 0;
    if (!cache.filled || cache.ownerKey != ownerKey || cache.kindKey != kind ||
        cache.surfaceKey != surfaceKey) {
        // Clearing the whole entry first keeps the previous effect from surviving when nothing
        // matches. A search without a result is remembered too, and isn't repeated until a key
        // changes.
        cache = Lookup{};
        cache.filled = true;
        cache.ownerKey = ownerKey;
        cache.kindKey = kind;
        cache.surfaceKey = surfaceKey;
        TableElement table[kMaxElements];
        const uint32_t n = owner != nullptr ? Physics::ReadElements(Attrib::Instance(owner), kind, table,
                                                                    sizeof(TableElement), kMaxElements)
                                            : 0;
        // The default-surface element is only the fallback; the walk below replaces it as soon as
        // a more specific element turns up.
        const TableElement* chosen = nullptr;
        for (uint32_t i = 0; i < n && chosen == nullptr; ++i)
            if (table[i].surfaceKey == kDefaultSurface) chosen = &table[i];
        int depth = 0;
        // Climbs from the surface towards its ancestors and stops at the first one the table
        // names, so the nearest wins. If the table lists both the parent and the grandparent of a
        // surface, the parent's element is used.
        for (const Attrib::Collection* c = surface; c != nullptr && depth < kMaxParents;
             c = c->GetParent(), ++depth) {
            const TableElement* own = nullptr;
            for (uint32_t i = 0; i < n && own == nullptr; ++i)
                if (table[i].surfaceKey == c->GetKey()) own = &table[i];
            if (own != nullptr) {
                chosen = own;
                break;
            }
        }
        if (chosen != nullptr) {
            cache.effect = Attrib::RefSpec(chosen->effect.GetClassKey(), chosen->effect.GetCollectionKey());
            // Limits that aren't finite become 0. If both do, the range is empty: Ramp then
            // returns 0 and Slide refuses to start.
            cache.minimum = std::isfinite(chosen->minimum) ? chosen->minimum : 0.0f;
            cache.maximum = std::isfinite(chosen->maximum) ? chosen->maximum : 0.0f;
        }
    }
    return cache.effect.GetCollectionKey() != 0 ? cache.effect.GetCollection() : nullptr;
}

} // namespace ContactEffects

// ---- Effects ------------------------------------------------------------------------------

Behavior* Effects::Create(const BehaviorParams& params) {
    return params.owner != nullptr ? new Effects(params) : nullptr;
}

Behavior* EffectsVehicle::Create(const BehaviorParams& params) {
    return params.owner != nullptr ? new EffectsVehicle(params) : nullptr;
}

Behavior* EffectsFragment::Create(const BehaviorParams& params) {
    return params.owner != nullptr ? new EffectsFragment(params) : nullptr;
}

Behavior* EffectsSmackable::Create(const BehaviorParams& params) {
    return params.owner != nullptr ? new EffectsSmackable(params) : nullptr;
}

// The slide is built with the owner's world ID and attributes, or 0 and null without an owner.
// Listening starts last, once the collision body has been looked up, and mListening records
// whether there is a registration to undo.
Effects::Effects(const BehaviorParams& params)
    : Behavior(params, 0), mSlide(GetOwnerSimable() != nullptr ? GetOwnerSimable()->GetWorldID() : 0,
                                  OwnerCollection(GetOwnerSimable())) {
    FindCollisionBody();
    if (const ISimable* owner = GetOwnerSimable())
        mListening = Sim::Collision::AddListener(this, owner->GetInstanceHandle(), "Effects");
}

Effects::~Effects() {
    // Unregistering comes first, so that no collision can start the slide again after it has been
    // closed.
    if (mListening) Sim::Collision::RemoveListener(this);
    StopSlide();
}

void Effects::FindCollisionBody() {
    mCollisionBody = OwnerFind<ICollisionBody>(GetOwnerObject());
}

// Collisions are ignored during a pause, so nothing would renew a running slide; it is closed here
// instead.
void Effects::OnPause() {
    Behavior::OnPause();
    StopSlide();
}

void Effects::StopSlide() {
    mSlide.Close();
    mSlideTimer = 0.0f;
}

// The timer measures the time since the last sliding contact. Slide sets it back to kSlideTail at
// each contact, so the effect bridges gaps shorter than that and stops once the contacts cease.
void Effects::OnTaskSimulate(float dt) {
    if (mSlide.IsStopped()) return;
    mSlideTimer -= dt;
    if (mSlideTimer < 0.0f) mSlide.Stop();
}

// The collision body belongs to the rigid body behavior, so the stored pointer has to be looked up
// again when that behavior is exchanged.
void Effects::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) FindCollisionBody();
}

uint32_t Effects::OwnerWord() const {
    const ISimable* owner = GetOwnerSimable();
    return owner != nullptr ? ISimable::HandleValue(owner->GetInstanceHandle()) : 0;
}

// Sorts a report by its kind and hands it on twice, first as a hit with the normal velocity and
// then as a slide with the tangential one. The handlers are given the surface of the other side,
// not the owner's own.
void Effects::OnCollision(const Sim::Collision::Info& info) {
    if (IsPaused()) return;
    const Vector3 n = V(info.normal), v = V(info.normalRelativeVelocity),
                  t = V(info.tangentialRelativeVelocity);
    const Vector3 point = V(info.point);
    // One value that isn't finite drops the whole report, before it can reach an effect packet or
    // the slide.
    if (!Finite(n) || !Finite(v) || !Finite(t) || !Finite(point)) return;
    switch (info.GetKind()) {
    case Sim::Collision::Info::kWorldObject:
        OnObjectHit(Surface(info.secondSurface), info.firstSpeedChange, info, v, n);
        OnObjectSlide(Surface(info.secondSurface), info, t, n);
        break;
    case Sim::Collision::Info::kBodyAgainstBody:
        // When the owner is the second body, the surface, speed change and partner are taken from
        // the opposite sides and the normal is reversed, so the handlers can treat the owner as
        // the first. The velocities stay as they are, since Hit and Slide use only their lengths.
        // A report naming the owner on both sides takes the other branch.
        if (info.secondOwner == OwnerWord() && info.firstOwner != OwnerWord()) {
            const Vector3 back = Scale(n, -1.0f);
            OnBodyHit(Surface(info.firstSurface), info.secondSpeedChange, info, v, back, info.firstOwner);
            OnBodySlide(Surface(info.firstSurface), info, t, back, info.firstOwner);
        } else {
            OnBodyHit(Surface(info.secondSurface), info.firstSpeedChange, info, v, n, info.secondOwner);
            OnBodySlide(Surface(info.secondSurface), info, t, n, info.secondOwner);
        }
        break;
    case Sim::Collision::Info::kWorldTriangle:
        OnGroundHit(Surface(info.secondSurface), info.firstSpeedChange, info, v, n);
        OnGroundSlide(Surface(info.secondSurface), info, t, n);
        break;
    default:
        break;
    }
}

void Effects::OnObjectHit(const Attrib::Collection* surface, float x, const Sim::Collision::Info& report,
                          const Vector3& v, const Vector3& n) {
    Hit(ContactEffects::kObjectHit, surface, x, V(report.point), v, n, 0);
}

void Effects::OnObjectSlide(const Attrib::Collection* surface, const Sim::Collision::Info& report,
                            const Vector3& t, const Vector3& n) {
    Slide(ContactEffects::kObjectSlide, surface, V(report.point), t, n, 0);
}

void Effects::OnBodyHit(const Attrib::Collection* surface, float x, const Sim::Collision::Info& report,
                        const Vector3& v, const Vector3& n, uint32_t other) {
    Hit(ContactEffects::kBodyHit, surface, x, V(report.point), v, n, other);
}

void Effects::OnBodySlide(const Attrib::Collection* surface, const Sim::Collision::Info& report,
                          const Vector3& t, const Vector3& n, uint32_t other) {
    Slide(ContactEffects::kBodySlide, surface, V(report.point), t, n, other);
}

void Effects::OnGroundHit(const Attrib::Collection* surface, float x, const Sim::Collision::Info& report,
                          const Vector3& v, const Vector3& n) {
    Hit(ContactEffects::kGroundHit, surface, x, V(report.point), v, n, 0);
}

void Effects::OnGroundSlide(const Attrib::Collection* surface, const Sim::Collision::Info& report,
                            const Vector3& t, const Vector3& n) {
    Slide(ContactEffects::kGroundSlide, surface, V(report.point), t, n, 0);
}

// Sends a one-time effect and tells whether it did; EffectsSmackable relies on that answer to
// choose its fallback. The squared speed is compared with 1, which saves a square root.
bool Effects::Hit(uint32_t kind, const Attrib::Collection* surface, float x, const Vector3& point,
                  const Vector3& v, const Vector3& n, uint32_t other) {
    if (!(Dot(v, v) > 1.0f)) return false;
    const ISimable* owner = GetOwnerSimable();
    const Attrib::Collection* ownerCollection = OwnerCollection(owner);
    const Attrib::Collection* effect = ContactEffects::FindEffect(mHitCache, ownerCollection, kind, surface);
    if (effect == nullptr) return false;
    // The limits are valid only after FindEffect has run for this contact, so the two steps can't
    // change places.
    const float e = ContactEffects::Ramp(x, mHitCache.minimum, mHitCache.maximum);
    if (!(e > 0.0f)) return false;
    // The strength travels as the length of the normal: with e at 0.5 a unit normal is sent half
    // as long.
    const WorldConn::Pkt_Effect_Send send(point, owner != nullptr ? owner->GetWorldID() : 0, Scale(n, e),
                                          effect, ownerCollection, surface, WorldIdOf(other));
    Sim::SendPacket(WorldConn::kWorldService, send);
    return true;
}

void Effects::Slide(uint32_t kind, const Attrib::Collection* surface, const Vector3& point, const Vector3& t,
                    const Vector3& n, uint32_t other) {
    const float s = std::sqrt(Dot(t, t));
    // A contact this slow leaves a running slide alone and lets its timer run out, whereas one
    // below the effect's own minimum stops it at once.
    if (!(s > 1.0f)) return;
    const Attrib::Collection* effect =
        ContactEffects::FindEffect(mSlideCache, OwnerCollection(GetOwnerSimable()), kind, surface);
    const float minimum = mSlideCache.minimum, maximum = mSlideCache.maximum;
    if (effect == nullptr || s < minimum || !(minimum < maximum)) {
        mSlide.Stop();
        return;
    }
    float u = (s - minimum) / (maximum - minimum);
    // The floor of 0.1 keeps a slide that has just reached its minimum from having no strength.
    // With limits 5 and 25, a speed of 15 gives 0.5, while 6 gives 0.05 and is raised to 0.1.
    u = u < 0.1f ? 0.1f : u > 1.0f ? 1.0f : u;
    mSlide.Fire(effect, Scale(n, u), surface, point, WorldIdOf(other) != 0 ? 1u : 0u, false);
    mSlideTimer = ContactEffects::kSlideTail;
}

// ---- EffectsCar and EffectsPlayer -----------------------------------------------------------

Behavior* EffectsCar::Create(const BehaviorParams& params) {
    return params.owner != nullptr ? new EffectsCar(params) : nullptr;
}

Behavior* EffectsPlayer::Create(const BehaviorParams& params) {
    return params.owner != nullptr ? new EffectsPlayer(params) : nullptr;
}

// The base constructor has already begun listening; these two pointers serve UnderCar, which
// answers false while either is null.
EffectsCar::EffectsCar(const BehaviorParams& params) : Effects(params) {
    mChassis = OwnerFind<IChassis>(GetOwnerObject());
    mRigidBody = OwnerFind<IRigidBody>(GetOwnerObject());
}

// The base call renews the collision body, and each pointer kept here is renewed only when its own
// mechanic changes.
void EffectsCar::OnBehaviorChange(const UCrc32& mechanic) {
    Effects::OnBehaviorChange(mechanic);
    if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION) mChassis = OwnerFind<IChassis>(GetOwnerObject());
    if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) mRigidBody = OwnerFind<IRigidBody>(GetOwnerObject());
}

// Decides whether a ground contact belongs under the car: at least three wheels must be on the
// ground and the normal must lean towards the car's up vector. If so, point is replaced by a spot
// below and behind the position; otherwise it isn't written.
bool EffectsCar::UnderCar(const Vector3& n, Vector3& point) const {
    if (mChassis == nullptr || mRigidBody == nullptr || mChassis->GetNumWheelsOnGround() <= 2) return false;
    const Vector3 up = mRigidBody->GetUpVector();
    if (!(Dot(n, up) > 0.2f)) return false;
    const Vector3 forward = mRigidBody->GetForwardVector();
    const Vector3 half = mRigidBody->GetDimension();
    const Vector3& p = mRigidBody->GetPosition();
    // For a level car at (0, 1, 0) facing +z, with dimensions y 0.5 and z 2, down is 0.5 and back
    // is 1.5, which puts the point at (0, 0.5, -1.5).
    const float down = half.y, back = 0.75f * half.z;
    point = Vector3{p.x - up.x * down - forward.x * back, p.y - up.y * down - forward.y * back,
                    p.z - up.z * down - forward.z * back};
    return true;
}

// Under the car the strength comes from the closing speed along the normal instead of the reported
// speed change: v (0, -4, 0) on n (0, 1, 0) gives 4. A velocity along the normal gives a negative
// value, and Hit then sends nothing unless the effect's minimum lies lower still.
void EffectsCar::OnGroundHit(const Attrib::Collection* surface, float x, const Sim::Collision::Info& report,
                             const Vector3& v, const Vector3& n) {
    Vector3 point;
    if (UnderCar(n, point))
        Hit(ContactEffects::kUnderCarHit, surface, -Dot(v, n), point, v, n, 0);
    else
        Effects::OnGroundHit(surface, x, report, v, n);
}

// Only the kind and the point differ from an ordinary ground slide, and both kinds share one slide
// and one timer.
void EffectsCar::OnGroundSlide(const Attrib::Collection* surface, const Sim::Collision::Info& report,
                               const Vector3& t, const Vector3& n) {
    Vector3 point;
    if (UnderCar(n, point))
        Slide(ContactEffects::kUnderCarSlide, surface, point, t, n, 0);
    else
        Effects::OnGroundSlide(surface, report, t, n);
}

// ---- EffectsSmackable -----------------------------------------------------------------------

void EffectsSmackable::OnCollision(const Sim::Collision::Info& info) {
    if (IsPaused()) return;
    const uint32_t self = OwnerWord();
    const bool first = info.firstOwner == self;
    // Each side of the report has its own knocked-loose flag, and only the owner's counts. A
    // partner that came loose leaves this object with its ordinary effects.
    const bool loose = (info.flags & (first ? Sim::Collision::Info::kFirstKnockedLoose
                                            : Sim::Collision::Info::kSecondKnockedLoose)) != 0;
    if (loose) {
        const Vector3 v = V(info.normalRelativeVelocity);
        const Vector3 n = first ? V(info.normal) : Scale(V(info.normal), -1.0f);
        const Attrib::Collection* surface = Surface(first ? info.secondSurface : info.firstSurface);
        const uint32_t other = first ? info.secondOwner : info.firstOwner;
        // The knocked-loose effect replaces the ordinary hit and slide only if it was really sent.
        // With no matching effect, or a speed too low for it, control falls through to the base
        // handling.
        if (Finite(v) && Finite(n) &&
            Hit(ContactEffects::kKnockedLooseHit, surface, std::sqrt(Dot(v, v)), V(info.point), v, n, other))
            return;
    }
    Effects::OnCollision(info);
}
