#pragma once
// The garage screens' tunables in the sample's "customization" collection:
// the vinyl placement editor's commit delay and camera angle thresholds and
// the shaping sliders' steps.
#include "attrib/writers/VaultWriter.h"
#include "files/writers/BundleWriter.h"

#include <cstdint>

namespace SampleData {
inline constexpr float kPlacementCommitDelay = 3.0f;
inline constexpr float kPlacementThresholds[4] = {45.0f, 135.0f, 225.0f, 315.0f};
// The shaping sliders' fine and coarse steps in hundredths.
inline constexpr int16_t kMorphFineStepHundredths = 1;
inline constexpr int16_t kMorphCoarseStepHundredths = 5;
// After the "customization" collection exists; the garage camera moves
// come with them.
void AddGarageScreenTunables(Attrib::VaultWriter& w);

// One garage camera move: its name, the time its car position changes, the
// position number and the time "START_ENTER" goes out (below 0: none).
struct GarageCameraMoveRow {
    const char* name;
    float positionTime;
    uint8_t position;
    float enterTime;
};
// The showroom's moves in and out, with the wide-screen form of the first.
inline constexpr GarageCameraMoveRow kGarageCameraMoves[] = {
    {"CAM5", 0.5f, 1, 1.0f},
    {"CAM5_WS", 0.5f, 1, 1.0f},
    {"CAM5BCK", 0.25f, 0, -1.0f},
};
// The garage scene's car positions: "CarPosition_Main" and the showroom's
// "CarPosition_1", as world markers of the front end's bundle.
inline constexpr float kGarageMainPosition[3] = {0.0f, 0.0f, 0.0f};
inline constexpr float kGarageShowroomPosition[3] = {4.0f, 0.0f, 0.0f};
void AddGarageMarkers(FileWriters::BundleWriter& bundle);

// The garage's own world, which the dyno's run loads: the "GarageMarker"
// the dyno car stands on (at the main car position) and a flat floor under
// it in the world collision, kGarageFloorHalf each way.
inline constexpr float kGarageFloorHalf = 40.0f;
FileWriters::Bytes GarageWorldBundle();

// The garage camera moves' class with the rows.
void AddGarageCameraMoves(Attrib::VaultWriter& w, const GarageCameraMoveRow* rows, int count);
} // namespace SampleData
