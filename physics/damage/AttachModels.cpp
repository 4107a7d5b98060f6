// Part models, mounts, anchors and car slots: the render models that follow
// the parts (and that the parts follow once they fly on their own), the
// named mounts of the drawn car, and the map from the car's part slots to
// the rig's parts.
#include "core/Hash.h"
#include "game/sim/Model.h"
#include "game/sim/Simable.h"
#include "physics/damage/AttachSystem.h"
#include "physics/damage/DamageServices.h"
#include "physics/damage/MeshAnchors.h"
#include "physics/damage/RigMath.h"
#include "physics/dynamics/Boundable.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/IVehicleParts.h"
#include "vehicle/geometry/CollisionGeometry.h"

#include <cstring>

using namespace Rig;

namespace {

// The mount key whose frame is turned a quarter about x before use.
constexpr uint32_t kTurnedMountKey = 0x494ED280u;
// Passed to BindFrameToMesh for both anchors of a mount.
constexpr float kAnchorScale = 0.01f;
// Distance from the mount's origin to each of its two anchors, along the frame's own x axis.
constexpr float kMountAnchorSpread = 0.1f;

// Asks the object that owns the simable for another of its interfaces. A null simable, a missing
// owner or an unsupported interface comes back as null, so callers test only the result.
template <class T> T* OwnerInterface(const ISimable* simable) {
    const UCOM::Object* owner = simable != nullptr ? simable->UCOM::IUnknown::GetOwner() : nullptr;
    return owner != nullptr ? owner->QueryInterface<T>() : nullptr;
}

// Shows or hides the geometry of the part on the object its model draws.
void ShowGeometry(const AttachPart& part, uint32_t key, bool show) {
    // A part without a model yields no renderable, so the call then does nothing.
    const IRenderable* renderable = OwnerInterface<IRenderable>(part.model);
    IModel* model = renderable != nullptr ? renderable->GetModel() : nullptr;
    if (model == nullptr) return;
    if (show)
        model->ShowPart(key);
    else
        model->HidePart(key);
}

} // namespace

// Hashes the name with a to z raised to capitals, so lookups ignore ASCII case. Only the first 127
// characters count, so longer names that differ after that share a key. Null and empty names give
// 0, which the Find functions treat as no name.
uint32_t AttachSystemInPhysics::NameKey(const char* name) {
    if (name == nullptr || name[0] == '\0') return 0;
    char caps[128];
    int n = 0;
    for (; n < 127 && name[n] != '\0'; ++n)
        caps[n] = (name[n] >= 'a' && name[n] <= 'z') ? char(name[n] - 'a' + 'A') : name[n];
    // The length is passed along, so the buffer needs no terminator.
    return HashBytes32(caps, uint32_t(n));
}

// Returns the index of the first part with this key, or -1. A carrier and its mesh part can share
// a name, so which picks between them: 2 accepts mesh parts only, while other values accept only
// parts that are not mesh parts.
int32_t AttachSystemInPhysics::FindPart(uint32_t key, int which) const {
    if (key == 0) return -1;
    for (int32_t i = 0; i < mCore.parts.Size(); ++i) {
        const AttachPart* part = mCore.parts.data[i];
        if (part == nullptr || part->nameKey != key) continue;
        if ((which == 2) == IsMeshPart(*part)) return i;
    }
    return -1;
}

// Hashes the entry names afresh on each call and takes the first match, so the cost grows with the
// number of entries.
PartModelEntry* AttachSystemInPhysics::FindModelEntry(uint32_t key) const {
    if (key == 0) return nullptr;
    for (PartModelEntry& entry : mCore.models)
        if (NameKey(entry.name) == key) return &entry;
    return nullptr;
}

// Matches the hash of the mount's name, whereas MountByKey compares the stored key field. Part
// name keys are looked up here, and keys given by callers of the mount functions go to MountByKey.
PartMount* AttachSystemInPhysics::FindMount(uint32_t key) const {
    if (key == 0) return nullptr;
    for (PartMount& mount : mCore.mounts)
        if (NameKey(mount.name) == key) return &mount;
    return nullptr;
}

// ---- car slots ------------------------------------------------------------------------------

