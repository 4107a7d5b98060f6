#include "tools/mkdata/SampleAudio.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "attrib/writers/VaultWriter.h"
#include "audio/game/QZXSound.h"
#include "audio/game/writers/MixMapWriter.h"
#include "tools/mkdata/SampleEngine.h"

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
}

File MixMapFile(int players) {
    return File{players > 1 ? kTwoPlayerMixMap : kOnePlayerMixMap,
                MixMapWriter::Write(MixMapWriter::SampleMap(players))};
}

} // namespace SampleData
