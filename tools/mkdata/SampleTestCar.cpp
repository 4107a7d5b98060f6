/*
 * Puts the test car's data where the sample folder needs it: AddTestCarChunks appends its vault
 * and tables to a bundle, while the other functions each return a separate file. TestCarWriter
 * supplies the tables and vinyls, SampleDrawing the geometry and textures.
 */
#include "tools/mkdata/SampleTestCar.h"

#include "attrib/VaultChunks.h"
#include "attrib/writers/VaultChunkWriter.h"
#include "attrib/writers/VaultWriter.h"
#include "car/CarTypeDatabase.h"
#include "car/vinyl/VinylShapeData.h"
#include "car/vinyl/VinylsFile.h"
#include "car/writers/CarPartWriters.h"
#include "car/writers/TestCarPacks.h"
#include "car/writers/TestCarWriter.h"
#include "core/Hash.h"
#include "render/lighting/Lighting.h"
#include "tools/mkdata/GarageSample.h"
#include "tools/mkdata/SampleDrawing.h"

namespace SampleData {

namespace {

// The sample's other car, as the bundle's first table holds it.
CarTypeInfo SampleCar() {
    return CarPartWriters::CarType("SAMPLE_CAR", "SAMPLE_CAR", "Racing");
}

} // namespace

void AddTestCarChunks(FileWriters::BundleWriter& bundle) {
    Attrib::VaultWriter vault(TestCarWriter::kVaultName);
    TestCarWriter::AddVault(vault, false);
    AddPartRecords(vault);
    // Build comes after both fillers so that the image holds the part records too; it yields two
    // parts, stored below as .bin and .vlt under the vault's one name.
    const Attrib::VaultImage image = vault.Build();
    const std::string name = vault.GetName();
    bundle.Chunk(Attrib::kVaultDataChunkId, Attrib::VaultChunkPayload(name + ".bin", image.mBin))
        .Chunk(Attrib::kVaultDirectoryChunkId, Attrib::VaultChunkPayload(name + ".vlt", image.mVlt));
    // The car-type table made here replaces the bundle's earlier one, so the other car is passed
    // in again or it would be lost. Its row is keyed by the hash of the same name.
    const TestCarWriter::Chunks car =
        TestCarWriter::Build({SampleCar()}, {{StringHash("SAMPLE_CAR"), 0, 0, 0, 0, 1.0f, 1.0f}});
    for (const auto& material : car.lightMaterials)
        bundle.Chunk(render::kLightMaterialChunk, material);
    bundle.Chunk(kCarTypeTableChunk, car.carTypes)
        .Chunk(kCarTypePartRowChunk, car.searchChains)
        .Chunk(kCarPartDatabaseChunk, car.partPack)
        .Chunk(kPresetRideChunk, car.carTypePresets)
        .Chunk(kVinylCatalogueChunk, car.vinylPlacement);
}

File TestCarVinylsFile() {
    // A separate build with default arguments, from which only the vinyls file is kept.
    return {VinylsFile::kFileName, TestCarWriter::Build().vinylsFile};
}

File TestCarGeometryPackFile() {
    return {TestCarPacks::kGeometryPack, SampleDrawing::CarGeometryPack()};
}

File TestCarTexturePackFile() {
    return {TestCarPacks::kTexturePack, SampleDrawing::CarTexturePack()};
}

} // namespace SampleData
