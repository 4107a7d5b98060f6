/*
 * Turns the shared particle clouds (list 3) into draws, as separately submitted models or as
 * instance records in smoke-ball batches. CreateSmokeBallBatches must run first, since clouds
 * whose model hash has no batch are skipped. In each frame AdvanceBatchRings picks the next ring
 * slot, PrepareSmokeBatches fills it from the clouds and returns its index, and DrawSmokeBatches
 * draws that slot. The entry list and the table of bound models are state shared by these
 * functions, and both have their own teardown call.
 */
#include "render/particles/Emitters.h"

#include "core/Angle16.h"
#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "render/effects/Batches.h"
#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderRecords.h"
#include "render/handoff/PlatformMesh.h"
#include "render/particles/EmitterSystem.h"
#include "render/particles/ParticleDrawing.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"
#include "render/resources/Views.h"

#include <cstring>
#include <vector>

namespace render::EmitterSystem {
namespace {

struct SmokeBallModel {
    const char* name;
    uint32_t capacity;
};
constexpr SmokeBallModel kSmokeBallModels[] = {{"XP_SMOKEBALL_CURL", 2000}, {"XP_SMOKEBALL_PUFF", 1500}};

// Built on first use. Adding an entry may move the vector's storage, so a pointer from
// FindSmokeBatch must not be kept across CreateSmokeBallBatches.
std::vector<SmokeBallBatch>& Batches() {
    static std::vector<SmokeBallBatch> batches;
    return batches;
}

// The two words of a smoke-ball batch record.
uint32_t& RingIndex(InstancedBatch& batch) {
    return batch.words[0];
}
// Nonzero only inside a mode 1 PrepareSmokeBatches call, which sets it at a batch's first cloud
// and clears it before returning.
uint32_t& FilledThisFrame(InstancedBatch& batch) {
    return batch.words[1];
}

// Byte offset in the emitter layout of the integer that PrepareSmokeBatches compares with its draw
// mode.
constexpr int kDrawModeOffset = 192;
constexpr uint32_t kModelSubmitFlags = 0x4000;

// Eight entries, so the three-bit index in ParticleSpinAxis cannot leave the table.
constexpr float kSpinAxes[8][3] = {
    {-0.150451f, 0.843678f, 0.515337f},  {-0.868783f, 0.280418f, -0.408144f},
    {0.990398f, 0.116988f, 0.073654f},   {-0.049814f, 0.969392f, -0.240413f},
    {-0.493831f, 0.858213f, -0.140006f}, {0.010210f, -0.007762f, -0.999918f},
    {-0.072301f, 0.119382f, 0.990212f},  {-0.737889f, 0.454359f, -0.499076f},
};

eModel gModels[kParticleModelSlots];

// The negated test also sends NaN to 0.
float Unit(float v) {
    return !(v > 0.0f) ? 0.0f : v > 1.0f ? 1.0f : v;
}

// A cloud's particles as models: one record per particle with its own
// matrix and colour override, both from the frame arena.
void DrawModels(const ParticleCloud& cloud, const eView& view) {
    const EmitterData& data = *cloud.data;
    eModel* model = ParticleModelSlot(data.modelSlot);
    if (model == nullptr) return;
    // A zero hash marks an unbound slot. Once bound, the slot's hash is not compared with the
    // cloud's, so emitters that share a modelSlot need the same modelHash.
    if (model->nameHash == 0) model->Init(data.modelHash);
    for (int i = 0; i < cloud.count; ++i) {
        auto* matrix = static_cast<float*>(FrameMalloc(64));
        auto* colour =
            matrix ? static_cast<ModelColourBlock*>(FrameMalloc(sizeof(ModelColourBlock))) : nullptr;
        // If either allocation fails, the rest of the cloud is left undrawn; particles already
        // submitted stay.
        if (colour == nullptr) return; // the arena counts the shortfall
        const Particle& p = cloud.particles[i];
        float h, c[4];
        ParticleLook(data, p, h, c);
        ParticleModelMatrix(p, h, matrix);
        // Only kind and four colour entries are set below, so the rest of the block has to be
        // zeroed here.
        std::memset(colour, 0, sizeof *colour);
        colour->kind = 2;
        for (int k = 0; k < 4; ++k)
            colour->colourMatrix[k] = Unit(c[k]);
        RenderModel(view, *model, matrix, colour, kModelSubmitFlags, nullptr, nullptr, nullptr);
    }
}

// Appends to the current slot. The count is held by reference, so successive clouds follow one
// another, and particles beyond the capacity are dropped: a 1500-instance batch already holding
// 1480 takes 20 of a 50-particle cloud. Each record is 64 bytes, so instanceBytes must be no
// smaller or neighbours would overwrite each other.
void AddSmokeBalls(const ParticleCloud& cloud, InstancedBatch& batch) {
    const uint32_t slot = RingIndex(batch) % kSmokeBallRingSlots;
    uint32_t& count = batch.instanceCounts[slot];
    if (batch.instances[slot] == nullptr) return;
    for (int i = 0; i < cloud.count && count < batch.capacity; ++i) {
        float record[16];
        SmokeBallInstance(*cloud.data, cloud.particles[i], record);
        std::memcpy(batch.instances[slot] + size_t(count) * batch.instanceBytes, record, sizeof record);
        ++count;
    }
}

// Clearing the pointer makes a second call do nothing; the map entry itself stays.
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
        // Starts at ring slot 0 with the filled flag clear, so the first cloud resets the slot's
        // count.
        batch->words[0] = batch->words[1] = 0;
        BuildInstancedBatchFromMesh(*batch, header->parts[0], *solid, model.capacity);
        SmokeBallBatch* entry = FindSmokeBatch(hash);
        if (!entry) {
            Batches().push_back(SmokeBallBatch{hash, nullptr, 0});
            entry = &Batches().back();
        }
        // Does nothing for an entry just added with a null batch, so new and replaced models share
        // this path. A model whose solid is missing never gets here and keeps its old batch.
        Destroy(*entry);
        entry->batch = batch;
        entry->inUse = 0;
    }
}

