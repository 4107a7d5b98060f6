/*
 * Creates, stores and steers the complex rigid bodies. The changing state of a body lives in a
 * record of a fixed pool, and the registry also keeps a table by index and a linked list of the
 * bodies that are not inactive. The constructor takes a record, binds the specs, builds the
 * collision primitives and enters the broad phase; the destructor gives all of this back. Force
 * calls first wake the body and then add to the sums in its record, while orientation changes go
 * through setters that keep quaternion, matrix and world inverse inertia in step.
 */
#include "physics/RigidBody.h"

#include "attrib/Types.h"
#include "core/FastMem.h"
#include "game/events/EventSequencer.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "physics/BroadPhase.h"
#include "physics/dynamics/DynamicsMath.h"
#include "physics/dynamics/Joint.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "world/collision/WCollider.h"
#include "world/collision/WCollisionAssets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using namespace DynamicsMath;

namespace {

// The state records and the body table.
struct Registry {
    RigidBodyState states[RigidBody::kMaxBodies];
    // Records and table places are searched separately, so a body's record slot and its index are
    // two different numbers and neither may stand in for the other.
    bool stateUsed[RigidBody::kMaxBodies] = {};
    RigidBody* table[RigidBody::kMaxBodies] = {};
    unsigned count = 0;
    // The ends of the list of bodies that are not inactive, in the order in which they were
    // linked.
    RigidBody* first = nullptr;
    RigidBody* last = nullptr;
};
Registry gRegistry;

// Advances by 4 for every primitive made.
uint32_t gPrimitiveIds = 0;

// The event an anchored body's owner hears when it is knocked loose.
constexpr uint32_t kKnockedLooseEvent = 0xC91B90D9u;

BehaviorFactory::Prototype gRigidBodyClass(UCrc32("RigidBody"), &RigidBody::Create);

// The lowest unused record, or -1 when all are taken. It reserves nothing; the constructor marks
// the slot.
int FirstFreeState() {
    for (unsigned i = 0; i < RigidBody::kMaxBodies; ++i)
        if (!gRegistry.stateUsed[i]) return int(i);
    return -1;
}

// Answers 0 for a missing collection or attribute, for an element smaller than a float and for one
// without data, so a caller cannot tell these from a stored 0.
float ReadFloat(const Attrib::Collection* collection, uint32_t key) {
    if (collection == nullptr) return 0.0f;
    const Attrib::Collection* owner = nullptr;
    const Attrib::Node* node = collection->Find(key, &owner);
    if (node == nullptr || node->mDefinition->GetElementSize() < sizeof(float)) return 0.0f;
    const void* p = collection->ElementPointer(node, 0);
    if (p == nullptr) return 0.0f;
    float value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

} // namespace

// ---- specs and surfaces ------------------------------------------------------------------

namespace Physics {

void BindRigidBodySpecs(const Attrib::Instance& ownerAttributes, Attrib::Instance& out) {
    // Stays null when the owner has no usable reference or the referenced collection fails the
    // class check; the default collection of the specs class is then tried.
    const Attrib::Collection* chosen = nullptr;
    const Attrib::Attribute ref = ownerAttributes.Get(kRigidBodySpecsRefKey);
    if (ref.IsValid() && ref.mNode->mDefinition->GetElementSize() >= sizeof(Attrib::RefSpec)) {
        if (const void* p = ref.GetElementPointer(0)) {
            Attrib::RefSpec spec;
            std::memcpy(static_cast<void*>(&spec), p, sizeof spec);
            spec.ReleaseCollection();
            chosen = RigidBodySpecsInstance::Checked(spec.GetCollection());
        }
    }
    if (chosen == nullptr)
        chosen = RigidBodySpecsInstance::Checked(
            Attrib::FindCollection(kRigidBodySpecsClassKey, Attrib::kDefaultCollectionKey));
    out.ChangeCollection(chosen);
}

Dynamics::FrictionPair ReadFrictionPair(const Attrib::Instance& specs, uint32_t key) {
    float e[2] = {0.0f, 0.0f};
    const Attrib::Attribute a = specs.Get(key);
    if (a.IsValid() && a.mNode->mDefinition->GetElementSize() >= sizeof(float)) {
        const uint32_t n = std::min<uint32_t>(a.GetLength(), 2);
        for (uint32_t i = 0; i < n; ++i)
            if (const void* p = a.GetElementPointer(i)) std::memcpy(&e[i], p, sizeof(float));
    }
    // The two elements change places: stored values 0.8, 0.6 give the pair {0.6, 0.8}. An element
    // that is missing counts as 0, so a single 0.8 gives {0, 0.8}.
    return Dynamics::FrictionPair{e[1], e[0]};
}

SurfaceAttributes SurfaceOrDefault(SurfaceAttributes surface) {
    return surface != nullptr ? surface : GetDefaultSurface();
}

float SurfaceFrictionScale(SurfaceAttributes surface, uint32_t key) {
    return ReadFloat(SurfaceOrDefault(surface), key);
}

} // namespace Physics

// ---- creation and destruction ------------------------------------------------------------

void* RigidBody::operator new(size_t size) {
    return FastMemAlloc(size, "RigidBody");
}

void RigidBody::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "RigidBody");
}

