// The full rig's object and lifecycle: construction, the live limit, the
// request and deferred-call protocols, reset, snapping to the owner and
// destruction.
#include "physics/damage/AttachSystem.h"

#include "core/Console.h"
#include "core/MemoryPool.h"
#include "game/sim/Simable.h"
#include "physics/damage/DamageMessages.h"
#include "physics/damage/DamageModels.h"
#include "physics/damage/DamageServices.h"
#include "physics/damage/RigMath.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"

#include <cstring>
#include <new>

using namespace Rig;

namespace {

// Raised in the constructor and lowered in the destructor; StartLoad compares it with the limit,
// so inert rigs count too.
int gLiveRigs = 0;
// Goes up with each rig and is not lowered on destruction, so a later rig does not take over the
// number of one that is gone.
int32_t gInstanceCounter = 0;

} // namespace

// Tries the damage pool first and falls back to the main pool when there is no such pool or it has
// no room. The pool number and the alignment travel together in one flags word.
void* AttachSystemInPhysics::operator new(size_t bytes) {
    const int pool = Physics::GetDamagePool();
    void* block = nullptr;
    if (pool >= 0)
        block = PoolMallocImpl(int(bytes), "AttachSystemInPhysics",
                               unsigned(pool) | (4u << kMemoryPoolAlignmentShift));
    if (block == nullptr) block = PoolMalloc(int(bytes), "AttachSystemInPhysics", kMainPool);
    return block;
}

// The pool is not passed on, so blocks from the damage pool and from the main pool are returned
// the same way.
void AttachSystemInPhysics::operator delete(void* block) {
    PoolFree(block);
}

// Without an owner the rig stands in as its own. mResetProxy is built from mOwnerList, and members
// are initialised in the order of their declaration, so mOwnerList has to be declared first.
AttachSystemInPhysics::AttachSystemInPhysics(UCOM::Object* owner)
    : AttachmentSystemBase(owner != nullptr ? owner : static_cast<UCOM::Object*>(this)),
      mOwnerList(owner != nullptr ? owner : static_cast<UCOM::Object*>(this)), mResetProxy(mOwnerList, this) {
    mInstance = ++gInstanceCounter;
    ++gLiveRigs;
    for (int32_t& slot : mDef.carSlotMap)
        slot = -2;
    // Has to hold a real length before the first Update, which hands it to the meshes as the old
    // step when the length changes.
    mDef.stepLength = kStep;
    mDef.rootFrame = Matrix4Identity();
}

// Records live in one of two ways: inside a loaded image, or allocated one by one. The image case
// is emptied first, so the DestroyRecords call at the end has real work only in the second.
AttachSystemInPhysics::~AttachSystemInPhysics() {
    // The part models go first: they are the vehicle's objects, and an image
    // cleared below would no longer name them.
    for (AttachPart* part : mCore.parts)
        if (part != nullptr && part->model != nullptr) {
            part->model->Kill();
            part->model = nullptr;
        }
    if (mImage != nullptr) {
        // Nothing inside the image may be freed on its own: only the arrays
        // grown at run time go, then no pointer into the image survives.
        FreeGrownArrays();
        // Zeroing leaves empty lists behind, so DestroyRecords finds no parts or joints and does
        // not free records that lie inside the image.
        std::memset(&mCore, 0, sizeof mCore);
        std::memset(&mDef, 0, sizeof mDef);
        mImage = nullptr;
    }
    if (mResource != nullptr) {
        // Released only after the pointers into the image are wiped.
        ReleaseDamageImage(mResource);
        mResource = nullptr;
    }
    --gLiveRigs;
    // The car's collisions no longer reach a rig that is gone.
    Sim::Collision::RemoveListener(static_cast<IAttachmentSystem*>(this));
    mResetProxy.Unregister();
    static_cast<IAttachmentSystem*>(this)->Unregister();
    DestroyRecords();
}

int AttachSystemInPhysics::GetLiveCount() {
    return gLiveRigs;
}

