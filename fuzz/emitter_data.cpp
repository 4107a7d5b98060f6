// Feeds an emitter's tuning through the same check the database reader
// makes, then, when it is accepted, makes a group of it, runs updates that
// spawn and simulate its particles (with a wheel-well field in the way) and
// computes what every particle would be drawn with: sprite axes and colour,
// smoke-ball instance and model matrix. Input: the 292-byte layout, then
// optional bytes: trail flag, collision flag, model slot, draw mode.
#include "render/particles/EmitterCollections.h"
#include "render/particles/EmitterSystem.h"
#include "render/particles/Emitters.h"
#include "render/particles/ForceFields.h"
#include "render/particles/ParticleDrawing.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

render::EmitterData gData;
render::EmitterData* gRefs[1] = {&gData};
render::EmitterGroupSpec gSpec;

bool Ground(const float from[3], const float to[3], float hit[3], float normal[3]) {
    if (!(from[2] >= 0.0f && to[2] < 0.0f)) return false;
    for (int k = 0; k < 3; ++k)
        hit[k] = to[k];
    hit[2] = 0.0f;
    normal[0] = normal[1] = 0.0f;
    normal[2] = 1.0f;
    return true;
}

void Look(const render::ParticleCloud& cloud) {
    using namespace render;
    static const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < cloud.count; ++i) {
        const Particle& p = cloud.particles[i];
        float h, c[4], a[3], b[3], m[16];
        EmitterSystem::ParticleLook(*cloud.data, p, h, c);
        (void)EmitterSystem::ParticleColourWord(c);
        EmitterSystem::SpriteAxes(cloud.data->I(288), p.angle, view, h, a, b);
        EmitterSystem::SmokeBallInstance(*cloud.data, p, m);
        EmitterSystem::ParticleModelMatrix(p, h, m);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t n) {
    using namespace render;
    gData = EmitterData{};
    std::memcpy(gData.layout, input, n < sizeof gData.layout ? n : sizeof gData.layout);
    const uint8_t* extra = input + sizeof gData.layout;
    const size_t extras = n > sizeof gData.layout ? n - sizeof gData.layout : 0;
    gData.trail = extras > 0 && (extra[0] & 1);
    gData.collision = extras > 1 && (extra[1] & 1);
    gData.modelSlot = extras > 2 ? int8_t(extra[2]) : 0;
    gData.modelHash = extras > 3 && extra[3] != 0 ? 0x1234u : 0u;
    if (!EmitterSystem::EmitterTuningUsable(gData)) return 0;
    gData.ComputeCurves();

    EmitterSystem::Init();
    EmitterSystem::SetImpactTest(&Ground);
    gSpec.key = 1;
    gSpec.referenceCount = 1;
    gSpec.references = gRefs;
    gSpec.radius = 50;
    WheelWellForceField field(8, 0.13f);
    for (int i = 0; i < 8; ++i) {
        const float p[3] = {float(i) * 0.1f, 0, 0};
        field.SetPoint(i, p);
    }
    field.SetStrength(10.0f);
    EmitterSystem::AddForceField(&field);
    EmitterGroup* group = EmitterSystem::CreateEmitterGroup(&gSpec, kGroupAlwaysVisible);
    if (group != nullptr) {
        group->flags |= kGroupUpdated;
        for (int step = 0; step < 40; ++step) {
            const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(step) * 0.05f, 0, 1, 1};
            group->SetLocalWorld(world);
            EmitterSystem::Update(step % 7 == 6 ? 0.25f : 1.0f / 60);
            for (int list = 1; list <= 3; ++list)
                for (const ParticleCloud* c = EmitterSystem::FirstCloud(list); c != nullptr; c = c->listNext)
                    Look(*c);
        }
    }
    if (EmitterSystem::TotalParticles() > kParticleCap) std::abort();
    EmitterSystem::RemoveForceField(&field);
    EmitterSystem::SetImpactTest(nullptr);
    EmitterSystem::Shutdown();
    return 0;
}
