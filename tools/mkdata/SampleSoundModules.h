#pragma once
// The car effects' sound modules in the sample data folder: the effect
// events module in "sound\evt_sys\" (named by the audio root collection),
// which declares the collision scrape's class, and the scrape's module bank
// "sound\Damage\FX_SCRAPE.abk" that plays it, loaded with the race's banks;
// the surface sounds' events module declaring the skid class and the skid's
// module bank, which the skid sounds load.
#include "tools/mkdata/SampleData.h"

namespace Attrib {
class VaultWriter;
}

namespace SampleData {

constexpr const char* kEffectEventsModule = "fx_events.bin";
// The surface sounds' events module (the skid class) and the skid's module
// bank in "sound\Skids\", whose one sample is a kSkidHz tone.
constexpr const char* kSurfaceEventsModule = "surface_events.bin";
constexpr const char* kSkidBank = "FX_SKID.abk";
constexpr float kSkidHz = 2200.0f;

void AddSoundModuleCollections(Attrib::VaultWriter& globalVault);
std::vector<File> SoundModuleFiles();

} // namespace SampleData