bool RigidBody::HasFreeState() {
    return FirstFreeState() >= 0;
}

Behavior* RigidBody::Create(const BehaviorParams& params) {
    const RBComplexParams* record =
        params.params != nullptr ? params.params->Fetch<RBComplexParams>(RBComplexParams::kType) : nullptr;
    // The free record has to be checked before the object is made, because the constructor uses
    // the slot it finds as an array index without a test.
    if (record == nullptr || params.owner == nullptr || !HasFreeState()) return nullptr;
    return new RigidBody(params, *record);
}

// The order of the steps matters. The record comes first, since the pose, mass and flags are
// written through mState. The specs must be bound before the primitives, the centre of mass and
// the drag flags, which read mSpecsLayout. The pose must be set before the primitives, whose world
// positions are worked out from it.
RigidBody::RigidBody(const BehaviorParams& params, const RBComplexParams& record)
    : Behavior(params, 0), IRigidBody(params.owner),
      ICollisionBody(params.owner), Dynamics::IEntity(params.owner), CollisionGeometry::IBoundable(
                                                                         params.owner) {
    const int slot = FirstFreeState();
    gRegistry.stateUsed[slot] = true;
    // A record is used again after its former body has gone, so it is put back to defaults before
    // anything is written to it.
    mState = &gRegistry.states[slot];
    *mState = RigidBodyState{};

    BindSpecs();
    mWorldInverseInertia = Matrix4Identity();
    const Vector3 dimension = record.dimension != nullptr ? *record.dimension : Vector3{};
    mGround.normal = Vector3{0.0f, 1.0f, 0.0f};
    mGround.distance = 0.0f;
    // Each half extent is at least 0.001, so a missing or flat dimension still leaves a box with
    // some volume.
    mGround.dimension = Vector3{std::fmax(dimension.x, 0.001f), std::fmax(dimension.y, 0.001f),
                                std::fmax(dimension.z, 0.001f)};
    mGround.collider = nullptr;
    mBounds = record.bounds;
    mExclusionMask = record.exclusionMask;

    ISimable* owner = GetOwnerSimable();
    mOwnerType = owner != nullptr ? uint32_t(owner->GetSimableType()) : 0u;
    LinkIntoList();

    // Takes the lowest free place of the table. If there is none the index stays kNoIndex, and the
    // body then gets neither a table place nor a broad-phase entry.
    uint8_t index = kNoIndex;
    for (unsigned i = 0; i < kMaxBodies; ++i) {
        if (gRegistry.table[i] == nullptr) {
            index = uint8_t(i);
            break;
        }
    }
    RigidBodyState& s = *mState;
    s.index = index;
    s.mass = record.mass;
    s.position = record.position != nullptr ? *record.position : Vector3{};
    if (record.hasVelocity != 0) {
        if (record.linearVelocity != nullptr) s.linearVelocity = *record.linearVelocity;
        if (record.angularVelocity != nullptr) s.angularVelocity = *record.angularVelocity;
    }
    s.matrix = Matrix4Identity();
    s.orientation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
    if (record.inertia != nullptr) s.inertia = *record.inertia;
    s.inverseMass = 1.0f / s.mass;
    s.mode = RigidBodyState::kActive;
    // The half diagonal, so that the broad-phase square covers a box centred on the position
    // however it is turned: half extents 1, 2, 2 give 3.
    s.radius = Length(dimension);
    // Replaces the identity pose set above and also builds the world inverse inertia, which is why
    // the inertia has to be stored before this call.
    SetOrientation(record.orientation != nullptr ? *record.orientation : Matrix4Identity());

    BuildPrimitives(record);
    if (index < kMaxBodies) mBroadPhase = Physics::BroadPhaseEntry::Create(this, s.position, s.radius);

    mCenterOfMass =
        Vector3{mSpecsLayout->centerOfMass.x, mSpecsLayout->centerOfMass.y, mSpecsLayout->centerOfMass.z};
    // A body made without velocities starts asleep, overriding the active mode set above, until
    // something such as a force wakes it.
    if (record.hasVelocity == 0) s.mode = RigidBodyState::kAsleep;
    const Vector4& ld = mSpecsLayout->linearDrag;
    const Vector4& ad = mSpecsLayout->angularDrag;
    // Only x, y and z decide here; a w component on its own sets no drag flag.
    if (ld.x != 0.0f || ld.y != 0.0f || ld.z != 0.0f) s.flags |= RigidBodyState::kLinearDrag;
    if (ad.x != 0.0f || ad.y != 0.0f || ad.z != 0.0f) s.flags |= RigidBodyState::kAngularDrag;
    if (mOwnerType == 1) s.flags |= RigidBodyState::kAwake;

    mGround.collider = WCollider::Create(owner != nullptr ? owner->GetWorldID() : 0u, mOwnerType,
                                         WCollider::kAllKinds, mExclusionMask);
    UpdateCollider();

    ++gRegistry.count;
    // The table place is filled last, so GetByIndex cannot hand out a body that is still being
    // built.
    if (index < kMaxBodies) gRegistry.table[index] = this;
}

