// Impacts and damage zones: a collision of the car is classified by
// strength; it queues dents and crushes for the next rig step, hits the
// joints near them, and raises the 25 damage zones of the body, whose
// precomputed shapes are blended into the panels; lights break, glass cracks
// and shatters, and the overall damage level rises.
#include "attrib/Instance.h"
#include "core/Hash.h"
#include "game/sim/Simable.h"
#include "physics/PhysicsServices.h"
#include "physics/damage/AttachSystem.h"
#include "physics/damage/DamageMessages.h"
#include "physics/damage/IDamageableVehicle.h"
#include "physics/damage/RigMath.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/performance/Curve.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/WorldServices.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

using namespace Rig;

namespace {

using Info = Sim::Collision::Info;

// The shared damage tuning and the zone tuning.
constexpr uint32_t kRollCrushesKey = 0x68BB3200u;
constexpr uint32_t kRollCrushHardnessKey = 0xAE191938u;
constexpr uint32_t kLightMassKey = 0x2F0A6E4Fu;
constexpr uint32_t kHeavyMassKey = 0x9EDA11FBu;
// Data-access item: non-zero caps the overall level just below wrecked.
constexpr int32_t kDamageCapItem = 3035;
constexpr float kMphPerMs = 2.23699f;

// One zone's links: `tuning` is the row of the stage and curve attributes, shared by mirrored
// zones (0 and 14 both use row 0), while `lights` and `glass` are the bits CheckLightsAndGlass may
// break when the zone gives way.
struct ZoneRow {
    uint8_t tuning, lights, glass;
};
// Zones 0 to 13 are one side and the centre line; 14 to 24 mirror 0, 1, 2,
// 4, 5, 6, 8, 9, 10, 11 and 13. Lights: 0x02 and 0x01 the front pair, 0x10
// and 0x08 the rear pair; glass: six panes, 0x01 the windscreen, 0x20 the
// rear window.
constexpr ZoneRow kZones[kDamageZones] = {
    {0, 0x02, 0x00},  {1, 0x02, 0x01},  {2, 0x02, 0x01},  {3, 0x03, 0x01},  {4, 0x10, 0x00},
    {5, 0x10, 0x20},  {6, 0x10, 0x20},  {7, 0x18, 0x20},  {8, 0x00, 0x09},  {9, 0x00, 0x08},
    {10, 0x00, 0x18}, {11, 0x00, 0x30}, {12, 0x00, 0x3F}, {13, 0x00, 0x18}, {0, 0x01, 0x00},
    {1, 0x01, 0x01},  {2, 0x01, 0x01},  {4, 0x08, 0x00},  {5, 0x08, 0x20},  {6, 0x08, 0x20},
    {8, 0x00, 0x03},  {9, 0x00, 0x02},  {10, 0x00, 0x06}, {11, 0x00, 0x24}, {13, 0x00, 0x06},
};

// ComputeZoneImpacts leaves these zones at zero unless the car is upside down.
bool UpsideDownOnly(int zone) {
    return zone == 12 || zone == 13 || zone == 24;
}

Attrib::Instance DamageTuning() {
    return Attrib::Instance(kDamageTuningClass, Attrib::StringToKey("default"));
}

Attrib::Instance ZoneTuning() {
    return Attrib::Instance(kZoneTuningClass, Attrib::StringToKey("front_engine"));
}

// Gives a zero value when the attribute is missing, so callers cannot tell missing from zero. T
// has to match the stored type, because its full size is copied.
template <class T> T ReadAttribute(const Attrib::Instance& instance, uint32_t key) {
    T value{};
    if (const void* p = instance.GetAttributePointer(key, 0)) std::memcpy(&value, p, sizeof value);
    return value;
}

// Float i (0 to 7) of a zone's stage record; 0 when absent.
float StageValue(const Attrib::Instance& tuning, int index, int i) {
    const Attrib::Attribute a = tuning.Get(kZoneStagesKey);
    // Eight floats of four bytes need 32 bytes; a smaller record is treated as absent. Values 0 to
    // 2 feed the stage thresholds in UpdateZoneLevel, 5 to 7 the light and glass limits in
    // CheckLightsAndGlass.
    if (Physics::ElementSize(a) < 32) return 0.0f;
    const auto* p = static_cast<const uint8_t*>(a.GetElementPointer(uint32_t(index)));
    if (p == nullptr) return 0.0f;
    float v;
    std::memcpy(&v, p + 4 * i, sizeof v);
    return v;
}

// The zone's curve at x; 0 without one. A value that cannot be computed
// counts as never reached.
float CurveValue(const Attrib::Instance& tuning, int index, float x) {
    const Attrib::Attribute a = tuning.Get(kZoneCurveKey);
    if (Physics::ElementSize(a) < sizeof(Curve)) return 0.0f;
    const void* p = a.GetElementPointer(uint32_t(index));
    if (p == nullptr) return 0.0f;
    const float v = Curve::ViewOf(*static_cast<const Curve*>(p)).GetValue(x);
    return std::isfinite(v) ? v : FLT_MAX;
}

bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Every float a rig reads of a report is finite.
bool ReportIsUsable(const Info& info) {
    return Finite(info.point, 3) && Finite(info.normal, 3) && Finite(info.normalRelativeVelocity, 3) &&
           Finite(info.firstVelocity, 4) && Finite(info.secondVelocity, 4) &&
           Finite(info.firstShapeCentre, 3) && Finite(info.firstShapeOrientation, 4) &&
           Finite(info.firstShapeHalfExtents, 3) && Finite(info.secondShapeCentre, 3) &&
           Finite(info.secondShapeOrientation, 4) && Finite(info.secondShapeHalfExtents, 3);
}

Vector3 V(const float v[3]) {
    return {v[0], v[1], v[2]};
}

Matrix4 ShapeOrientation(const float q[4]) {
    Quaternion quaternion{q[0], q[1], q[2], q[3]};
    // Four zeros have no direction and cannot be normalised, so they count as no rotation.
    if (quaternion.x == 0.0f && quaternion.y == 0.0f && quaternion.z == 0.0f && quaternion.w == 0.0f)
        return Matrix4Identity();
    UMath::NormalizeQuaternion(quaternion);
    Matrix4 m;
    QuaternionToMatrix(quaternion, m);
    return m;
}

// The reported shape of one party: centre, orientation, half extents, type.
struct ReportShape {
    Vector3 centre;
    Matrix4 orientation;
    Vector3 half;
    // QueueImpactShapes treats 1 as a box and 2 as a sphere.
    uint32_t type;
};

ReportShape FirstShape(const Info& info) {
    return {V(info.firstShapeCentre), ShapeOrientation(info.firstShapeOrientation),
            V(info.firstShapeHalfExtents), info.firstShapeType};
}

ReportShape SecondShape(const Info& info) {
    return {V(info.secondShapeCentre), ShapeOrientation(info.secondShapeOrientation),
            V(info.secondShapeHalfExtents), info.secondShapeType};
}

// The float at byte 28 of a simulated prop's attributes (its weight), when
// the other party is a simulated object that is not a vehicle and has
// attributes.
bool PropWeight(const ISimable* other, float& out) {
    if (other == nullptr || other->GetSimableType() == 1) return false;
    const Attrib::Instance& attributes = other->GetAttributes();
    const auto* layout = static_cast<const uint8_t*>(attributes.GetLayoutPointer());
    const Attrib::Collection* c = attributes.GetCollection();
    // The float ends at byte 32, so a smaller layout cannot hold it.
    if (layout == nullptr || c == nullptr || c->GetClass() == nullptr || c->GetClass()->GetLayoutSize() < 32)
        return false;
    // `out` is written even if the value turns out not to be finite, so callers may use it just
    // when the result is true.
    std::memcpy(&out, layout + 28, sizeof out);
    return std::isfinite(out);
}

float LayoutFloat(const Attrib::Instance& attributes, uint32_t offset) {
    const auto* layout = static_cast<const uint8_t*>(attributes.GetLayoutPointer());
    const Attrib::Collection* c = attributes.GetCollection();
    // The layout must hold all four bytes at the offset. Zero covers a missing as well as a
    // non-finite value, and the caller reads it as unknown.
    if (layout == nullptr || c == nullptr || c->GetClass() == nullptr ||
        c->GetClass()->GetLayoutSize() < offset + 4)
        return 0.0f;
    float v;
    std::memcpy(&v, layout + offset, sizeof v);
    return std::isfinite(v) ? v : 0.0f;
}

float Clamp01(float x) {
    // Written as a negated test so that a value that is not a number also becomes 0.
    if (!(x > 0.0f)) return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

// Adds an item and doubles storage the list owns: 4, 8, 16 and so on. Elements are moved with
// memcpy, so T must be plain data, and pointers into the list are stale after it grows.
template <class T> bool Append(AttachArray<T>& list, const T& item) {
    if (list.count < 0) list.count = 0;
    if (list.data == nullptr || list.count >= list.capacity) {
        // Storage the list does not own is neither replaced nor freed; once it is full the item is
        // refused. The callers here ignore that result, so such a request is dropped.
        if (!list.owns && list.data != nullptr) return false;
        if (!list.owns && list.capacity > 0) return false;
        const int32_t capacity = list.capacity > 0 ? list.capacity * 2 : 4;
        T* grown = static_cast<T*>(AllocRigStorage(size_t(capacity) * sizeof(T)));
        if (list.data != nullptr) std::memcpy(grown, list.data, size_t(list.count) * sizeof(T));
        if (list.owns) FreeRigStorage(list.data);
        list.data = grown;
        list.capacity = capacity;
        list.owns = 1;
    }
    list.data[list.count++] = item;
    return true;
}

CrushRequest NewCrush() {
    CrushRequest c{};
    c.orientation = c.inverseOrientation = Matrix4Identity();
    // `size` holds full edge lengths, not half extents; TestJointsAgainst halves it before
    // measuring.
    c.size = {0.5f, 0.5f, 0.5f};
    c.hardness = 1.0f;
    return c;
}

void SetOrientation(CrushRequest& c, const Matrix4& m) {
    c.orientation = m;
    // Keeps the rotation alone. BoxDistance takes off the centre itself, so a translation left in
    // the matrix would be counted a second time.
    c.orientation.m[3][0] = c.orientation.m[3][1] = c.orientation.m[3][2] = 0.0f;
    c.orientation.m[3][3] = 1.0f;
    c.inverseOrientation = Inverse(c.orientation);
}

// Signed distance of p from a box (full size 2 half), negative inside.
float BoxDistance(const Vector3& p, const Vector3& centre, const Matrix4& inverseOrientation,
                  const Vector3& half) {
    // Measures in the box's own axes and takes the largest overshoot. With half extents of 1, a
    // point at (3, 0, 0) gives 2; one at (2, 2, 0) gives 1, less than the straight distance to the
    // edge.
    const Vector3 q = TransformPoint(Sub(p, centre), inverseOrientation);
    float d = std::fabs(q.x) - half.x;
    d = std::fmax(d, std::fabs(q.y) - half.y);
    return std::fmax(d, std::fabs(q.z) - half.z);
}

} // namespace

// ---- the notice -----------------------------------------------------------------------------

uint32_t AttachSystemInPhysics::ClassifyImpact(const Info& info) {
    // v is the speed along the normal, w the length of the summed velocities, and either can set a
    // bit. v = 3 with w = 0 gives 0x03; v = 1 with w = 20 gives 0x06. 0x04 never comes without
    // 0x02, which matters because HitJoints works on the shapes that 0x02 queues.
    const float v = Length(V(info.normalRelativeVelocity));
    const float w = Length(Add(V(info.firstVelocity), V(info.secondVelocity)));
    uint32_t bits = 0;
    if (v > 2.0f || w > 100.0f) bits |= 0x01;
    if (v > 2.0f || w > 5.0f) bits |= 0x02;
    if (v > 5.0f || w > 10.0f) bits |= 0x04;
    return bits;
}

void AttachSystemInPhysics::OnCollision(const Info& info) {
    if (!IsActive() || mDamageDisabled || mCore.collisionsIgnored || mCore.root == nullptr || !IsLoaded())
        return;
    // A report with a value that is not a number damages nothing.
    if (!ReportIsUsable(info)) return;
    // The queues may still hold requests from earlier collisions. Their lengths are noted before
    // anything is added so that HitJoints tests just the new ones.
    const int32_t crushesBefore = mCore.requests != nullptr ? mCore.requests->crushes.Size() : 0;
    const int32_t dentsBefore = mCore.requests != nullptr ? mCore.requests->dents.Size() : 0;
    // The changed-part list is gathered afresh for this collision by the joint and zone steps,
    // then sent as one notice at the end.
    mChangedCount = 0;
    const uint32_t bits = ClassifyImpact(info);
    // Shapes have to be queued before the joints are tested against them.
    if (bits & 0x02) QueueImpactShapes(info);
    if (bits & 0x04) HitJoints(info, crushesBefore, dentsBefore);
    if (bits & 0x01) DamageZones(info);
    if (mChangedCount > 0) PostDamageNotice(&info);
}

// ---- dents and crushes ----------------------------------------------------------------------

void AttachSystemInPhysics::QueueImpactShapes(const Info& info) {
    DamageRequests* requests = mCore.requests;
    if (requests == nullptr) return;
    const float v = Length(V(info.normalRelativeVelocity));
    const float w = Length(Add(V(info.firstVelocity), V(info.secondVelocity)));
    // g grows with v and stops at 1 from 89.406 on, so the margin m runs from 0.2 to 0.64. At v =
    // 44.703, g is 0.5 and m is 0.42.
    const float g = v / 89.406f < 1.0f ? v / 89.406f : 1.0f;
    const float m = 0.44f * g + 0.2f;
    const int kind = info.GetKind();
    if (kind == Info::kWorldTriangle) {
        const Attrib::Instance tuning = DamageTuning();
        // A zero or missing switch turns crushing by the ground off.
        if (ReadAttribute<uint8_t>(tuning, kRollCrushesKey) == 0) return;
        const IRigidBody* body = GetOwnerBody();
        if (body == nullptr) return;
        float up = body->GetUpVector().y;
        // Rounding can push the component slightly past 1, where acos has no result.
        up = up < -1.0f ? -1.0f : (up > 1.0f ? 1.0f : up);
        // The ground crushes a car tilted by more than 45 degrees: upright is 0, lying on its side
        // (up.y = 0) is 90.
        if (std::acos(up) * (180.0f / Rig::kPi) <= 45.0f) return;
        const IVehicle* vehicle = GetVehicle();
        const IChassis* chassis = Find<IChassis>();
        // In a drag race a tilted car that still has wheels 2 and 3 on the ground is spared.
        if (vehicle != nullptr && vehicle->GetRaceMode() == IVehicle::RACE_MODE_DRAG && chassis != nullptr &&
            chassis->IsWheelOnGround(2) && chassis->IsWheelOnGround(3))
            return;
        CrushRequest c = NewCrush();
        // A wide slab, level in the world, stands in for the ground. It is 4 high and centred 1.8
        // below the contact, so its top lies 0.2 above the contact point.
        c.centre = Sub(V(info.point), Vector3{0.0f, 1.8f, 0.0f});
        c.size = {30.0f, 4.0f, 30.0f};
        c.hardness = ReadAttribute<float>(tuning, kRollCrushHardnessKey);
        c.strength = v + 0.5f * w;
        Append(requests->crushes, c);
        return;
    }
    if (kind == Info::kWorldObject) {
        const ReportShape other = SecondShape(info);
        if (other.type != 1) return;
        // Together with the depth of m + 1 this makes the box run from -1 to m along the object's
        // third axis. For m = 0.2 the offset is -0.4 and the half depth 0.6, giving -1.0 to 0.2.
        const float offset = m - 0.5f * (m + 1.0f);
        CrushRequest c = NewCrush();
        c.centre = Add(other.centre, Scale(Row(other.orientation, 2), offset));
        SetOrientation(c, other.orientation);
        // The half extents become full edges here, so 15 and 3 widen the object to 7.5 times its
        // width and 1.5 times its height.
        c.size = {other.half.x * 15.0f, other.half.y * 3.0f, m + 1.0f};
        c.hardness = 5000.0f;
        c.strength = v + 0.02f * w;
        Append(requests->crushes, c);
        return;
    }
    if (kind != Info::kBodyAgainstBody) return;
    const ISimable* self = GetOwnerSimable();
    const uint32_t me = self != nullptr ? ISimable::HandleValue(self->GetInstanceHandle()) : 0u;
    // The report names its parties first and second in either order, so the car looks for its own
    // handle and takes the other side's shape.
    const bool first = info.firstOwner == me;
    const ReportShape other = first ? SecondShape(info) : FirstShape(info);
    float f = 1.0f, weight = 0.0f;
    if (PropWeight(ISimable::FindInstance(
                       reinterpret_cast<HSIMABLE>(uintptr_t(first ? info.secondOwner : info.firstOwner))),
                   weight))
        f = weight / 500.0f < 1.0f ? weight / 500.0f : 1.0f;
    const float strength = (v + 0.02f * w) * f;
    if (other.type == 2) {
        // A sphere becomes a dent, its radius widened by the margin.
        Append(requests->dents, DentRequest{other.centre, other.half.x + m, 1, strength});
    } else if (other.type == 1) {
        CrushRequest c = NewCrush();
        c.centre = other.centre;
        SetOrientation(c, other.orientation);
        // The margin is added on both sides and the half extents doubled to full size: a half
        // extent of 1 with m = 0.42 gives an edge of 2.84.
        c.size = Scale(Add(other.half, Vector3{m, m, m}), 2.0f);
        c.hardness = 1.0f;
        c.strength = strength;
        Append(requests->crushes, c);
    }
}

// ---- joints ---------------------------------------------------------------------------------

void AttachSystemInPhysics::TestJointsAgainst(AttachPart& part, const void* request, bool crush, float f,
                                              float speed) {
    // Ends the whole branch: parts below a detached part are not tested either.
    if (part.flags & AttachPart::kDetached) return;
    const bool upsideDown = IsUpsideDown();
    for (int i = 0; i < part.jointCount && part.joints != nullptr; ++i) {
        AttachJoint* joint = part.joints[i];
        if (joint == nullptr || joint->parent == nullptr) continue;
        // Row 3 of the frame is the joint's place relative to its parent part; the parent's world
        // matrix brings it into the space of the request.
        const Vector3 P = TransformPoint(Row(joint->relativeFrame, 3), GetWorldMatrix(*joint->parent));
        float d;
        if (crush) {
            const auto& c = *static_cast<const CrushRequest*>(request);
            d = BoxDistance(P, c.centre, c.inverseOrientation, Scale(c.size, 0.5f));
        } else {
            const auto& dent = *static_cast<const DentRequest*>(request);
            d = Length(Sub(P, dent.centre)) - dent.radius;
        }
        // Counts the joint as a ball: from here on a negative d is how deep the request reaches
        // into it.
        d -= joint->impactRadius;
        if (!(d < 0.0f)) continue;
        uint32_t bits = 0;
        // A protected joint takes hits just when the car is upside down and the cooldown has run
        // out.
        const bool shielded =
            (joint->flags & AttachJoint::kProtected) && (!upsideDown || mCore.detachCooldown > 0);
        if (!shielded) {
            // Depth scales the hit up to 0.1 and no further. With f = 1 and a speed of 40, a depth
            // of 0.05 gives 20.
            float amount = f * speed * (-d / 0.1f < 1.0f ? -d / 0.1f : 1.0f);
            // Upside down the same hit counts a hundredfold with a ceiling of 500, so the 20 from
            // above becomes 500.
            if (upsideDown) amount = 100.0f * amount < 500.0f ? 100.0f * amount : 500.0f;
            const int32_t serial = mDef.impactSerial;
            bits = Hit(*joint, serial, amount);
            // Linked joints take the same amount under the same serial, wherever they lie
            // themselves.
            for (AttachJoint* linked : joint->linked)
                if (linked != nullptr) bits |= Hit(*linked, serial, amount);
            // Parts are checked after all linked joints have been hit, so the check sees the
            // joints in their final state. The joint's own child is left out of the loop because
            // it is checked once right after it.
            for (AttachJoint* linked : joint->linked)
                if (linked != nullptr && linked->child != nullptr && linked->child != joint->child)
                    CheckPartJoints(*linked->child);
            if (joint->child != nullptr) CheckPartJoints(*joint->child);
        }
        // Runs for shielded joints too: the part is then listed as touched, with no bits.
        if (joint->child != nullptr) AddChangedPart(*joint->child, uint8_t(bits));
    }
    // Goes on down the tree with the same request. Children already flagged as detached by now
    // stop at the test on entry.
    for (int i = 0; i < part.childCount && part.children != nullptr; ++i)
        if (part.children[i] != nullptr) TestJointsAgainst(*part.children[i], request, crush, f, speed);
}

void AttachSystemInPhysics::HitJoints(const Info& info, int32_t crushesBefore, int32_t dentsBefore) {
    DamageRequests* requests = mCore.requests;
    if (requests == nullptr || mCore.root == nullptr) return;
    float f = 1.0f, weight = 0.0f;
    if (info.GetKind() == Info::kBodyAgainstBody) {
        const ISimable* self = GetOwnerSimable();
        const uint32_t me = self != nullptr ? ISimable::HandleValue(self->GetInstanceHandle()) : 0u;
        const uint32_t other = info.firstOwner == me ? info.secondOwner : info.firstOwner;
        if (PropWeight(ISimable::FindInstance(reinterpret_cast<HSIMABLE>(uintptr_t(other))), weight)) {
            const Attrib::Instance tuning = DamageTuning();
            const float light = ReadAttribute<float>(tuning, kLightMassKey);
            const float heavy = ReadAttribute<float>(tuning, kHeavyMassKey);
            const float range = heavy - light;
            // Rises from 0 at the light weight to 1 at the heavy one: with 100 and 500, a prop of
            // 300 gives 0.5. If the two weights coincide or are reversed, it becomes a plain step
            // at the heavy weight.
            f = range > 1e-6f ? Clamp01((weight - light) / range) : (weight >= heavy ? 1.0f : 0.0f);
        }
    }
    // A prop at or below the light weight leaves the joints alone, though its dent or crush stays
    // queued.
    if (!(f > 0.0f)) return;
    const float speed = Length(V(info.normalRelativeVelocity)) * kMphPerMs;
    // Each new request gets its own serial and its own walk from the root, so a joint near two
    // requests can be hit under two numbers.
    for (int32_t i = crushesBefore; i < requests->crushes.Size(); ++i) {
        ++mDef.impactSerial;
        TestJointsAgainst(*mCore.root, &requests->crushes.data[i], true, f, speed);
    }
    for (int32_t i = dentsBefore; i < requests->dents.Size(); ++i) {
        ++mDef.impactSerial;
        TestJointsAgainst(*mCore.root, &requests->dents.data[i], false, f, speed);
    }
}

// ---- zones ----------------------------------------------------------------------------------

void AttachSystemInPhysics::DamageZones(const Info& info) {
    bool frontHit = false;
    float frontOffset = 0.0f;
    // The order matters: the levels are computed from the raw impacts and cut them down, the front
    // adjustment needs the new overall level, and the panels are deformed last with what remains.
    // Impacts under 0.02 are skipped because ApplyZoneFraction would refuse so small a step.
    ComputeZoneImpacts(info, frontHit, frontOffset);
    UpdateOverallLevel();
    AdjustFrontHit(frontHit, frontOffset);
    for (int z = 0; z < kDamageZones; ++z)
        if (mDef.zoneImpacts[z] >= 0.02f) DeformZone(z, mDef.zoneImpacts[z]);
}

void AttachSystemInPhysics::ComputeZoneImpacts(const Info& info, bool& frontHit, float& frontOffset) {
    for (float& a : mDef.zoneImpacts)
        a = 0.0f;
    frontHit = false;
    frontOffset = 0.0f;
    const Attrib::Instance tuning = ZoneTuning();
    // Without tuning the impacts stay zero, so no zone is deformed.
    if (!tuning.IsValid()) return;
    const int kind = info.GetKind();
    const ISimable* self = GetOwnerSimable();
    const uint32_t me = self != nullptr ? ISimable::HandleValue(self->GetInstanceHandle()) : 0u;
    // Against the world the car is taken to be the first party.
    const bool first = kind != Info::kBodyAgainstBody || info.firstOwner == me;
    const Vector3 normal = V(info.normal);
    // Velocity of the other party as seen from the car.
    const Vector3 u = first ? Sub(V(info.secondVelocity), V(info.firstVelocity))
                            : Sub(V(info.firstVelocity), V(info.secondVelocity));
    const Matrix4& S = mDef.rootFrame;
    const Matrix4 toCar = Inverse(S);
    Vector3 G = Rotate(V(info.normalRelativeVelocity), toCar);
    // The sign decides which side of the car is struck, since a zone counts below when G runs
    // against its normal.
    if (!(Dot(u, normal) < 0.0f)) G = Scale(G, -1.0f);

    // The other party's box.
    ReportShape other = first ? SecondShape(info) : FirstShape(info);
    const ISimable* otherSimable = ISimable::FindInstance(
        reinterpret_cast<HSIMABLE>(uintptr_t(first ? info.secondOwner : info.firstOwner)));
    // For another vehicle with a loaded rig the reported shape is replaced by a box of the rig's
    // bounds, placed and turned with its body. Otherwise the reported shape stands.
    if (kind == Info::kBodyAgainstBody && otherSimable != nullptr && otherSimable->GetSimableType() == 1) {
        const UCOM::Object* owner = otherSimable->UCOM::IUnknown::GetOwner();
        IAttachmentSystem* rig = owner != nullptr ? owner->QueryInterface<IAttachmentSystem>() : nullptr;
        const IRigidBody* body = const_cast<ISimable*>(otherSimable)->GetRigidBody();
        if (rig != nullptr && rig->IsLoaded() && body != nullptr) {
            Vector3 lo{0.0f, 0.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
            rig->GetBounds(&lo, &hi);
            other.half = Scale(Sub(hi, lo), 0.5f);
            other.orientation = body->GetMatrix4();
            other.centre = body->GetPosition();
        }
    }
    const Matrix4 otherInverse = Inverse(other.orientation);
    // The half diagonal in world space. Centre plus and minus h gives two opposite corners, which
    // stand for the box when it is projected on a zone.
    const Vector3 h = Rotate(other.half, other.orientation);
    const float largestHalf = std::fmax(other.half.x, std::fmax(other.half.y, other.half.z));
    const bool upsideDown = IsUpsideDown();
    const Vector3 point = V(info.point);

    float depths[kDamageZones] = {};
    float smallest = 0.0f;
    bool any = false;
    for (int z = 0; z < kDamageZones; ++z) {
        if (UpsideDownOnly(z) && !upsideDown) continue;
        const DamageZone& zone = mCore.zones[z];
        Vector3 c{0.0f, 0.0f, 0.0f};
        for (const Vector3& corner : zone.corners)
            c = Add(c, corner);
        // Centre of the four corners, moved from car to world space.
        c = TransformPoint(Scale(c, 0.25f), S);
        const Vector3 n = Normalised(Rotate(zone.normal, S));
        // Builds two axes in the plane of the zone, with ax level in the world. For a normal
        // pointing straight up or down the cross product vanishes, so the next line starts from
        // the x axis instead.
        Vector3 ax = Normalised(Cross(Vector3{0.0f, 1.0f, 0.0f}, n));
        if (Dot(ax, ax) == 0.0f) ax = Normalised(Cross(Vector3{1.0f, 0.0f, 0.0f}, n));
        const Vector3 ay = Cross(n, ax);
        auto zx = [&](const Vector3& p) { return Dot(Sub(p, c), ax); };
        auto zy = [&](const Vector3& p) { return Dot(Sub(p, c), ay); };

        // W is how much of the zone's width is covered, X whether the heights meet, and depth how
        // far the zone's centre is from the other party. `narrow` marks an obstacle smaller than
        // the zone, which skips the facing test.
        float W = 0.0f, X = 0.0f, depth;
        bool narrow = false;
        if (kind == Info::kWorldTriangle) {
            // Struck from below: the ground counts for zones facing down.
            W = X = Dot(n, Vector3{0.0f, -1.0f, 0.0f}) > std::cos(60.0f * Rig::kPi / 180.0f) ? 1.0f : 0.0f;
            // For the ground, depth is the height of the zone's centre above the contact point,
            // and zero below it.
            depth = c.y - point.y > 0.0f ? c.y - point.y : 0.0f;
        } else {
            const Vector3 oa = Add(other.centre, h), ob = Sub(other.centre, h);
            float ox0 = std::fmin(zx(oa), zx(ob)), ox1 = std::fmax(zx(oa), zx(ob));
            float oy0 = std::fmin(zy(oa), zy(ob)), oy1 = std::fmax(zy(oa), zy(ob));
            float zx0 = FLT_MAX, zx1 = -FLT_MAX, zy0 = FLT_MAX, zy1 = -FLT_MAX;
            for (const Vector3& corner : zone.corners) {
                const Vector3 wc = TransformPoint(corner, S);
                zx0 = std::fmin(zx0, zx(wc)), zx1 = std::fmax(zx1, zx(wc));
                zy0 = std::fmin(zy0, zy(wc)), zy1 = std::fmax(zy1, zy(wc));
            }
            const float zw = zx1 - zx0;
            // A zone of no width is covered by nothing.
            if (zw > 0.0f) {
                // The other party covers the upper end of the zone. A zone from -1 to 1 and an
                // obstacle from 0 to 3 give (1 - 0) / 2 = 0.5.
                if (zx0 < ox0 && ox0 < zx1 && zx1 < ox1) {
                    W = (zx1 - ox0) / zw;
                    narrow = zw > ox1 - ox0;
                } else if (ox0 < zx0 && zx0 < ox1 && ox1 < zx1) {
                    W = (ox1 - zx0) / zw;
                    narrow = zw > ox1 - ox0;
                } else if (ox0 <= zx0 && zx1 <= ox1) {
                    W = 1.0f;
                } else if (zx0 <= ox0 && ox1 <= zx1) {
                    // An obstacle lying wholly within the zone's width counts as full cover, so a
                    // pole hits as hard as a wall.
                    W = 1.0f;
                    narrow = true;
                    if (z == 3) {
                        frontHit = true;
                        // Coordinates start at the zone's centre, so this is the obstacle's centre
                        // over half the zone's width: from -0.2 to 0.6 on a width of 2 gives 0.2.
                        // AdjustFrontHit shares the hit between zones 2 and 16 with it.
                        const float o = (ox0 + ox1) / zw;
                        frontOffset = o < -1.0f ? -1.0f : (o > 1.0f ? 1.0f : o);
                    }
                }
            }
            // Height is all or nothing; intervals that just touch count.
            if (oy0 <= zy1 && zy0 <= oy1) {
                X = 1.0f;
                const bool inside = zy0 <= oy0 && oy1 <= zy1;
                const bool shorter = oy1 - oy0 < zy1 - zy0;
                if (inside || shorter) narrow = true;
            }
            depth = BoxDistance(c, other.centre, otherInverse, other.half);
            // The test below sends a ray from the zone's centre along its normal, and a ray that
            // starts inside a box has no front face ahead. The box is therefore moved out along
            // the normal; a flat box is moved by its distance along it.
            Vector3 p{0.0f, 0.0f, 0.0f};
            if (depth < 0.0f)
                p = Scale(n, 2.0f * largestHalf);
            else if (other.half.z == 0.0f)
                p = Scale(n, 2.0f * std::fabs(Dot(Sub(other.centre, c), n)));
            if (!narrow && W * X > 0.0f) {
                // The zone must face a side of the other's box.
                const Vector3 centre = Add(other.centre, p);
                // No point of the box lies farther than the distance to its centre plus its half
                // diagonal, so hits beyond that are dropped.
                const float length = Length(Sub(c, centre)) + Length(h);
                bool crosses = false;
                for (int axis = 0; axis < 3 && !crosses; ++axis)
                    for (float sign : {1.0f, -1.0f}) {
                        const Vector3 fn = Scale(Row(other.orientation, axis), sign);
                        const float along = Dot(fn, n);
                        // Leaves just the faces turned towards the zone, and keeps the division by
                        // `along` away from zero.
                        if (!(along < 0.0f)) continue;
                        const float halfAxis =
                            axis == 0 ? other.half.x : (axis == 1 ? other.half.y : other.half.z);
                        const Vector3 facePoint = Add(centre, Scale(fn, halfAxis));
                        // Where the ray meets the plane of the face. With the zone facing +z and
                        // the face 3 ahead facing -z, this is -3 / -1 = 3.
                        const float t = Dot(Sub(facePoint, c), fn) / along;
                        if (t < 0.0f || t > length) continue;
                        const Vector3 q = TransformPoint(Sub(Add(c, Scale(n, t)), centre), otherInverse);
                        const float qs[3] = {q.x, q.y, q.z};
                        const float hs[3] = {other.half.x, other.half.y, other.half.z};
                        bool within = true;
                        // The point already lies on the plane of the face, so the other two axes
                        // decide whether it is within the face. The small slack keeps points on an
                        // edge from being lost to rounding.
                        for (int k = 0; k < 3; ++k)
                            if (k != axis && std::fabs(qs[k]) > hs[k] + 1e-4f) within = false;
                        if (within) {
                            crosses = true;
                            break;
                        }
                    }
                // A zone that faces no side of the box gets no cover, so its amount comes out as
                // zero.
                if (!crosses) W = 0.0f;
            }
        }
        depths[z] = depth;

        const Vector3 carNormal = zone.normal;
        // The share of G that runs into the zone, in car space. Zones turned away get 0 and are
        // skipped with their impact still at zero.
        const float k = -Dot(Normalised(carNormal), G) > 0.0f ? -Dot(Normalised(carNormal), G) : 0.0f;
        if (!(k > 0.0f)) continue;
        const int index = kZones[z].tuning;
        float M = CurveValue(tuning, index, k * kMphPerMs);
        // Sliding on the roof multiplies the damage by 50, and a spin about the car's long axis
        // faster than 1 adds a factor of ten times the spin: at 1.5 the total is 15 * 50 = 750.
        if (kind == Info::kWorldTriangle && upsideDown) {
            const IRigidBody* body = GetOwnerBody();
            if (body != nullptr) {
                const float roll = std::fabs(Rotate(body->GetAngularVelocity(), toCar).z);
                if (roll > 1.0f) M *= 10.0f * roll;
            }
            M *= 50.0f;
        }
        float weight = 0.0f;
        if (PropWeight(otherSimable, weight)) {
            const IVehicle* vehicle = GetVehicle();
            const float mine = vehicle != nullptr ? LayoutFloat(vehicle->GetVehicleAttributes(), 560) : 0.0f;
            // A prop lighter than the car does less: 200 against 1000 leaves a fifth. A heavier
            // one adds nothing, and an unknown weight of the car leaves M as it is.
            if (mine > 0.0f) M *= weight / mine < 1.0f ? weight / mine : 1.0f;
        }
        const float amount = Clamp01(M * W * X);
        mDef.zoneImpacts[z] = amount;
        // Counts zones that were really hit; a missed zone must not set the reference depth for
        // the falloff below.
        if (amount > 0.0f && (!any || depth < smallest)) smallest = depth, any = true;
    }
    // Zones deeper than the shallowest fall off.
    for (int z = 0; z < kDamageZones; ++z)
        if (mDef.zoneImpacts[z] > 0.0f) {
            // Bell-shaped falloff: a zone 0.2 beyond the shallowest keeps about 61 percent of its
            // impact, one 0.5 beyond about 4 percent.
            const float e = depths[z] - smallest;
            mDef.zoneImpacts[z] *= std::exp(-(e * e) / 0.08f);
        }
}

// Advances one zone's level and trims its impact to match. The whole part of the level is the
// stage, 0 to 3, the rest the progress within it. `a` is the deformation the zone already has, and
// at `cap` no further stage is entered.
void AttachSystemInPhysics::UpdateZoneLevel(int zone, float a, const Attrib::Instance& tuning, float cap) {
    float& R = mDef.zoneImpacts[zone];
    float& L = mDef.zoneLevels[zone];
    // A zone at the last stage takes no more deformation.
    if (L >= 3.0f) {
        R = 0.0f;
        return;
    }

    const int index = kZones[zone].tuning;
    // The stage values go through the zone's curve, so the thresholds are on the same scale as the
    // impacts. The first two are equal, so an impact that reaches the first leaves stage 0 at
    // once.
    const float r0 = CurveValue(tuning, index, StageValue(tuning, index, 0));
    const float T[4] = {r0, r0, CurveValue(tuning, index, StageValue(tuning, index, 1)),
                        CurveValue(tuning, index, StageValue(tuning, index, 2))};
    // Climbs stage by stage, at most three times. With thresholds 0.1, 0.1, 0.4 and 0.8, no
    // earlier deformation and an impact of 0.5, the level goes from 0 to 1 to 2 and ends at 2 +
    // 0.1 / 0.4 = 2.25.
    for (int guard = 0; guard < 4; ++guard) {
        const int k = int(L) < 0 ? 0 : (int(L) > 2 ? 2 : int(L));
        // A zone the impact did not reach climbs no stage (stages that start
        // at 0 would otherwise raise it with nothing).
        if (R < T[k] || !(R > 0.0f)) {
            R = 0.0f;
            break;
        }
        if (R + a < T[k + 1]) break;
        // Small hits may not add up to a new stage: the impact alone has to reach the threshold.
        // From level 1 with a = 0.2, an impact of 0.3 falls short of 0.4 and is cut to 0.199, so
        // the total stops just below it.
        if (L >= cap || R < T[k + 1]) {
            R = T[k + 1] - a - 0.001f;
            break;
        }
        L = float(k + 1) < 3.0f ? float(k + 1) : 3.0f;
        if (L >= 3.0f) break;
    }
    R = Clamp01(R);
    if (L < 3.0f) {
        const int k = int(L) < 0 ? 0 : (int(L) > 2 ? 2 : int(L));
        const float range = T[k + 1] - T[k];
        float fraction = range > 0.0f ? (R + a - T[k]) / range : 0.0f;
        // Held at 0.99 so that the whole part changes in the loop above and nowhere else.
        fraction = !(fraction > 0.0f) ? 0.0f : (fraction > 0.99f ? 0.99f : fraction);
        L = float(k) + fraction;
    }
}

void AttachSystemInPhysics::UpdateOverallLevel() {
    float& level = mDef.damageLevel;
    // From here on the zone levels stand still, and the impacts reach the panels without being
    // trimmed.
    if (level >= 3.0f) return;
    const float before = level;
    // Lying upside down wrecks the car at once, whatever the zones say.
    if (IsUpsideDown()) {
        level = 3.0f;
        mWrecked = 1;
    }
    const Attrib::Instance tuning = ZoneTuning();
    if (tuning.IsValid()) {
        const AttachPart* meshPart = mCore.root != nullptr ? mCore.root->partner : nullptr;
        for (int z = 0; z < kDamageZones; ++z) {
            const PartZoneDeform* record =
                meshPart != nullptr && meshPart->zoneDeforms.Has(z) ? meshPart->zoneDeforms.data[z] : nullptr;
            // Works on the impacts as well as the levels: UpdateZoneLevel cuts zoneImpacts in
            // place, and DeformZone later uses the cut values.
            UpdateZoneLevel(z, record != nullptr ? record->fraction : 0.0f, tuning, 3.0f);
            // The overall level follows the worst zone and does not drop when a zone's level does.
            if (mDef.zoneLevels[z] > level) level = mDef.zoneLevels[z];
        }
    }
    if (level > 2.99f && Physics::ReadDataInt(kDamageCapItem) != 0) level = 2.99f;
    if (level != before) PostOverallDamageNotice();
}

void AttachSystemInPhysics::AdjustFrontHit(bool frontHit, float frontOffset) {
    float* amount = mDef.zoneImpacts;
    float* level = mDef.zoneLevels;
    if (!frontHit) {
        // Zones 16 and 19 mirror 2 and 6. Taking the smaller amount off both leaves just the
        // difference on the harder hit side: 0.5 and 0.2 become 0.3 and 0.
        for (const auto& pair : {std::pair<int, int>{2, 16}, std::pair<int, int>{6, 19}}) {
            const float s = std::fmin(amount[pair.first], amount[pair.second]);
            amount[pair.first] = Clamp01(amount[pair.first] - s);
            amount[pair.second] = Clamp01(amount[pair.second] - s);
        }
        return;
    }
    // Saved for the way back at the end, in case the shared hit would change the overall stage.
    const float level2 = level[2], level16 = level[16];
    const float a2 = amount[2], a16 = amount[16], a3 = amount[3];
    // Shares zone 3's impact between its neighbours by where it was struck: 0.4 at an offset of
    // 0.5 gives 0.6 and 0.2. At an offset of 1 or -1 one side gets it all, doubled.
    amount[2] = std::fmax(a3 * (1.0f + frontOffset), 0.0f);
    amount[16] = std::fmax(a3 * (1.0f - frontOffset), 0.0f);
    amount[3] = 0.0f;
    level[3] = 0.0f;
    const Attrib::Instance tuning = ZoneTuning();
    if (!tuning.IsValid()) return;
    const int32_t body = FindPart(NameKey("CAR"), 2);
    const AttachPart* car =
        body >= 0 ? GetPart(body) : (mCore.root != nullptr ? mCore.root->partner : nullptr);
    auto fraction = [&](int z) {
        const PartZoneDeform* r =
            car != nullptr && car->zoneDeforms.Has(z) ? car->zoneDeforms.data[z] : nullptr;
        return r != nullptr ? r->fraction : 0.0f;
    };
    const float overall = mDef.damageLevel;
    // The overall level has been settled already, so the two sides may climb no higher than its
    // whole stage: at 1.6 they stop at stage 1.
    UpdateZoneLevel(2, fraction(2), tuning, std::floor(overall));
    UpdateZoneLevel(16, fraction(16), tuning, std::floor(overall));
    UpdateZoneLevel(3, fraction(3), tuning, 3.0f);
    const float worst = std::fmax(std::fmax(level[2], level[16]), std::fmax(level[3], overall));
    // The shared hit would move the car to another stage than the one announced, so the saved
    // levels and amounts are put back.
    if (int(worst) != int(overall)) {
        level[2] = level2;
        level[16] = level16;
        amount[2] = a2;
        amount[16] = a16;
        amount[3] = a3;
    }
}

// Applies a zone's impact to the mesh parts that have a shape for it. Each is reached through its
// partner, the part that carries the joints and flags; if that one is detached, the mesh is left
// as it is.
void AttachSystemInPhysics::DeformZone(int zone, float amount) {
    for (AttachPart* part : mCore.parts) {
        if (part == nullptr || !IsMeshPart(*part)) continue;
        if (!part->zoneDeforms.Has(zone) || part->zoneDeforms.data[zone] == nullptr) continue;
        AttachPart* carrier = part->partner;
        if (carrier == nullptr || (carrier->flags & AttachPart::kDetached)) continue;
        // The main body is deformed like the others but not listed as a changed part.
        if (part != mCore.body) AddChangedPart(*carrier, 0);
        ApplyZoneFraction(*part, zone, amount);
        if (part->flags & AttachPart::kReshapePending) mCore.reshapePending = 1;
    }
}

void AttachSystemInPhysics::ApplyZoneFraction(AttachPart& part, int zone, float x) {
    if (!part.zoneDeforms.Has(zone) || part.zoneDeforms.data[zone] == nullptr) return;
    PartZoneDeform& record = *part.zoneDeforms.data[zone];
    const float b = Clamp01(record.fraction + x);
    // Steps under 0.02 are dropped without being stored, so a part at 0.99 stays there although 1
    // is the limit.
    if (b - record.fraction < 0.02f) return;
    record.fraction = b;
    // The point lists may differ in length, so the loop keeps to the shortest. Offsets that are
    // missing or made for another point count are not used at all, while the new fraction stays
    // stored.
    int n = part.mesh != nullptr ? part.mesh->pointCount : 0;
    if (part.zoneMin.Size() < n) n = part.zoneMin.Size();
    if (part.zoneMax.Size() < n) n = part.zoneMax.Size();
    if (record.offsets == nullptr || record.count != uint8_t(n)) n = 0;
    float depth = 0.0f;
    for (int j = 0; j < n; ++j) {
        const Vector3 o = Scale(record.offsets[j], b);
        float* lo = &part.zoneMin.data[j].x;
        float* hi = &part.zoneMax.data[j].x;
        const float os[3] = {o.x, o.y, o.z};
        for (int c = 0; c < 3; ++c) {
            // Keeps the extremes per axis instead of a sum, so overlapping zones do not pile up:
            // pushes of -0.05 and -0.08 leave -0.08. ReshapePart later adds the two extremes.
            if (os[c] < lo[c]) lo[c] = os[c];
            if (os[c] > hi[c]) hi[c] = os[c];
            // Compared, not fmax'ed: this loop runs for every point of every
            // zone an impact reaches, and fmax is a library call.
            const float a = std::fabs(lo[c]), h = std::fabs(hi[c]);
            if (a > depth) depth = a;
            if (h > depth) depth = h;
        }
    }
    // The depth comes from the stored extremes, so earlier hits by other zones count towards it.
    // Lights and glass are checked here, while the mesh waits for ReshapePart.
    if (depth > 0.01f) {
        CheckLightsAndGlass(part, zone);
        part.flags |= AttachPart::kReshapePending;
    }
}

void AttachSystemInPhysics::CheckLightsAndGlass(AttachPart& part, int zone) {
    IDamageableVehicle* damage = Find<IDamageableVehicle>();
    if (damage == nullptr || !part.zoneDeforms.Has(zone) || part.zoneDeforms.data[zone] == nullptr) return;
    const Attrib::Instance tuning = ZoneTuning();
    const int index = kZones[zone].tuning;
    // Compared with the total deformation of the zone, not with the last hit, so several weaker
    // hits can break a light in the end.
    const float x = part.zoneDeforms.data[zone]->fraction;
    const float t5 = StageValue(tuning, index, 5), t6 = StageValue(tuning, index, 6),
                t7 = StageValue(tuning, index, 7);
    const ISimable* self = GetOwnerSimable();
    // The vehicle's own handle: most cars have no owner, and a zero handle
    // would name no car to the glass sound.
    const uint32_t handle = self != nullptr ? ISimable::HandleValue(self->GetInstanceHandle()) : 0u;
    auto announce = [&](uint8_t broken, uint8_t glass, uint32_t bit) {
        MNotifyGlassDamage message;
        message.body.vehicle = handle;
        message.body.broken = broken;
        message.body.glass = glass;
        message.body.bit = int32_t(bit);
        message.Post(Hermes::Ports::kGameplay);
    };
    if (x > t5) {
        auto breakLight = [&](uint32_t bit) {
            // A light already broken is passed over, so its message goes out once.
            if (damage->TestLightBitsA(bit)) return;
            damage->SetLightBitsA(bit, true);
            announce(1, 0, bit);
        };
        const uint8_t lights = kZones[zone].lights;
        if (lights & 0x02) breakLight(0x02);
        if (lights & 0x01) breakLight(0x01);
        // Each rear light bit has a second bit that breaks along with it and is announced by
        // itself.
        if (lights & 0x10) breakLight(0x10), breakLight(0x80);
        if (lights & 0x08) breakLight(0x08), breakLight(0x40);
    }
    for (uint32_t bit = 0x01; bit <= 0x20; bit <<= 1) {
        if (!(kZones[zone].glass & bit)) continue;
        // Past t7 a pane goes into the A bits and is announced as broken, past t6 into the B bits
        // as not broken. Pane 0x01 is kept out of the first case, so however hard the hit it goes
        // no further than the second.
        if (x > t7 && bit != 0x01) {
            if (damage->TestGlassBitsA(bit)) continue;
            damage->SetGlassBitsA(bit, true);
            announce(1, 1, bit);
        } else if (x > t6) {
            if (damage->TestGlassBitsB(bit)) continue;
            damage->SetGlassBitsB(bit, true);
            announce(0, 1, bit);
        }
    }
}

void AttachSystemInPhysics::ReshapePart(AttachPart& part) {
    // Cleared before the early return, so a part without a usable mesh does not stay pending.
    part.flags &= ~AttachPart::kReshapePending;
    DeformMesh* mesh = part.mesh;
    if (mesh == nullptr || mesh->points == nullptr || mesh->restPoints == nullptr) return;
    int n = mesh->pointCount;
    if (part.zoneMin.Size() < n) n = part.zoneMin.Size();
    if (part.zoneMax.Size() < n) n = part.zoneMax.Size();
    bool moved = false, crumpled = false;
    for (int j = 0; j < n; ++j) {
        const Vector3& rest = mesh->restPoints[j].position;
        // Built from the rest position each time, so calling this again with the same extremes
        // gives the same shape.
        const Vector3 next = Add(rest, Add(part.zoneMin.data[j], part.zoneMax.data[j]));
        const Vector3 d = Sub(next, rest);
        const float d2 = Dot(d, d);
        if (d2 > 0.0001f) moved = true;
        float& w = mesh->points[j].crumple;
        // The weight reaches 1 at a displacement of 0.12.
        const float rise = (d2 - 0.0004f) * 71.428574f;
        if (rise > w && w < 1.0f) {
            w = rise;
            if (w >= 1.0f) crumpled = true;
        }
        mesh->points[j].position = next;
    }
    // The stamp records the frame of the change. Movement is measured from the rest shape, with
    // 0.01 as the smallest that counts.
    if (moved || crumpled) mesh->stamp = static_cast<int32_t>(WorldRenderer().RenderFrameNumber());
}

void AttachSystemInPhysics::PostDamageNotice(const Info* info) {
    // Part damage is brought up to date before the message goes out, so receivers find the new
    // state.
    for (int i = 0; i < mChangedCount; ++i)
        if (AttachPart* part = GetPart(mChanged[i])) UpdatePartDamage(*part);
    MNotifyCarDamage message;
    const ISimable* self = GetOwnerSimable();
    message.body.vehicle = self != nullptr ? ISimable::HandleValue(self->GetInstanceHandle()) : 0u;
    // Copies the whole fixed array; `count` says how many entries are valid.
    std::memcpy(message.body.parts, mChanged, sizeof mChanged);
    message.body.count = mChangedCount;
    if (info != nullptr) {
        const Vector3 n = V(info->normal);
        // One bit for each of two car axes, by the side the normal points to: 0x01 or 0x02 along
        // row 0, 0x04 or 0x08 along row 2. A normal along positive row 0 and negative row 2 gives
        // 0x05.
        message.body.sideFlags = (Dot(n, Row(mDef.rootFrame, 0)) >= 0.0f ? 0x01 : 0x02) |
                                 (Dot(n, Row(mDef.rootFrame, 2)) < 0.0f ? 0x04 : 0x08);
        message.body.strength = info->firstSpeedChange + info->secondSpeedChange;
        message.body.position = V(info->point);
    } else if (self != nullptr) {
        // Without a collision there is no contact point, so the car's own position is sent, and
        // side and strength are not filled in.
        message.body.position = self->GetPosition();
    }
    message.Post(Hermes::Ports::kGameplay);
    // Empties the list so that these parts are not announced again.
    mChangedCount = 0;
}