// Frees what was allocated singly, from the inside out: the contents of a part, then the part, and
// the lists last. Pointers and counts are cleared along the way, so a second call finds no parts
// to walk.
void AttachSystemInPhysics::DestroyRecords() {
    auto freeArray = [](auto& array) {
        // An array that does not own its storage is just forgotten, because its data belongs to
        // someone else.
        if (array.owns) FreeRigStorage(array.data);
        array.data = nullptr;
        array.count = array.capacity = 0;
    };
    FreeRigStorage(mCore.stateContext);
    mCore.stateContext = nullptr;
    if (mDef.anchors.owns) FreeRigStorage(mDef.anchors.data);
    mDef.anchors = {};
    for (AttachPart* part : mCore.parts) {
        if (part == nullptr) continue;
        FreeRigStorage(part->joints);
        FreeRigStorage(part->children);
        FreeRigStorage(part->hanging);
        freeArray(part->zoneMin);
        freeArray(part->zoneMax);
        for (PartZoneDeform* z : part->zoneDeforms)
            if (z != nullptr) {
                // The offsets go before the record that holds their address.
                FreeRigStorage(z->offsets);
                FreeRigStorage(z);
            }
        freeArray(part->zoneDeforms);
        DeformMesh::Destroy(part->mesh);
        if (part->skin != nullptr) {
            FreeRigStorage(part->skin->triangles);
            FreeRigStorage(part->skin->matricesA);
            FreeRigStorage(part->skin->matricesB);
            FreeRigStorage(part->skin->entries);
            FreeRigStorage(part->skin);
        }
        FreeRigStorage(part);
    }
    for (AttachJoint* joint : mCore.joints)
        FreeRigStorage(joint);
    for (uint8_t* record : mCore.extraRecords)
        FreeRigStorage(record);
    // The lists can go only now, since the loops above read their elements from them.
    freeArray(mCore.parts);
    freeArray(mCore.joints);
    freeArray(mCore.looseParts);
    freeArray(mCore.extraRecords);
    freeArray(mCore.models);
    freeArray(mCore.mounts);
    if (mCore.requests != nullptr) {
        freeArray(mCore.requests->dents);
        freeArray(mCore.requests->crushes);
        FreeRigStorage(mCore.requests);
        mCore.requests = nullptr;
    }
    FreeRigStorage(mCore.bounds);
    mCore.bounds = nullptr;
    // Cleared without being freed: they are further pointers to parts, not separate allocations.
    mCore.root = mCore.body = nullptr;
}

ISimable* AttachSystemInPhysics::GetOwnerSimable() const {
    return Find<ISimable>();
}

// Looked up on each call instead of being stored. The result is null if the owner has no simable
// or the simable has no body, so callers have to check it.
IRigidBody* AttachSystemInPhysics::GetOwnerBody() const {
    ISimable* simable = GetOwnerSimable();
    return simable != nullptr ? simable->GetRigidBody() : nullptr;
}

IVehicle* AttachSystemInPhysics::GetVehicle() const {
    return Find<IVehicle>();
}

// Null stands both for an index outside the list and for an empty entry inside it.
AttachPart* AttachSystemInPhysics::GetPart(int32_t index) const {
    return mCore.parts.Has(index) ? mCore.parts.data[index] : nullptr;
}

AttachJoint* AttachSystemInPhysics::GetJoint(int32_t index) const {
    return mCore.joints.Has(index) ? mCore.joints.data[index] : nullptr;
}

// ---- loading --------------------------------------------------------------------------------

bool AttachSystemInPhysics::StartLoad() {
    // The rig has already counted itself in its constructor, hence > and not >=. With a limit of 8
    // the eighth rig sees 8 and loads; the ninth sees 9 and stays inert.
    if (gLiveRigs > kMaxLiveRigs) {
        mDef.active = 0;
        // Remembered outside mDef so that OnImageArrived can switch the rig off again if an image
        // arrives after all.
        mInert = true;
        return false;
    }
    RequestDamageFile();
    return true;
}

