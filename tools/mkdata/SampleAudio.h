#pragma once
// The sound system's part of the sample data folder: the audio root
// collection with its language collections in the global vault, and the two
// mix maps the sound system loads for one-player and two-player races.
#include "tools/mkdata/SampleData.h"

namespace Attrib {
class VaultWriter;
}

namespace SampleData {

void AddAudioCollections(Attrib::VaultWriter& globalVault);

// The splice banks of "sound\Splicer\": the root collection's attribute
// that names each, its name, and the frequency its thumps start from.
struct SpliceBankFile {
    uint32_t attribute;
    const char* name;
    float baseHz;
};
const std::vector<SpliceBankFile>& SpliceBanks();
std::vector<uint8_t> SpliceBankBytes(const SpliceBankFile& bank);
// The mix map for one player (1) or two (2), at the path the sound system
// loads it from.
File MixMapFile(int players);
// The engine-rev lists of the sample cinematic scene: records for the
// actors "car1" and "car2".
File RevDataFile();

} // namespace SampleData
