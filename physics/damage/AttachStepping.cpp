// Rig stepping: the root follows the owner in fixed sub-steps with its frame
// interpolated across them; loose parts swing on their joints as soft
// meshes, feel the head wind and can be torn off at speed; queued dents and
// crushes are pressed into the meshes.
#include "game/sim/Simable.h"
#include "physics/damage/AttachSystem.h"
#include "physics/damage/RigMath.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "world/WorldServices.h"

#include <cmath>

using namespace Rig;

namespace {

// The longest elapsed time one update takes: the frame time's own bound.
constexpr float kLongestElapsed = 32.0f;

bool Holds(const AttachJoint& joint) {
    return (joint.flags & AttachJoint::kHolding) != 0;
}

// Clamped because the result indexes the per-state rows of limits and sensitivity in SolveJoint: a
// state of 5 reads row 2, and -1 reads row 0.
int StateOf(const AttachJoint& joint) {
    return joint.state < 0 ? 0 : (joint.state > 2 ? 2 : joint.state);
}

} // namespace

// Data flows both ways around the sub-steps: parts that follow a model take its place first, the
// rig is stepped, and afterwards models are put where their parts ended up. An elapsed time of
// zero skips just the stepping; the joint states, notices and engine check still run.
void AttachSystemInPhysics::Update(const Matrix4* ownerMatrix, float dt, int32_t) {
    if (!IsActive() || ownerMatrix == nullptr) return;
    Matrix4 offset = Matrix4Identity();
    offset.m[3][1] = kRootOffsetY;
    const Matrix4 M = Mul(offset, *ownerMatrix);
    // A matrix without a usable first row (a zero matrix) is ignored.
    const float usable = std::fabs(M.m[0][0]) + std::fabs(M.m[0][1]) + std::fabs(M.m[0][2]);
    // Written as a negated >= so that a NaN sum, for which each comparison is false, is turned
    // away as well.
    if (!(usable >= 0.01f) || !IsFinite(M)) return;
    if (!mDef.firstUpdateDone) {
        // Taking M as the starting frame makes the first interpolation run from M to M. Otherwise
        // the root would sweep in from whatever frame was stored before, such as the identity set
        // by the constructor.
        mDef.firstUpdateDone = 1;
        CreateAllPartModels();
        mDef.rootFrame = M;
    }
    for (AttachPart* part : mCore.parts)
        if (part != nullptr && (part->flags & AttachPart::kFollowingModel)) PlacePartAtModel(*part);
    const IRigidBody* body = GetOwnerBody();
    mCore.ownerVelocity = body != nullptr ? body->GetLinearVelocity() : Vector3{0.0f, 0.0f, 0.0f};
    // This velocity feeds the head wind, which is added straight to mesh points, so one bad value
    // would spread into the positions.
    if (!IsFinite(mCore.ownerVelocity)) mCore.ownerVelocity = Vector3{0.0f, 0.0f, 0.0f};

    // An elapsed time that is zero, negative or not finite runs no sub-step.
    if (dt > 0.0f && std::isfinite(dt)) {
        if (dt > kLongestElapsed) dt = kLongestElapsed;
        float h = kStep;
        if (dt + kStepTolerance < kStep) h = dt;
        // n counts the whole steps that fit. With a step of 0.016 and an elapsed time of 0.040, n
        // is 2 and 0.008 is left over; if that exceeds the tolerance, the time is divided evenly
        // instead of ending on a short step.
        const double n = std::floor((double(dt) + double(kStepTolerance)) / double(h));
        if (std::fabs(double(dt) - n * double(h)) > double(kStepTolerance)) {
            int k = 1;
            // Finds the smallest k whose share of dt is no longer than kLargestSubStep. The cap on
            // k wins over the length, so a long dt can still give longer sub-steps.
            while (k < kMaxSubSteps && dt / float(k) > kLargestSubStep)
                ++k;
            h = dt / float(k);
        }
        if (std::fabs(h - mDef.stepLength) > kStepTolerance) {
            // Must run before stepLength is overwritten, since the meshes need both the length
            // they were last stepped with and the new one.
            RescaleMeshSteps(mDef.stepLength, h);
            mDef.stepLength = h;
        }
        // As many sub-steps as the clock needs to come within the tolerance
        // of the elapsed time, at least one; counted, so that a clock that
        // no longer advances in float cannot hold the loop.
        const double needed = std::ceil((double(dt) - double(kStepTolerance)) / double(h));
        const int steps = needed < 1.0 ? 1 : int(needed);
        const float start = mDef.rigClock;
        float clock = start;
        const Matrix4 S = mDef.rootFrame;
        for (int i = 0; i < steps; ++i) {
            clock += h;
            // Share of the elapsed time covered at the end of this sub-step: three equal sub-steps
            // give about 0.33, 0.67 and 1. The clamp absorbs rounding in the summed clock, which
            // may land slightly past dt.
            float f = (clock - start) / dt;
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            // Near the ends the stored matrices are used as they are, so the last sub-step lands
            // on M itself and not on an interpolated near match.
            const Matrix4 frame = f < 0.001f ? S : (f > 0.999f ? M : InterpolateFrame(S, M, f));
            // The root has to be moved before StepRig, because joints hanging from it build their
            // frames from its world matrix.
            if (mCore.root != nullptr) Place(*mCore.root, frame, false, 1.0f, 1.0f);
            StepRig(h);
        }
        mDef.rootFrame = M;
        // Taken from start and dt, not from the summed clock, so the rounding of the single
        // additions does not build up from update to update.
        mDef.rigClock = start + dt;
    }

    for (AttachPart* part : mCore.parts)
        if (part != nullptr && (part->flags & AttachPart::kFollowingModel)) PlaceModelAtPart(*part);
    FollowJointStates();
    if (mChangedCount > 0) PostDamageNotice(nullptr);
    const IEngineDamage* engine = Find<IEngineDamage>();
    if (engine != nullptr && engine->IsBlown() && mDef.damageLevel < 2.0f) {
        // Raising the level to 2 also makes the condition false, so a blown engine is announced
        // once and not on each update, until Reset lowers the level again.
        mDef.damageLevel = 2.0f;
        PostOverallDamageNotice();
    }
}

