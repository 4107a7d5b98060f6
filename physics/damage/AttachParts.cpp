// Parts and joints: cached world matrices, placement, loosening, joint hits
// and breaks, detaching, part damage levels and resets.
#include "core/Console.h"
#include "core/Random.h"
#include "game/sim/Simable.h"
#include "physics/damage/AttachSystem.h"
#include "physics/damage/MeshAnchors.h"
#include "physics/damage/RigMath.h"
#include "physics/dynamics/RigidBody.h"
#include "world/WorldServices.h"

#include <cstring>

using namespace Rig;

namespace {

// Tells whether the joint has no play left in its current state. The state is clamped to 0 to 2 so
// that it can index the limits, and all six coordinates, rotations included, must be fixed. This
// is stricter than holding, which looks at the translations alone.
bool AllLimitsFixed(const AttachJoint& joint) {
    const int s = joint.state < 0 ? 0 : (joint.state > 2 ? 2 : joint.state);
    for (const JointLimit& l : joint.limits[s])
        if (!l.IsFixed()) return false;
    return true;
}

// Reads the result UpdateHolding stored last, so a change to kBroken or to the state shows here
// only after UpdateHolding has run again.
bool Holds(const AttachJoint& joint) {
    return (joint.flags & AttachJoint::kHolding) != 0;
}

} // namespace

// ---- matrices -------------------------------------------------------------------------------

Matrix4 AttachSystemInPhysics::GetWorldMatrix(AttachPart& part) {
    // The matrix is rebuilt on demand. A fixed or mounted part takes local x parent, recursing up
    // through invalid ancestors; a loose, unmounted one is read back from its mesh points. A loose
    // part without points keeps its stored matrix.
    if (!(part.flags & AttachPart::kMatrixInvalid)) return part.world;
    const bool followsParent = !(part.flags & AttachPart::kLoose) || (part.flags & AttachPart::kMounted);
    if (followsParent) {
        if (part.parent == nullptr) return part.world;
        part.world = Mul(part.local, GetWorldMatrix(*part.parent));
    } else if (part.mesh != nullptr && part.mesh->points != nullptr) {
        part.world = AnchorToMatrix(part.mesh->points, part.mesh->pointCount, part.selfAnchor);
    }
    // Cleared only after the parent's matrix was fetched, because a parent that rebuilds its own
    // matrix sets this flag on all its children, this part included.
    part.flags &= ~AttachPart::kMatrixInvalid;
    // Only direct children are marked; each passes the mark on when its own matrix is rebuilt.
    for (int i = 0; i < part.childCount && part.children != nullptr; ++i)
        if (part.children[i] != nullptr) part.children[i]->flags |= AttachPart::kMatrixInvalid;
    return part.world;
}

Matrix4 AttachSystemInPhysics::GetPreviousWorldMatrix(AttachPart& part) {
    // No flag guards this value: a fixed part recomputes it on every call, up to the first loose
    // or parentless ancestor, whose stored matrix is taken as it is.
    if ((part.flags & AttachPart::kLoose) || part.parent == nullptr) return part.previousWorld;
    part.previousWorld = Mul(part.local, GetPreviousWorldMatrix(*part.parent));
    return part.previousWorld;
}

void AttachSystemInPhysics::InvalidateSubtree(AttachPart& part) {
    part.flags |= AttachPart::kMatrixInvalid;
    for (int i = 0; i < part.childCount && part.children != nullptr; ++i)
        if (part.children[i] != nullptr) InvalidateSubtree(*part.children[i]);
}

void AttachSystemInPhysics::Place(AttachPart& part, const Matrix4& world, bool moveMesh, float keepVelocity,
                                  float takeMotion) {
    if (moveMesh && part.mesh != nullptr && part.mesh->points != nullptr) {
        // The mesh moves from where its points stand now: the frame its own
        // anchor rebuilds, which is the bind matrix while the mesh rests.
        Matrix4 from = AnchorToMatrix(part.mesh->points, part.mesh->pointCount, part.selfAnchor);
        // Collapsed anchor points can give a frame with no finite values, and its inverse would
        // spread them to every point of the mesh.
        if (!IsFinite(from)) from = part.bind;
        // With row vectors the left factor acts first: a point goes from the old frame into part
        // space, then out to the new world matrix.
        part.mesh->PlaceRigidly(keepVelocity, takeMotion, Mul(Inverse(from), world));
    }
    // The old matrix has to be saved before it is overwritten. Two calls in a row therefore leave
    // the first target in previousWorld and the second in world, which SetPartLoose relies on.
    part.previousWorld = part.world;
    part.world = world;
    InvalidateSubtree(part);
    // InvalidateSubtree marks the part itself as well. Left set, the flag would make the next
    // GetWorldMatrix replace the matrix just given.
    part.flags &= ~AttachPart::kMatrixInvalid;
}

