#pragma once
// The sample's sun and lens flare: the sun sprite's texture "SUNCOMBINED",
// the nine lens-flare textures and flare 0's chain of elements laid from
// the sun through the screen centre and beyond.
#include "files/writers/BundleWriter.h"

namespace Attrib {
class VaultWriter;
}

namespace SampleSunAndLensFlare {

void AddLensFlares(Attrib::VaultWriter& vault);
void WriteTextures(FileWriters::BundleWriter& bundle);

} // namespace SampleSunAndLensFlare