void AttachSystemInPhysics::ResolveCarSlot(int32_t carSlot) {
    // Goes from slot to attach point, to the point's name, to the model entry of that name, and
    // from the entry's partName to a part that is not a mesh part. A miss is stored as -1, which
    // SlotPart does not look up again.
    Physics::IDamageCarData& car = Physics::DamageCarDataService::Get();
    const char* name = car.GetAttachPointName(car.GetCarSlotAttachPoint(carSlot));
    const PartModelEntry* entry = FindModelEntry(NameKey(name));
    mDef.carSlotMap[carSlot] = entry != nullptr ? FindPart(NameKey(entry->partName), 1) : -1;
}

AttachPart* AttachSystemInPhysics::SlotPart(int32_t carSlot) {
    // The map holds the renderer's slots 0 to 149; any other slot has no part.
    if (!IsLoaded() || carSlot < 0 || carSlot >= kCarSlotMapSize) return nullptr;
    // A value of -2 marks a slot not looked up yet, so each slot is resolved on first use and its
    // result kept in the map.
    if (mDef.carSlotMap[carSlot] == -2) ResolveCarSlot(carSlot);
    return GetPart(mDef.carSlotMap[carSlot]);
}

AttachPart* AttachSystemInPhysics::GetCarSlotMeshPart(int32_t carSlot) {
    AttachPart* part = SlotPart(carSlot);
    return part != nullptr ? part->partner : nullptr;
}

// Steps from the slot's part to its mesh partner and back to that partner's own partner, whose
// flag decides. If a link is missing, the slot counts as not detached.
bool AttachSystemInPhysics::IsCarSlotDetached(int32_t carSlot) {
    const AttachPart* meshPart = GetCarSlotMeshPart(carSlot);
    const AttachPart* carrier = meshPart != nullptr ? meshPart->partner : nullptr;
    return carrier != nullptr && (carrier->flags & AttachPart::kDetached) != 0;
}

// Looks the entry up by name each time instead of using the slot map, so it can find an entry even
// for a slot that has no part.
PartModelEntry* AttachSystemInPhysics::GetCarSlotModelEntry(int32_t carSlot) {
    if (!IsLoaded() || carSlot < 0 || carSlot >= kCarSlotMapSize) return nullptr;
    Physics::IDamageCarData& car = Physics::DamageCarDataService::Get();
    return FindModelEntry(NameKey(car.GetAttachPointName(car.GetCarSlotAttachPoint(carSlot))));
}

// Returns the part's index, or -1 with out left untouched. A null out is allowed when only the
// index is wanted.
int32_t AttachSystemInPhysics::GetCarSlotMatrix(int32_t carSlot, Matrix4* out) {
    AttachPart* part = SlotPart(carSlot);
    if (part == nullptr) return -1;
    // Matrices act on row vectors, so the left factor applies first: the bind pose is undone, then
    // the current pose applied. With pure shifts, a bind at x = 2 and a world at x = 5 give a
    // delta of 3.
    Matrix4 delta = Mul(Inverse(part->bind), GetWorldMatrix(*part));
    // Geometry of a mounted part starts at the mount's own origin, so the mount frame goes in
    // front. Continuing the numbers, a mount frame at x = 2 before a delta of 3 lands at x = 5.
    if (part->flags & AttachPart::kMountAttached) delta = Mul(MountFrame(*part), delta);
    if (out != nullptr) *out = delta;
    return mDef.carSlotMap[carSlot];
}

// Puts the bind pose in front of the given matrix. For a part not attached to a mount, feeding in
// the delta from GetCarSlotMatrix yields the part's world matrix again. The result says whether
// the slot has a part, even when inOut is null.
bool AttachSystemInPhysics::TransformByCarSlot(int32_t carSlot, Matrix4* inOut) {
    const AttachPart* part = SlotPart(carSlot);
    if (part == nullptr) return false;
    if (inOut != nullptr) *inOut = Mul(part->bind, *inOut);
    return true;
}

// ---- mounts and anchors ---------------------------------------------------------------------

