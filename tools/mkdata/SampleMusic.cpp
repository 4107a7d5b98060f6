/*
 * Builds the sample's music files and the attribute collections that lead to them. Two sine tones
 * are encoded into one stream file, and a map is made whose events start node loops over them. The
 * collections name both files, list the jukebox tracks by event code and hold the speech tuning.
 * Track keys and event codes both follow the index in kSampleTracks, which keeps the map and the
 * track list in step.
 */
#include "tools/mkdata/SampleMusic.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "attrib/writers/VaultWriter.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "audio/game/QZXSound.h"
#include "audio/game/music/Jukebox.h"
#include "audio/speech/music/writers/MusicWriters.h"
#include "audio/speech/soundai/SoundAI.h"
#include "core/Hash.h"
#include "frontend/dal/DALOptionsRecord.h"

#include <cmath>

namespace SampleData {

namespace {

constexpr uint32_t kMapNameKey = 0xBAF7CDCDu;
constexpr uint32_t kStreamNameKey = 0x1E0EBBA6u;
constexpr int32_t kFrontEndFallbackEvent = 0x0163D4F3;
constexpr int32_t kRaceFallbackEvent = 0x01033159;
// Length of each tone and of its map segment, which must agree. In 2 s, 330 Hz makes 660 whole
// cycles and 220 Hz makes 440, so the waveform meets itself where the loop joins.
constexpr uint32_t kSegmentMs = 2000;
// The music collection and the track class: a track's name in its fourth
// word, its event code in its ninth.
constexpr uint32_t kMusicClass = 0x4A0B0C01u, kMusicCollection = 0x4A0B0C02u;
constexpr uint32_t kTrackClass = 0x4A0B0C03u;
constexpr uint32_t kTrackLayoutSize = 40, kTrackNameOffset = 12, kTrackEventOffset = 32;
constexpr int kTrackCount = int(std::size(kSampleTracks));

// The music event of jukebox track i.
int32_t TrackEvent(int i) {
    // Both the map's events and the track list take their codes from here; four tracks give
    // 0x01A00000 to 0x01A00003.
    return 0x01A00000 + i;
}

audio_tool::SampleFile Tone(float hz) {
    // 48 frames per millisecond: 2000 ms give 96000 frames at the 48000 Hz the sine assumes.
    const uint32_t frames = kSegmentMs * 48;
    std::vector<float> signal(frames);
    for (uint32_t i = 0; i < frames; ++i)
        signal[i] = 0.4f * std::sin(6.2831853f * hz * float(i) / 48000.0f);
    audio_tool::SampleSpec spec;
    spec.storage = xj::audio::core::STORAGE_STREAM;
    return audio_tool::WriteSampleFile(spec, signal);
}

// The map holds positions within the stream, so use the two from the same MakeMusic call.
struct Music {
    std::vector<uint8_t> map;
    std::vector<uint8_t> stream;
};

// Two loops of a decision and a tone each: nodes 0 and 1 the front end's,
// nodes 2 and 3 the race's; each fallback event plays its decision.
Music MakeMusic() {
    using namespace music_test;
    const audio_tool::SampleFile front = Tone(kFrontEndMusicHz);
    const audio_tool::SampleFile race = Tone(kRaceMusicHz);
    // The file's head is the data block; the segments' stream parts follow
    // at 128-byte positions.
    std::vector<uint8_t> head = WriteStreamData({{0, front.ram}, {0, race.ram}});
    // The first head has zero positions and only supplies its size, which the final head must
    // keep. Positions count 128-byte units, rounded up: a 300-byte head would put the first tone
    // at unit 3, byte 384.
    const uint32_t positionA = uint32_t(head.size() + 127) / 128;
    const uint32_t positionB = positionA + uint32_t(front.stream.size() + 127) / 128;
    head = WriteStreamData({{positionA, front.ram}, {positionB, race.ram}});
    Music m;
    // Zero-filled exactly up to the second tone's start, which pads the gaps after the head and
    // the first tone and lets the race stream simply be appended.
    m.stream.assign(size_t(positionB) * 128, 0);
    std::copy(head.begin(), head.end(), m.stream.begin());
    std::copy(front.stream.begin(), front.stream.end(), m.stream.begin() + positionA * 128);
    m.stream.insert(m.stream.end(), race.stream.begin(), race.stream.end());

    MapSpec spec;
    auto decision = [](int16_t next) {
        NodeSpec n;
        n.kind = 0;
        n.branches = {{0, 127, next}};
        return n;
    };
    auto tone = [](int16_t segment, int16_t back) {
        NodeSpec n;
        // Kind 0 is the decision, so segments are stored one up: segment 0 becomes kind 1.
        n.kind = int16_t(segment + 1);
        n.controlNode = uint16_t(back);
        n.branches = {{0, 127, back}};
        return n;
    };
    // Branch targets are indices into this list: 0 and 1 lead to each other, as do 2 and 3.
    // Inserting a node shifts them and the PlayNode numbers below.
    spec.nodes = {decision(1), tone(0, 0), decision(3), tone(1, 2)};
    spec.segments = {{positionA, kSegmentMs}, {positionB, kSegmentMs}};
    spec.streamDefs = {{0, 0, uint32_t(head.size()), {}}};
    // Event ids keep the low 24 bits, so 0x0163D4F3 is stored as 0x63D4F3. Codes that differ only
    // in the top byte would become the same id.
    spec.events = {{uint32_t(kFrontEndFallbackEvent) & 0xFFFFFFu, 0, 0, false, {PlayNode(0)}},
                   {uint32_t(kRaceFallbackEvent) & 0xFFFFFFu, 0, 0, false, {PlayNode(2)}}};
    for (int i = 0; i < kTrackCount; ++i)
        spec.events.push_back({uint32_t(TrackEvent(i)) & 0xFFFFFFu, 0, 0, false, {PlayNode(0)}});
    spec.variables = {{"TrackID", 0}, {"OrgID", 1}};
    m.map = WriteMap(spec);
    return m;
}

} // namespace

void AddMusicCollections(Attrib::VaultWriter& w) {
    const uint32_t stringKey = Attrib::StringToKey("Attrib::StringKey");
    w.Define(kAudioClassKey, kMapNameKey, stringKey, 8, true);
    w.SetStringKeyArray(kAudioClassKey, kAudioCollectionKey, kMapNameKey, {kMusicMapName});
    w.Define(kAudioClassKey, kStreamNameKey, stringKey, 8, true);
    w.SetStringKeyArray(kAudioClassKey, kAudioCollectionKey, kStreamNameKey, {kMusicStreamName});
    // The jukebox's track list, every track off by default.
    w.AddClass(kTrackClass, kTrackLayoutSize);
    w.Define(kTrackClass, Jukebox::kDefaultPlayModeKey, Attrib::StringToKey("QZ::Reflection::UInt8"), 1);
    // Three words for each reference: class, collection key and zero.
    std::vector<uint32_t> refs;
    for (int i = 0; i < kTrackCount; ++i) {
        const uint32_t key = kFirstSampleTrackKey + uint32_t(i);
        w.AddCollection(kTrackClass, key);
        w.SetLayoutText(kTrackClass, key, kTrackNameOffset, kSampleTracks[i].name);
        w.SetLayout<int32_t>(kTrackClass, key, kTrackEventOffset, TrackEvent(i));
        w.Set<uint8_t>(kTrackClass, key, Jukebox::kDefaultPlayModeKey, 0);
        refs.insert(refs.end(), {kTrackClass, key, 0});
    }
    w.AddClass(kMusicClass, 0);
    w.Define(kMusicClass, kMusicTrackListKey, Attrib::RefSpecTypeKey(), 12, true);
    w.AddCollection(kMusicClass, kMusicCollection);
    // The count is in 12-byte references, not words: four tracks fill 12 words of refs.
    w.SetArray(kMusicClass, kMusicCollection, kMusicTrackListKey, 12, uint16_t(kTrackCount), refs.data());
    w.Define(kAudioClassKey, kMusicCollectionKey, Attrib::RefSpecTypeKey(), 12);
    const uint32_t musicRef[3] = {kMusicClass, kMusicCollection, 0};
    w.SetBytes(kAudioClassKey, kAudioCollectionKey, kMusicCollectionKey, musicRef, sizeof musicRef);
    // The speech tuning: comments need a real race, so its distances and
    // times are those of a small sample track.
    using namespace Speech;
    w.AddClass(kSpeechTuningClass, Tuning::kLayoutSize);
    w.AddCollection(kSpeechTuningClass, Attrib::kDefaultCollectionKey);
    const std::pair<uint32_t, float> values[] = {
        {Tuning::kOffTrackTime, 3.0f},      {Tuning::kBurnoutDelayScale, 1.0f},
        {Tuning::kOffTrackDistance, 12.0f}, {Tuning::kIdleRepeatTime, 20.0f},
        {Tuning::kSlowSpeedMph, 5.0f},      {Tuning::kSpinTime, 1.5f},
        {Tuning::kSpinDistance, 20.0f},     {Tuning::kWorldImpact, 8.0f},
        {Tuning::kObjectImpact, 6.0f},      {Tuning::kRacerImpact, 6.0f},
        {Tuning::kAngleScale, 1.0f},        {Tuning::kFinishMargin, 50.0f},
        {Tuning::kCloseFinishGap, 2.0f},    {Tuning::kDragLineDistance, 20.0f},
    };
    for (const auto& [offset, value] : values)
        w.SetLayout<float>(kSpeechTuningClass, Attrib::kDefaultCollectionKey, offset, value);
    // Kept out of the table above because this value is written as an integer and the table holds
    // floats.
    w.SetLayout<int32_t>(kSpeechTuningClass, Attrib::kDefaultCollectionKey, Tuning::kSpinCount, 3);
}

// Each text's key is made from a suffix and the hash of the track's name, not its title, so
// renaming a track changes all three keys. Four tracks add 12 strings, with no check for keys
// already in the list.
std::vector<FEWriters::LanguageString> WithJukeboxTexts(std::vector<FEWriters::LanguageString> strings) {
    for (const SampleTrack& t : kSampleTracks) {
        const uint32_t h = StringHash(t.name);
        strings.push_back({StringHash33("_TITLE", h), t.title});
        strings.push_back({StringHash33("_ARTIST", h), t.artist});
        strings.push_back({StringHash33("_ALBUM", h), t.album});
    }
    return strings;
}

// The file names are the constants that AddMusicCollections stores, so the collection and the
// folder agree.
std::vector<File> MusicFiles() {
    const Music m = MakeMusic();
    return {{std::string("SOUND\\WYData\\") + kMusicMapName, m.map},
            {std::string("SOUND\\WYData\\") + kMusicStreamName, m.stream}};
}

} // namespace SampleData
