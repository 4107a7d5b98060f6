#pragma once
// The test car "TESTCAR" and its kin, written from the project's own content
// for the tests and the sample data folder: the car types (TESTCAR; TESTCAR2,
// a lite car that shares TESTCAR's base type TESTBASE through the search
// chains and takes its front wheels from SPORTWHEELS by an override record),
// their attribute collections (car, part and kit lists, kit numbers, custom
// paints, a preset ride), a part pack (with performance parts and a
// shapeable hood), the car-type presets, the light
// materials the paints blend, the vinyl placement data and the vinyls file.
#include "attrib/writers/VaultWriter.h"
#include "car/CarTypeDatabase.h"
#include "car/vinyl/VinylShapeData.h"
#include "core/Hash.h"

#include <cstdint>
#include <vector>

namespace TestCarWriter {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kTestCar = StringHash("TESTCAR");
inline constexpr uint32_t kSecondCar = StringHash("TESTCAR2");
inline constexpr uint32_t kBaseType = StringHash("TESTBASE");
inline constexpr uint32_t kSportWheels = StringHash("SPORTWHEELS");
inline constexpr uint32_t kRimType = StringHash("RIM5");
inline constexpr uint32_t kPresetKey = Attrib::StringToKey("TESTCAR.preset");
inline constexpr const char* kVaultName = "testcar";

// Attribute classes of the lists, kits and models.
inline constexpr uint32_t kListsClass = Attrib::StringToKey("testcar.partlists");
inline constexpr uint32_t kKitListsClass = Attrib::StringToKey("testcar.kitlists");
inline constexpr uint32_t kKitNumbersClass = Attrib::StringToKey("testcar.kitnumbers");
inline constexpr uint32_t kModelClass = Attrib::StringToKey("testcar.model");

// The performance parts (engine, forced induction, suspension and tyre
// packages: collections "testcar_engine", "testcar_induction",
// "testcar_suspension" and "testcar_tires") come at kit numbers 0 to
// kPerformanceKits - 1, one upgrade level per kit number. The hood
// ("testcar_hood") has a morph target.
inline constexpr int kPerformanceKits = 3;

// Part collections, by name.
inline constexpr uint32_t Part(const char* name) {
    return Attrib::StringToKey(name);
}

// The light materials a paint blends, and a finish.
inline constexpr uint32_t kMaterialBase = StringHash("TESTPAINT_M0");
inline constexpr uint32_t kMaterialFinish = StringHash("TESTPAINT_M1");
inline constexpr uint32_t kMaterialA = StringHash("TESTPAINT_A");
inline constexpr uint32_t kMaterialB = StringHash("TESTPAINT_B");

// The vinyls the vinyls file holds.
inline constexpr uint32_t kFlameVinyl = StringHash("VINYL_FLAME");
inline constexpr uint32_t kStockVinyl = StringHash("ST_TESTCAR");
inline constexpr uint32_t kWindowVinyl = StringHash("TESTCAR_WINDOW");
inline constexpr uint32_t kDecalVinyl = StringHash("VINYL_DECAL_STAR");
inline constexpr uint32_t kFullBodyVinyl = StringHash("VINYL_FULLBODY_STRIPES");
// The colour id of the flame vinyl's one colour.
inline constexpr uint32_t kFlameColourId = 0xFF2040C0u;

// TESTCAR's collections and classes into a vault writer. Without
// sharedClasses the classes other data share (the preset ride's, the car
// part's and the kit's) are left to another vault of the same data, which
// defines their attributes with DefinePresetRideClass and DefinePartClasses.
void AddVault(Attrib::VaultWriter& w, bool sharedClasses = true);
// The car-part and kit attributes the part database reads; without
// withClasses only the attributes, for a writer that already defines the
// two classes.
void DefinePartClasses(Attrib::VaultWriter& w, bool withClasses = true);
// The preset-ride class with the attributes the preset ride uses; without
// withClassAndCarName only the attributes past the car name, for a writer
// that already defines the class with it.
void DefinePresetRideClass(Attrib::VaultWriter& w, bool withClassAndCarName = true);

struct Chunks {
    Bytes carTypes;                    // 0x34600 payload
    Bytes searchChains;                // 0x34607 payload
    Bytes partPack;                    // 0x80034602 payload
    Bytes carTypePresets;              // 0x30250 payload
    Bytes vinylPlacement;              // 0x3CE12 payload
    std::vector<Bytes> lightMaterials; // 0x135200 payloads
    Bytes vinylsFile;                  // "CARS\VINYLS\VINYLS.BIN"
};
// The car data; further car types and vinyl placement entries (another
// car's) join the tables.
Chunks Build(const std::vector<CarTypeInfo>& moreTypes = {},
             const std::vector<VinylCatalogueCar>& moreCars = {});

// A 284-byte light material record of that name hash: every blended float
// `fill`, colour intensities 1, version 3.
Bytes LightMaterial(uint32_t nameHash, float fill);

} // namespace TestCarWriter
