#pragma once
// The sample's light flares: the flare elements every flare type draws with
// (a warm white glow growing with the light's intensity) and the flare
// textures "FLARE_TEXTURE_PAGE" and "STREAKFLARES_I"; the sun records.
#include "files/writers/BundleWriter.h"

namespace Attrib {
class VaultWriter;
}

namespace SampleLightFlares {

void AddFlareElements(Attrib::VaultWriter& vault);
void WriteTextures(FileWriters::BundleWriter& bundle);
// The sun records "E3DEMO", "SUNSET" and "MIDDAY".
void WriteSunRecords(FileWriters::BundleWriter& bundle);

} // namespace SampleLightFlares
