#pragma once
// The garage screens' tunables in the sample's "customization" collection:
// the vinyl placement editor's commit delay and camera angle thresholds.
#include "attrib/writers/VaultWriter.h"

namespace SampleData {
inline constexpr float kPlacementCommitDelay = 3.0f;
inline constexpr float kPlacementThresholds[4] = {45.0f, 135.0f, 225.0f, 315.0f};
// After the "customization" collection exists.
void AddGarageScreenTunables(Attrib::VaultWriter& w);
} // namespace SampleData
