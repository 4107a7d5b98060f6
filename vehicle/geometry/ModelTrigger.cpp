/*
 * Creates and tears down a world trigger box together with its event record and the handle that
 * owns both. Create allocates the parts, lists the trigger with WTriggerManager, then places and
 * arms it through the handle's own methods. Destroy takes the trigger off the list before freeing
 * anything. Enabling and disabling flip one flag bit, so a disabled trigger stays registered.
 */
#include "vehicle/geometry/ModelTrigger.h"

#include "core/FastMem.h"
#include "core/Hash.h"
#include "world/collision/WTrigger.h"

#include <new>

namespace {

constexpr UCrc32 kSpawnSmackable{"ESpawnSmackable"};

} // namespace

void* ModelTrigger::operator new(size_t size) {
    return FastMemAlloc(size, "ModelTrigger");
}

void ModelTrigger::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "ModelTrigger");
}

ModelTrigger* ModelTrigger::Create(uint32_t value, const Matrix4& matrix, const Vector3& halfExtents,
                                   uint32_t flags) {
    auto* event = static_cast<WTriggerEvent*>(FastMemAlloc(sizeof(WTriggerEvent), "WTriggerEvent"));
    event->type = kSpawnSmackable.GetValue();
    event->argument = value;
    void* block = FastMemAlloc(sizeof(WTrigger), "WTrigger");
    auto* handle = new ModelTrigger();
    // The caller's flags can add to kCreatorFlags but cannot clear any of them.
    handle->mTrigger = new (block) WTrigger(matrix, halfExtents, event, flags | kCreatorFlags);
    handle->mValue = value;
    WTriggerManager::Add(handle->mTrigger);
    // The constructor already has the box; this call also fills mPosition, which would otherwise
    // stay at zero.
    handle->SetTransform(matrix, halfExtents);
    handle->Enable();
    return handle;
}

void ModelTrigger::Destroy(ModelTrigger* trigger) {
    if (trigger == nullptr) return;
    WTrigger* t = trigger->mTrigger;
    WTriggerManager::Remove(t); // the registry lets its creator free it
    // The event is reached through the trigger, so it has to go before the trigger's own block
    // does.
    FastMemFree(t->event, sizeof(WTriggerEvent), "WTriggerEvent");
    t->~WTrigger();
    FastMemFree(t, sizeof(WTrigger), "WTrigger");
    delete trigger;
}

void ModelTrigger::Enable() {
    mTrigger->flags |= WTrigger::kArmed;
}

void ModelTrigger::Disable() {
    mTrigger->flags &= ~uint32_t(WTrigger::kArmed);
}

bool ModelTrigger::IsEnabled() const {
    return (mTrigger->flags & WTrigger::kArmed) != 0;
}

void ModelTrigger::SetTransform(const Matrix4& matrix, const Vector3& halfExtents) {
    mTrigger->SetTransform(matrix, halfExtents);
    mPosition = Vector3{matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]};
}

namespace ModelPlacement {

Matrix4 BuildMatrix(const Quaternion& orientation, const Vector3& position) {
    Matrix4 m;
    QuaternionToMatrix(orientation, m);
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    m.m[3][3] = 1.0f;
    return m;
}

} // namespace ModelPlacement
