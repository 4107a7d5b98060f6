#include "tools/mkdata/SampleTrackDressing.h"

#include "core/Hash.h"
#include "render/lighting/FlarePacks.h"
#include "render/lighting/LightFlares.h"
#include "render/writers/WorldAnimWriter.h"

#include <cstring>

namespace SampleTrackDressing {

namespace {

// The set's kind word: also the trees' id, by which they unload.
constexpr uint32_t kSetKind = 1100;
// The road's section.
constexpr uint32_t kRoadSection = 101;

void WriteTrees(FileWriters::BundleWriter& bundle) {
    const uint32_t marker = StringHash("SAMPLE_MARKER");
    // A fan: a post with blades turning a half turn a second about its axis.
    render::WorldAnimNodeSpec post =
        render::MakeWorldAnimNode(render::kAnimNodeKeyframed, render::kAnimNoParent, 8, 6, 0);
    post.def.modelKey = marker;
    render::WorldAnimNodeSpec blades = render::MakeWorldAnimNode(render::kAnimNodeRotate, 0, 0, 0, 3);
    blades.def.modelKey = marker;
    blades.def.procVector[2] = 180.0f;
    // A sign bouncing half a metre up and down, resting 0.2 s at each end.
    render::WorldAnimNodeSpec sign =
        render::MakeWorldAnimNode(render::kAnimNodeBounce, render::kAnimNoParent, -8, 6, 2);
    sign.def.modelKey = marker;
    sign.def.procVector[2] = 1.0f;
    sign.def.procAmount = 0.5f;
    sign.def.procValue = 50;
    sign.def.pauseMs = 200;
    sign.def.animationKey = kSignAnimationKey;
    // A flag swinging 30 degrees each way about its pole.
    render::WorldAnimNodeSpec flag =
        render::MakeWorldAnimNode(render::kAnimNodeSwing, render::kAnimNoParent, 0, 12, 3);
    flag.def.modelKey = marker;
    flag.def.procVector[2] = 60.0f;
    flag.def.procAmount = 30.0f;
    render::WriteWorldAnimSet(bundle, kSetKind, {{post, blades}, {sign}, {flag}});
}

// Street lights along both sides of the road, 6 m up, shining down.
void WriteStreetLights(FileWriters::BundleWriter& bundle) {
    std::vector<render::FlareRecord> flares;
    for (int i = 0; i < 6; ++i)
        for (float side : {-8.0f, 8.0f}) {
            render::FlareRecord f{};
            f.position[0] = -100.0f + 50.0f * float(i);
            f.position[1] = side;
            f.position[2] = 6.0f;
            f.reflectionHeight = render::kFlareHeightUnknown;
            f.direction[2] = -1.0f;
            f.type = 0;
            f.flags = render::kFlareTwoSided;
            flares.push_back(f);
        }
    render::eFlarePackHeader h{};
    h.version = render::kFlarePackVersion;
    h.flareCount = uint16_t(flares.size());
    h.section = kRoadSection;
    FileWriters::Bytes header(sizeof h), records(flares.size() * sizeof(render::FlareRecord));
    std::memcpy(header.data(), &h, sizeof h);
    std::memcpy(records.data(), flares.data(), records.size());
    bundle.Begin(render::kFlarePackChunk)
        .Chunk(render::kFlarePackHeaderChunk, header)
        .Chunk(render::kFlarePackRecordsChunk, records)
        .End();
}

} // namespace

void WriteTrackDressing(FileWriters::BundleWriter& bundle) {
    WriteTrees(bundle);
    WriteStreetLights(bundle);
}

} // namespace SampleTrackDressing
