/*
 * Puts collision chunks in aligned memory and passes them to the collision handlers, packs to one
 * pair and the trees to the other. A track loads its trees, then its packs, and its destructor
 * body shuts the assets down before the members holding the chunk memory are freed.
 */
#include "world/collision/tests/support/CollisionFixture.h"

#include "world/collision/WCollisionAssets.h"

#include <cstring>

namespace WorldTest {

ChunkImage::ChunkImage(uint32_t id, const std::vector<uint8_t>& payload, uint32_t spareBytes) {
    // A payload of 100 with 20 spare bytes gives a total of 128 and a header size of 120.
    mTotal = 8 + uint32_t(payload.size()) + spareBytes;
    mStorage.reset(new uint8_t[mTotal + 32]());
    // Rounding up costs at most 15 bytes and the header offset 8, within the 32 extra. Storage at
    // 0x1003 gives base 0x1010 and header 0x1018.
    const uintptr_t base = (reinterpret_cast<uintptr_t>(mStorage.get()) + 15) & ~uintptr_t(15);
    mHeader = reinterpret_cast<ChunkHeader*>(base + 8);
    mHeader->id = id;
    mHeader->size = uint32_t(payload.size()) + spareBytes;
    std::memcpy(mHeader->GetData(), payload.data(), payload.size());
}

int ChunkImage::Load() {
    if ((mHeader->id & kChunkIdMask) == WCollisionIds::kPackChunk) return WCollisionAssets::AddPack(mHeader);
    return WCollisionLoadGridChunk(mHeader);
}

int ChunkImage::Unload() {
    if ((mHeader->id & kChunkIdMask) == WCollisionIds::kPackChunk)
        return WCollisionAssets::RemovePack(mHeader);
    return WCollisionUnloadGridChunk(mHeader);
}

void ChunkImage::Relocate() {
    std::unique_ptr<uint8_t[]> fresh(new uint8_t[mTotal + 64]());
    // A different 16-byte boundary than the old storage's.
    const uintptr_t base = ((reinterpret_cast<uintptr_t>(fresh.get()) + 15) & ~uintptr_t(15)) + 16;
    auto* header = reinterpret_cast<ChunkHeader*>(base + 8);
    std::memcpy(header, mHeader, mTotal);
    mStorage = std::move(fresh);
    mHeader = header;
}

Track::Track(const GridSpec& g, std::vector<PackSpec> ps, bool regionFirst) : grid(g), packs(std::move(ps)) {
    main = std::make_unique<ChunkImage>(WCollisionIds::kMainTreeChunk, WriteMainTree(grid));
    region = std::make_unique<ChunkImage>(WCollisionIds::kRegionTreeChunk,
                                          Headered(1, WriteRegionTree(CellsFor(grid, packs))));
    if (regionFirst) {
        loaded = region->Load() == 1 && main->Load() == 1;
    } else {
        loaded = main->Load() == 1 && region->Load() == 1;
    }
    for (const PackSpec& p : packs) {
        packChunks.push_back(std::make_unique<ChunkImage>(WCollisionIds::kPackChunk, WritePack(p)));
        // Load stands left of the && so that later packs are still loaded after one fails.
        loaded = packChunks.back()->Load() == 1 && loaded;
    }
}

Track::~Track() {
    WCollisionAssets::Shutdown();
}

} // namespace WorldTest