// ---- loose and fixed ------------------------------------------------------------------------

bool AttachSystemInPhysics::AppendLoose(AttachPart& part) {
    AttachArray<AttachPart*>& list = mCore.looseParts;
    if (list.count < 0) list.count = 0;
    if (list.data == nullptr || list.count >= list.capacity) {
        // Storage inside an image is not the rig's to free or grow, so a full list there refuses
        // the part. An empty list without storage may still allocate its own.
        if (!list.owns && list.data != nullptr) {
            ConsolePrintf("AttachSystemInPhysics: the loose-part list is full\n");
            return false;
        }
        // Capacity goes from 0 to 8, then 16, 32 and so on.
        const int32_t capacity = list.capacity > 0 ? list.capacity * 2 : 8;
        auto* grown = static_cast<AttachPart**>(AllocRigStorage(size_t(capacity) * sizeof(AttachPart*)));
        if (list.data != nullptr) std::memcpy(grown, list.data, size_t(list.count) * sizeof(AttachPart*));
        if (list.owns) FreeRigStorage(list.data);
        list.data = grown;
        list.capacity = capacity;
        list.owns = 1;
    }
    list.data[list.count++] = &part;
    return true;
}

void AttachSystemInPhysics::RemoveLoose(AttachPart& part) {
    AttachArray<AttachPart*>& list = mCore.looseParts;
    for (int32_t i = 0; i < list.Size(); ++i)
        if (list.data[i] == &part) {
            // Closes the gap instead of swapping in the last entry, since the list keeps the order
            // in which parts became loose. Removing index 1 of 3 moves 3 - 1 - 1 = 1 pointer.
            std::memmove(list.data + i, list.data + i + 1, size_t(list.count - i - 1) * sizeof(AttachPart*));
            --list.count;
            return;
        }
}

void AttachSystemInPhysics::UpdateLooseAncestors(AttachPart& part) {
    // Brings kLooseBelow up to date on the way up. The walk ends before the parentless top part,
    // at a loose ancestor, or at the first one whose flag is already right, as nothing above it
    // would change.
    for (AttachPart* a = part.parent;
         a != nullptr && a->parent != nullptr && !(a->flags & AttachPart::kLoose); a = a->parent) {
        bool below = false;
        for (int i = 0; i < a->childCount && a->children != nullptr; ++i) {
            const AttachPart* c = a->children[i];
            if (c != nullptr && (c->flags & (AttachPart::kLoose | AttachPart::kLooseBelow))) below = true;
        }
        if (((a->flags & AttachPart::kLooseBelow) != 0) == below) break;
        if (below)
            a->flags |= AttachPart::kLooseBelow;
        else
            a->flags &= ~AttachPart::kLooseBelow;
    }
}

void AttachSystemInPhysics::SetPartLoose(AttachPart* part, bool loose) {
    if (part == nullptr) return;
    if (loose) {
        if (part->flags & AttachPart::kLoose) return;
        part->flags &= ~(AttachPart::kLooseBelow | AttachPart::kMadeFixed);
        part->flags |= AttachPart::kLoose;
        AppendLoose(*part);
        // Both matrices are built from the parent's. kLoose is already set, so asking for the
        // part's own matrices would no longer follow the parent.
        Matrix4 a = part->previousWorld, b = part->world;
        if (part->parent != nullptr) {
            a = Mul(part->local, GetPreviousWorldMatrix(*part->parent));
            b = Mul(part->local, GetWorldMatrix(*part->parent));
        }
        // At rest where the parent was, then moving with it.
        Place(*part, a, true, 0.0f, 0.0f);
        // The mesh stood still at the previous matrix, so taking the whole displacement to the
        // current one gives its points exactly the parent's motion of one step.
        Place(*part, b, true, 0.0f, 1.0f);
        if (part->flags & AttachPart::kFollowingModel) SetModelPhysics(*part, true);
        for (int i = 0; i < part->childCount && part->children != nullptr; ++i)
            if (part->children[i] != nullptr) part->children[i]->flags &= ~AttachPart::kMadeFixed;
    } else {
        if (!(part->flags & AttachPart::kLoose)) return;
        part->flags &= ~AttachPart::kLoose;
        part->flags |= AttachPart::kMadeFixed;
        RemoveLoose(*part);
        if (!(part->flags & AttachPart::kFollowingModel)) SetModelPhysics(*part, true);
    }
    // Must follow the flag change, because the ancestors' flags are worked out from their
    // children's kLoose.
    UpdateLooseAncestors(*part);
}

