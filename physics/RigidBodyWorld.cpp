// Contacts of a complex body with the world it gathered in its collider:
// ground triangles under the corners of its boxes and the vertices of its
// point clouds (or through the world query), barriers, and the collision
// boxes of props. Every contact resolved pushes the body out, changes its
// velocities through the solver and is reported.
#include "game/sim/Simable.h"
#include "physics/CollisionReport.h"
#include "physics/RigidBody.h"
#include "physics/dynamics/DynamicsMath.h"
#include "world/collision/WCollider.h"

#include <cmath>

using namespace DynamicsMath;

// One ground contact of the corner test.
struct RigidBody::TriangleContact {
    Vector3 offset;           // contact point relative to the body position
    uint32_t firstSurface;    // the primitive's surface, or the point cloud's owner key
    Vector3 normal;           // of the ground
    float depth;              // how far the point lies below the ground plane
    Vector3 localPoint;       // in body axes
    SurfaceAttributes ground; // surface of the ground triangle
};

// Both the kAwake flag and a mode other than asleep are required, along with at least one
// primitive to test.
bool RigidBody::WantsObjectCollisions() const {
    return HasFlag(RigidBodyState::kAwake) && mSpecsLayout->noObjectCollisions == 0 &&
           mState->mode != RigidBodyState::kAsleep && mPrimitiveCount != 0;
}

bool RigidBody::WantsWorldCollisions() const {
    return mSpecsLayout->noWorldCollisions == 0 && mState->mode == RigidBodyState::kActive;
}

// The caller must have checked that the collider exists, since the object and barrier tests use it
// directly. Objects and barriers come first, so the ground test sees the position after their
// pushes.
void RigidBody::CollideWorld(float dt) {
    if (WantsObjectCollisions()) {
        CollideWorldObjects(dt);
        CollideBarriers(dt);
    }
    if (WantsWorldCollisions() && mGround.collider != nullptr && !mGround.collider->GetInstances().empty()) {
        // The specs choose one of two ground tests: the world query for each primitive, or probes
        // under the box corners and mesh vertices.
        if (mSpecsLayout->triangleQuery != 0)
            CollideTrianglesByQuery();
        else
            CollideTriangles(dt);
    }
}

// ---- ground triangles ---------------------------------------------------------------------

