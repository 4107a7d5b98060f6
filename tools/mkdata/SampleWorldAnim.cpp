#include "tools/mkdata/SampleWorldAnim.h"

#include "core/Hash.h"
#include "render/writers/WorldAnimWriter.h"

namespace SampleWorldAnim {

// The set's kind word: also the trees' id, by which they unload.
constexpr uint32_t kSetKind = 1100;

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
    // A flag swinging 30 degrees each way about its pole.
    render::WorldAnimNodeSpec flag =
        render::MakeWorldAnimNode(render::kAnimNodeSwing, render::kAnimNoParent, 0, 12, 3);
    flag.def.modelKey = marker;
    flag.def.procVector[2] = 60.0f;
    flag.def.procAmount = 30.0f;
    render::WriteWorldAnimSet(bundle, kSetKind, {{post, blades}, {sign}, {flag}});
}

} // namespace SampleWorldAnim
