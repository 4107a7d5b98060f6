#include "world/collision/WTrigger.h"

#include "core/FastMem.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// ---- triggers -------------------------------------------------------------------------

namespace {

WTriggerManager* sTriggerManager = nullptr;

} // namespace

WTrigger::WTrigger(const Matrix4& matrix, const Vector3& halfSizes, WTriggerEvent* eventRecord,
                   uint32_t creatorFlags) {
    std::memcpy(static_cast<void*>(this), &matrix, sizeof(Matrix4));
    flags = creatorFlags * 256u + kShapeBox;
    sizeY = 2.0f * halfSizes.y;
    sizeX = 2.0f * halfSizes.x;
    sizeZ = 2.0f * halfSizes.z;
    event = eventRecord;
    stamp = 0;
    pad = 0;
    position[0] = matrix.m[3][0];
    position[1] = matrix.m[3][1];
    position[2] = matrix.m[3][2];
    radius = std::sqrt(halfSizes.x * halfSizes.x + halfSizes.y * halfSizes.y + halfSizes.z * halfSizes.z);
}

void WTrigger::SetTransform(const Matrix4& matrix, const Vector3& halfSizes) {
    const float oldPosition[3] = {position[0], position[1], position[2]};
    const float oldRadius = radius;
    const uint32_t keptFlags = flags & ~uint32_t(0xFF);
    WTriggerEvent* const keptEvent = event;
    const uint16_t keptStamp = stamp;
    std::memcpy(static_cast<void*>(this), &matrix, sizeof(Matrix4));
    flags = (keptFlags & ~uint32_t(kTilted)) | kShapeBox | (matrix.m[1][1] < 0.999f ? uint32_t(kTilted) : 0u);
    event = keptEvent;
    stamp = keptStamp;
    pad = 0;
    sizeX = 2.0f * halfSizes.x;
    sizeY = 2.0f * halfSizes.y;
    sizeZ = 2.0f * halfSizes.z;
    position[0] = matrix.m[3][0];
    position[1] = matrix.m[3][1];
    position[2] = matrix.m[3][2];
    radius = std::sqrt(halfSizes.x * halfSizes.x + halfSizes.y * halfSizes.y + halfSizes.z * halfSizes.z);
    if (WCollisionAssets* assets = WCollisionAssets::Get()) assets->MoveTrigger(this, oldPosition, oldRadius);
}

void WTriggerManager::Add(WTrigger* trigger) {
    if (WCollisionAssets* assets = WCollisionAssets::Get(); assets != nullptr && trigger != nullptr)
        assets->AddTrigger(trigger);
}

void WTriggerManager::Remove(WTrigger* trigger) {
    if (trigger == nullptr) return;
    if (WCollisionAssets* assets = WCollisionAssets::Get()) assets->RemoveTrigger(trigger);
    if ((trigger->flags & WTrigger::kCreatorOwned) != 0) return;
    FastMemFree(trigger->event, sizeof(WTriggerEvent), "WTriggerEvent");
    trigger->~WTrigger();
    FastMemFree(trigger, sizeof(WTrigger), "WTrigger");
}

void WTriggerManager::Clear() {
    WCollisionAssets* assets = WCollisionAssets::Get();
    if (assets == nullptr) return;
    // Remove changes the set, so the walk goes over a copy. The track's own
    // zones belong to the registry and stay.
    const std::set<WTrigger*> triggers = assets->GetTriggers();
    const std::vector<WTrigger*>& own = assets->GetOwnTriggers();
    for (WTrigger* t : triggers)
        if (std::find(own.begin(), own.end(), t) == own.end()) Remove(t);
}

WTriggerManager* WTriggerManager::Get() {
    return sTriggerManager;
}

WTriggerManager* WTriggerManager::Create() {
    if (sTriggerManager == nullptr) {
        void* block = FastMemAlloc(sizeof(WTriggerManager), "WTriggerManager");
        sTriggerManager = new (block) WTriggerManager();
    }
    return sTriggerManager;
}

void WTriggerManager::Destroy() {
    if (sTriggerManager == nullptr) return;
    sTriggerManager->~WTriggerManager();
    FastMemFree(sTriggerManager, sizeof(WTriggerManager));
    sTriggerManager = nullptr;
}

void WTriggerManager::ReinsertAll() {
    WCollisionAssets* assets = WCollisionAssets::Get();
    WGrid* grid = WGrid::Peek();
    WGridCellTable* table = grid != nullptr ? grid->GetCellTable() : nullptr;
    if (assets == nullptr || table == nullptr) return;
    for (WTrigger* t : assets->GetTriggers()) {
        const WGridCircle c = WGridCircle{t->position[0], t->position[1], t->position[2], t->radius};
        table->MoveEntry(&c, &c, 1, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t)));
    }
}
