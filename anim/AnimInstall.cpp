#include "anim/AnimInstall.h"

#include "anim/AnimBank.h"
#include "anim/AnimController.h"
#include "anim/qzgl4/MemoryPoolManager.h"
#include "core/MemoryPool.h"

#include <cstdlib>

namespace {
// The game's pool allocator; the label is dropped.
void* PoolAlloc(uint32_t size, const char*) {
    return PoolMalloc(static_cast<int>(size), 0u);
}
} // namespace

void DeleteNamed(void* block, uint32_t) {
    PoolFree(block);
}

void InstallAnimation() {
    QZGL4Anim::SetAllocHook(&PoolAlloc);
    QZGL4Anim::SetFreeHook(&DeleteNamed);
    QZGL4Anim::StartAnimationLibrary(QZGL4Anim::kAnimationPoolSize);
    CreateAnimControllerPool();
    // At exit the skeletons still listed go back to their pool.
    std::atexit(&ReleaseSkeletonsAtExit);
}
