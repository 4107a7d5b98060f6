/*
 * Builds garage data for two kinds of output: attribute records through the caller's VaultWriter,
 * and marker and collision chunks for bundles. The tunables go on an existing collection, and the
 * same call passes the camera move table on to a class of its own. The showroom's markers are
 * appended to a bundle the caller owns, while the garage world is built and finished here. Both
 * take the main car position from one constant, so the marker and the floor under it move
 * together.
 */
#include "tools/mkdata/GarageScreensSample.h"

#include "attrib/Key.h"
#include "core/Hash.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FeGarageMain.h"
#include "frontend/garage/MorphsmithRules.h"
#include "frontend/garage/VinylPlacement.h"
#include "world/collision/WCollisionData.h"
#include "world/streaming/WorldMarkers.h"
#include "world/writers/CollisionWriter.h"

#include <cstring>

namespace SampleData {

// Sets values on the "customization" class and collection without creating them, so both must be
// added to the vault first. Each attribute is defined on the class before its value is set.
void AddGarageScreenTunables(Attrib::VaultWriter& w) {
    const uint32_t cls = Garage::kCustomizationClassKey;
    const uint32_t key = Attrib::StringToKey("customization");
    const uint32_t floatType = Attrib::StringToKey("QZ::Reflection::Float");
    w.Define(cls, Garage::kCommitDelayKey, floatType, 4);
    w.Set(cls, key, Garage::kCommitDelayKey, kPlacementCommitDelay);
    for (int i = 0; i < 4; ++i) {
        w.Define(cls, Garage::kCameraThresholdKeys[i], floatType, 4);
        w.Set(cls, key, Garage::kCameraThresholdKeys[i], kPlacementThresholds[i]);
    }
    // The steps are whole hundredths in 16 bits, so a coarse step of 5 means 0.05; the size 2 must
    // match the int16_t constants.
    const uint32_t shortType = Attrib::StringToKey("QZ::Reflection::Int16");
    w.Define(cls, Garage::kMorphFineStepKey, shortType, 2);
    w.Set(cls, key, Garage::kMorphFineStepKey, kMorphFineStepHundredths);
    w.Define(cls, Garage::kMorphCoarseStepKey, shortType, 2);
    w.Set(cls, key, Garage::kMorphCoarseStepKey, kMorphCoarseStepHundredths);
    AddGarageCameraMoves(w, kGarageCameraMoves,
                         int(sizeof kGarageCameraMoves / sizeof kGarageCameraMoves[0]));
}

void AddGarageMarkers(FileWriters::BundleWriter& bundle) {
    const struct {
        const char* name;
        const float* position;
    } rows[] = {{"CarPosition_Main", kGarageMainPosition}, {"CarPosition_1", kGarageShowroomPosition}};
    // Both markers are gathered here and go out as a single chunk.
    FileWriters::Bytes payload;
    for (const auto& row : rows) {
        // Zeroed first because the struct's raw bytes are written, including fields not set here.
        WorldMarker marker{};
        marker.nameKey = StringHash(row.name);
        std::memcpy(marker.position, row.position, sizeof marker.position);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&marker);
        payload.insert(payload.end(), bytes, bytes + sizeof marker);
    }
    bundle.Chunk(kWorldMarkerChunk, payload, 16);
}

FileWriters::Bytes GarageWorldBundle() {
    FileWriters::BundleWriter bundle;
    WorldMarker marker{};
    marker.nameKey = StringHash("GarageMarker");
    std::memcpy(marker.position, kGarageMainPosition, sizeof marker.position);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&marker);
    bundle.Chunk(kWorldMarkerChunk, FileWriters::Bytes(bytes, bytes + sizeof marker), 16);
    // The floor in the simulation's axes (x = -world y, y up = world z,
    // z = world x), centred under the marker: a grid of 10 m cells and one
    // flat square.
    const Vector3 centre{-kGarageMainPosition[1], kGarageMainPosition[2], kGarageMainPosition[0]};
    WorldWriters::GridSpec grid;
    grid.cellSize = 10.0f;
    // 2 x 40 / 10 gives 8 rows and 8 columns. The cast drops any fraction, so a half width of 42
    // would still give 8 cells, 80 m for an 84 m floor.
    grid.rows = grid.columns = uint32_t(2.0f * kGarageFloorHalf / grid.cellSize);
    grid.origin = Vector3{centre.x - kGarageFloorHalf, 0.0f, centre.z - kGarageFloorHalf};
    WorldWriters::PackSpec floor;
    WorldWriters::InstanceSpec square;
    square.position = centre;
    square.half = Vector3{kGarageFloorHalf, 10.0f, kGarageFloorHalf};
    // Just over the square root of 2, so the circle reaches the square's corners: 56.572 against
    // 56.569.
    square.radius = 1.4143f * kGarageFloorHalf;
    floor.instances.push_back(square);
    WorldWriters::ArticleSpec article;
    article.strips.push_back(WorldWriters::FlatQuad(kGarageFloorHalf, 0.0f));
    floor.articles[0] = article;
    // The braces copy the pack, so its instance and article must be in place by now.
    const std::vector<WorldWriters::CellSpec> cells = WorldWriters::CellsFor(grid, {floor});
    bundle.Chunk(WCollisionIds::kMainTreeChunk, WorldWriters::WriteMainTree(grid), 16);
    bundle.Chunk(WCollisionIds::kRegionTreeChunk,
                 WorldWriters::Headered(1, WorldWriters::WriteRegionTree(cells)), 16);
    bundle.Chunk(WCollisionIds::kPackChunk, WorldWriters::WritePack(floor), 16);
    return bundle.Finish();
}

void AddGarageCameraMoves(Attrib::VaultWriter& w, const GarageCameraMoveRow* rows, int count) {
    // The layout: the name's pointer, the position change's time and the
    // position number.
    const uint32_t cls = Garage::kCameraMoveClassKey;
    w.AddClass(cls, 12);
    w.Define(cls, Garage::kCameraMoveEnterTimeKey, Attrib::StringToKey("QZ::Reflection::Float"), 4);
    for (int i = 0; i < count; ++i) {
        const uint32_t key = Attrib::StringToKey(rows[i].name);
        w.AddCollection(cls, key);
        w.SetLayoutText(cls, key, 0, rows[i].name);
        w.SetLayout(cls, key, 4, rows[i].positionTime);
        w.SetLayout(cls, key, 8, rows[i].position);
        // A negative time leaves the attribute off the collection, as for CAM5BCK; zero would
        // still be stored.
        if (rows[i].enterTime >= 0.0f) w.Set(cls, key, Garage::kCameraMoveEnterTimeKey, rows[i].enterTime);
    }
}

} // namespace SampleData
