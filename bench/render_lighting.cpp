// Building one object's light context with the world set's four lights on
// and ten point lights of a loaded light pack reaching it, over objects
// spread through the pack's box; the time per object is the figure.
#include "render/lighting/LightContext.h"
#include "render/lighting/LightPacks.h"
#include "render/writers/LightPackWriter.h"

#include "core/Chunk.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Keeps one light pack loaded for its lifetime. The pack pointer points into the data buffer, so
// the buffer must outlive the loaded pack.
struct LoadedPack {
    uint8_t* data = nullptr;
    ChunkHeader* pack = nullptr;
    LoadedPack() {
        std::vector<render::LightSpec> lights;
        for (int i = 0; i < 10; ++i) {
            render::LightSpec l;
            // Indexes 0, 3, 6 and 9 become spots, the other six point lights.
            l.type = i % 3 == 0 ? render::kLightSpot : render::kLightPoint;
            l.position[0] = float(i) - 5.0f;
            l.position[1] = float(i % 4);
            l.position[2] = 3.0f;
            // The farthest object stands under 10 units from any light, so each is well within
            // every outer radius.
            l.outerRadius = 40.0f;
            l.innerRadius = 5.0f;
            l.coneAngle = 1.4f;
            l.colour = 0x102030u * uint32_t(i + 1);
            lights.push_back(l);
        }
        FileWriters::BundleWriter w;
        render::WriteLightPack(w, 1, lights);
        const FileWriters::Bytes bytes = w.Finish();
        // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 300
        // bytes become 384.
        data = static_cast<uint8_t*>(std::aligned_alloc(128, (bytes.size() + 127) / 128 * 128));
        std::memcpy(data, bytes.data(), bytes.size());
        ChunkWalker walker(data, uint32_t(bytes.size()));
        while (ChunkHeader* c = walker.Next())
            if (c->id == render::kLightPackChunk) pack = c;
        // Stops the program rather than timing contexts built without the pack.
        if (!pack || render::eLoadLightPackChunk(pack) != 1 || !render::FirstLightPack()) std::abort();
    }
    ~LoadedPack() {
        // Unload comes first, while the chunk's memory still exists.
        render::eUnloadLightPackChunk(pack);
        std::free(data);
    }
};

void BuildLightContext(benchmark::State& state) {
    // Not named again, but it must live until the loop ends to keep the pack loaded.
    LoadedPack loaded;
    render::eLightSet set = render::GetStaticLightSet(render::kWorldLightSet);
    set.lights[3].intensity = 1.0f; // all four set lights on
    Matrix4 objects[64];
    for (int i = 0; i < 64; ++i) {
        objects[i] = Matrix4Identity();
        // Columns run x from -4 to 3, rows y from 0 to 3.5.
        objects[i].m[3][0] = float(i % 8) - 4.0f;
        objects[i].m[3][1] = float(i / 8) * 0.5f;
    }
    const Matrix4 camera = Matrix4Identity();
    const float viewer[3] = {0, -20, 5};
    render::eLightContext context;
    int i = 0;
    for (auto _ : state) {
        // The mask wraps the index over the 64 objects: 64 gives 0 again.
        render::eBuildLightContext(&context, &set, &objects[i++ & 63], &camera, viewer, nullptr);
        benchmark::DoNotOptimize(context);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BuildLightContext);

} // namespace