// Catches up on what was asked for while the image was missing. The postponed load runs before the
// postponed save, so the saved state includes what was restored, and the deferred calls come last
// and see both.
void AttachSystemInPhysics::OnImageArrived() {
    if (mInert) mDef.active = 0;
    // Makes the next Update create the part models and take the owner's matrix as the starting
    // frame.
    mDef.firstUpdateDone = 0;
    mCore.looseParts.count = 0;
    mDef.anchors.count = 0;
    if (mCore.requests != nullptr) mCore.requests->dents.count = mCore.requests->crushes.count = 0;
    ISimable* simable = GetOwnerSimable();
    if (mPendingLoad.pending) {
        // Lowered before the restore, because RequestLoadState turns away a different buffer while
        // a load is still marked pending. Without a simable the request is dropped.
        mPendingLoad.pending = false;
        if (simable != nullptr) Physics::DamageSnapshotsService::Get().RestoreAgain(*simable);
    }
    if (mPendingSave.pending) {
        mPendingSave.pending = false;
        if (simable != nullptr) Physics::DamageSnapshotsService::Get().StoreAgain(*simable);
    }
    // The queue is emptied before the calls run; they are made in the order they were added.
    const int32_t count = mDeferredCount;
    mDeferredCount = 0;
    for (int32_t i = 0; i < count; ++i)
        if (mDeferred[i].call != nullptr) mDeferred[i].call(mDeferred[i].argument);
}

// Returns the call's own result if the image is there. Otherwise -1 means queued, or that no call
// was given, and -2 means the queue is full and the call was not kept.
int32_t AttachSystemInPhysics::CallWhenLoaded(LoadedCall call, int32_t argument) {
    if (call == nullptr) return -1;
    if (IsLoaded()) return call(argument);
    if (mDeferredCount >= kMaxDeferredCalls) {
        ConsolePrintf("AttachSystemInPhysics: no room for another call before the damage image arrives\n");
        return -2;
    }
    mDeferred[mDeferredCount++] = {call, argument};
    return -1;
}

// Before the image arrives the request is only noted and -1 returned. There is room for one, so a
// later request replaces an earlier one, and the size is not kept.
int32_t AttachSystemInPhysics::RequestLoadState(const void* buffer, int32_t size, uint32_t context1,
                                                uint32_t context2) {
    if (IsLoaded()) {
        if (!mPendingLoad.pending || mPendingLoad.buffer == buffer) return LoadState(buffer, size);
        return -1;
    }
    mPendingLoad = {buffer, context1, context2, true};
    return -1;
}

// Follows the same protocol as RequestLoadState, with a pending slot of its own, so a load and a
// save can wait side by side.
int32_t AttachSystemInPhysics::RequestSaveState(void* buffer, int32_t size, uint32_t context1,
                                                uint32_t context2) {
    if (IsLoaded()) {
        if (!mPendingSave.pending || mPendingSave.buffer == buffer) return SaveState(buffer, size);
        return -1;
    }
    mPendingSave = {buffer, context1, context2, true};
    return -1;
}

// A buffer shorter than the snapshot is refused: nothing is read or written.
int32_t AttachSystemInPhysics::LoadState(const void* buffer, int32_t size) {
    if (!IsLoaded() || buffer == nullptr || size < MeasureState()) return 0;
    return RestoreState(buffer, size);
}

int32_t AttachSystemInPhysics::SaveState(void* buffer, int32_t size) {
    if (!IsLoaded()) return 0;
    // A null buffer skips the size check and still goes on to TransferState; a buffer that is too
    // short returns 0.
    if (buffer != nullptr && size < MeasureState()) return 0;
    AttachStateContext local{this, static_cast<uint8_t*>(buffer), size, 0, 1};
    // The rig's own context is used if it has one, otherwise the one on the stack. Either way it
    // is overwritten first, so nothing from an earlier transfer carries over.
    AttachStateContext& context = mCore.stateContext != nullptr ? *mCore.stateContext : local;
    context = local;
    return TransferState(context);
}

// ---- reset and snapping ---------------------------------------------------------------------