// Steps every batch together, 0, 1, 2, 0. One ring index serves all batches in DrawSmokeBatches,
// which holds only while their indexes agree.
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

// Bit 0 is ignored: bits = 11 gives 11 >> 1 = 5, hence axis 5.
const float* ParticleSpinAxis(uint32_t bits) {
    return kSpinAxes[(bits >> 1) & 7];
}

// Builds an axis-angle rotation. For an axis (0, 0, 1) and a quarter turn, s = 1 and c = 0, so row
// 0 is (0, 1, 0) and x turns to y; a half-size of 0.5 makes that row (0, 0.5, 0). The axis must
// have unit length or the rows would be skewed.
void ParticleModelMatrix(const Particle& p, float h, float m[16]) {
    const float* a = ParticleSpinAxis(p.bits);
    float s, c;
    SinCosAngle16(Angle16(p.angle), s, c);
    const float t = 1.0f - c;
    // The turn of a row vector: row i is where axis i goes.
    const float r[3][3] = {
        {t * a[0] * a[0] + c, t * a[0] * a[1] + s * a[2], t * a[0] * a[2] - s * a[1]},
        {t * a[0] * a[1] - s * a[2], t * a[1] * a[1] + c, t * a[1] * a[2] + s * a[0]},
        {t * a[0] * a[2] + s * a[1], t * a[1] * a[2] - s * a[0], t * a[2] * a[2] + c},
    };
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m[i * 4 + j] = r[i][j] * h;
        m[i * 4 + 3] = 0.0f;
    }
    for (int j = 0; j < 3; ++j)
        m[12 + j] = p.position[j];
    m[15] = 1.0f;
}

void SmokeBallInstance(const EmitterData& data, const Particle& p, float out[16]) {
    float h, c[4];
    ParticleLook(data, p, h, c);
    ParticleModelMatrix(p, h, out);
    // Has to follow the matrix, because it overwrites the 0, 0, 0, 1 column written there.
    // Whatever reads the record must supply that column itself.
    for (int k = 0; k < 4; ++k)
        out[k * 4 + 3] = Unit(c[k]);
}

uint32_t PrepareSmokeBatches(const ViewRenderState& view, int drawMode) {
    const ParticleCloud* first = FirstCloud(3);
    if (first == nullptr) return 0;
    uint32_t ring = 0;
    for (const ParticleCloud* cloud = first; cloud != nullptr; cloud = cloud->listNext) {
        if (cloud->data == nullptr || cloud->data->I(kDrawModeOffset) != drawMode) continue;
        // Every mode except 1 submits its models at once and leaves the ring index at 0.
        if (drawMode != 1) {
            DrawModels(*cloud, GetView(view.viewId));
            continue;
        }
        SmokeBallBatch* entry = FindSmokeBatch(cloud->data->modelHash);
        if (entry == nullptr || entry->batch == nullptr) continue;
        entry->inUse = 1;
        InstancedBatch& batch = *entry->batch;
        // The first cloud of a batch empties the slot and later ones append: clouds of 50 and 30
        // particles with one model leave 80 instances. Without the flag each cloud would wipe out
        // the one before.
        if (FilledThisFrame(batch) == 0) {
            FilledThisFrame(batch) = 1;
            batch.instanceCounts[RingIndex(batch) % kSmokeBallRingSlots] = 0;
            ring = RingIndex(batch);
        }
        AddSmokeBalls(*cloud, batch);
    }
    // The flags are cleared in a second pass because clouds of one model may be scattered through
    // the list. Another mode 1 call before the ring advances therefore refills the slot from zero.
    if (drawMode == 1)
        for (const ParticleCloud* cloud = first; cloud != nullptr; cloud = cloud->listNext) {
            if (cloud->data == nullptr || cloud->data->I(kDrawModeOffset) != 1) continue;
            SmokeBallBatch* entry = FindSmokeBatch(cloud->data->modelHash);
            if (entry != nullptr && entry->batch != nullptr) FilledThisFrame(*entry->batch) = 0;
        }
    return ring;
}

// The slot comes from the caller, not from the batches' own ring words. Without the smoke effect
// nothing is drawn and the count is 0.
uint32_t DrawSmokeBatches(uint32_t ringIndex) {
    eEffect* effect = GetEffect(EEFFECT_SMOKE);
    if (effect == nullptr) return 0;
    uint32_t drawn = 0;
    for (SmokeBallBatch& entry : Batches())
        if (entry.inUse == 1 && entry.batch != nullptr)
            drawn += DrawInstancedBatch(*entry.batch, *effect, ringIndex);
    return drawn;
}

eModel* ParticleModelSlot(int slot) {
    return slot >= 0 && slot < kParticleModelSlots ? &gModels[slot] : nullptr;
}

void ResetParticleModels() {
    // Either field alone is enough to mark a slot as needing UnInit.
    for (eModel& model : gModels)
        if (model.nameHash != 0 || model.solid != nullptr) model.UnInit();
}

} // namespace render::EmitterSystem

namespace render {

void CreateSmokeBallResources() {
    EmitterSystem::CreateSmokeBallBatches();
}

} // namespace render