RigidBody::~RigidBody() {
    Physics::BroadPhaseEntry::Destroy(mBroadPhase);
    mBroadPhase = nullptr;
    // A body without an index has no place to clear, and a place that holds another body is left
    // alone.
    if (mState->index < kMaxBodies && gRegistry.table[mState->index] == this)
        gRegistry.table[mState->index] = nullptr;
    --gRegistry.count;
    if (mGround.collider != nullptr) WCollider::Release(mGround.collider);
    mGround.collider = nullptr;
    // The meshes form a ring. Each turn unhooks the head and makes its neighbour the new head,
    // until a mesh that is its own neighbour empties the ring. The primitives below go the same
    // way.
    while (mMeshes != nullptr) {
        Mesh* m = mMeshes;
        if (m->next == m) {
            mMeshes = nullptr;
        } else {
            m->previous->next = m->next;
            m->next->previous = m->previous;
            mMeshes = m->next;
        }
        // Only vertices that AddMesh copied are freed; the others belong to whoever passed them
        // in. The size follows from the same count that the copy was allocated with.
        if ((m->flags & Mesh::kOwnsVertices) != 0)
            FastMemFree(const_cast<bVector3*>(m->vertices), sizeof(bVector3) * m->count,
                        "RigidBody::Mesh::Verts");
        FastMemFree(m, sizeof(Mesh), "RigidBody::Mesh");
    }
    while (mPrimitives != nullptr) {
        Primitive* p = mPrimitives;
        if (p->next == p) {
            mPrimitives = nullptr;
        } else {
            p->previous->next = p->next;
            p->next->previous = p->previous;
            mPrimitives = p->next;
        }
        FastMemFree(p, sizeof(Primitive), "RigidBody::Primitive");
    }
    Dynamics::Articulation::Joint::DetachAll(static_cast<Dynamics::IEntity*>(this));
    if (!HasFlag(RigidBodyState::kInactive)) UnlinkFromList();
    mSpecs.ChangeCollection(nullptr);
    // The record's offset in the pool is its slot. Its contents stay as they are, since the next
    // constructor to take the slot resets them.
    const auto slot = unsigned(mState - gRegistry.states);
    gRegistry.stateUsed[slot] = false;
    // The interfaces leave the owner with their bases.
}

// Binds the specs the owner refers to, or the default ones for a body without an owner, and copies
// out the values used later. mSpecsLayout points at the layout of what mSpecs is bound to, so it
// has to be fetched again whenever mSpecs changes its collection.
void RigidBody::BindSpecs() {
    ISimable* owner = GetOwnerSimable();
    static const Attrib::Instance kNoAttributes;
    Physics::BindRigidBodySpecs(owner != nullptr ? owner->GetAttributes() : kNoAttributes, mSpecs);
    mSpecsLayout = static_cast<const RigidBodySpecs*>(mSpecs.GetLayoutPointer());
    // The layout keeps the scale as four floats; its first three are the one
    // handed out (read as a Vector3 in place they would alias another type).
    const Vector4& scale = mSpecsLayout->triangleInertiaScale;
    mTriangleInertiaScale = Vector3{scale.x, scale.y, scale.z};
    mSurfaceFriction = Physics::ReadFrictionPair(mSpecs, Physics::kSurfaceFrictionKey);
    mBodyFriction = Physics::ReadFrictionPair(mSpecs, Physics::kBodyFrictionKey);
    mTriangleFriction = Physics::ReadFrictionPair(mSpecs, Physics::kTriangleFrictionKey);
}

