#pragma once
// The damage images of the sample's car types: the project's small rig (a
// body mesh with its zones, a hood on a latch, bumpers on two joints and a
// mounted plate) as "CARS\Damage\<car type>.damage"; the damage-zone
// tuning the rigs read (zone curves, stages, light and glass thresholds, and
// the reduced rig's front, rear and side terms); the damage settings both
// rigs share (roll-over crushes, the mass bounds of props against joints,
// the reduced rig's impact threshold); and the handling factors of a
// damaged car.
#include "tools/mkdata/SampleData.h"

namespace Attrib {
class VaultWriter;
}

namespace SampleData {

void AddDamageImages(std::vector<File>& files);
void AddDamageZoneTuning(Attrib::VaultWriter& w);
void AddDamageSettings(Attrib::VaultWriter& w);

} // namespace SampleData
