/*
 * Keeps up to 128 light bodies in fixed, file-wide arrays, moves them and records which other
 * bodies they overlap. Creation claims a state record, appends the body to a linked list and gives
 * it the lowest free index; destruction undoes these steps. DoPass walks that list twice: first it
 * advances the bodies, then, with the overlap rows cleared, it refills the rows from tests against
 * the complex bodies and the simple bodies later in the list. Setters, forces and velocity changes
 * write straight to the state record, so the next pass picks them up.
 */
#include "physics/SimpleRigidBody.h"

#include "core/FastMem.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "physics/RigidBody.h"
#include "physics/dynamics/DynamicsMath.h"
#include "physics/shapes/CollisionShape.h"
#include "vehicle/behavior/PhysicsObject.h"

#include <cmath>
#include <cstring>

using namespace DynamicsMath;

namespace {

// Used by the two overlap tests in place of a smaller radius. The stored radius is left as it was,
// so GetRadius can still return less than this.
constexpr float kMinimumRadius = 0.25f;

// Two separate numberings live here: a body's place in `states`, tracked by `stateUsed`, and its
// index into `table` and `rows`. They are claimed by separate searches, so one must not be used in
// place of the other.
struct Registry {
    SimpleBodyState states[SimpleRigidBody::kMaxBodies];
    bool stateUsed[SimpleRigidBody::kMaxBodies] = {};
    SimpleRigidBody* table[SimpleRigidBody::kMaxBodies] = {};
    ISimpleBody::OverlapRow rows[SimpleRigidBody::kMaxBodies] = {};
    unsigned count = 0;
    SimpleRigidBody* first = nullptr;
    SimpleRigidBody* last = nullptr;
};
Registry gRegistry;

BehaviorFactory::Prototype gSimpleRigidBodyClass(UCrc32("SimpleRigidBody"), &SimpleRigidBody::Create);

int FirstFreeState() {
    for (unsigned i = 0; i < SimpleRigidBody::kMaxBodies; ++i)
        if (!gRegistry.stateUsed[i]) return int(i);
    return -1;
}

// The oriented box of a simple body in the overlap of two simple bodies: a
// collision shape of the box type.
struct OverlapBox {
    // Fills `out` with the box of `matrix`'s axes and `half` extents at `centre`.
    static void Init(const Matrix4& matrix, const Vector3& half, CollisionShape& out, const Vector3& centre) {
        out.Init(matrix, centre, half, CollisionShape::kBox, Vector3{});
    }
    // The separating-axis test on the six face normals of the two boxes.
    static bool Test(const CollisionShape& a, const CollisionShape& b) {
        // Projects the centre distance on the face normals of p and compares it with p's half
        // extent plus the reach of q along the same normal. One normal with a gap is enough to
        // part the boxes. Test calls it both ways round to cover the normals of both.
        auto separated = [](const CollisionShape& p, const CollisionShape& q) {
            const Vector3 d = Sub(V3(p.centre), V3(q.centre));
            const float half[3] = {p.halfExtents.x, p.halfExtents.y, p.halfExtents.z};
            for (int i = 0; i < 3; ++i) {
                const Vector3 n = V3(p.axes[i]);
                float reach = half[i];
                for (int k = 0; k < 3; ++k)
                    reach += std::fabs(Dot(V3(q.scaledAxes[k]), n));
                if (std::fabs(Dot(d, n)) > reach) return true;
            }
            return false;
        };
        return !separated(a, b) && !separated(b, a);
    }
};

} // namespace

void* SimpleRigidBody::operator new(size_t size) {
    return FastMemAlloc(size, "SimpleRigidBody");
}

void SimpleRigidBody::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "SimpleRigidBody");
}

bool SimpleRigidBody::HasFreeState() {
    return FirstFreeState() >= 0;
}

Behavior* SimpleRigidBody::Create(const BehaviorParams& params) {
    const RBSimpleParams* record =
        params.params != nullptr ? params.params->Fetch<RBSimpleParams>(RBSimpleParams::kType) : nullptr;
    // The free state has to be checked before the object is built, because the constructor uses
    // the slot it finds without testing for -1.
    if (record == nullptr || params.owner == nullptr || !HasFreeState()) return nullptr;
    return new SimpleRigidBody(params, *record);
}