void RigidBody::LinkIntoList() {
    mNext = nullptr;
    mPrevious = gRegistry.last;
    if (gRegistry.last != nullptr)
        gRegistry.last->mNext = this;
    else
        gRegistry.first = this;
    gRegistry.last = this;
}

// The tests on first and last keep the list whole when the body is not in it: its links are then
// null and it is neither end, so nothing changes.
void RigidBody::UnlinkFromList() {
    if (mPrevious != nullptr)
        mPrevious->mNext = mNext;
    else if (gRegistry.first == this)
        gRegistry.first = mNext;
    if (mNext != nullptr)
        mNext->mPrevious = mPrevious;
    else if (gRegistry.last == this)
        gRegistry.last = mPrevious;
    mNext = mPrevious = nullptr;
}

// Counts inactive bodies too, as SetActive does not touch the count.
unsigned RigidBody::GetCount() {
    return gRegistry.count;
}

RigidBody* RigidBody::GetByIndex(unsigned index) {
    return index < kMaxBodies ? gRegistry.table[index] : nullptr;
}

RigidBody* RigidBody::GetFirst() {
    return gRegistry.first;
}

// ---- primitives --------------------------------------------------------------------------

void RigidBody::BuildPrimitives(const RBComplexParams&) {
    const SurfaceAttributes surface = LookupSurface(mSpecsLayout->surface);
    // The collision geometry has precedence. The single box or sphere below is made only when
    // there are no bounds, no root, or AddToScene reports failure.
    if (mBounds != nullptr && mBounds->GetRoot() != nullptr &&
        mBounds->AddToScene(this, mBounds->GetRoot(), surface, true))
        return;
    const Quaternion identity{0.0f, 0.0f, 0.0f, 1.0f};
    const Vector3& d = mGround.dimension;
    if (mSpecsLayout->shape == kSphereShapeKey) {
        // The sphere takes the largest half extent, so 1, 2, 4 give a radius of 4, stored in all
        // three components. Unlike the box it ignores the offset of the specs.
        const float r = std::fmax(d.x, std::fmax(d.y, d.z));
        AddPrimitive(Primitive::kSphereType, Vector3{r, r, r}, Vector3{}, identity,
                     Primitive::kWorld | Primitive::kBodies | Primitive::kSphere, 0, surface);
    } else {
        const Vector4& o = mSpecsLayout->primitiveOffset;
        AddPrimitive(Primitive::kBox, d, Vector3{o.x, o.y, o.z}, identity,
                     Primitive::kWorld | Primitive::kBodies | Primitive::kTriangles, 0, surface);
    }
}

RigidBody::Primitive* RigidBody::AddPrimitive(uint32_t type, const Vector3& halfExtents,
                                              const Vector3& localPosition,
                                              const Quaternion& localOrientation, uint32_t flags,
                                              uint32_t userWord, SurfaceAttributes surface) {
    auto* p = static_cast<Primitive*>(FastMemAlloc(sizeof(Primitive), "RigidBody::Primitive"));
    *p = Primitive{};
    p->localOrientation = localOrientation;
    p->halfExtents = halfExtents;
    p->type = type;
    p->localPosition = localPosition;
    p->userWord = userWord;
    // Uses the pose of this moment: the local offset is turned by the body's matrix and then moved
    // to its position.
    p->worldPosition = Plus(mState->position, Rotate(localPosition, mState->matrix));
    p->flags = flags;
    p->surface = surface;
    // The counter is shared by all bodies, so the ids run 4, 8, 12 and so on across them, and an
    // id names one primitive of one body until the 32 bits wrap.
    gPrimitiveIds += 4;
    p->id = gPrimitiveIds;
    if (mPrimitives == nullptr) {
        p->next = p->previous = p;
        mPrimitives = p;
    } else {
        // Spheres at the front, boxes at the back.
        Primitive* head = mPrimitives;
        // Linking between the tail and the head puts the new primitive at the back of the ring;
        // moving the head onto it turns the same place into the front. Adding box A, sphere S and
        // box B gives S, A, B.
        p->next = head;
        p->previous = head->previous;
        head->previous->next = p;
        head->previous = p;
        if ((flags & Primitive::kSphere) != 0) mPrimitives = p;
    }
    // An upper bound for the distance of any point of the primitive from the body's position: an
    // offset of length 1 and half extents 1, 2, 2 give 4. For a sphere it exceeds the true reach,
    // since the radius stands in all three components. Here the radius can only grow.
    const float reach = Length(localPosition) + Length(halfExtents);
    if (reach > mBoundingRadius) mBoundingRadius = reach;
    ++mPrimitiveCount;
    return p;
}

