/*
 * Implements the two base objects for simulated things that hold attachments and end by deferred
 * deletion. Both forward attach and detach calls to their own attachment list, which calls back
 * into OnAttached and OnDetached. An entity also keeps one attachment as its current simulated
 * object, and its pointer has to stay in step with the list.
 */
#include "game/sim/Activity.h"

#include "core/FastMem.h"
#include "game/sim/Simable.h"

namespace Sim {

// The activity's own interfaces: IActivity and IAttachable.
Activity::Activity(unsigned extraInterfaces)
    : Object(2 + extraInterfaces), IActivity(this), IAttachable(this), mAttachments(this) {}

// Virtual calls made from here reach Activity's own OnDetached, since the derived part is already
// destroyed.
Activity::~Activity() {
    // Partners learn of the end while this object still answers as an activity.
    mAttachments.DetachAll();
}

IActivity* Activity::Create(UCrc32 name, const Param& param) {
    return ActivityFactory::CreateInstance(name, param);
}

void Activity::Release() {
    ReleaseGC();
}

bool Activity::Attach(UCOM::IUnknown* object) {
    return mAttachments.Attach(object);
}

bool Activity::Detach(UCOM::IUnknown* object) {
    return mAttachments.Detach(object);
}

bool Activity::IsAttached(const UCOM::IUnknown* object) const {
    return mAttachments.IsAttached(object);
}

void Activity::OnAttached(IAttachable*) {}

void Activity::OnDetached(IAttachable*) {}

void* Activity::operator new(std::size_t size) {
    return FastMemAlloc(size, "Sim::Activity");
}

// The destructor is virtual, so the size passed in is that of the most derived class, matching
// what operator new was given.
void Activity::operator delete(void* block, std::size_t size) {
    FastMemFree(block, size, "Sim::Activity");
}

Entity::Entity(unsigned extraInterfaces)
    : Object(2 + extraInterfaces), IEntity(this), IAttachable(this), mAttachments(this) {}

Entity::~Entity() {
    mAttachments.DetachAll();
}

IEntity* Entity::Create(UCrc32 name, const Param& param) {
    return EntityFactory::CreateInstance(name, param);
}

// Passing the current object again, or null when there is none, returns false. The old object goes
// first, so when the list refuses the new one the entity is left with none.
bool Entity::AttachPhysics(ISimable* simable) {
    if (simable == mSimable) return false;
    DetachPhysics();
    if (simable == nullptr) return true;
    if (!mAttachments.Attach(simable)) return false;
    mSimable = simable;
    return true;
}

void Entity::DetachPhysics() {
    if (mSimable == nullptr) return;
    ISimable* s = mSimable;
    // Cleared before the list is told, so the OnDetached call this triggers finds nothing left to
    // clear.
    mSimable = nullptr;
    mAttachments.Detach(s);
}

void Entity::Release() {
    ReleaseGC();
}

bool Entity::Attach(UCOM::IUnknown* object) {
    return mAttachments.Attach(object);
}

bool Entity::Detach(UCOM::IUnknown* object) {
    return mAttachments.Detach(object);
}

bool Entity::IsAttached(const UCOM::IUnknown* object) const {
    return mAttachments.IsAttached(object);
}

void Entity::OnAttached(IAttachable*) {}

// Owners are compared because the two pointers are different interfaces of what may be one object.
void Entity::OnDetached(IAttachable* other) {
    // The simulated object went away from its side.
    if (mSimable != nullptr && other != nullptr && other->GetOwner() == static_cast<const UCOM::IUnknown*>(mSimable)->GetOwner()) mSimable = nullptr;
}

void* Entity::operator new(std::size_t size) {
    return FastMemAlloc(size, "Sim::Entity");
}

void Entity::operator delete(void* block, std::size_t size) {
    FastMemFree(block, size, "Sim::Entity");
}

void FlushDeferredReleases() {
    UTL::CollectorBase::RunAll();
}

} // namespace Sim
