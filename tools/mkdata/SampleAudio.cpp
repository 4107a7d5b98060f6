#include "tools/mkdata/SampleAudio.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "attrib/writers/VaultWriter.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/game/QZXSound.h"
#include "audio/game/effects/WheelControllers.h"
#include "audio/game/writers/MixMapWriter.h"
#include "audio/game/writers/RevDataWriter.h"
#include "audio/game/writers/SpliceBankWriter.h"
#include "tools/mkdata/SampleEngine.h"
#include "tools/mkdata/SampleMusic.h"
#include "tools/mkdata/SampleSoundModules.h"

namespace SampleData {

void AddAudioCollections(Attrib::VaultWriter& w) {
    // The sample speaks one language: every language's element names it,
    // and its collection names the speech data files.
    constexpr uint32_t kLanguageElements = 7;
    const uint32_t english = Attrib::StringToKey("english");
    w.AddClass(kAudioClassKey, kLanguageLayoutSize);
    w.Define(kAudioClassKey, kLanguageCollectionsKey, Attrib::RefSpecTypeKey(), 12, true);
    w.AddCollection(kAudioClassKey, kAudioCollectionKey);
    w.AddCollection(kAudioClassKey, english);
    for (const auto& [offset, text] : SpeechFileTexts())
        w.SetLayoutText(kAudioClassKey, english, offset, text);
    std::vector<uint32_t> refs;
    for (uint32_t i = 0; i < kLanguageElements; ++i)
        refs.insert(refs.end(), {kAudioClassKey, english, 0});
    w.SetArray(kAudioClassKey, kAudioCollectionKey, kLanguageCollectionsKey, 12, uint16_t(kLanguageElements),
               refs.data());
    // The splice banks, each named by its attribute of the root collection.
    const uint32_t stringKey = Attrib::StringToKey("Attrib::StringKey");
    for (const SpliceBankFile& bank : SpliceBanks()) {
        w.Define(kAudioClassKey, bank.attribute, stringKey, 8, true);
        w.SetStringKeyArray(kAudioClassKey, kAudioCollectionKey, bank.attribute, {bank.name});
    }
    // The music map and stream, and the speech tuning.
    AddMusicCollections(w);
    AddSoundModuleCollections(w);
    // The wheels' bump thresholds, for ordinary and for rough surfaces.
    const uint32_t floatType = Attrib::StringToKey("QZ::Reflection::Float");
    using namespace WheelSoundKey;
    w.AddClass(kWheelSoundClass, 0);
    w.Define(kWheelSoundClass, kBumpThresholds, floatType, 4, true);
    w.Define(kWheelSoundClass, kRoughBumpThresholds, floatType, 4, true);
    w.AddCollection(kWheelSoundClass, Attrib::kDefaultCollectionKey);
    const float ordinary[3] = {0.15f, 0.35f, 0.6f}, rough[3] = {0.3f, 0.6f, 0.9f};
    w.SetArray(kWheelSoundClass, Attrib::kDefaultCollectionKey, kBumpThresholds, 4, 3, ordinary);
    w.SetArray(kWheelSoundClass, Attrib::kDefaultCollectionKey, kRoughBumpThresholds, 4, 3, rough);
}

const std::vector<SpliceBankFile>& SpliceBanks() {
    // Impact classes by weight (light, medium, heavy, very heavy) and the
    // drive-by woosh.
    static const std::vector<SpliceBankFile> banks = {
        {0xDC6694E8u, "IMPACT_LIGHT.SPL", 400.0f}, {0xDE34FDCBu, "IMPACT_MEDIUM.SPL", 250.0f},
        {0xBBFF82C2u, "IMPACT_HEAVY.SPL", 160.0f}, {0xFA4D69FCu, "IMPACT_CRUNCH.SPL", 110.0f},
        {0xEF1FE1ABu, "WOOSH.SPL", 700.0f},
    };
    return banks;
}

std::vector<uint8_t> SpliceBankBytes(const SpliceBankFile& file) {
    // Four groups; group g is a thump at the bank's frequency times (1 +
    // g / 4) with a click an octave and a fifth above it, the click a
    // little later.
    splice_writer::Bank bank;
    audio_tool::SampleSpec spec;
    for (int g = 0; g < 4; ++g) {
        const float hz = file.baseHz * (1.0f + 0.25f * float(g));
        bank.samples.push_back(
            audio_tool::WriteSampleFile(spec, splice_writer::Tone(hz, 0.35f, 0.7f, 6.0f)).ram);
        bank.samples.push_back(audio_tool::WriteSampleFile(spec, splice_writer::Click(hz * 3.0f)).ram);
        splice_writer::Entry thump;
        thump.sample = uint16_t(2 * g);
        thump.gainSpread = 0.8f;
        thump.pitchSpread = 0.05f;
        splice_writer::Entry click;
        click.sample = uint16_t(2 * g + 1);
        click.gain = 0.6f;
        click.delay = 0.03f;
        bank.groups.push_back({{thump, click}});
    }
    return splice_writer::Write(bank);
}

// The sample's sound files share one "SOUND" folder: a path of another case
// would make a second folder that the case-blind lookup cannot tell apart.
File RevDataFile() {
    std::vector<std::vector<RevDataWriter::Record>> lists(RevDataWriter::kActors);
    lists[0] = {{0, 3500, 1}, {500, 6000, 1}, {1500, 2500, 0}};
    lists[1] = {{250, 4000, 1}, {1250, 7000, 1}};
    return File{"SOUND\\NISRevData\\Intro01.bin", RevDataWriter::Write(lists)};
}

File MixMapFile(int players) {
    return File{players > 1 ? kTwoPlayerMixMap : kOnePlayerMixMap,
                MixMapWriter::Write(MixMapWriter::SampleMap(players))};
}

} // namespace SampleData