void RigidBody::AddBounds(const CollisionGeometry::BoundsDescription& bounds) {
    const uint8_t b = uint8_t(bounds.flags & 0xFF);
    // With bits 1 to 3 all clear no primitive is made, whichever shape bits are set.
    if ((b & 0x0E) == 0) return;
    // Bit 0 moves to bit 3 and bits 1 to 3 move down to bits 0 to 2. For 0x47 the first part gives
    // 8 and the second 3, so the flags become 0x0B.
    uint32_t flags = (uint32_t(b & 1) << 3) | ((b >> 1) & 7);
    const Vector4& o = mSpecsLayout->primitiveOffset;
    // The two shape bits are tested independently, so one description can make both a box and a
    // sphere. Only the box is shifted by the offset of the specs.
    if ((b & 0x40) != 0)
        AddPrimitive(Primitive::kBox, bounds.halfExtents, Plus(bounds.position, Vector3{o.x, o.y, o.z}),
                     bounds.orientation, flags, bounds.nameKey, bounds.surface);
    if ((b & 0x80) != 0) {
        const float r = bounds.radius;
        // Set after the box has been made, so that the box does not carry the sphere flag and move
        // to the front of the ring.
        flags |= Primitive::kSphere;
        AddPrimitive(Primitive::kSphereType, Vector3{r, r, r}, bounds.position, bounds.orientation, flags,
                     bounds.nameKey, bounds.surface);
    }
}

void RigidBody::AddMesh(uint32_t userWord, const bVector3* vertices, unsigned count, uint32_t ownerKey,
                        const Attrib::Collection*, bool keep) {
    if (vertices == nullptr || count == 0) return;
    // Vertices beyond 65535 are left out. The copy, the stored count and the running total all use
    // this limited number.
    const uint16_t n = uint16_t(std::min<unsigned>(count, 0xFFFF));
    auto* m = static_cast<Mesh*>(FastMemAlloc(sizeof(Mesh), "RigidBody::Mesh"));
    *m = Mesh{};
    m->count = n;
    m->ownerKey = ownerKey;
    m->userWord = userWord;
    // A kept array is only pointed at and has to outlive the mesh; otherwise the mesh gets its own
    // copy, and the flag tells the destructor to free it.
    if (keep) {
        m->vertices = vertices;
    } else {
        auto* copy = static_cast<bVector3*>(FastMemAlloc(sizeof(bVector3) * n, "RigidBody::Mesh::Verts"));
        std::memcpy(copy, vertices, sizeof(bVector3) * n);
        m->vertices = copy;
        m->flags |= Mesh::kOwnsVertices;
    }
    // A new mesh goes to the back of the ring, so the meshes stay in the order they were added.
    if (mMeshes == nullptr) {
        m->next = m->previous = m;
        mMeshes = m;
    } else {
        m->next = mMeshes;
        m->previous = mMeshes->previous;
        mMeshes->previous->next = m;
        mMeshes->previous = m;
    }
    ++mMeshCount;
    mMeshVertexTotal += n;
}

RigidBody::Primitive* RigidBody::FindPrimitive(uint32_t id) const {
    for (const Primitive* p = mPrimitives; p != nullptr; p = NextPrimitive(p))
        if (p->id == id) return const_cast<Primitive*>(p);
    return nullptr;
}

void RigidBody::RecomputeBoundingRadius() {
    // Starts again from zero, so that the radius can also shrink after primitives were made
    // smaller or moved inward.
    mBoundingRadius = 0.0f;
    for (const Primitive* p = mPrimitives; p != nullptr; p = NextPrimitive(p))
        mBoundingRadius = std::fmax(mBoundingRadius, Length(p->localPosition) + Length(p->halfExtents));
}

int RigidBody::ForEachPrimitive(PrimitiveCallback callback, void* user) const {
    int calls = 0;
    if (callback == nullptr) return 0;
    for (const Primitive* p = mPrimitives; p != nullptr; p = NextPrimitive(p)) {
        // The call that stops the walk is counted as well: with three primitives and a callback
        // that answers false on the second, the result is 2.
        ++calls;
        if (!callback(p->id, user)) break;
    }
    return calls;
}

// The matrix is the primitive's pose relative to the body, not to the world, with the offset in
// row 3. Each output may be null, and for an unknown id none is written.
bool RigidBody::GetPrimitive(uint32_t id, Matrix4* matrix, uint32_t* userWord, Vector3* halfExtents,
                             uint32_t* type) const {
    const Primitive* p = FindPrimitive(id);
    if (p == nullptr) return false;
    if (matrix != nullptr) {
        QuaternionToMatrix(p->localOrientation, *matrix);
        matrix->m[3][0] = p->localPosition.x;
        matrix->m[3][1] = p->localPosition.y;
        matrix->m[3][2] = p->localPosition.z;
    }
    if (userWord != nullptr) *userWord = p->userWord;
    if (halfExtents != nullptr) *halfExtents = p->halfExtents;
    if (type != nullptr) *type = p->type;
    return true;
}