// ---- joints ---------------------------------------------------------------------------------

void AttachSystemInPhysics::UpdateHolding(AttachJoint& joint) {
    bool holds = !(joint.flags & AttachJoint::kBroken);
    const int s = joint.state < 0 ? 0 : (joint.state > 2 ? 2 : joint.state);
    // Only the three translations count, so a hinge that swings freely still holds. Each needs a
    // soft range of at most 1, stiffnesses of at least 5 and hard bounds within 1 of the soft
    // ones. A soft range of 0 to 1.2 fails, since 0.2 is above 0.
    for (int axis = 0; axis < 3 && holds; ++axis) {
        const JointLimit& l = joint.limits[s][axis];
        holds = l.softMax - 1.0f <= l.softMin && l.softMinStiffness >= 5.0f && l.softMaxStiffness >= 5.0f &&
                l.softMin - l.hardMin <= 1.0f && l.hardMax - l.softMax <= 1.0f;
    }
    if (holds)
        joint.flags |= AttachJoint::kHolding;
    else
        joint.flags &= ~AttachJoint::kHolding;
}

uint32_t AttachSystemInPhysics::Hit(AttachJoint& joint, int32_t serial, float amount) {
    // An impact may reach a joint more than once; the stored serial lets it count only the first
    // time.
    if ((joint.flags & AttachJoint::kBroken) || joint.serial == serial) return 0;
    joint.serial = serial;
    if (joint.flags & AttachJoint::kWeakened) amount *= joint.weakenedMultiplier;
    const bool heldBefore = Holds(joint);
    const int8_t stateBefore = joint.state;
    // The sum is only a trial value. With thresholds 10, 20 and 40, a hit of 6 on an undamaged
    // joint leaves 0, and a hit of 12 stores 10 and state 1. A further 6 makes 16 and changes
    // nothing, but a further 10 reaches 20 and state 2.
    const float e = joint.damage + amount;
    uint32_t result = 0;
    // Impacts below the next threshold do not accumulate.
    if (e >= joint.breakThreshold) {
        Break(joint, false);
        if (joint.damage < joint.breakThreshold) {
            joint.state = 2;
            joint.damage = joint.breakThreshold;
        }
        result |= 0x01;
    } else if (e >= joint.threshold2) {
        if (joint.damage < joint.threshold2) {
            joint.state = 2;
            joint.damage = joint.threshold2;
        }
        result |= 0x01;
    } else if (e >= joint.threshold1) {
        if (joint.damage < joint.threshold1) {
            joint.state = 1;
            joint.damage = joint.threshold1;
        }
        result |= 0x01;
    }
    if (joint.damage > 1000.0f) joint.damage = 1000.0f;
    // The limits depend on the state, so holding is judged again before it is compared. The result
    // bits have the values of kJointsReached and kJointsLetGo.
    UpdateHolding(joint);
    if (heldBefore && !Holds(joint)) result |= 0x04;
    if (joint.state == stateBefore && Holds(joint)) return result;
    // A joint that holds with no play in its new state gives the child no room to move, so the
    // child need not be simulated as loose.
    if (Holds(joint) && AllLimitsFixed(joint)) return result;
    SetPartLoose(joint.child, true);
    return result;
}

