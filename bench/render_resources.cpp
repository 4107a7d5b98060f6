// Texture look-up by name hash over 5,000 textures registered in 20 packs,
// hits and misses, against std::unordered_map::find on the same hashes; and
// the per-draw setters of an effect with unchanged inputs against changing
// ones.
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/frame/FrameBuild.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Textures.h"
#include "render/writers/TexturePackWriter.h"

#include "core/Chunk.h"
#include "core/Hash.h"
#include "platform/gfx/RecordingDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Two groups of timings share state that is built on first use. The look-ups go through Packs(),
// which writes and registers the packs and gathers the hashes; the same hit and miss arrays then
// drive GetTextureInfo and the map. The setters go through World(), which creates a recording
// device, sets up the effects on it and returns the world effect already started. In both groups
// the benchmark asks for the state before its timed loop, so building it is not measured.
constexpr int kPacks = 20;
constexpr int kPerPack = 250;

// Must stay alive at one address once built, because the textures it registers are given a pointer
// to its image member.
struct Registered {
    // One buffer per pack. When the outer vector grows, the inner vectors are moved but their heap
    // storage stays put, so addresses inside an earlier header remain valid as packs are added.
    std::vector<std::vector<uint8_t>> headers;
    std::vector<uint32_t> hits, misses;
    std::unordered_map<uint32_t, TextureInfo*> map;
    uint8_t image[4] = {};

    Registered() {
        for (int p = 0; p < kPacks; ++p) {
            render::TexturePackWriter writer("PACK" + std::to_string(p), "", uint32_t(p));
            for (int t = 0; t < kPerPack; ++t) {
                render::TextureSpec spec;
                // Pack and index both go into the name, so no two names are equal: texture 7 of
                // pack 3 is TEX_3_7.
                spec.name = "TEX_" + std::to_string(p) + "_" + std::to_string(t);
                spec.image.assign(4, 0);
                writer.Add(spec);
            }
            FileWriters::BundleWriter w;
            writer.WriteHeader(w);
            const FileWriters::Bytes bytes = w.Finish();
            // At a 128-byte aligned address, as bundles are loaded.
            headers.emplace_back(bytes.size() + 128);
            uint8_t* at = headers.back().data();
            // Skips to the next 128-byte boundary: an address 16 past one moves on by 112. The
            // outer remainder turns 128 into 0 when the address is already aligned, so the skip is
            // at most 127 and fits the 128 spare bytes.
            at += (128 - reinterpret_cast<uintptr_t>(at) % 128) % 128;
            std::memcpy(at, bytes.data(), bytes.size());
            ChunkWalker walker(at, uint32_t(bytes.size()));
            while (ChunkHeader* c = walker.Next()) {
                if (c->id != render::kTexturePackHeaderChunk) continue;
                render::TexturePackInfo* info = render::eCreateTexturePack(c);
                if (!info) std::abort();
                // Resident without device textures: the look-up only reads
                // the pointers.
                for (uint32_t i = 0; i < info->pack->textureCount; ++i) {
                    TextureInfo* t = info->hashes[i].texture;
                    t->imageData = image;
                    hits.push_back(t->nameHash);
                    // Were two names to share a hash, emplace would keep the first texture while
                    // hits listed the hash twice.
                    map.emplace(t->nameHash, t);
                }
            }
        }
        // The fixed seed gives the same misses on each run. They are drawn only after the map is
        // full, since a candidate counts as a miss only if no pack has its hash.
        std::mt19937 random(7);
        while (misses.size() < hits.size()) {
            const uint32_t h = random();
            if (!map.count(h)) misses.push_back(h);
        }
        // Breaks the registration order, so that successive hits do not walk the packs from first
        // to last.
        std::shuffle(hits.begin(), hits.end(), random);
    }
};

// Built by the first caller and never deleted, so the four look-up benchmarks share one
// registration and the packs are not registered twice.
Registered& Packs() {
    static Registered* r = new Registered();
    return *r;
}

void BM_GetTextureInfo_Hit(benchmark::State& state) {
    Registered& r = Packs();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(render::GetTextureInfo(r.hits[i], 0));
        i = (i + 1) % r.hits.size();
    }
}
BENCHMARK(BM_GetTextureInfo_Hit);

void BM_UnorderedMap_Hit(benchmark::State& state) {
    Registered& r = Packs();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.map.find(r.hits[i]));
        i = (i + 1) % r.hits.size();
    }
}
BENCHMARK(BM_UnorderedMap_Hit);

void BM_GetTextureInfo_Miss(benchmark::State& state) {
    Registered& r = Packs();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(render::GetTextureInfo(r.misses[i], 0));
        i = (i + 1) % r.misses.size();
    }
}
BENCHMARK(BM_GetTextureInfo_Miss);

void BM_UnorderedMap_Miss(benchmark::State& state) {
    Registered& r = Packs();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.map.find(r.misses[i]));
        i = (i + 1) % r.misses.size();
    }
}
BENCHMARK(BM_UnorderedMap_Miss);

// The effects on a recording device.
eEffect* World() {
    // The initialiser runs once, in the order the calls depend on: device, effects on that device,
    // then the look-up and start of the world effect. A failure aborts, as there would be nothing
    // to time.
    static eEffect* world = [] {
        using namespace platform::gfx;
        auto* system = new RecordingSystem();
        PresentParameters pp;
        IGfxDevice* device = nullptr;
        if (system->CreateDevice(0, DeviceType::Hal, nullptr, 0, &pp, &device) != kOk) std::abort();
        if (!InitEffects(device)) std::abort();
        eEffect* e = GetEffect(EEFFECT_WORLD);
        e->Start(0, nullptr, 0);
        return e;
    }();
    return world;
}

void BM_SetTransforms(benchmark::State& state) {
    eEffect* world = World();
    render::ViewRenderState view;
    // The two matrices differ only in their translation, (1, 2, 3) against (4, 5, 6).
    float W[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1},
                      {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}};
    const bool changing = state.range(0) != 0;
    int k = 0;
    for (auto _ : state) {
        world->SetTransforms(W[k], &view, false);
        // With argument 1, k runs 0, 1, 0, 1, so each call gets a different matrix from the one
        // before; with argument 0 it stays 0 and the same matrix is set again.
        if (changing) k ^= 1;
    }
}
BENCHMARK(BM_SetTransforms)->Arg(0)->Arg(1)->ArgNames({"changing"});

void BM_SetMaterial(benchmark::State& state) {
    eEffect* world = World();
    // Only renderState is set apart here, so it is what changes between calls when k alternates.
    EffectMaterial materials[2];
    materials[0].renderState = 0x2;
    materials[1].renderState = 0x8;
    const bool changing = state.range(0) != 0;
    int k = 0;
    for (auto _ : state) {
        world->SetMaterial(materials[k], 0);
        if (changing) k ^= 1;
    }
}
BENCHMARK(BM_SetMaterial)->Arg(0)->Arg(1)->ArgNames({"changing"});

} // namespace
