#pragma once
// The car effects' sound modules in the sample data folder: the effect
// events module in "sound\evt_sys\" (named by the audio root collection),
// which declares the collision scrape's class, and the scrape's module bank
// "sound\Damage\FX_SCRAPE.abk" that plays it, loaded with the race's banks.
#include "tools/mkdata/SampleData.h"

namespace Attrib {
class VaultWriter;
}

namespace SampleData {

constexpr const char* kEffectEventsModule = "fx_events.bin";

void AddSoundModuleCollections(Attrib::VaultWriter& globalVault);
std::vector<File> SoundModuleFiles();

} // namespace SampleData