SimpleRigidBody::SimpleRigidBody(const BehaviorParams& params, const RBSimpleParams& record)
    : Behavior(params, 0), IRigidBody(params.owner), ISimpleBody(params.owner) {
    // Precondition: a state is free. Nothing may claim one between the check in Create and this
    // search.
    const int slot = FirstFreeState();
    gRegistry.stateUsed[slot] = true;
    mState = &gRegistry.states[slot];
    *mState = SimpleBodyState{};
    if (ISimable* owner = GetOwnerSimable()) mOwnerType = uint32_t(owner->GetSimableType());

    // New bodies go to the tail, so the list runs in creation order and DoPass meets older bodies
    // first.
    mPrevious = gRegistry.last;
    if (gRegistry.last != nullptr)
        gRegistry.last->mNext = this;
    else
        gRegistry.first = this;
    gRegistry.last = this;

    SimpleBodyState& s = *mState;
    // Stays at 255 if the table is full; the body then lives without a row, and the range tests
    // against kMaxBodies keep it out of the arrays.
    s.index = kNoIndex;
    for (unsigned i = 0; i < kMaxBodies; ++i) {
        if (gRegistry.table[i] == nullptr) {
            s.index = uint8_t(i);
            break;
        }
    }
    if (record.position != nullptr) s.position = *record.position;
    if (record.linearVelocity != nullptr) s.linearVelocity = *record.linearVelocity;
    if (record.angularVelocity != nullptr) s.angularVelocity = *record.angularVelocity;
    s.radius = record.radius;
    s.mass = record.mass;
    s.flags = 0;
    s.active = 1;
    ++gRegistry.count;
    if (s.index < kMaxBodies) {
        // The index may have belonged to another body earlier in the step, so the row starts
        // empty.
        gRegistry.rows[s.index] = OverlapRow{};
        gRegistry.table[s.index] = this;
    }
    MatrixToQuaternion(record.orientation != nullptr ? *record.orientation : Matrix4Identity(),
                       s.orientation);
}

SimpleRigidBody::~SimpleRigidBody() {
    if (mPrevious != nullptr)
        mPrevious->mNext = mNext;
    else
        gRegistry.first = mNext;
    if (mNext != nullptr)
        mNext->mPrevious = mPrevious;
    else
        gRegistry.last = mPrevious;
    // Clears the row and table entry so that GetByIndex gives null for this index and a later body
    // can take it over. This has to happen while mState is still held.
    if (mState->index < kMaxBodies) {
        gRegistry.rows[mState->index] = OverlapRow{};
        gRegistry.table[mState->index] = nullptr;
    }
    --gRegistry.count;
    // The distance from the start of the array gives back the slot number, which the body does not
    // store.
    gRegistry.stateUsed[mState - gRegistry.states] = false;
}

unsigned SimpleRigidBody::GetCount() {
    return gRegistry.count;
}

SimpleRigidBody* SimpleRigidBody::GetByIndex(unsigned index) {
    // Null stands for an unused index as well as one out of range, such as 255.
    return index < kMaxBodies ? gRegistry.table[index] : nullptr;
}

// ---- IRigidBody ---------------------------------------------------------------------------

float SimpleRigidBody::GetSpeed() const {
    return Length(mState->linearVelocity);
}

float SimpleRigidBody::GetSpeedXZ() const {
    const Vector3& v = mState->linearVelocity;
    return std::sqrt(v.x * v.x + v.z * v.z);
}

Matrix4 SimpleRigidBody::GetMatrix4() const {
    Matrix4 m;
    QuaternionToMatrix(mState->orientation, m);
    return m;
}

Vector3 SimpleRigidBody::GetForwardVector() const {
    return Rotate(Vector3{0.0f, 0.0f, 1.0f}, mState->orientation);
}

Vector3 SimpleRigidBody::GetRightVector() const {
    return Rotate(Vector3{1.0f, 0.0f, 0.0f}, mState->orientation);
}

Vector3 SimpleRigidBody::GetUpVector() const {
    return Rotate(Vector3{0.0f, 1.0f, 0.0f}, mState->orientation);
}

Vector3 SimpleRigidBody::GetDimension() const {
    const float r = mState->radius;
    return Vector3{r, r, r};
}

uint32_t SimpleRigidBody::GetPresenceMask() const {
    if ((mState->flags & kPresent) == 0) return 0;
    // Bits add up by owner type and player: type 4 with a player gives 0x40 + 0x10000 + 0x4 =
    // 0x10044, type 3 without a player gives 0x50.
    uint32_t mask = mOwnerType == 3 ? 0x50u : 0x40u;
    const ISimable* owner = GetOwnerSimable();
    const bool player = owner != nullptr && owner->IsPlayer();
    if (mOwnerType == 4)
        mask |= 0x10000u | (player ? 0x4u : 0x8u);
    else if (player)
        mask |= 0x4u;
    return mask;
}