void RigidBody::CollideTriangles(float dt) {
    RigidBodyState& s = *mState;
    // Reset before the early returns, so a body without an owner or without contacts reads 0 and
    // cannot pass ShouldSleep.
    s.groundContactCount = 0;
    ISimable* owner = GetOwnerSimable();
    if (owner == nullptr) return;
    const Matrix4& R = s.matrix;
    const float horizontal =
        std::sqrt(s.linearVelocity.x * s.linearVelocity.x + s.linearVelocity.z * s.linearVelocity.z);
    // Centre of mass relative to the position in world axes, the point about which the spin moves
    // each probe.
    const Vector3 b = Rotate(mCenterOfMass, R);
    const Vector3& d = mGround.dimension;
    // Height of the body above its position, taken from how far each axis leans towards the
    // vertical. For an upright body only the y axis counts and H is simply d.y.
    const float H = Length(Vector3{d.x * R.m[0][1], d.y * R.m[1][1], d.z * R.m[2][1]});
    const float top = s.position.y + H;
    // A local copy, so the probe heights set below do not change the owner's own ground triangle.
    WCollisionTri triangle = owner->GetGroundTriangle();
    // Starts from the last known ground plane and is shared by all probes, so each search begins
    // with the plane the one before it left.
    WCollisionPlane plane{mGround.normal, mGround.distance};

    TriangleContact contacts[kMaxTriangleContacts];
    unsigned n = 0;
    float deepest = 0.0f;
    Vector3 deepestNormal{};
    // Tests one point (relative to the position, and in body axes).
    auto probe = [&](const Vector3& c, const Vector3& local, uint32_t firstSurface) {
        const Vector3 P = Plus(s.position, c);
        // Vertical speed of this very point: the body's own plus what the spin adds at its
        // distance from the centre of mass.
        const float vy = s.linearVelocity.y + Cross(s.angularVelocity, Sub(c, b)).y;
        // How far the point falls in one step: -10 at a dt of 0.02 gives 0.2. A rising point gives
        // 0.
        const float travel = std::fmax(0.0f, -vy * dt);
        // Limits how far above the point ground is looked for, so that a surface over the body is
        // not taken for the floor. With H 0.7, travel 0.2 and 20 of horizontal speed at a dt of
        // 0.02, the bound is 1.3. A bottom corner 1.4 below the top uses 1.3, while a top corner
        // has 0 and gets the minimum of 0.25.
        triangle.probeHeight = std::fmax(std::fmin(top - P.y, H + travel + horizontal * dt), 0.25f);
        // Only points below the plane become contacts. The negated comparison also drops a NaN
        // distance.
        if (!triangle.FindGroundPlane(P, plane, true, mGround.collider, true) || !(plane.d > 1e-6f)) return;
        // There is no bounds check here; the loops below must test n before each call.
        contacts[n++] = TriangleContact{c, firstSurface, plane.normal, plane.d, local, triangle.surface};
        if (plane.d > deepest) {
            deepest = plane.d;
            deepestNormal = plane.normal;
        }
    };
    for (const Primitive* p = mPrimitives; p != nullptr && n < kMaxTriangleContacts; p = NextPrimitive(p)) {
        // Takes only boxes flagged for ground triangles and not excluded; other primitive types
        // give no probes here.
        if ((p->flags & (Primitive::kExcluded | Primitive::kTriangles)) != Primitive::kTriangles ||
            p->type != Primitive::kBox)
            continue;
        Matrix4 corner;
        QuaternionToMatrix(p->localOrientation, corner);
        for (int i = 0; i < 8 && n < kMaxTriangleContacts; ++i) {
            // Each bit of i picks the sign of one axis: i = 5 has bits 1 and 4 set and gives the
            // corner (+, -, +).
            const Vector3 sign{(i & 1) != 0 ? 1.0f : -1.0f, (i & 2) != 0 ? 1.0f : -1.0f,
                               (i & 4) != 0 ? 1.0f : -1.0f};
            // The corner is turned by the primitive's own orientation and then shifted by its
            // place in the body, which gives body axes; the rotation by R in the next step brings
            // it to world axes.
            const Vector3 local = Plus(Rotate(Mul(sign, p->halfExtents), corner), p->localPosition);
            probe(Rotate(local, R), local, Physics::SurfaceWord(p->surface));
        }
    }
    // The mesh list is a ring, so the walk ends when the next link leads back to the head. An
    // empty list ends at once on the null head.
    for (const Mesh* m = mMeshes; m != nullptr && n < kMaxTriangleContacts;
         m = m->next != mMeshes ? m->next : nullptr) {
        if ((m->flags & Mesh::kExcluded) != 0) continue;
        for (unsigned i = 0; i < m->count && n < kMaxTriangleContacts; ++i) {
            const Vector3 local = V3(m->vertices[i]);
            probe(Rotate(local, R), local, m->ownerKey);
        }
    }
    if (n == 0) return;
    // The count is narrowed to int8_t, so kMaxTriangleContacts must not go above 127. ShouldSleep
    // reads it later in the same pass.
    s.groundContactCount = int8_t(n);
    // Deepest first; equal depths keep their order.
    for (unsigned i = 1; i < n; ++i) {
        const TriangleContact c = contacts[i];
        unsigned j = i;
        for (; j > 0 && contacts[j - 1].depth < c.depth; --j)
            contacts[j] = contacts[j - 1];
        contacts[j] = c;
    }
    // Velocities are solved before the push, while the offsets and the position still describe the
    // points that were probed.
    ResolveTriangleContacts(contacts, n);
    // One push by the greatest depth is enough. For depths of 0.05 and 0.02 over flat ground the
    // body rises by 0.05; adding them up would lift it clear off the ground.
    if (deepest > 0.0f) s.position = Plus(s.position, Scale(deepestNormal, deepest));
}

