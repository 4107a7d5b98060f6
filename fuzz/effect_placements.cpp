// Feeds an effect-placement chunk (0x3bc00) through the chunk layer: every
// key names a one-emitter group, so load-time, camera-distance and triggered
// effects all start; then runs updates with cars driving through the
// triggers, and unloads, which must leave no group and no trigger behind.
// Input: the chunk's payload.
#include "core/Chunk.h"
#include "fuzz/ChunkBlock.h"
#include "render/particles/EffectPlacements.h"
#include "render/particles/EmitterSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

render::EmitterData gData;
render::EmitterData* gRefs[1] = {&gData};
render::EmitterGroupSpec gSpec;

const render::EmitterGroupSpec* Resolve(uint32_t key) {
    gSpec.key = key;
    return &gSpec;
}

float gProbe = 0;
int Probes(float (*probes)[3], int max) {
    if (max < 1) return 0;
    probes[0][0] = gProbe;
    probes[0][1] = 0;
    probes[0][2] = 0;
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t n) {
    using namespace render;
    EmitterSystem::Init();
    gData.SetF(216, 30);
    gData.SetF(236, 0.5f);
    gSpec.referenceCount = 1;
    gSpec.references = gRefs;
    gSpec.radius = 50;
    EmitterSystem::SetGroupResolver(&Resolve);
    EmitterSystem::SetProbeSource(&Probes);
    ChunkBlock block(n + 64);
    block.Add(kPlacementChunkId, input, n);
    block.WhileLoaded([] {
        for (int i = 0; i < 30; ++i) {
            gProbe = float(i * 10 - 100);
            EmitterSystem::Update(1.0f / 30);
        }
    });
    if (EmitterSystem::TriggerCount() != 0 || EmitterSystem::PlacementCount() != 0 ||
        EmitterSystem::GroupCount() != 0)
        std::abort();
    EmitterSystem::KillNonPersistentGroups();
    EmitterSystem::SetProbeSource(nullptr);
    EmitterSystem::SetGroupResolver(nullptr);
    EmitterSystem::Shutdown();
    return 0;
}