// Changes only what is passed, and the matrix is again relative to the body. The bounding radius
// is not updated here, so a series of edits has to end with EndPrimitiveEdit.
void RigidBody::SetPrimitive(uint32_t id, const Matrix4* matrix, const Vector3* halfExtents) {
    Primitive* p = FindPrimitive(id);
    if (p == nullptr) return;
    if (matrix != nullptr) {
        MatrixToQuaternion(*matrix, p->localOrientation);
        p->localPosition = Vector3{matrix->m[3][0], matrix->m[3][1], matrix->m[3][2]};
    }
    if (halfExtents != nullptr) p->halfExtents = *halfExtents;
}

void RigidBody::EndPrimitiveEdit() {
    RecomputeBoundingRadius();
}

void RigidBody::EnableCollisionWith(uint32_t ownerKey, bool on) {
    // Zero is the user word of the fallback primitive, so it is not accepted as a key and that
    // primitive cannot be switched off this way.
    if (ownerKey == 0) return;
    for (Primitive* p = mPrimitives; p != nullptr; p = const_cast<Primitive*>(NextPrimitive(p))) {
        if (p->userWord != ownerKey) continue;
        if (on)
            p->flags &= ~uint32_t(Primitive::kExcluded);
        else
            p->flags |= Primitive::kExcluded;
    }
    // Meshes are matched by their owner key, whereas the primitives above are matched by their
    // user word.
    for (Mesh* m = mMeshes; m != nullptr; m = m->next != mMeshes ? m->next : nullptr) {
        if (m->ownerKey != ownerKey) continue;
        if (on)
            m->flags &= uint16_t(~Mesh::kExcluded);
        else
            m->flags |= Mesh::kExcluded;
    }
}

// Averages the local positions of the primitives that collide with bodies, weighted by volume. A
// volume of 8 at x = 0 and one of 24 at x = 2 give 48 / 32 = 1.5. Overlapping parts count twice.
// Without any volume the centre becomes the origin and the answer is false.
bool RigidBody::ComputeCenterOfMass() {
    Vector3 sum{};
    float volume = 0.0f;
    for (const Primitive* p = mPrimitives; p != nullptr; p = NextPrimitive(p)) {
        if ((p->flags & Primitive::kBodies) == 0) continue;
        // A sphere is weighed as the cube around it, because its radius stands in all three half
        // extents.
        const float v = 8.0f * p->halfExtents.x * p->halfExtents.y * p->halfExtents.z;
        sum = Plus(sum, Scale(p->localPosition, v));
        volume += v;
    }
    if (!(volume > 0.0f)) {
        mCenterOfMass = Vector3{};
        return false;
    }
    mCenterOfMass = Scale(sum, 1.0f / volume);
    return true;
}

// ---- IRigidBody ---------------------------------------------------------------------------

float RigidBody::GetSpeed() const {
    return Length(mState->linearVelocity);
}

float RigidBody::GetSpeedXZ() const {
    const Vector3& v = mState->linearVelocity;
    return std::sqrt(v.x * v.x + v.z * v.z);
}

uint32_t RigidBody::GetPresenceMask() const {
    if (HasFlag(RigidBodyState::kHidden) || mState->mode == RigidBodyState::kAsleep) return 0;
    return 0x40;
}

Vector3 RigidBody::WorldCenterOfMassOffset() const {
    return Rotate(mCenterOfMass, mState->matrix);
}

// The linear velocity plus the spin's share at the point, with the arm measured from the centre of
// mass. A spin of 1 about Y and an arm of 2 along X add (0, 0, -2).
void RigidBody::GetPointVelocity(const Vector3& point, Vector3& out) const {
    const Vector3 r = Sub(point, Plus(mState->position, WorldCenterOfMassOffset()));
    out = Plus(mState->linearVelocity, Cross(mState->angularVelocity, r));
}

void RigidBody::SetMass(float mass) {
    RigidBodyState& s = *mState;
    // The negated test turns away zero, negative and NaN masses alike, so the inverse mass stays
    // finite for ordinary values.
    if (mass == s.mass || !(mass > 0.0f)) return;
    const float ratio = mass / s.mass;
    s.mass = mass;
    s.inverseMass = 1.0f / mass;
    // Inertia is proportional to mass while the shape stays the same: going from 1000 to 1500
    // multiplies it by 1.5.
    s.inertia = Scale(s.inertia, ratio);
}

