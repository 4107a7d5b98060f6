#pragma once
// The sample's particle effects: an emitter of soft grey puffs rising from
// a stack by the road ahead of the grid, its effect group, the placement
// that starts it when the level data loads, and the particle texture page.
#include "files/writers/BundleWriter.h"

namespace Attrib {
class VaultWriter;
}

namespace SampleParticles {

// The emitter class and the effect-group collection.
void AddEffects(Attrib::VaultWriter& vault);
// The particle page and the placement chunk.
void WriteEffects(FileWriters::BundleWriter& bundle);

} // namespace SampleParticles