void AttachSystemInPhysics::Break(AttachJoint& joint, bool alone) {
    if (joint.flags & AttachJoint::kBroken) return;
    if (!alone)
        for (AttachJoint* linked : joint.linked) {
            if (linked == nullptr) continue;
            // Marked before the recursion so that joints linked to each other end it: the second
            // visit finds kBroken set and returns.
            joint.flags |= AttachJoint::kBroken;
            Break(*linked, false);
            if (linked->child != nullptr) CheckPartJoints(*linked->child);
        }
    joint.flags |= AttachJoint::kBroken;
    UpdateHolding(joint);
}

void AttachSystemInPhysics::CheckPartJoints(AttachPart& part) {
    const int n = part.joints != nullptr ? part.jointCount : 0;
    int letGo = 0;
    for (int i = 0; i < n; ++i)
        if (part.joints[i] != nullptr && !Holds(*part.joints[i])) ++letGo;
    // Once half the joints have let go, the rest are weakened and take scaled damage in Hit. With
    // 4 joints this starts at 2. A null entry counts in n but never as let go, so it keeps the
    // part from detaching here.
    if (n > 0 && 2 * letGo >= n)
        for (int i = 0; i < n; ++i)
            if (part.joints[i] != nullptr && Holds(*part.joints[i]))
                part.joints[i]->flags |= AttachJoint::kWeakened;
    if (n > 0 && letGo == n) DetachPart(&part);
}

void AttachSystemInPhysics::UpdatePartDamage(AttachPart& part) {
    const int n = part.joints != nullptr ? part.jointCount : 0;
    float a = 0.0f;
    for (int i = 0; i < n; ++i)
        if (part.joints[i] != nullptr && !Holds(*part.joints[i])) a += 1.0f;
    // A single joint has no share to count, so its own damage, capped at 1, stands in.
    if (n == 1 && part.joints[0] != nullptr)
        a = part.joints[0]->damage < 1.0f ? part.joints[0]->damage : 1.0f;
    if (n > 0) {
        a /= float(n);
        if (a >= 0.5f && n > 1)
            for (int i = 0; i < n; ++i)
                if (part.joints[i] != nullptr && Holds(*part.joints[i]))
                    part.joints[i]->flags |= AttachJoint::kWeakened;
        // Joints alone can raise the level to no more than 3 x 0.35 = 1.05; more takes zone
        // deformation or detaching.
        if (a > 0.35f) a = 0.35f;
    }
    if (part.flags & AttachPart::kDetached) a = 1.0f;
    float b = 0.0f;
    if (part.partner != nullptr)
        for (const PartZoneDeform* z : part.partner->zoneDeforms)
            if (z != nullptr && z->fraction > b) b = z->fraction;
    // Example: 1 of 4 joints gone gives 0.25, a partner zone at 0.4 gives 0.5, so the level is
    // 1.5. A zone fraction of 0.8 already reaches the maximum of 3.
    const float worst = a > 1.25f * b ? a : 1.25f * b;
    part.damage.previousLevel = part.damage.level;
    part.damage.level = 3.0f * worst < 3.0f ? 3.0f * worst : 3.0f;
    part.damage.position = Row(GetWorldMatrix(part), 3);
}

void AttachSystemInPhysics::FollowJointStates() {
    for (AttachJoint* joint : mCore.joints) {
        if (joint == nullptr || joint->stateSource == nullptr) continue;
        // Acting only on a difference keeps the child from being loosened again on every call.
        // Damage is not copied, just the state.
        if (joint->stateSource->state == joint->state) continue;
        joint->state = joint->stateSource->state;
        UpdateHolding(*joint);
        if (!(Holds(*joint) && AllLimitsFixed(*joint))) SetPartLoose(joint->child, true);
    }
}

void AttachSystemInPhysics::AddChangedPart(AttachPart& part, uint8_t bits) {
    for (int i = 0; i < mChangedCount; ++i)
        if (mChanged[i] == part.index) {
            part.damage.flags |= bits;
            return;
        }
    // Saved before the new bits go in, so flagsAtImpact shows the part as it was; while the part
    // is listed, later calls leave it alone.
    part.damage.flagsAtImpact = part.damage.flags;
    if (mChangedCount < kMaxChangedParts) mChanged[mChangedCount++] = part.index;
    part.damage.flags |= bits;
}

// ---- detaching ------------------------------------------------------------------------------

