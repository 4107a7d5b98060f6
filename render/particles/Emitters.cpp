#include "render/particles/Emitters.h"

#include "core/Hash.h"
#include "render/effects/Batches.h"
#include "render/handoff/PlatformMesh.h"
#include "render/resources/Solids.h"

#include <vector>

namespace render::EmitterSystem {
namespace {

struct SmokeBallModel {
    const char* name;
    uint32_t capacity;
};
constexpr SmokeBallModel kSmokeBallModels[] = {{"XP_SMOKEBALL_CURL", 2000}, {"XP_SMOKEBALL_PUFF", 1500}};

std::vector<SmokeBallBatch>& Batches() {
    static std::vector<SmokeBallBatch> batches;
    return batches;
}

// The two words of a smoke-ball batch record.
uint32_t& RingIndex(InstancedBatch& batch) {
    return batch.words[0];
}

void Destroy(SmokeBallBatch& entry) {
    if (!entry.batch) return;
    DestroyInstancedBatch(*entry.batch);
    delete entry.batch;
    entry.batch = nullptr;
}

} // namespace

void CreateSmokeBallBatches() {
    for (const SmokeBallModel& model : kSmokeBallModels) {
        const uint32_t hash = StringHash(model.name);
        eSolid* solid = eFindSolid(hash, nullptr);
        if (!solid) continue;
        const auto* header = static_cast<const PlatformMeshHeader*>(solid->platformMesh);
        if (!header || !header->parts || header->partCount < 1) continue;
        auto* batch = new InstancedBatch();
        batch->words[0] = batch->words[1] = 0;
        BuildInstancedBatchFromMesh(*batch, header->parts[0], *solid, model.capacity);
        SmokeBallBatch* entry = FindSmokeBatch(hash);
        if (!entry) {
            Batches().push_back(SmokeBallBatch{hash, nullptr, 0});
            entry = &Batches().back();
        }
        Destroy(*entry);
        entry->batch = batch;
        entry->inUse = 0;
    }
}

void AdvanceBatchRings() {
    for (SmokeBallBatch& entry : Batches())
        if (entry.batch) RingIndex(*entry.batch) = (RingIndex(*entry.batch) + 1) % kSmokeBallRingSlots;
}

SmokeBallBatch* FindSmokeBatch(uint32_t modelHash) {
    for (SmokeBallBatch& entry : Batches())
        if (entry.modelHash == modelHash) return &entry;
    return nullptr;
}

int SmokeBatchCount() {
    return int(Batches().size());
}

void DestroySmokeBallBatches() {
    for (SmokeBallBatch& entry : Batches())
        Destroy(entry);
    Batches().clear();
}

} // namespace render::EmitterSystem

namespace render {

void CreateSmokeBallResources() {
    EmitterSystem::CreateSmokeBallBatches();
}

} // namespace render
