// One frame of the particle system as a race draws it: the update of 30
// effect groups (24 of sprites, 4 of trails, 2 of smoke balls) and the
// player view's drawing (sprites into the sorted quad batch, trails into the
// immediate-geometry buffers, the smoke balls into their batch's ring slot),
// on the recording device. The scene holds 1,024 live sprite and trail
// particles and 1,500 smoke balls, the smoke-ball batch's whole ring slot;
// the live-particle cap would stop the balls, so the scene runs with
// cinematic effects on, which lifts it. The emitters' tuning is read from
// their attribute layout, so the i386 builds only.
#include "core/Hash.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/VertexBufferManager.h"
#include "render/effects/Batches.h"
#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FrameBuild.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/ImmediateGeometry.h"
#include "render/handoff/QuadBatch.h"
#include "render/particles/EmitterSystem.h"
#include "render/particles/Emitters.h"
#include "render/particles/ParticleDrawing.h"
#include "render/resources/Solids.h"
#include "render/tests/LoadedBundle.h"
#include "render/writers/SolidPackWriter.h"
#include "render/writers/TexturePackWriter.h"

#include "platform/gfx/RecordingDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace render;

constexpr int kSpriteGroups = 24, kTrailGroups = 4, kSmokeGroups = 2;
constexpr float kLifetime = 1.0f;
constexpr float kStep = 1.0f / 60.0f;

// An emitter of still particles of half-size 0.5 living kLifetime seconds,
// perSecond a second.
EmitterData Tuning(float perSecond, int drawMode) {
    EmitterData d;
    d.SetI(192, drawMode);
    d.SetF(216, perSecond);
    d.SetF(236, kLifetime);
    for (int at = 64; at <= 76; at += 4)
        d.SetF(at, 1.0f);
    for (int at = 268; at <= 280; at += 4)
        d.SetI(at, int32_t(0xC08040A0u));
    d.ComputeCurves();
    return d;
}

// The particle page and the smoke ball's texture and solid.
FileWriters::Bytes EffectsBundle() {
    FileWriters::BundleWriter bundle;
    TexturePackWriter pack("PARTICLES", "", 0);
    TextureSpec page;
    page.name = EmitterSystem::kParticlePageName;
    page.image.assign(4 * 4 * 4, 0xFF);
    pack.Add(page);
    TextureSpec white;
    white.name = "SMOKEBALL_WHITE";
    white.image.assign(4 * 4 * 4, 0xFF);
    pack.Add(white);
    pack.WritePack(bundle);
    // One triangle in the smoke effect's 28-byte layout (position, uv,
    // normal as four shorts).
    SolidSpec ball{"XP_SMOKEBALL_PUFF", {"SMOKEBALL_WHITE"}, {}, {}};
    ball.vertices.assign(3 * 28, 0);
    for (int v = 0; v < 3; ++v) {
        const float position[3] = {float(v == 1), float(v == 2), 0};
        std::memcpy(&ball.vertices[size_t(v) * 28], position, sizeof position);
    }
    ball.vertexStride = 28;
    ball.effect = uint16_t(EEFFECT_SMOKE);
    ball.usages = {"DIFFUSE"};
    SolidPackWriter("PARTICLESOLIDS").Add(ball).WritePack(bundle);
    return bundle.Finish();
}

struct Scene {
    platform::gfx::RecordingSystem* system = new platform::gfx::RecordingSystem();
    platform::gfx::IGfxDevice* base = nullptr;
    platform::gfx::RecordingDevice* device = nullptr;
    std::unique_ptr<eD3DBufferManager> manager;
    std::unique_ptr<LoadedBundle> bundle;
    // About 24 x 32 sprites and 4 x 64 trail particles (the counts move a
    // little with the spawn phase); the smoke balls more
    // than the ring slot holds, so it is filled to its capacity.
    EmitterData sprites = Tuning(31.0f / kLifetime, 0);
    EmitterData trails = Tuning(65.0f / kLifetime, 0);
    EmitterData balls = Tuning(800.0f / kLifetime, 1);
    EmitterData* references[3] = {&sprites, &trails, &balls};
    EmitterGroupSpec specs[3];
    EmitterGroup* trailGroups[kTrailGroups] = {};
    ViewRenderState view;
    SmokeBallBatch* batch = nullptr;
    bool ok = false;