// Only one contact changes the velocities. The list comes deepest first, and the loop goes on to a
// shallower contact only when the solver refuses the one before it.
void RigidBody::ResolveTriangleContacts(TriangleContact* contacts, unsigned count) {
    RigidBodyState& s = *mState;
    s.flags |= RigidBodyState::kTrianglesResolved;
    const Vector3 velocityBefore = s.linearVelocity;
    for (unsigned i = 0; i < count; ++i) {
        const TriangleContact& record = contacts[i];
        // Each try starts from a solver body filled from the unchanged state, so nothing is left
        // over from a refused contact.
        Dynamics::SolverBody S;
        MakeSolverBody(S);
        const SurfaceAttributes surface = Physics::SurfaceOrDefault(record.ground);
        const Dynamics::FrictionPair pair = Physics::WorldFriction(
            mTriangleFriction, Physics::SurfaceFrictionScale(surface, Physics::kGroundFrictionScaleKey));
        const Dynamics::Contact contact{Plus(s.position, record.offset), record.normal, &pair};
        // The normal in body axes is weighted by the restitution of each axis, so a body can
        // bounce differently on its wheels' side than on its flank.
        S.restitution =
            Length(Mul(XYZ(mSpecsLayout->triangleRestitution), Unrotate(record.normal, s.matrix)));
        OnTriangleContact(surface, count, contact, S);
        // Set after the hook, so the inertia scale from the specs replaces whatever
        // OnTriangleContact put there.
        S.inertiaScale = XYZ(mSpecsLayout->triangleInertiaScale);
        if (!Dynamics::SolveWorldContact(S, contact)) continue;

        // Runs before the report is filled and the velocities are stored, so what a hook changes
        // in S reaches both.
        OnTriangleContactSolved(surface, count, contact, S);
        Sim::Collision::Info report = Physics::NewReport();
        Physics::Put(report.point, contact.point);
        report.firstSurface = record.firstSurface;
        Physics::Put(report.normal, record.normal);
        report.flags = Sim::Collision::Info::kWorldTriangle;
        if (S.frictionState == Dynamics::kSliding) report.flags |= Sim::Collision::Info::kSliding;
        Physics::PutSolverOutputs(report, S);
        Physics::Put(report.firstLocalPoint, record.localPoint);
        report.firstOwner = Physics::HandleWord(GetOwnerSimable());
        Physics::Put(report.firstVelocity, velocityBefore);
        report.firstSpeedChange = report.impulse * S.inverseMass;
        // The report names the triangle's own surface, whereas the friction above used the one
        // with the default filled in.
        report.secondSurface = Physics::SurfaceWord(record.ground);
        Physics::PostReport(report);
        // Storing the velocities and returning belong together: the remaining contacts were probed
        // for the motion the body had before.
        s.linearVelocity = S.linearVelocity;
        s.angularVelocity = S.angularVelocity;
        return;
    }
}

// Used in place of the corner probes when triangleQuery is set. The query receives the body and
// the primitive, which are what OnWCollide needs to treat the contact.
void RigidBody::CollideTrianglesByQuery() {
    const WCollisionMgr query(mExclusionMask, 3);
    for (Primitive* p = mPrimitives; p != nullptr; p = const_cast<Primitive*>(NextPrimitive(p))) {
        if ((p->flags & (Primitive::kWorld | Primitive::kExcluded)) != Primitive::kWorld) continue;
        CollisionShape shape(Matrix4Identity(), Vector3{}, Vector3{}, CollisionShape::kNone, Vector3{});
        GetPrimitiveShape(*p, shape);
        query.CollideTriangles(shape, &mGround.collider->GetInstances(), this, p);
    }
}

// ---- barriers and moving surfaces ---------------------------------------------------------