namespace {

PartMount* MountByKey(const AttachArray<PartMount>& mounts, uint32_t key) {
    for (PartMount& mount : mounts)
        if (mount.key == key) return &mount;
    return nullptr;
}

// A mount needs two anchors. Owned storage can grow in AppendAnchor, but borrowed storage must
// already have both places free.
bool AnchorRoom(const AttachArray<MeshAnchor>& anchors) {
    return anchors.owns || (anchors.data != nullptr && anchors.capacity - anchors.Size() >= 2);
}

// Returns the index of the new anchor, or -1 when borrowed storage is full or absent. Owned
// storage grows from 8 to 16 to 32 and so on.
int32_t AppendAnchor(AttachArray<MeshAnchor>& anchors, const MeshAnchor& anchor) {
    if (anchors.count < 0) anchors.count = 0;
    if (anchors.data == nullptr || anchors.count >= anchors.capacity) {
        if (!anchors.owns) return -1;
        const int32_t capacity = anchors.capacity > 0 ? anchors.capacity * 2 : 8;
        auto* grown = static_cast<MeshAnchor*>(AllocRigStorage(size_t(capacity) * sizeof(MeshAnchor)));
        // Anchors move as raw bytes, so MeshAnchor must stay trivially copyable. The old block may
        // be released only after this copy.
        if (anchors.data != nullptr)
            std::memcpy(grown, anchors.data, size_t(anchors.count) * sizeof(MeshAnchor));
        FreeRigStorage(anchors.data);
        anchors.data = grown;
        anchors.capacity = capacity;
    }
    anchors.data[anchors.count] = anchor;
    return anchors.count++;
}

} // namespace

// Returns 0 when nothing was changed and 1 once the part has taken the new frame. A result of 1
// does not mean the mount is attached: without a carrier mesh, or when binding fails, the part
// keeps the frame but kMountAttached stays clear.
int32_t AttachSystemInPhysics::AttachMount(uint32_t key, const Matrix4* frame) {
    if (!IsLoaded() || frame == nullptr) return 0;
    PartMount* mount = MountByKey(mCore.mounts, key);
    // Room is checked before the part is touched, so the two appends further down cannot run out
    // of borrowed storage halfway.
    if (mount == nullptr || mount->part < 0 || !AnchorRoom(mDef.anchors)) return 0;
    AttachPart* part = GetPart(mount->part);
    if (part == nullptr || (part->flags & AttachPart::kMountAttached)) return 0;
    Matrix4 B = Matrix4Identity();
    // Multiplied in front of the frame, these rows make the frame's z axis the new y axis and its
    // negated y axis the new z axis. The x axis and the origin stay as they were.
    if (key == kTurnedMountKey) {
        SetRow(B, 1, Vector3{0.0f, 0.0f, 1.0f}, 0.0f);
        SetRow(B, 2, Vector3{0.0f, -1.0f, 0.0f}, 0.0f);
    }
    const Matrix4 F = Mul(B, *frame);
    // Setting the previous pose along with the current one keeps the jump to the mount from
    // looking like movement.
    part->bind = part->world = part->previousWorld = F;
    // Keeps the rule that local times the parent's bind gives the part's own bind.
    part->local = part->parent != nullptr ? Mul(F, Inverse(part->parent->bind)) : F;
    // Moves the first mesh point to the mount's origin, in both the live and the rest shape.
    // Position and previous are made equal, so the move leaves no difference between them.
    if (part->mesh != nullptr && part->mesh->pointCount > 0) {
        const Vector3 at = Row(*frame, 3);
        if (part->mesh->points != nullptr)
            part->mesh->points[0].position = part->mesh->points[0].previous = at;
        if (part->mesh->restPoints != nullptr)
            part->mesh->restPoints[0].position = part->mesh->restPoints[0].previous = at;
    }
    const AttachPart* carrier = GetPart(mount->meshPart);
    if (carrier == nullptr || carrier->mesh == nullptr || carrier->skin == nullptr) return 1;
    MeshAnchor anchors[2];
    // With the origin at x = 1 and a unit x axis along x, the anchors bind at 1.1 and 0.9, and
    // MountFrame blends them back to 1.0. Both are bound before either is stored, so a failure
    // leaves no half-attached mount.
    for (int i = 0; i < 2; ++i) {
        Matrix4 shifted = F;
        SetRow(shifted, 3,
               Add(Row(F, 3), Scale(Row(F, 0), i == 0 ? kMountAnchorSpread : -kMountAnchorSpread)), 1.0f);
        if (!BindFrameToMesh(shifted, carrier->skin->triangles, carrier->skin->triangleCount, anchors[i],
                             carrier->mesh->points, carrier->mesh->pointCount, kAnchorScale))
            return 1;
    }
    // The mount keeps indices rather than pointers, because the array may move when it grows.
    mount->anchors[0] = AppendAnchor(mDef.anchors, anchors[0]);
    mount->anchors[1] = AppendAnchor(mDef.anchors, anchors[1]);
    part->flags |= AttachPart::kMountAttached | AttachPart::kMatrixInvalid;
    // The joint's rest frames must follow the part to its new place. The relative one is measured
    // against the parent's bind, just like part->local.
    if (AttachJoint* joint = GetJoint(mount->joint)) {
        joint->mountFrame = joint->frame = F;
        joint->relativeFrame = part->parent != nullptr ? Mul(F, Inverse(part->parent->bind)) : F;
    }
    return 1;
}

