#pragma once
// The damage images of the sample's car types: the project's small rig (a
// body mesh with its zones, a hood on a latch, bumpers on two joints and a
// mounted plate) as "CARS\Damage\<car type>.damage".
#include "tools/mkdata/SampleData.h"

namespace SampleData {

void AddDamageImages(std::vector<File>& files);

} // namespace SampleData
