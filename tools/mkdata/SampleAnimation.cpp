#include "tools/mkdata/SampleAnimation.h"

#include "anim/writers/AnimImageWriter.h"

void AddAnimationSample(FileWriters::BundleWriter& bundle) {
    bundle.Chunk(AnimWriters::kSkeletonChunkId, AnimWriters::SampleSkeletonImage());
    bundle.Chunk(AnimWriters::kBankChunkId, AnimWriters::SampleBankImage());
}
