#include "tools/mkdata/SampleAnimation.h"

#include "anim/writers/AnimImageWriter.h"

namespace {

// The hub skeleton the intro's onlooker stands on: nine bones in a chain
// along the ground, so that its blob shadow (between bones 4 and 8) lies
// along it.
AnimWriters::Bytes OnlookerSkeletonImage() {
    AnimWriters::ImageWriter w;
    std::vector<AnimWriters::BoneRecord> bones(9);
    for (int i = 0; i < 9; ++i) {
        bones[i].parent = i - 1;
        bones[i].restTranslation[0] = i == 0 ? 0.0f : 0.25f;
        bones[i].mirror = i;
    }
    AnimWriters::WriteSkeleton(w, "HUBSkel01", bones, {});
    return w.Finish();
}

} // namespace

void AddAnimationSample(FileWriters::BundleWriter& bundle) {
    bundle.Chunk(AnimWriters::kSkeletonChunkId, AnimWriters::SampleSkeletonImage());
    bundle.Chunk(AnimWriters::kSkeletonChunkId, OnlookerSkeletonImage());
    bundle.Chunk(AnimWriters::kBankChunkId, AnimWriters::SampleBankImage());
}