void RigidBody::CollideBarriers(float dt) {
    const WCollisionBarrierList& barriers = mGround.collider->GetBarriers();
    if (barriers.empty()) return;
    const WCollisionMgr query(mExclusionMask, 3);
    const RigidBodyState& s = *mState;
    // A body of several primitives is first tested as one sphere of its bounding radius, moving by
    // one step's travel. The null body and primitive make this a plain yes or no question. With a
    // single primitive the extra test would save nothing.
    if (mPrimitiveCount > 1) {
        const float r = mBoundingRadius;
        CollisionShape sphere(Matrix4Identity(), s.position, Vector3{r, r, r}, CollisionShape::kSphere,
                              Scale(s.linearVelocity, dt));
        if (!query.CollideBarriers(sphere, barriers, nullptr, nullptr, true)) return;
    }
    for (Primitive* p = mPrimitives; p != nullptr; p = const_cast<Primitive*>(NextPrimitive(p))) {
        if ((p->flags & (Primitive::kWorld | Primitive::kExcluded)) != Primitive::kWorld) continue;
        CollisionShape shape(Matrix4Identity(), Vector3{}, Vector3{}, CollisionShape::kNone, Vector3{});
        // Built inside the loop because a contact with an earlier primitive may already have
        // pushed the body.
        GetPrimitiveShape(*p, shape);
        query.CollideBarriers(shape, barriers, this, p, (p->flags & Primitive::kSphere) != 0);
    }
}

// The untyped pointer must be the Primitive that was handed to the query, or null; the cast cannot
// check it.
bool RigidBody::OnWCollide(const WCollisionInfo& info, const bVector3& point, void* primitive) {
    return OnCollision(info, point, static_cast<Primitive*>(primitive));
}

// Pushes the body out first and solves afterwards, so the local contact point in the report refers
// to the corrected position. It returns true even if the solver found nothing to do.
bool RigidBody::OnCollision(const WCollisionInfo& info, const bVector3& point, Primitive* primitive) {
    RigidBodyState& s = *mState;
    s.flags |= RigidBodyState::kWorldResponse;
    // Only barrier contacts bring a surface of their own here; all others use the default surface.
    const SurfaceAttributes surface =
        Physics::SurfaceOrDefault(info.kind == WCollisionInfo::kBarrier ? info.barrierSurface : nullptr);
    const Vector3 normal = V3(info.normal);
    // The depth the query found rides in the point's fourth component.
    if (point.w > 0.0f) s.position = Plus(s.position, Scale(normal, point.w));
    Sim::Collision::Info report = Physics::NewReport();
    const float impulse = ResolveSurfaceContact(
        normal, V3(point), &report, primitive != nullptr ? primitive->surface : nullptr, surface, Vector3{});
    // A contact without a normal impulse, such as one whose surfaces already part, is not
    // reported, though the push and the flag remain.
    if (impulse > 0.0f) {
        if (info.shape != nullptr && info.shapeOwner != nullptr) {
            // The query's shapeOwner must really be a CollisionShape, as the static cast does not
            // test it. A contact without a primitive is reported under id 0.
            Physics::PutFirstShape(report, *static_cast<const CollisionShape*>(info.shapeOwner),
                                   primitive != nullptr ? primitive->id : 0u);
            Physics::PutSecondShape(report, *info.shape, 0);
        }
        Physics::PostReport(report);
    }
    return true;
}