void AttachSystemInPhysics::RescaleMeshSteps(float oldStep, float newStep) {
    for (AttachPart* part : mCore.parts)
        if (part != nullptr && part->mesh != nullptr) part->mesh->RescaleStep(oldStep, newStep);
}

// One sub-step in fixed order: clear last step's marks, walk the tree from the root, press in
// queued damage, then reshape. Damage comes after the walk so that it meets parts where this
// sub-step left them. The detach cooldown counts sub-steps, not seconds.
void AttachSystemInPhysics::StepRig(float h) {
    if (mCore.root == nullptr) return;
    if (mCore.detachCooldown > 0) --mCore.detachCooldown;
    for (AttachPart* part : mCore.parts)
        if (part != nullptr) {
            part->flags &= ~(AttachPart::kStepped | AttachPart::kStepCleared);
            part->damage.flags &= ~AttachPart::kLimitHit;
        }
    mCore.root->flags |= AttachPart::kStepped;
    StepPart(*mCore.root, h);
    DamageRequests* requests = mCore.requests;
    if (requests != nullptr && (requests->dents.Size() > 0 || requests->crushes.Size() > 0)) {
        ApplyRequests(*mCore.root, h);
        // Emptied after a single walk, so a request is pressed in once and not again on the next
        // sub-step.
        requests->dents.count = requests->crushes.count = 0;
    }
    if (mCore.reshapePending) {
        // Cleared before the loop, so a reshape requested while ReshapePart runs stays pending for
        // the next sub-step.
        mCore.reshapePending = 0;
        for (AttachPart* part : mCore.parts)
            if (part != nullptr && (part->flags & AttachPart::kReshapePending)) ReshapePart(*part);
    }
    mCore.rigTime += h;
}