// Gives the mount's frame on the carrier's mesh as it is now bent, halfway between its two
// anchors. The mount is found through the part's name key, so the names must agree. Without a
// mount, mesh or stored anchors the result is the identity, which leaves a caller's product
// unchanged.
Matrix4 AttachSystemInPhysics::MountFrame(const AttachPart& part) const {
    const PartMount* mount = IsLoaded() ? FindMount(part.nameKey) : nullptr;
    const AttachPart* carrier = mount != nullptr ? GetPart(mount->meshPart) : nullptr;
    if (carrier == nullptr || carrier->mesh == nullptr || !mDef.anchors.Has(mount->anchors[0]) ||
        !mDef.anchors.Has(mount->anchors[1]))
        return Matrix4Identity();
    const DeformMesh& mesh = *carrier->mesh;
    return InterpolateFrame(
        AnchorToMatrix(mesh.points, mesh.pointCount, mDef.anchors.data[mount->anchors[0]]),
        AnchorToMatrix(mesh.points, mesh.pointCount, mDef.anchors.data[mount->anchors[1]]), 0.5f);
}

// Builds the same product as GetCarSlotMatrix does for an attached part, but starts from a mount
// key. It returns false, with out untouched, unless the mount is attached.
bool AttachSystemInPhysics::GetMountMatrix(uint32_t key, Matrix4* out) {
    if (!IsLoaded()) return false;
    const PartMount* mount = MountByKey(mCore.mounts, key);
    AttachPart* part = mount != nullptr ? GetPart(mount->part) : nullptr;
    if (part == nullptr || !(part->flags & AttachPart::kMountAttached)) return false;
    if (out != nullptr) *out = Mul(MountFrame(*part), Mul(Inverse(part->bind), GetWorldMatrix(*part)));
    return true;
}

// Uses only the bind pose, so unlike GetMountMatrix it also works while the mount is not attached.
bool AttachSystemInPhysics::TransformByMount(uint32_t key, Matrix4* inOut) {
    if (!IsLoaded()) return false;
    const PartMount* mount = MountByKey(mCore.mounts, key);
    const AttachPart* part = mount != nullptr && mount->part >= 0 ? GetPart(mount->part) : nullptr;
    if (part == nullptr) return false;
    if (inOut != nullptr) *inOut = Mul(part->bind, *inOut);
    return true;
}

// Detaches all mounts at once. Parts and joints keep the frames AttachMount gave them.
void AttachSystemInPhysics::ClearMounts() {
    if (!IsLoaded()) return;
    for (PartMount& mount : mCore.mounts) {
        if (AttachPart* part = GetPart(mount.part)) part->flags &= ~AttachPart::kMountAttached;
        // Old indices must go, or MountFrame would later read anchors that belong to another
        // mount.
        mount.anchors[0] = mount.anchors[1] = -1;
    }
    // Drops the anchors but keeps the storage for the next AttachMount calls.
    mDef.anchors.count = 0;
}

// Evaluates the anchor on the body's mesh, not on a mount's carrier. Nothing reports a miss: out
// simply keeps its old value, so callers should fill it first.
void AttachSystemInPhysics::GetAnchorMatrix(int32_t anchor, Matrix4* out) {
    if (out == nullptr || !IsLoaded() || !mDef.anchors.Has(anchor)) return;
    const AttachPart* body = mCore.body;
    if (body == nullptr || body->mesh == nullptr) return;
    *out = AnchorToMatrix(body->mesh->points, body->mesh->pointCount, mDef.anchors.data[anchor]);
}