// Solves the contact as seen from the surface: its velocity is taken off before the solver and
// added back after it. A body at 10 on a surface moving at 4 enters with 6; if the solver leaves
// 1, the body ends at 5. Returns the size of the normal impulse, or 0 if the solver refuses, in
// which case the velocities stay as they were. The report may be null.
float RigidBody::ResolveSurfaceContact(const Vector3& normal, const Vector3& point,
                                       Sim::Collision::Info* report, SurfaceAttributes primitiveSurface,
                                       SurfaceAttributes surface, const Vector3& surfaceVelocity) {
    RigidBodyState& s = *mState;
    Dynamics::SolverBody S;
    MakeSolverBody(S);
    const Dynamics::FrictionPair pair = Physics::WorldFriction(
        mSurfaceFriction, Physics::SurfaceFrictionScale(surface, Physics::kContactFrictionScaleKey));
    const Dynamics::Contact contact{point, normal, &pair};
    S.restitution = Length(Mul(XYZ(mSpecsLayout->objectRestitution), Unrotate(normal, s.matrix)));
    // The hook comes after the restitution is set, so it can replace that value, and before the
    // velocity is made relative, so it sees world velocity.
    PrepareWorldContact(surface, contact, S);
    S.linearVelocity = Sub(S.linearVelocity, surfaceVelocity);
    // Taken from the state and not from S, so the report gets the world velocity without the
    // surface's motion removed.
    const Vector3 velocityBefore = s.linearVelocity;
    if (!Dynamics::SolveWorldContact(S, contact)) return 0.0f;
    if (report != nullptr) {
        Physics::Put(report->point, point);
        report->firstSurface = Physics::SurfaceWord(primitiveSurface);
        Physics::Put(report->normal, normal);
        report->flags = Sim::Collision::Info::kWorldObject;
        if (S.frictionState == Dynamics::kSliding) report->flags |= Sim::Collision::Info::kSliding;
        Physics::PutSolverOutputs(*report, S);
        Physics::Put(report->firstLocalPoint, Unrotate(Sub(point, s.position), s.matrix));
        report->firstOwner = Physics::HandleWord(GetOwnerSimable());
        Physics::Put(report->firstVelocity, velocityBefore);
        report->firstSpeedChange = report->impulse * S.inverseMass;
        report->secondSurface = Physics::SurfaceWord(surface);
    }
    // Only the linear part was made relative, so the spin is stored as the solver left it.
    s.angularVelocity = S.angularVelocity;
    s.linearVelocity = Plus(S.linearVelocity, surfaceVelocity);
    return Length(S.normalImpulse);
}

// ---- world objects ------------------------------------------------------------------------

void RigidBody::CollideWorldObjects(float dt) {
    const WCollisionObjectList& objects = mGround.collider->GetObjects();
    if (objects.empty()) return;
    RigidBodyState& s = *mState;
    for (const WCollisionObject* object : objects) {
        CollisionShape objectShape(Matrix4Identity(), Vector3{}, Vector3{}, CollisionShape::kNone, Vector3{});
        Vector3 objectVelocity;
        // The object's shape and velocity are fetched once and hold for all primitives of the
        // body.
        WCollisionMgr::GetObjectShape(*object, dt, objectShape, objectVelocity);
        for (const Primitive* p = mPrimitives; p != nullptr; p = NextPrimitive(p)) {
            if ((p->flags & (Primitive::kWorld | Primitive::kExcluded)) != Primitive::kWorld) continue;
            CollisionShape shape(Matrix4Identity(), Vector3{}, Vector3{}, CollisionShape::kNone, Vector3{});
            // Rebuilt for each primitive, because the contact before it may have moved the body.
            GetPrimitiveShape(*p, shape);
            if (!CollisionShape::Collide(shape, objectShape, shape)) continue;
            // Touching alone sets kBodyTouch; kWorldResponse waits until the solver has really
            // changed something.
            s.flags |= RigidBodyState::kBodyTouch;
            const Vector3 normal = V3(shape.normal);
            // The depth is negative for an overlap, so -0.1 moves the body 0.1 along the normal.
            // The body takes the whole push, as the object is never moved.
            s.position = Plus(s.position, Scale(normal, -shape.depth));
            Sim::Collision::Info report = Physics::NewReport();
            if (ResolveObjectContact(report, normal, V3(shape.contactPoint), objectShape, objectVelocity,
                                     p->surface, object->surface)) {
                s.flags |= RigidBodyState::kWorldResponse;
                Physics::PostReport(report);
            }
        }
    }
}