// Works from parent to child: the part's mesh is integrated, its joints are solved, and then its
// children follow, so they see their parent already settled. The root is not integrated, since
// Update places it. A kLooseBelow part is not moved here either and just passes the walk on.
void AttachSystemInPhysics::StepPart(AttachPart& part, float h) {
    auto stepChildren = [&] {
        for (int i = 0; i < part.childCount && part.children != nullptr; ++i) {
            AttachPart* child = part.children[i];
            // The mark keeps a part that can be reached by more than one path from being
            // integrated twice in a sub-step.
            if (child == nullptr || (child->flags & AttachPart::kStepped)) continue;
            // A child with neither flag is skipped with its whole branch, so a loose part deeper
            // down is reached only if the parts above it carry kLooseBelow or kLoose.
            if (!(child->flags & (AttachPart::kLoose | AttachPart::kLooseBelow))) continue;
            child->flags |= AttachPart::kStepped;
            StepPart(*child, h);
        }
    };
    if (part.flags & AttachPart::kLooseBelow) {
        stepChildren();
        return;
    }
    if (&part != mCore.root) {
        // Saved before the mesh moves, so that world and previousWorld span this sub-step.
        part.previousWorld = part.world;
        if (part.mesh != nullptr) part.mesh->Integrate(h);
        part.flags |= AttachPart::kMatrixInvalid;
    }
    const int jointCount = part.joints != nullptr ? part.jointCount : 0;

    // Torn off by the head wind: a released latch lets the part open, and
    // past 45 degrees at speed every joint breaks.
    if ((part.flags & AttachPart::kWindSensitive) && jointCount > 0 && !mCore.tornOff &&
        part.parent != nullptr) {
        const AttachJoint* latch = nullptr;
        for (int i = 0; i < jointCount; ++i)
            if (part.joints[i] != nullptr && (part.joints[i]->flags & AttachJoint::kLatch))
                latch = part.joints[i];
        // Without a latch joint the part cannot be torn off here. If several joints are latches,
        // the last one in the list decides.
        if (latch != nullptr && ((latch->flags & AttachJoint::kBroken) || !Holds(*latch))) {
            float c = Mul(GetWorldMatrix(*part.parent), GetWorldMatrix(part)).m[1][1];
            // Rounding can push the value just above 1, where acos gives NaN. Negative values
            // become 0, so the angle tops out at 90 degrees; 0.5 gives 60.
            c = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
            const float degrees = std::acos(c) * (180.0f / Rig::kPi);
            if (Length(mCore.ownerVelocity) > kTearOffSpeed && degrees > kTearOffDegrees && !IsUpsideDown()) {
                for (int i = 0; i < jointCount; ++i)
                    if (part.joints[i] != nullptr) Break(*part.joints[i], false);
                // One tear-off per rig: this flag blocks the test for all parts until Reset clears
                // it.
                mCore.tornOff = 1;
                CheckPartJoints(part);
                UpdatePartDamage(part);
            }
        }
    }

    for (int i = 0; i < jointCount; ++i) {
        AttachJoint* joint = part.joints[i];
        if (joint == nullptr) continue;
        AttachPart* child = joint->child;
        if (joint->windFactor != 0.0f && child != nullptr && (child->flags & AttachPart::kLoose) &&
            child->mesh != nullptr && mCore.root != nullptr) {
            // Speed along the third row of the root's matrix, so sideways motion adds no wind. The
            // factor g rises from 0 at kTearOffSpeed to 1 at kWindFullSpeed and is 0.5 halfway
            // between; driving the other way gives 0.
            const float s = Dot(mCore.ownerVelocity, Row(GetWorldMatrix(*mCore.root), 2));
            float g = (s - kTearOffSpeed) / (kWindFullSpeed - kTearOffSpeed);
            g = g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
            if (joint->translationPoint < child->mesh->pointCount && child->mesh->points != nullptr)
                child->mesh->points[joint->translationPoint].position.y +=
                    h * h * child->mesh->verticalAcceleration * joint->windFactor * g;
        }
        if (!(joint->flags & AttachJoint::kBroken) && joint->parent != nullptr) {
            // Refreshed before solving because the joint's parent may have moved since the last
            // sub-step. SolveJoint needs the frame and its inverse to match. A broken joint keeps
            // its last frame.
            joint->frame = Mul(joint->relativeFrame, GetWorldMatrix(*joint->parent));
            joint->inverseFrame = Inverse(joint->frame);
        }
    }
    bool hit = false;
    // Rotation limits are solved for all joints before any translation limit, so a point touched
    // by both ends up where the translation limit puts it.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < jointCount; ++i) {
            AttachJoint* joint = part.joints[i];
            if (joint == nullptr || (joint->flags & AttachJoint::kBroken)) continue;
            SolveJoint(*joint, pass == 1);
        }
    for (int i = 0; i < jointCount; ++i) {
        AttachJoint* joint = part.joints[i];
        if (joint != nullptr && (joint->flags & AttachJoint::kLimitHit)) {
            // Collected and cleared here, so the part is reported once per sub-step however many
            // of its joints hit a limit, and an old hit is not counted again.
            joint->flags &= ~AttachJoint::kLimitHit;
            hit = true;
        }
    }
    if (hit) AddChangedPart(part, AttachPart::kLimitHit);
    stepChildren();
}

