// Links the input as a skeleton image and, when it holds a skeleton, fills
// its rest pose and turns it into bone matrices, then unloads it. A refused
// image links nothing; nothing reads outside the image.
#include "anim/AnimBank.h"
#include "anim/qzgl4/MemoryPoolManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    QZGL4Anim::StartAnimationLibrary(QZGL4Anim::kAnimationPoolSize);
    const size_t room = (size + 16 + 15) & ~size_t(15);
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(16, room + 16));
    std::memset(block, 0, room + 16);
    auto* chunk = reinterpret_cast<ChunkHeader*>(block + 8);
    chunk->id = kAnimSkeletonChunk;
    chunk->size = static_cast<uint32_t>(size);
    if (size != 0) std::memcpy(block + 16, data, size);
    if (LoadSkeletonChunk(chunk) != 0) {
        const CAnimSkeleton* s = SkeletonOfChunk(chunk);
        if (s != nullptr && s->skeleton != nullptr) {
            const QZGL4Anim::Skeleton* k = s->skeleton;
            std::vector<float> pose(k->boneCount * 12 + 1), matrices(k->boneCount * 16 + 1);
            k->FillRestPose(pose.data(), nullptr);
            k->PoseToMatrices(pose.data(), matrices.data(), nullptr);
        }
        UnloadSkeletonChunk(chunk);
    }
    std::free(block);
    return 0;
}
