#pragma once
// The damage images of the sample's car types: the project's small rig (a
// body mesh with its zones, a hood on a latch, bumpers on two joints and a
// mounted plate) as "CARS\Damage\<car type>.damage"; and the damage-zone
// tuning the rigs read (zone curves, stages, light and glass thresholds).
#include "tools/mkdata/SampleData.h"

namespace Attrib {
class VaultWriter;
}

namespace SampleData {

void AddDamageImages(std::vector<File>& files);
void AddDamageZoneTuning(Attrib::VaultWriter& w);

} // namespace SampleData