// ---- part models ----------------------------------------------------------------------------

uint32_t AttachSystemInPhysics::ReportedSlotKey(const AttachPart& part) const {
    if (part.flags & AttachPart::kMountAttached)
        if (const PartMount* mount = FindMount(part.nameKey)) return NameKey(mount->slotName);
    // A mounted part without a mount of its name reports its own name.
    return part.nameKey;
}

// Breaks a model off the vehicle for this part. Callers check first that the part has none yet.
// Mesh parts return true without getting a model. A failure sets kModelFailed, and later calls
// then give up at once.
bool AttachSystemInPhysics::CreatePartModel(AttachPart& part) {
    if (IsMeshPart(part)) return true;
    if (part.flags & AttachPart::kModelFailed) return false;
    auto fail = [&] {
        part.flags |= AttachPart::kModelFailed;
        return false;
    };
    IVehicle* vehicle = GetVehicle();
    ISimable* simable = GetOwnerSimable();
    if (vehicle == nullptr || simable == nullptr) return fail();
    if (part.fitted != nullptr) {
        // A part the car's configuration has fitted is drawn with the car.
        if (part.damage.carSlot >= AttachPart::kNoCarSlot) return fail();
        const FEBlueprint* configuration = vehicle->GetBlueprint();
        if (configuration != nullptr && Physics::DamageCarDataService::Get().HasFittedPart(
                                            *configuration, part.damage.carSlot, vehicle->GetCarType()))
            return fail();
    }
    const PartModelEntry* entry;
    const char* modelName;
    // A mounted part must be attached before its first attempt here. If AttachMount has not
    // succeeded by then, the part is marked as failed and a later attach does not bring a new try.
    if (part.flags & AttachPart::kMounted) {
        const PartMount* mount =
            (part.flags & AttachPart::kMountAttached) ? FindMount(part.nameKey) : nullptr;
        if (mount == nullptr) return fail();
        entry = FindModelEntry(NameKey(mount->entryName));
        modelName = mount->slotName;
    } else {
        entry = FindModelEntry(part.nameKey);
        modelName = entry != nullptr ? entry->name : nullptr;
    }
    if (entry == nullptr || entry->modelKey == 0) return fail();
    char name[129];
    // Copies 128 bytes whatever the length of the name, so the source fields must be at least that
    // large. The added terminator covers a name that fills them.
    std::memcpy(name, modelName, 128);
    name[128] = '\0';
    const IVehicle::PartId id{{HashString32(name), entry->modelKey, entry->variant}};
    ISimable* model = vehicle->BreakOffPart(id);
    if (model == nullptr) return fail();
    model->SetOwner(simable);
    if (IRigidBody* body = model->GetRigidBody()) body->SetKinematic();
    // Must be set before ShowGeometry, which reaches the geometry through part.model.
    part.model = model;
    ShowGeometry(part, ReportedSlotKey(part), true);
    part.modelOffset = Vector3{0.0f, 0.0f, 0.0f};
    const auto* boundable = OwnerInterface<CollisionGeometry::IBoundable>(model);
    const CollisionGeometry::Collection* bounds = boundable != nullptr ? boundable->GetCollection() : nullptr;
    // Reads three 16-bit values at byte 24 of the root bounds and scales them by a thousandth, so
    // 1500 becomes 1.5. The offset is tied to the layout of Bounds and must change with it.
    // Without bounds the model offset stays zero.
    if (const CollisionGeometry::Bounds* root = bounds != nullptr ? bounds->GetRoot() : nullptr) {
        int16_t values[3];
        std::memcpy(values, reinterpret_cast<const uint8_t*>(root) + 24, sizeof values);
        part.modelOffset = {values[0] / 1000.0f, values[1] / 1000.0f, values[2] / 1000.0f};
    }
    return true;
}

void AttachSystemInPhysics::CreateAllPartModels() {
    for (AttachPart* part : mCore.parts)
        if (part != nullptr && part->model == nullptr) CreatePartModel(*part);
    // A second pass also switches off models that existed before this call.
    for (AttachPart* part : mCore.parts) {
        IRigidBody* body = part != nullptr && part->model != nullptr ? part->model->GetRigidBody() : nullptr;
        if (body != nullptr) body->SetActive(false);
    }
}