void RigidBody::RebuildWorldInverseInertia() {
    Dynamics::WorldInverseInertia(mState->inertia, mState->matrix, mWorldInverseInertia);
}

void RigidBody::SetOrientation(const Matrix4& matrix) {
    MatrixToQuaternion(matrix, mState->orientation);
    mState->matrix = matrix;
    // The stored matrix is a pure rotation, since the position has its own field; a translation in
    // the caller's matrix is dropped.
    mState->matrix.m[3][0] = mState->matrix.m[3][1] = mState->matrix.m[3][2] = 0.0f;
    mState->matrix.m[3][3] = 1.0f;
    RebuildWorldInverseInertia();
}

void RigidBody::SetQuaternion(const Quaternion& orientation) {
    // Stored as given, so the caller should pass a quaternion of unit length.
    mState->orientation = orientation;
    QuaternionToMatrix(orientation, mState->matrix);
    RebuildWorldInverseInertia();
}

void RigidBody::SetKinematic() {
    SetFlag(RigidBodyState::kKinematic, true);
    // Only sleep is ended here; a body whose modelling is off stays that way.
    if (mState->mode == RigidBodyState::kAsleep) mState->mode = RigidBodyState::kActive;
}

void RigidBody::SetDynamic() {
    SetFlag(RigidBodyState::kKinematic, false);
    if (mState->mode == RigidBodyState::kAsleep) mState->mode = RigidBodyState::kActive;
}

// An inactive body leaves the list and the broad phase but keeps its index, its record and its
// place in the count. When it is made active again it joins the end of the list, not its former
// place.
void RigidBody::SetActive(bool on) {
    if (on == IsActive()) return;
    if (!on) {
        SetFlag(RigidBodyState::kInactive, true);
        UnlinkFromList();
        Physics::BroadPhaseEntry::Destroy(mBroadPhase);
        mBroadPhase = nullptr;
        return;
    }
    SetFlag(RigidBodyState::kInactive, false);
    LinkIntoList();
    // The new entry starts from the present position, which may have changed since the old one was
    // destroyed.
    if (mState->index < kMaxBodies && mBroadPhase == nullptr)
        mBroadPhase = Physics::BroadPhaseEntry::Create(this, mState->position, mState->radius);
}

// The gate of all the force and torque calls. With modelling off it answers false and the caller
// drops the force; otherwise the body becomes active and loses its anchor, however small the force
// is.
bool RigidBody::WakeForForce() {
    if (mState->mode == RigidBodyState::kModelingOff) return false;
    mState->flags |= RigidBodyState::kAwake;
    mState->mode = RigidBodyState::kActive;
    ReleaseAnchor();
    return true;
}

void RigidBody::Resolve(const Vector3& force, const Vector3& torque) {
    if (!WakeForForce()) return;
    mState->force = Plus(mState->force, force);
    mState->torque = Plus(mState->torque, torque);
}

void RigidBody::ResolveForceAtPoint(const Vector3& force, const Vector3& point) {
    if (!WakeForForce()) return;
    mState->force = Plus(mState->force, force);
    // The arm starts at the world centre of mass, not at the body's position. A force of (0, 0,
    // 10) at an arm of (2, 0, 0) adds a torque of (0, -20, 0).
    const Vector3 r = Sub(point, Plus(mState->position, WorldCenterOfMassOffset()));
    mState->torque = Plus(mState->torque, Cross(r, force));
}

void RigidBody::ResolveForce(const Vector3& force) {
    if (!WakeForForce()) return;
    mState->force = Plus(mState->force, force);
}

// Adds just the turning part of a force at a point; together with ResolveForce it amounts to
// ResolveForceAtPoint.
void RigidBody::ResolveTorqueAtPoint(const Vector3& force, const Vector3& point) {
    if (!WakeForForce()) return;
    const Vector3 r = Sub(point, Plus(mState->position, WorldCenterOfMassOffset()));
    mState->torque = Plus(mState->torque, Cross(r, force));
}

void RigidBody::ResolveTorque(const Vector3& torque) {
    if (!WakeForForce()) return;
    mState->torque = Plus(mState->torque, torque);
}

void RigidBody::ResetTo(const Matrix4& matrix, const Vector3& position) {
    RigidBodyState& s = *mState;
    s.mode = RigidBodyState::kActive;
    SetOrientation(matrix);
    // The flag is cleared directly and not through ReleaseAnchor, so the owner gets no
    // knocked-loose event for a reset.
    s.flags &= ~uint32_t(RigidBodyState::kAnchored);
    s.force = s.torque = s.linearVelocity = s.angularVelocity = Vector3{};
    s.position = position;
    s.groundContactCount = 0;
    // A kinematic body keeps its awake flag as it was; for others the owner type decides, as in
    // the constructor.
    if (!HasFlag(RigidBodyState::kKinematic)) SetFlag(RigidBodyState::kAwake, mOwnerType == 1);
    // Makes the former flags equal to the present ones, so that the reset itself does not show up
    // as a change between them.
    s.previousFlags = s.flags;
    if (mGround.collider != nullptr) mGround.collider->Clear();
    UpdateCollider();
}