void SimpleRigidBody::GetPointVelocity(const Vector3& point, Vector3& out) const {
    // Velocity of a point fixed to the body: the linear part plus spin crossed with the arm from
    // the body's position. `point` is in world space.
    out = Plus(mState->linearVelocity, Cross(mState->angularVelocity, Sub(point, mState->position)));
}

void SimpleRigidBody::SetOrientation(const Matrix4& matrix) {
    MatrixToQuaternion(matrix, mState->orientation);
}

void SimpleRigidBody::ResolveForce(const Vector3& force) {
    if ((mState->flags & kMoves) == 0) return;
    // Applies the force for one fixed simulation step, whatever dt the pass uses. Mass must not be
    // zero.
    mState->linearVelocity = Plus(mState->linearVelocity, Scale(force, Sim::kStepTime / mState->mass));
}

void SimpleRigidBody::ResetTo(const Matrix4& matrix, const Vector3& position) {
    mState->position = position;
    MatrixToQuaternion(matrix, mState->orientation);
    // Stops the body as well as placing it. Flags and the frozen state are kept.
    mState->linearVelocity = mState->angularVelocity = Vector3{};
}

void SimpleRigidBody::AddVelocity(const Vector3& direction, float amount) {
    if ((mState->flags & kMoves) == 0) return;
    mState->linearVelocity = Plus(mState->linearVelocity, Scale(direction, amount));
}

void SimpleRigidBody::ConvertLocalToWorld(Vector3& v, bool isPoint) const {
    v = Rotate(v, mState->orientation);
    if (isPoint) v = Plus(v, mState->position);
}

void SimpleRigidBody::ConvertWorldToLocal(Vector3& v, bool isPoint) const {
    // Undoes ConvertLocalToWorld in reverse order: the position comes off before the turn.
    // Directions skip the position.
    if (isPoint) v = Sub(v, mState->position);
    v = Rotate(v, Conjugate(mState->orientation));
}

// ---- ISimpleBody --------------------------------------------------------------------------

void SimpleRigidBody::ModifyFlags(uint32_t clear, uint32_t set) {
    // A bit given in both arguments ends up set, since clearing comes first.
    mState->flags = uint16_t((mState->flags & ~clear) | set);
}

const ISimpleBody::OverlapRow* SimpleRigidBody::GetOverlapRow() const {
    return mState->index < kMaxBodies ? &gRegistry.rows[mState->index] : nullptr;
}

bool SimpleRigidBody::RowBit(unsigned& bit) const {
    if (mState->index >= kMaxBodies) return false;
    // Index 5 gives bit 133, which SetBit stores in word 4 (133 >> 5) at bit 5 (133 & 31).
    bit = kSimpleBitBase + mState->index;
    return true;
}

void SimpleRigidBody::SetBit(unsigned bit) {
    if (mState->index >= kMaxBodies || bit >= 256) return;
    gRegistry.rows[mState->index].words[bit >> 5] |= 1u << (bit & 31);
}

// ---- the pass -----------------------------------------------------------------------------

void SimpleRigidBody::Integrate(float dt) {
    SimpleBodyState& s = *mState;
    // A frozen body is not moved, but DoPass still tests it for overlaps.
    if (s.active == 0) return;
    if ((s.flags & kDamped) != 0) {
        // The factors apply per call and do not scale with dt, so damping depends on how often the
        // pass runs. Damping precedes the move, which therefore uses the reduced velocity.
        s.linearVelocity = Scale(s.linearVelocity, 0.99f);
        s.angularVelocity = Scale(s.angularVelocity, 0.98f);
    }
    if ((s.flags & kMoves) != 0) s.position = Plus(s.position, Scale(s.linearVelocity, dt));
    if ((s.flags & kTurns) != 0) {
        // First-order step of the orientation: half the product of the turn over dt and the
        // current quaternion is added. The sum drifts from unit length, so it is normalised at
        // once; the rotations elsewhere rely on that.
        const Vector3 h = Scale(s.angularVelocity, dt);
        const Quaternion spin = Hamilton(Quaternion{h.x, h.y, h.z, 0.0f}, s.orientation);
        s.orientation.x += 0.5f * spin.x;
        s.orientation.y += 0.5f * spin.y;
        s.orientation.z += 0.5f * spin.z;
        s.orientation.w += 0.5f * spin.w;
        UMath::NormalizeQuaternion(s.orientation);
    }
}

