#pragma once
// The test car's world loaded for one test: its vault, the car types, the
// search chains, the part pack, the car-type presets, the paints' light
// materials, the vinyl placement data, the vinyls file's index and the
// vinyls it holds. Everything is taken back when the world goes.
#include "attrib/tests/support/VaultWriter.h"
#include "car/writers/TestCarWriter.h"
#include "core/Chunk.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace CarTest {

// A chunk {id, size, payload} in 16-byte aligned memory of its own, its
// payload 16-byte aligned too.
class OwnedChunk {
public:
    OwnedChunk(uint32_t id, const std::vector<uint8_t>& payload);
    ChunkHeader* Header() { return reinterpret_cast<ChunkHeader*>(mWords.data() + 2); }
    uint8_t* Payload() { return Header()->GetData(); }
    uint32_t Size() const { return mSize; }

private:
    std::vector<uint32_t> mWords;
    uint32_t mSize;
};

class PackWorld {
public:
    PackWorld();
    ~PackWorld();
    PackWorld(const PackWorld&) = delete;
    PackWorld& operator=(const PackWorld&) = delete;

    bool Loaded() const { return mLoaded; }
    const TestCarWriter::Chunks& Data() const { return mData; }

private:
    TestCarWriter::Chunks mData;
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
    std::vector<std::unique_ptr<OwnedChunk>> mChunks;
    OwnedChunk* mPack = nullptr;
    OwnedChunk* mPresets = nullptr;
    std::vector<OwnedChunk*> mMaterials;
    std::vector<ChunkHeader*> mShapeSets;
    std::vector<uint8_t> mVinylsFile;
    bool mLoaded = false;
};

} // namespace CarTest
