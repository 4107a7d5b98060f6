#include "physics/dynamics/Joint.h"

#include "core/FastMem.h"

#include <cmath>
#include <new>

namespace Dynamics {
namespace Articulation {

namespace {

constinit Joint* gFirst = nullptr;
constinit Joint* gLast = nullptr;
constinit unsigned gCount = 0;
constinit uint32_t gIdCounter = 0; // advances by 4 per joint

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

} // namespace

void* Joint::operator new(size_t size) {
    return FastMemAlloc(size, "Dynamics::Articulation::Joint");
}

void Joint::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "Dynamics::Articulation::Joint");
}

Joint::Joint(uint32_t id, IEntity* a, const Vector3& anchorA, IEntity* b, const Vector3& anchorB,
             uint32_t flags)
    : mA{anchorA, a, uint8_t((flags & kFixedA) != 0 ? 1 : 0)}, mB{anchorB, b,
                                                                  uint8_t((flags & kFixedB) != 0 ? 1 : 0)},
      mId(id) {}

Joint::~Joint() {
    while (mConstraints != nullptr) {
        ConstraintNode* n = mConstraints;
        mConstraints = n->next;
        FastMemFree(n, sizeof(ConstraintNode), "Dynamics::Articulation::Constraint");
    }
    mNumConstraints = 0;
}

const Constraint* Joint::GetConstraint(unsigned i) const {
    const ConstraintNode* n = mConstraints;
    for (; n != nullptr && i > 0; --i)
        n = n->next;
    return n != nullptr ? &n->constraint : nullptr;
}

void Joint::Destroy(Joint* joint) {
    if (joint->mPrevious != nullptr)
        joint->mPrevious->mNext = joint->mNext;
    else
        gFirst = joint->mNext;
    if (joint->mNext != nullptr)
        joint->mNext->mPrevious = joint->mPrevious;
    else
        gLast = joint->mPrevious;
    --gCount;
    delete joint;
}

uint32_t Joint::Create(IEntity* entityA, const Vector3& anchorA, IEntity* entityB, const Vector3& anchorB,
                       uint32_t flags) {
    if (entityA == nullptr || entityB == nullptr) return 0;
    DetachAll(entityA);
    DetachAll(entityB);
    gIdCounter += 4;
    Joint* joint = new Joint(gIdCounter, entityA, anchorA, entityB, anchorB, flags);
    joint->mPrevious = gLast;
    if (gLast != nullptr)
        gLast->mNext = joint;
    else
        gFirst = joint;
    gLast = joint;
    ++gCount;
    return joint->mId;
}

void Joint::AddConstraint(uint32_t jointId, IEntity* entity, const Matrix4& reference, float upperDegrees,
                          float lowerDegrees, const Vector3& axis, int type) {
    Joint* joint = Find(jointId);
    if (joint == nullptr) return;
    auto* node = static_cast<ConstraintNode*>(
        FastMemAlloc(sizeof(ConstraintNode), "Dynamics::Articulation::Constraint"));
    Constraint& c = node->constraint;
    MatrixToQuaternion(reference, c.reference);
    const bool baseIsA = entity == joint->mA.entity;
    c.base = baseIsA ? &joint->mA : &joint->mB;
    c.other = baseIsA ? &joint->mB : &joint->mA;
    c.axis = axis;
    const float length = Vector3Length(axis);
    const float u = upperDegrees * kDegreesToRadians;
    const float l = lowerDegrees * kDegreesToRadians;
    c.upperNormal = Vector3{-std::cos(u), 0.0f, std::sin(u)};
    c.upperPoint = Vector3{length * std::sin(u), 0.0f, length * std::cos(u)};
    c.lowerNormal = Vector3{std::cos(l), 0.0f, std::sin(l)};
    c.lowerPoint = Vector3{-length * std::sin(l), 0.0f, length * std::cos(l)};
    c.upper = upperDegrees / 360.0f;
    c.lower = lowerDegrees / 360.0f;
    c.enabled = 1;
    c.type = type;
    // Appended: limits are enforced in the order they were added.
    node->next = nullptr;
    ConstraintNode** tail = &joint->mConstraints;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    ++joint->mNumConstraints;
}

Joint* Joint::Find(uint32_t id) {
    for (Joint* j = gFirst; j != nullptr; j = j->mNext)
        if (j->mId == id) return j;
    return nullptr;
}

bool Joint::IsBodyJointed(const IEntity* entity) {
    for (const Joint* j = gFirst; j != nullptr; j = j->mNext)
        if (j->Uses(entity)) return true;
    return false;
}

bool Joint::AreJointed(const IEntity* a, const IEntity* b) {
    if (a == nullptr || b == nullptr) return false;
    for (const Joint* j = gFirst; j != nullptr; j = j->mNext) {
        if ((j->mA.entity == a && j->mB.entity == b) || (j->mA.entity == b && j->mB.entity == a)) return true;
    }
    return false;
}

void Joint::DetachAll(const IEntity* entity) {
    for (Joint* j = gFirst; j != nullptr;) {
        Joint* next = j->mNext;
        if (j->Uses(entity)) Destroy(j);
        j = next;
    }
}

void Joint::DestroyAll() {
    while (gFirst != nullptr)
        Destroy(gFirst);
}

unsigned Joint::Count() {
    return gCount;
}

} // namespace Articulation
} // namespace Dynamics