void SimpleRigidBody::DoPass(float dt) {
    // All bodies move before any test, so both sides of a simple pair are compared at their new
    // positions.
    for (SimpleRigidBody* b = gRegistry.first; b != nullptr; b = b->mNext)
        b->Integrate(dt);
    std::memset(gRegistry.rows, 0, sizeof gRegistry.rows);
    for (SimpleRigidBody* p = gRegistry.first; p != nullptr; p = p->mNext) {
        if (p->TestsComplexBodies()) OverlapComplex(*p, dt);
        if (!p->TestsSimpleBodies()) continue;
        // Starting behind p visits each pair once; OverlapSimple marks both rows.
        for (SimpleRigidBody* s = p->mNext; s != nullptr; s = s->mNext)
            if (s->TestsSimpleBodies()) OverlapSimple(*p, *s);
    }
}

void SimpleRigidBody::OverlapSimple(SimpleRigidBody& p, SimpleRigidBody& s) {
    const SimpleBodyState& a = *p.mState;
    const SimpleBodyState& b = *s.mState;
    // The flag on either body is enough to drop the pair.
    if (((a.flags | b.flags) & kIgnoreSameOwnerType) != 0 && p.mOwnerType == s.mOwnerType) return;
    const float ra = std::fmax(a.radius, kMinimumRadius), rb = std::fmax(b.radius, kMinimumRadius);
    // Spheres first, as a cheap way out; touching exactly does not count, and with the minimum
    // radii two bodies of radius 0 overlap below a distance of 0.5.
    if (!(Length(Sub(a.position, b.position)) < ra + rb)) return;
    if ((a.flags & kOrientedBox) != 0 && (b.flags & kOrientedBox) != 0) {
        // Each box is stretched along its forward axis with its speed.
        auto box = [](const SimpleBodyState& st, float r) {
            Matrix4 m;
            QuaternionToMatrix(st.orientation, m);
            CollisionShape shape(m, st.position, Vector3{}, CollisionShape::kNone, Vector3{});
            // Half length is speed times radius: radius 0.5 at speed 3 gives 1.5, and a body at
            // rest gives 0.
            OverlapBox::Init(m, Vector3{r, r, Length(st.linearVelocity) * r}, shape, st.position);
            return shape;
        };
        if (!OverlapBox::Test(box(a, ra), box(b, rb))) return;
    }
    unsigned bit;
    if (s.RowBit(bit)) p.SetBit(bit);
    if (p.RowBit(bit)) s.SetBit(bit);
}

void SimpleRigidBody::OverlapComplex(SimpleRigidBody& p, float dt) {
    const SimpleBodyState& a = *p.mState;
    const float r = std::fmax(a.radius, kMinimumRadius);
    const Vector3 motion = Scale(a.linearVelocity, dt);
    Matrix4 orientation;
    QuaternionToMatrix(a.orientation, orientation);
    // If both shape flags are set the sphere wins. With neither, the distance test alone decides.
    int type = CollisionShape::kNone;
    if ((a.flags & kSphereAgainstComplex) != 0)
        type = CollisionShape::kSphere;
    else if ((a.flags & kBoxAgainstComplex) != 0)
        type = CollisionShape::kBox;
    const CollisionShape own(orientation, a.position, Vector3{r, r, r}, type, motion);
    for (RigidBody* e = RigidBody::GetFirst(); e != nullptr; e = e->GetNext()) {
        if (!e->IsModeling()) continue;
        // Distance the two bodies can close within dt. It widens the reach so that fast pairs
        // still get to the shape test; without a shape test it is left out.
        const float h =
            type != CollisionShape::kNone ? Length(Sub(a.linearVelocity, e->GetLinearVelocity())) * dt : 0.0f;
        const float reach = e->GetRadius() + r + h;
        if (!(reach * reach > LenSq(Sub(a.position, e->GetPosition())))) continue;
        if (type != CollisionShape::kNone) {
            CollisionShape result = own;
            const CollisionShape box(e->GetMatrix4(), e->GetPosition(), e->GetDimension(),
                                     CollisionShape::kBox, Scale(e->GetLinearVelocity(), dt));
            if (!CollisionShape::Collide(own, box, result)) continue;
        }
        // Marks p's row alone; the complex body is told nothing. A body with an index out of range
        // has no bit and is passed over.
        if (e->GetIndex() < RigidBody::kMaxBodies) p.SetBit(e->GetIndex());
    }
}
