#pragma once
// The test car's world loaded for one test (or one fuzz run): its vault, the car types, the
// search chains, the part pack, the car-type presets, the paints' light
// materials, the vinyl placement data, the vinyls file's index and the
// vinyls it holds. Everything is taken back when the world goes.
// Header only: its users link car_writers and attrib_testsupport.
#include "attrib/tests/support/VaultWriter.h"
#include "car/CarPartDatabaseList.h"
#include "car/CarPartPack.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "car/vinyl/VinylShapeData.h"
#include "car/vinyl/VinylsFile.h"
#include "car/writers/TestCarWriter.h"
#include "core/Chunk.h"
#include "render/lighting/Lighting.h"

#include <cstdint>
#include <cstring>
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

// The name hash of the part in a ride's slot; 0 when the slot is empty.
inline uint32_t NameIn(const RideInfo& ride, int slot) {
    const CarPart* part = ride.GetPart(slot);
    return part != nullptr ? part->GetPartNameHash() : 0;
}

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

inline OwnedChunk::OwnedChunk(uint32_t id, const std::vector<uint8_t>& payload)
    : mWords(4 + (payload.size() + 3) / 4 + 4, 0), mSize(uint32_t(payload.size())) {
    // Word 2 starts the header, so the payload (word 4) lands 16-aligned
    // when the vector's storage is.
    while (reinterpret_cast<uintptr_t>(Payload()) % 16 != 0)
        mWords.insert(mWords.begin(), 0);
    Header()->id = id;
    Header()->size = mSize;
    if (!payload.empty()) std::memcpy(Payload(), payload.data(), payload.size());
}

inline PackWorld::PackWorld() : mData(TestCarWriter::Build()) {
    Attrib::Test::VaultWriter w(TestCarWriter::kVaultName);
    TestCarWriter::AddVault(w);
    mVault = std::make_unique<Attrib::Test::LoadedVault>(TestCarWriter::kVaultName, w.Build());
    InitCarSlotNameKeys();

    auto chunk = [this](uint32_t id, const std::vector<uint8_t>& payload) {
        mChunks.push_back(std::make_unique<OwnedChunk>(id, payload));
        return mChunks.back().get();
    };
    OwnedChunk* types = chunk(kCarTypeTableChunk, mData.carTypes);
    OwnedChunk* chains = chunk(kCarTypePartRowChunk, mData.searchChains);
    mPack = chunk(kCarPartDatabaseChunk, mData.partPack);
    mPresets = chunk(kPresetRideChunk, mData.carTypePresets);
    OwnedChunk* placement = chunk(kVinylCatalogueChunk, mData.vinylPlacement);
    bool ok = mVault->Get() != nullptr && CarTypeDatabase::LoadTable(types->Payload(), types->Size()) &&
              CarTypeDatabase::LoadPartRows(chains->Payload(), chains->Size()) &&
              LoadCarPartPack(mPack->Header()) != nullptr &&
              CarTypeDatabase::LinkPresetRides(mPresets->Payload(), mPresets->Size()) &&
              VinylCatalogue::Get().Bind(placement->Payload(), placement->Size());
    for (const std::vector<uint8_t>& material : mData.lightMaterials) {
        mMaterials.push_back(chunk(render::kLightMaterialChunk, material));
        render::eLoadLightMaterialChunk(mMaterials.back()->Header());
    }
    // The vinyls file: its index, and each vinyl's shape set loaded as the
    // car loader would load its resource file.
    mVinylsFile = mData.vinylsFile;
    std::vector<VinylsFile::IndexEntry> index;
    ok = ok && VinylsFile::ParseIndex(mVinylsFile.data(), uint32_t(mVinylsFile.size()),
                                      uint32_t(mVinylsFile.size()), &index);
    for (const VinylsFile::IndexEntry& entry : index) {
        OwnedChunk* set =
            chunk(0, std::vector<uint8_t>(mVinylsFile.begin() + std::ptrdiff_t(entry.mOffset) * 2048,
                                          mVinylsFile.begin() +
                                              std::ptrdiff_t(entry.mOffset + entry.mSize) * 2048));
        // The resource holds the shape-set chunk first.
        auto* header = reinterpret_cast<ChunkHeader*>(set->Payload());
        ok = ok && LoadVinylShapeSetChunk(header) == 1;
        mShapeSets.push_back(header);
    }
    VinylsFile::SetIndex(std::move(index));
    mLoaded = ok;
}

inline PackWorld::~PackWorld() {
    VinylsFile::UnloadIndex();
    for (ChunkHeader* set : mShapeSets)
        UnloadVinylShapeSetChunk(set);
    for (OwnedChunk* material : mMaterials)
        render::eUnloadLightMaterialChunk(material->Header());
    VinylCatalogue::Get().Clear();
    CarTypeDatabase::UnlinkPresetRides(mPresets->Payload(), mPresets->Size());
    CarPartDatabaseList::UnloadCarPartDatabaseChunk(mPack->Header());
    CarTypeDatabase::UnloadPartRows();
    CarTypeDatabase::UnloadTable();
    mVault.reset();
}

} // namespace CarTest