    Scene() {
        platform::gfx::PresentParameters pp;
        if (system->CreateDevice(0, platform::gfx::DeviceType::Hal, nullptr, 0, &pp, &base) !=
            platform::gfx::kOk)
            return;
        device = system->LastDevice();
        manager = std::make_unique<eD3DBufferManager>(*device);
        SetBufferManager(manager.get());
        SetRenderDevice(device);
        if (!InitEffects(device) || !CreateSortedQuadBatch(*device) ||
            !CreateImmediateGeometryBuffers(*device))
            return;
        bundle = std::make_unique<LoadedBundle>(EffectsBundle());
        bundle->Load();
        EmitterSystem::CreateSmokeBallBatches();
        batch = EmitterSystem::FindSmokeBatch(StringHash("XP_SMOKEBALL_PUFF"));
        if (batch == nullptr || batch->batch == nullptr) return;
        trails.trail = true;
        balls.modelHash = StringHash("XP_SMOKEBALL_PUFF");
        EmitterSystem::Init();
        EmitterSystem::BeginCinematicEffects();
        for (int k = 0; k < 3; ++k) {
            specs[k].key = uint32_t(k + 1);
            specs[k].referenceCount = 1;
            specs[k].references = &references[k];
            specs[k].radius = 100.0f;
        }
        const int counts[3] = {kSpriteGroups, kTrailGroups, kSmokeGroups};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < counts[k]; ++i) {
                EmitterGroup* g = EmitterSystem::CreateEmitterGroup(&specs[k], kGroupAlwaysVisible);
                if (g == nullptr) return;
                // Spread along a road ahead of the camera.
                float world[16] = {
                    1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i % 6) * 4 - 10, 0, 10 + float(i) * 3, 1};
                g->SetLocalWorldInitial(world);
                g->flags |= kGroupUpdated;
                if (k == 1) trailGroups[i] = g;
            }
        // Two lifetimes: every emitter at its steady count.
        for (int f = 0; f < int(2 * kLifetime / kStep); ++f)
            Frame(f);
        ok = true;
    }
    ~Scene() {
        EmitterSystem::EndCinematicEffects();
        EmitterSystem::Shutdown();
        EmitterSystem::DestroySmokeBallBatches();
        RunDeferredCommandsNow();
        bundle.reset();
        ShutdownSolids();
        ReleaseImmediateGeometryBuffers();
        ReleaseSortedQuadBatch();
        ShutdownEffects();
        SetRenderDevice(nullptr);
        SetBufferManager(nullptr);
        manager.reset();
        if (base) base->Release();
        system->Release();
    }
    // The trail groups circle so their ribbons have length; then the
    // update and the view's drawing.
    void Frame(int f) {
        for (int i = 0; i < kTrailGroups; ++i) {
            const float a = float(f) * kStep * 2.0f + float(i);
            float world[16] = {
                1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3 * std::cos(a), 3 * std::sin(a), 20 + float(i) * 5, 1};
            trailGroups[i]->SetLocalWorld(world);
        }
        EmitterSystem::Update(kStep);
        AdvanceImmediateSlot();
        EmitterSystem::AdvanceBatchRings();
        EmitterSystem::SubmitParticles(view);
        EmitterSystem::PrepareSmokeBatches(view, 1);
    }
    int Count(int listId) const {
        int n = 0;
        for (const ParticleCloud* c = EmitterSystem::FirstCloud(listId); c; c = c->listNext)
            n += c->count;
        return n;
    }
};

void BM_ParticleFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("the particle scene did not start");
        return;
    }
    int f = 1000;
    for (auto _ : state) {
        scene.Frame(f++);
        benchmark::DoNotOptimize(EmitterSystem::TotalParticles());
    }
    state.counters["sprite_particles"] = double(scene.Count(1));
    state.counters["trail_particles"] = double(scene.Count(2));
    state.counters["smoke_balls"] = double(scene.Count(3));
    const InstancedBatch& b = *scene.batch->batch;
    state.counters["ring_slot_filled"] =
        double(b.instanceCounts[b.words[0] % kSmokeBallRingSlots]) / double(b.capacity);
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMicrosecond);

} // namespace