void AttachSystemInPhysics::Reset() {
    if (!IsActive() || !IsLoaded()) return;
    mDef.rigClock = 0.0f;
    // Back to the length the constructor sets, so the next Update compares its step with kStep.
    mDef.stepLength = kStep;
    mDef.damageLevel = 0.0f;
    for (float& level : mDef.zoneLevels)
        level = 0.0f;
    for (AttachPart* part : mCore.parts)
        if (part != nullptr) ResetPart(*part);
    for (AttachJoint* joint : mCore.joints)
        if (joint != nullptr) ResetJoint(*joint);
    if (mCore.requests != nullptr) mCore.requests->dents.count = mCore.requests->crushes.count = 0;
    mCore.rigTime = 0.0f;
    mCore.looseParts.count = 0;
    // Set after the loop over the parts, so that ResetPart cannot undo it.
    if (mCore.root != nullptr) mCore.root->flags |= AttachPart::kLoose;
    mCore.tornOff = 0;
    mWrecked = 0;
    mCore.partsChanged = 1;
    // Reset does not ask the owner for its position: the root goes back to the frame the last
    // Update stored.
    if (mCore.root != nullptr) Place(*mCore.root, mDef.rootFrame, false, 1.0f, 1.0f);
    RestorePartModels();
    DamageModels::ResetDamage(mOwnerList);
    mCore.partsChanged = 1;
    mCore.cleared26 = 0;
    PostOverallDamageNotice();
}

// Moves the whole rig to the owner's present place in one go, without sub-steps, so joints and
// wind do not act on the jump.
void AttachSystemInPhysics::SnapToOwner() {
    if (!IsActive() || !IsLoaded() || mCore.root == nullptr) return;
    const IBody* body = Find<IBody>();
    if (body == nullptr) return;
    Matrix4 ownerMatrix;
    body->GetTransform(ownerMatrix);
    Matrix4 offset = Matrix4Identity();
    offset.m[3][1] = kRootOffsetY;
    const Matrix4 root = Mul(offset, ownerMatrix);
    // The motion from the old root frame to the new one. If the root moved 100 along x without
    // turning, delta is a shift of 100 along x, and each loose part moves by just that.
    const Matrix4 delta = Mul(Inverse(mDef.rootFrame), root);
    Place(*mCore.root, root, false, 1.0f, 1.0f);
    for (AttachPart* part : mCore.parts) {
        if (part == nullptr || part == mCore.root || IsMeshPart(*part)) continue;
        if (part->flags & AttachPart::kLoose) {
            // Keeps a loose part's pose relative to the root, so an open part is still open after
            // the jump.
            const Matrix4 moved = Mul(part->world, delta);
            Place(*part, moved, true, 0.0f, 0.0f);
            // Made equal so that the jump is not taken for movement between two sub-steps.
            part->previousWorld = part->world;
        } else {
            part->flags |= AttachPart::kMatrixInvalid;
        }
    }
}

// Sends the whole array of changed parts; count tells the receiver how many entries are valid. The
// handle is 0 when there is no simable. The list itself is left as it is.
void AttachSystemInPhysics::PostOverallDamageNotice() {
    MNotifyCarDamage message;
    const ISimable* simable = GetOwnerSimable();
    message.body.vehicle = simable != nullptr ? ISimable::HandleValue(simable->GetInstanceHandle()) : 0u;
    std::memcpy(message.body.parts, mChanged, sizeof mChanged);
    message.body.count = mChangedCount;
    message.Post(Hermes::Ports::kOverallDamage);
}

// Without loaded bounds the outputs are left untouched, so callers should set them beforehand.
// Either pointer may be null.
void AttachSystemInPhysics::GetBounds(Vector3* minimum, Vector3* maximum) {
    if (!IsLoaded() || mCore.bounds == nullptr) return;
    if (minimum != nullptr) *minimum = mCore.bounds->minimum;
    if (maximum != nullptr) *maximum = mCore.bounds->maximum;
}

// The result points into the live part, so it must not be kept beyond the life of the rig. A bad
// index gives null.
const PartDamageInfo* AttachSystemInPhysics::GetPartDamageInfo(int32_t index) {
    AttachPart* part = GetPart(index);
    return part != nullptr ? &part->damage : nullptr;
}

// Returns the render frame number that ApplyRequests stored when damage last changed the mesh, or
// 0 if there is no part or no mesh.
int32_t AttachSystemInPhysics::GetMeshStamp(const AttachPart* part) const {
    return part != nullptr && part->mesh != nullptr ? part->mesh->stamp : 0;
}
