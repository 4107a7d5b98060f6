/*
 * Makes the sample's sound modules in two halves that have to agree on names.
 * AddSoundModuleCollections lists module names on the audio root collection, and SoundModuleFiles
 * returns the files carrying those names. Both take them from the same constants, so a renamed
 * constant changes the list and the file path together.
 */
#include "tools/mkdata/SampleSoundModules.h"

#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/modules/writers/ScrapeSoundModule.h"
#include "audio/engine/modules/writers/SkidSoundModule.h"
#include "audio/game/QZXSound.h"
#include "audio/game/effects/SurfaceSounds.h"
#include "audio/game/writers/SoundModuleWriter.h"
#include "audio/game/writers/SpliceBankWriter.h"

namespace SampleData {

namespace {

// The audio root collection's list of event modules.
constexpr uint32_t kEventModulesKey = 0x4166fa80;

} // namespace

void AddSoundModuleCollections(Attrib::VaultWriter& w) {
    const uint32_t stringKey = Attrib::StringToKey("Attrib::StringKey");
    // The attribute is defined on the class before the collection gets its array. The class and
    // collection themselves are not added here, so the given vault has to supply them.
    w.Define(kAudioClassKey, kEventModulesKey, stringKey, 8, true);
    w.SetStringKeyArray(kAudioClassKey, kAudioCollectionKey, kEventModulesKey,
                        {kEffectEventsModule, kSurfaceEventsModule});
    w.Define(kAudioClassKey, kSkidBankKey, stringKey, 8, true);
    w.SetStringKeyArray(kAudioClassKey, kAudioCollectionKey, kSkidBankKey, {kSkidBank});
}

std::vector<File> SoundModuleFiles() {
    // The scrape: a short grinding tone that dies away.
    audio_tool::SampleSpec spec;
    // The tones share one default spec and differ in their last argument: 4.0 for this one, which
    // dies away, 0 for the steady skid.
    const std::vector<uint8_t> scrape =
        audio_tool::WriteSampleFile(spec, splice_writer::Tone(180.0f, 0.4f, 0.5f, 4.0f)).ram;
    // The skid: a tyre's screech, a steady high tone.
    const std::vector<uint8_t> skid =
        audio_tool::WriteSampleFile(spec, splice_writer::Tone(kSkidHz, 0.5f, 0.6f, 0.0f)).ram;
    // The scrape bank's path is spelled out here because the vault arrays above don't list it.
    return {
        {std::string("SOUND\\evt_sys\\") + kSurfaceEventsModule,
         SoundModuleWriter::Write(kSkidVriskModule, {}, {{kSkidClassEntry, kSkidClassName}})},
        {std::string("SOUND\\Skids\\") + kSkidBank, WriteSkidSoundModule(skid).bytes},
        {std::string("SOUND\\evt_sys\\") + kEffectEventsModule,
         SoundModuleWriter::Write(kScrapeVriskModule, {{kScrapeEventEntry, kScrapeEventSymbol}},
                                  {{kScrapeClassEntry, kScrapeClassName}},
                                  {{kScrapeSpeedEntry, kScrapeSpeedVariable}})},
        {"SOUND\\Damage\\FX_SCRAPE.abk", WriteScrapeSoundModule(scrape).bytes},
    };
}

} // namespace SampleData
