#pragma once
// The sample's particle effects: an emitter of soft grey puffs rising from
// a stack by the road ahead of the grid, and a burner across the road whose
// puffs come with lit smoke balls; their effect groups, the placements that
// start them when the level data loads, the particle texture page and the
// smoke-ball model.
#include "files/writers/BundleWriter.h"

namespace Attrib {
class VaultWriter;
}

namespace SampleParticles {

// The emitter class and the effect-group collection.
void AddEffects(Attrib::VaultWriter& vault);
// The particle page, the smoke-ball solid and the placement chunk.
void WriteEffects(FileWriters::BundleWriter& bundle);

} // namespace SampleParticles