// Undoes ReportSlotRemoved for the parts that are not mesh parts: geometry is shown again on model
// and car, and the model's body is put back to rest. Run it before ClearMounts, since detaching
// changes the key reported for a mounted part.
void AttachSystemInPhysics::RestorePartModels() {
    IVehicle* vehicle = GetVehicle();
    for (AttachPart* part : mCore.parts) {
        if (part == nullptr || IsMeshPart(*part)) continue;
        const uint32_t key = ReportedSlotKey(*part);
        ShowGeometry(*part, key, true);
        if (vehicle != nullptr) vehicle->ShowPart(IVehicle::PartId{{key, 0, 0}});
        if (part->model == nullptr) CreatePartModel(*part);
        IRigidBody* body = part->model != nullptr ? part->model->GetRigidBody() : nullptr;
        if (body == nullptr) continue;
        if (body->IsActive()) body->SetActive(false);
        body->SetKinematic();
    }
}

// Creates the model on first need, then switches its body on or off. Without a body the request
// has no effect.
void AttachSystemInPhysics::SetModelPhysics(AttachPart& part, bool on) {
    if (part.model == nullptr && !(part.flags & AttachPart::kModelFailed)) CreatePartModel(part);
    IRigidBody* body = part.model != nullptr ? part.model->GetRigidBody() : nullptr;
    if (body == nullptr) return;
    if (on) {
        if (!body->IsActive()) body->SetActive(true);
    } else {
        if (body->IsActive()) body->SetActive(false);
        body->SetKinematic();
    }
}

// Moves the model's body to the part's current pose and hands over the motion of the part's mesh.
// PlacePartAtModel goes the other way.
void AttachSystemInPhysics::PlaceModelAtPart(AttachPart& part) {
    IRigidBody* body = part.model != nullptr ? part.model->GetRigidBody() : nullptr;
    if (body == nullptr) return;
    Matrix4 W = GetWorldMatrix(part);
    if (part.flags & AttachPart::kMounted) {
        W = Mul(MountFrame(part), Mul(Inverse(part.bind), W));
    } else {
        // The body sits at the model offset rather than at the part's origin, so their difference
        // is turned into world space and added. With a bind at x = 2, an offset of 2.5 and an
        // unrotated part at x = 10, the body goes to 10.5.
        SetRow(W, 3, Add(Row(W, 3), Rotate(Sub(part.modelOffset, Row(part.bind, 3)), W)), 1.0f);
    }
    const Vector3 zero{0.0f, 0.0f, 0.0f};
    body->SetLinearVelocity(zero);
    body->SetAngularVelocity(zero);
    body->SetOrientation(W);
    body->SetPosition(Row(W, 3));
    // A part without a mesh starts from rest.
    Vector3 linear = zero, angular = zero;
    if (part.mesh != nullptr) part.mesh->GetVelocity(linear, angular);
    body->SetLinearVelocity(linear);
    body->SetAngularVelocity(angular);
    part.flags |= AttachPart::kModelPlaced;
}

// Lets the part follow its model, but only while the model's body has contact. Otherwise the part
// keeps its own pose.
void AttachSystemInPhysics::PlacePartAtModel(AttachPart& part) {
    IRigidBody* body = part.model != nullptr ? part.model->GetRigidBody() : nullptr;
    const ICollisionBody* collision = OwnerInterface<ICollisionBody>(part.model);
    if (body == nullptr || collision == nullptr || !collision->HasContact()) return;
    Matrix4 W = body->GetMatrix4();
    // Reverses the shift made in PlaceModelAtPart: a body at 10.5 with a difference of 0.5 puts
    // the part back at x = 10.
    SetRow(W, 3, Sub(body->GetPosition(), Rotate(Sub(part.modelOffset, Row(part.bind, 3)), W)), 1.0f);
    Place(part, W, true, 1.0f, 0.3f);
}

// Hides the geometry on both the part's model and the car, under the key RestorePartModels uses to
// show it again.
void AttachSystemInPhysics::ReportSlotRemoved(AttachPart& part) {
    const uint32_t key = ReportedSlotKey(part);
    ShowGeometry(part, key, false);
    if (IVehicle* vehicle = GetVehicle()) vehicle->HidePart(IVehicle::PartId{{key, 0, 0}});
}
