#pragma once
// The garage screens' tunables in the sample's "customization" collection:
// the vinyl placement editor's commit delay and camera angle thresholds and
// the shaping sliders' steps.
#include "attrib/writers/VaultWriter.h"

namespace SampleData {
inline constexpr float kPlacementCommitDelay = 3.0f;
inline constexpr float kPlacementThresholds[4] = {45.0f, 135.0f, 225.0f, 315.0f};
// The shaping sliders' fine and coarse steps in hundredths.
inline constexpr int16_t kMorphFineStepHundredths = 1;
inline constexpr int16_t kMorphCoarseStepHundredths = 5;
// After the "customization" collection exists.
void AddGarageScreenTunables(Attrib::VaultWriter& w);
} // namespace SampleData