void RigidBody::AddVelocity(const Vector3& direction, float amount) {
    // Unlike a force this does not wake the body: asleep or with modelling off, the velocity is
    // ignored. The direction is not normalised, so its length scales the amount.
    if (mState->mode != RigidBodyState::kActive) return;
    mState->linearVelocity = Plus(mState->linearVelocity, Scale(direction, amount));
}

void RigidBody::ConvertLocalToWorld(Vector3& v, bool isPoint) const {
    v = Rotate(v, mState->matrix);
    // A point is also moved by the position; a direction is only turned.
    if (isPoint) v = Plus(v, mState->position);
}

void RigidBody::ConvertWorldToLocal(Vector3& v, bool isPoint) const {
    // The reverse order of ConvertLocalToWorld: the position has to come off before the rotation
    // is undone.
    if (isPoint) v = Sub(v, mState->position);
    v = Unrotate(v, mState->matrix);
}

// ---- ICollisionBody -----------------------------------------------------------------------

void RigidBody::Damp(float amount) {
    // An amount of 0 changes nothing, 0.25 keeps three quarters and 1 stops the body. The forces
    // and torques gathered so far shrink by the same factor.
    const float k = 1.0f - amount;
    RigidBodyState& s = *mState;
    s.linearVelocity = Scale(s.linearVelocity, k);
    s.angularVelocity = Scale(s.angularVelocity, k);
    s.force = Scale(s.force, k);
    s.torque = Scale(s.torque, k);
}

void RigidBody::EnableModeling() {
    if (mState->mode != RigidBodyState::kModelingOff) return;
    mState->mode = RigidBodyState::kActive;
    if (ISimable* owner = GetOwnerSimable()) {
        // The search starts from the stored plane, and what it leaves there becomes the new
        // ground. A body without an owner keeps its old plane.
        WCollisionPlane plane{mGround.normal, mGround.distance};
        owner->GetGroundTriangle().FindGroundPlane(mState->position, plane, true, nullptr, true);
        mGround.normal = plane.normal;
        mGround.distance = plane.d;
    }
}

bool RigidBody::HasContact() const {
    return HasFlag(RigidBodyState::kWorldResponse | RigidBodyState::kBodyTouch |
                   RigidBodyState::kTrianglesResolved);
}

const Vector3& RigidBody::GetTriangleInertiaScale() const {
    return mTriangleInertiaScale;
}

void RigidBody::SetAnchored(bool on, float strength) {
    SetFlag(RigidBodyState::kAnchored, on);
    mAnchorStrength = strength;
}

float RigidBody::GetUprightness() const {
    // Measured against the ground under the body and not the world's up: 1 when its up row matches
    // the normal, 0 when it lies on its side, -1 upside down.
    return Dot(Row(1), mGround.normal);
}

uint32_t RigidBody::SetExclusionMask(uint32_t mask) {
    const uint32_t old = mExclusionMask;
    // With an unchanged mask the collider keeps what it has gathered. The old mask is returned
    // either way, so a caller can restore it later.
    if (mask == old) return old;
    mExclusionMask = mask;
    if (mGround.collider != nullptr) {
        mGround.collider->SetExclusionMask(mask);
        // What was gathered under the old mask goes.
        mGround.collider->Clear();
    }
    UpdateCollider();
    return old;
}

bool RigidBody::IsImmobile() const {
    return mSpecsLayout->immobile != 0 || HasFlag(RigidBodyState::kAnchored);
}

// ---- behaviour ---------------------------------------------------------------------------

void RigidBody::Reset() {
    if (mGround.collider != nullptr) mGround.collider->Clear();
    UpdateCollider();
}

void RigidBody::ReleaseAnchor() {
    if (!HasFlag(RigidBodyState::kAnchored)) return;
    // Cleared before the owner is told, so that a force applied in answer to the event finds no
    // anchor and does not raise the event a second time.
    SetFlag(RigidBodyState::kAnchored, false);
    ISimable* owner = GetOwnerSimable();
    if (owner == nullptr) return;
    if (EventSequencer::IEngine* sequencer = owner->GetEventSequencer())
        sequencer->ProcessStimulus(kKnockedLooseEvent, Sim::GetTime(), nullptr, 2);
}