// Treats the object as a box with a huge mass that cannot move, so the pair solver can be used
// while only the body's state is written back. If the solver refuses, false is returned and
// neither the state nor the report is touched.
bool RigidBody::ResolveObjectContact(Sim::Collision::Info& report, const Vector3& normal,
                                     const Vector3& point, const CollisionShape& objectShape,
                                     const Vector3& objectVelocity, SurfaceAttributes primitiveSurface,
                                     SurfaceAttributes objectSurface) {
    constexpr float kObjectMass = 1000000.0f;
    RigidBodyState& s = *mState;
    Dynamics::SolverBody S, O;
    MakeSolverBody(S);
    Matrix4 axes = Matrix4Identity();
    // The object's axes become the rows of the matrix, which gives the solver the box orientation.
    for (int r = 0; r < 3; ++r) {
        axes.m[r][0] = objectShape.axes[r].x;
        axes.m[r][1] = objectShape.axes[r].y;
        axes.m[r][2] = objectShape.axes[r].z;
    }
    Vector3 inertia;
    const Vector3& h = objectShape.halfExtents;
    // The inertia is computed from full sizes, so the half extents are doubled: 0.5 becomes 1.
    BoxInertia(inertia, kObjectMass, 2.0f * h.x, 2.0f * h.y, 2.0f * h.z);
    Dynamics::SolverBody::FromShape(objectShape, Vector3{}, kObjectMass, O, axes, inertia, Vector3{},
                                    objectVelocity);
    const Dynamics::FrictionPair pair = Physics::WorldFriction(
        mBodyFriction, Physics::SurfaceFrictionScale(objectSurface, Physics::kContactFrictionScaleKey));
    const Dynamics::Contact contact{point, normal, &pair};
    S.restitution = Length(Mul(XYZ(mSpecsLayout->objectRestitution), Unrotate(normal, s.matrix)));
    PrepareWorldContact(objectSurface, contact, S);
    // Overrides whatever was set before, the hook included: here the body must be the side that
    // gives way, or neither side could answer the contact.
    S.immovable = 0;
    S.breakaway = 0.0f;
    O.immovable = 1;
    O.breakaway = 0.0f;
    // Kept for the report, since the state is overwritten at the end.
    const Vector3 velocityBefore = s.linearVelocity;
    if (!Dynamics::SolvePairContact(S, O, contact, 16)) return false;
    Physics::Put(report.point, point);
    report.firstSurface = Physics::SurfaceWord(primitiveSurface);
    Physics::Put(report.normal, normal);
    report.flags = Sim::Collision::Info::kWorldObject;
    if (S.frictionState == Dynamics::kSliding || O.frictionState == Dynamics::kSliding)
        report.flags |= Sim::Collision::Info::kSliding;
    Physics::PutSolverOutputs(report, S);
    Physics::Put(report.firstLocalPoint, Unrotate(Sub(point, s.position), s.matrix));
    report.firstOwner = Physics::HandleWord(GetOwnerSimable());
    Physics::Put(report.firstVelocity, velocityBefore);
    report.firstSpeedChange = report.impulse * S.inverseMass;
    Physics::Put(report.secondVelocity, objectVelocity);
    report.secondSurface = Physics::SurfaceWord(objectSurface);
    s.linearVelocity = S.linearVelocity;
    s.angularVelocity = S.angularVelocity;
    // A body that was struck is kept active, so the next step integrates its new velocities and
    // does not zero them.
    s.mode = RigidBodyState::kActive;
    return true;
}

// ---- what derived bodies change -----------------------------------------------------------

void RigidBody::PrepareWorldContact(SurfaceAttributes, const Dynamics::Contact&,
                                    Dynamics::SolverBody& solver) {
    // Called by both ResolveSurfaceContact and ResolveObjectContact just before solving, so a
    // change here affects barriers, queried triangles and objects alike. Corner contacts do not
    // pass through it; they use triangleInertiaScale.
    solver.inertiaScale = XYZ(mSpecsLayout->objectInertiaScale);
}

// Does nothing here. It is called for each corner contact that is tried, after its restitution is
// set and before the solver, so changes to the solver body can still shape the outcome.
void RigidBody::OnTriangleContact(SurfaceAttributes, unsigned, const Dynamics::Contact&,
                                  Dynamics::SolverBody&) {}

// Does nothing here. It is called at most once per body and pass, for the one contact the solver
// accepted.
void RigidBody::OnTriangleContactSolved(SurfaceAttributes, unsigned, const Dynamics::Contact&,
                                        Dynamics::SolverBody&) {}