void AttachSystemInPhysics::DetachPart(AttachPart* part) {
    if (part == nullptr || (part->flags & AttachPart::kDetached)) return;
    if (part->model == nullptr) {
        // Without a model the part cannot fall off: it stays where it is.
        SetPartLoose(part, false);
        return;
    }
    AddChangedPart(*part, AttachPart::kDamageDetached);
    SetModelPhysics(*part, true);
    // Loosening first gives a fixed part's mesh the motion of its parent, which GetVelocity reads
    // below. The part is made fixed again once the model has been placed, which takes it off the
    // loose list.
    SetPartLoose(part, true);
    PlaceModelAtPart(*part);
    SetPartLoose(part, false);
    ReportSlotRemoved(*part);
    mCore.detachCooldown = kDetachCooldownSteps;
    IRigidBody* body = part->model != nullptr ? part->model->GetRigidBody() : nullptr;
    if (body != nullptr) {
        Vector3 linear{0.0f, 0.0f, 0.0f}, angular{0.0f, 0.0f, 0.0f};
        if (part->mesh != nullptr) part->mesh->GetVelocity(linear, angular);
        if ((part->flags & AttachPart::kWindSensitive) && mCore.tornOff) {
            // A part the head wind tears off flies up.
            linear.x *= 0.5f;
            linear.z *= 0.5f;
            linear.y = 8.0f;
            // Used up by the first wind-sensitive part, so its children and later parts leave with
            // their plain mesh velocity.
            mCore.tornOff = 0;
        }
        angular.x += RandomFloat(10.0f) - 2.5f;
        angular.y += RandomFloat(10.0f) - 2.5f;
        angular.z += RandomFloat(10.0f) - 2.5f;
        body->SetLinearVelocity(linear);
        body->SetAngularVelocity(angular);
        body->SetDynamic();
    }
    part->damage.flags |= AttachPart::kDamageDetached;
    mCore.partsChanged = 1;
    part->flags |= AttachPart::kDetached;
    // kDetached is already set here. A child without a model is only made fixed and returns early,
    // so the parts below it are not visited.
    for (int i = 0; i < part->childCount && part->children != nullptr; ++i)
        DetachPart(part->children[i]);
}

// ---- resets ---------------------------------------------------------------------------------

void AttachSystemInPhysics::ResetPart(AttachPart& part) {
    if (part.mesh != nullptr) {
        // Capture has to come first: when one is pending, the current shape becomes the rest
        // shape, and the reset would otherwise overwrite it.
        part.mesh->CaptureRest();
        part.mesh->ResetToRest();
        part.mesh->stamp = static_cast<int32_t>(WorldRenderer().RenderFrameNumber());
    }
    // Kept across the wipe, because zero is a valid slot and not the value for none.
    const int16_t slot = part.damage.carSlot;
    part.damage = PartDamageInfo{};
    part.damage.carSlot = slot;
    for (PartZoneDeform* z : part.zoneDeforms)
        if (z != nullptr) z->fraction = 0.0f;
    for (Vector3& v : part.zoneMin)
        v = Vector3{0.0f, 0.0f, 0.0f};
    for (Vector3& v : part.zoneMax)
        v = Vector3{0.0f, 0.0f, 0.0f};
    // This clears kLoose without touching mCore.looseParts; keeping that list in step is left to
    // the caller.
    part.flags &= ~(AttachPart::kLoose | AttachPart::kStepped | AttachPart::kStepCleared |
                    AttachPart::kModelFailed | AttachPart::kDetached | AttachPart::kLooseBelow |
                    AttachPart::kModelPlaced | AttachPart::kReshapePending);
    part.flags |= AttachPart::kMatrixInvalid | AttachPart::kMadeFixed;
}

void AttachSystemInPhysics::ResetJoint(AttachJoint& joint) {
    joint.flags &= ~(AttachJoint::kBroken | AttachJoint::kLimitHit | AttachJoint::kWeakened);
    joint.state = 0;
    joint.damage = 0.0f;
    joint.cleared952 = 0.0f;
    // Hit skips an equal serial, so an impact numbered 0 would not reach a freshly reset joint.
    joint.serial = 0;
    // Comes last because it reads both kBroken and the state.
    UpdateHolding(joint);
}