// Takes mesh points into the joint's own space, limits them there and writes them back. The
// joint's state selects the row of limits, so changing the state changes how far the child may
// move.
void AttachSystemInPhysics::SolveJoint(AttachJoint& joint, bool translation) {
    AttachPart* child = joint.child;
    if (child == nullptr || child->mesh == nullptr || child->mesh->points == nullptr) return;
    DeformMesh& mesh = *child->mesh;
    const int s = StateOf(joint);
    // Only the sensor point can report a hit. For the others 1000 is out of reach, as the
    // soft-zone fraction stays at or below 1 once the hard clamp has run.
    auto strength = [&](int point) { return point == joint.sensorPoint ? joint.sensitivity[s] : 1000.0f; };
    if (translation) {
        const int t = joint.translationPoint;
        if (t >= mesh.pointCount) return;
        Vector3 p = TransformPoint(mesh.points[t].position, joint.inverseFrame);
        const float b = strength(t);
        p.x = LimitValue(joint, joint.limits[s][0], p.x, joint.restTranslation.x, false, b);
        p.y = LimitValue(joint, joint.limits[s][1], p.y, joint.restTranslation.y, false, b);
        p.z = LimitValue(joint, joint.limits[s][2], p.z, joint.restTranslation.z, false, b);
        mesh.points[t].position = TransformPoint(p, joint.frame);
        return;
    }
    const int count = joint.rotationCount < AttachJoint::kMaxRotationPoints ? joint.rotationCount
                                                                            : AttachJoint::kMaxRotationPoints;
    for (int i = 0; i < count; ++i) {
        const int index = joint.rotationPoints[i];
        if (index >= mesh.pointCount) continue;
        const Vector3 d = TransformPoint(mesh.points[index].position, joint.inverseFrame);
        // The distance is kept and just the direction is limited, so a rotation point can swing
        // but is not pulled nearer or pushed away. Yaw 0 and pitch 0 rebuild to a point at
        // distance r on the x axis.
        const float r = Length(d);
        const Vector3 angles = DirectionToAngles(d);
        const float b = strength(index);
        const Vector3& rest = joint.restAngles[i];
        const float yaw = LimitValue(joint, joint.limits[s][3], angles.x, rest.x, true, b);
        const float pitch = LimitValue(joint, joint.limits[s][4], angles.y, rest.y, true, b);
        // The result is dropped, since a direction is rebuilt from yaw and pitch alone; the call
        // matters for the limit-hit flag it may set.
        LimitValue(joint, joint.limits[s][5], angles.z, rest.z, true, b);
        const Vector3 limited = Scale(
            Vector3{std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch)}, r);
        mesh.points[index].position = TransformPoint(limited, joint.frame);
    }
}

// Limits are offsets from centre. With centre 0, softMax 10, hardMax 20 and stiffness 500, a value
// of 15 has t = 0.5 and returns 15 - 0.5 * 0.5 * 5 = 13.75. A value of 25 is cut to 20, has t = 1
// and returns 15.
float AttachSystemInPhysics::LimitValue(AttachJoint& joint, const JointLimit& limit, float value,
                                        float centre, bool angular, float strength) {
    float x = angular ? AngleDelta(centre, value) : value - centre;
    if (x < limit.hardMin) {
        x = limit.hardMin;
        // Needed besides the test on t below: after the clamp t is 1, which is not greater than a
        // strength of exactly 1.
        if (strength <= 1.0f) joint.flags |= AttachJoint::kLimitHit;
    }
    if (x < limit.softMin) {
        const float span = limit.hardMin - limit.softMin;
        // An unbounded hard limit gives an infinite span; the soft zone then neither pulls back
        // nor reports.
        if (span != 0.0f && std::isfinite(span)) {
            const float t = (x - limit.softMin) / span;
            if (t > strength) joint.flags |= AttachJoint::kLimitHit;
            x = x - t * (limit.softMinStiffness / 1000.0f) * (x - limit.softMin);
        }
    }
    if (x > limit.hardMax) {
        x = limit.hardMax;
        if (strength <= 1.0f) joint.flags |= AttachJoint::kLimitHit;
    }
    if (x > limit.softMax) {
        const float span = limit.hardMax - limit.softMax;
        if (span != 0.0f && std::isfinite(span)) {
            const float t = (x - limit.softMax) / span;
            if (t > strength) joint.flags |= AttachJoint::kLimitHit;
            x = x - t * (limit.softMaxStiffness / 1000.0f) * (x - limit.softMax);
        }
    }
    return centre + x;
}

// Walks down from the root and presses the queued damage into the partner meshes. A detached part
// ends the walk for its whole branch.
void AttachSystemInPhysics::ApplyRequests(AttachPart& part, float h) {
    if (part.flags & AttachPart::kDetached) return;
    AttachPart* meshPart = part.partner;
    if (meshPart != nullptr && (meshPart->flags & AttachPart::kMeshPart) && meshPart->mesh != nullptr &&
        mCore.requests != nullptr) {
        // Leads from the part's bind pose to where it is now: undo the bind matrix, then apply the
        // world matrix.
        const Matrix4 D = Mul(Inverse(part.bind), GetWorldMatrix(part));
        DeformMesh& mesh = *meshPart->mesh;
        mesh.stepLength = h;
        int32_t counter = 0;
        // The stamp changes only when a request took effect, so an unchanged stamp means this pass
        // did not alter the mesh.
        if (DeformMesh::ApplyDamageRequests(*mCore.requests, mesh.points, mesh.pointCount, counter, D) > 0)
            mesh.stamp = static_cast<int32_t>(WorldRenderer().RenderFrameNumber());
    }
    for (int i = 0; i < part.childCount && part.children != nullptr; ++i) {
        AttachPart* child = part.children[i];
        // A child without a partner is skipped together with everything below it.
        if (child != nullptr && child->partner != nullptr) ApplyRequests(*child, h);
    }
}

// A rig without a body counts as upright, so a missing body does not block the tear-off.
bool AttachSystemInPhysics::IsUpsideDown() const {
    const IRigidBody* body = GetOwnerBody();
    return body != nullptr && body->GetUpVector().y < 0.0f;
}
