/*
 * Makes speech and music sound as if they came from loudspeakers standing in the world, by
 * steering four delay voices and a reverb with side reflections. Update maintains the speaker
 * list, binds speakers to the four slots and picks the preset; Process then sends the values that
 * move with the mixer and the distances. ApplyPreset loads a whole preset into mWords, derives
 * mParams from it and writes both the voices and the oscillator records. During a cinematic, four
 * points computed from the scene replace the speakers found in the world. Voice parameters are
 * written under the audio core's lock.
 */
#include "audio/game/world/PositionedReverb.h"

#include "attrib/Database.h"
#include "audio/engine/plugins/Delay.h"
#include "audio/engine/plugins/Gain.h"
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/engine/plugins/Pan2D.h"
#include "audio/engine/plugins/ReverbModel1.h"
#include "audio/engine/plugins/Send.h"
#include "audio/game/AudioListeners.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/SoundServices.h"
#include "audio/game/SubMixMgr.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/mixer/DMixIO.h"
#include "audio/game/world/PresetWords.h"
#include "audio/game/world/WorldControllers.h"
#include "core/Hash.h"

#include <cmath>
#include <cstring>

using namespace xj::audio::core;

namespace {

// In metres per second, so a distance in metres divided by it gives the travel time in seconds.
constexpr float kSpeedOfSound = 343.0f;
// Start value of the nearest search. A speaker must be closer than this to enter the ranking,
// since the comparison is a strict less-than.
constexpr float kUnfilled = 100000.0f;
// Process sets the speaker delays in whole steps of this many seconds.
constexpr float kDelayStep = 0.02f;

XJAudioCoreWrapper* Wrapper() {
    QZXSound* sound = QZXSound::Get();
    return sound != nullptr ? sound->mWrapper : nullptr;
}

// Any one of these reasons is enough to make Update switch to kPausePreset, in the race and in a
// cinematic alike.
bool PausedForPreset() {
    return IsSoundPauseReasonActive(11) || IsSoundPauseReasonActive(14) || IsSoundPauseReasonActive(20) ||
           IsSoundPauseReasonActive(22);
}

float Distance(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The reciprocal as an oscillator period: a rate of 0 stands still.
float Period(float rate) {
    return rate != 0.0f ? 1.0f / rate : 0.0f;
}

} // namespace

const SoundClassRecord* SFXObj_PositionedReverb::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXObj_PositionedReverb");
    return record;
}

// Indices 0 to 3 ask for class indices 4 to 7, the position controllers of the four slots; index 4
// asks for 8, the track path. SetDependency sorts the controllers by the same numbers, so the two
// must change together.
int SFXObj_PositionedReverb::GetDependencyType(int index) const {
    if (index >= 0 && index < kSlots) return 4 + index;
    return index == kSlots ? 8 : -1;
}

void SFXObj_PositionedReverb::SetDependency(SndBase* controller) {
    if (controller == nullptr || controller->GetClassRecord() == nullptr) return;
    const uint32_t index = controller->GetClassRecord()->ClassIndex();
    // The cast yields null for a controller of another type, which is why the slots' controllers
    // and mTrackPath are tested before use.
    if (index >= 4 && index <= 7) mSlots[index - 4].controller = dynamic_cast<SFXCTL_3DObjPos*>(controller);
    if (index == 8) mTrackPath = dynamic_cast<SFXCTL_TrackPath*>(controller);
}

// Inverse of the lookup in ApplyPreset: turns a collection key back into its preset index, or -1
// if no preset has that key.
int SFXObj_PositionedReverb::PresetNumber(uint32_t collectionKey) {
    for (int i = 0; i < kPresets; ++i)
        if (PositionedReverbKey::kPresetKeys[i] == collectionKey) return i;
    return -1;
}

void SFXObj_PositionedReverb::Init() {
    SndBase::Init();
    mSpeakersPresent = 0;
    XJAudioCoreWrapper* wrapper = Wrapper();
    // The voices are looked up once here. Without them the object still runs and fills mParams,
    // but sends nothing.
    mVoices = wrapper != nullptr && wrapper->mSubMixMgr != nullptr ? wrapper->mSubMixMgr->mPosVerb : nullptr;
    // The keys must be in place before ApplyPreset, which looks up its preset through mPresetKeys.
    std::memcpy(mPresetKeys, PositionedReverbKey::kPresetKeys, sizeof mPresetKeys);
    mPresetIndex = 0;
    ApplyPreset(0);
    CollectWorldSpeakers();
    mSceneTable = PositionedReverbKey::kSceneTable;
}

// With mSpeakersPresent at 0, Process does nothing until speakers are collected again. Clearing
// mCinematicSeen lets a cinematic that is running at the next Update start from the beginning.
void SFXObj_PositionedReverb::Stop() {
    mSpeakers.Clear();
    mSpeakersPresent = 0;
    mCinematicSeen = 0;
}

void SFXObj_PositionedReverb::CollectWorldSpeakers() {
    mSpeakers.Clear();
    constexpr int kMost = 256; // more loudspeakers than a track places
    float points[kMost][3];
    // The returned count may be larger than the array, so the loop below is bounded by both n and
    // kMost.
    const int n =
        AudioService<AudioWorldServices>().FindMarkers(StringHash("SpeakerPosition"), points, kMost);
    for (int i = 0; i < n && i < kMost; ++i) {
        // A non-finite position would give a distance that cannot be ranked. The flag is set only
        // for an accepted point, so if none is found Update searches again on its next pass
        // outside a cinematic.
        if (!std::isfinite(points[i][0]) || !std::isfinite(points[i][1]) || !std::isfinite(points[i][2]))
            continue;
        mSpeakersPresent = 1;
        mSpeakers.PushBack(SpeakerEntry{{points[i][0], points[i][1], points[i][2]}, 1, 0.0f});
    }
}

// Expects mCinematicPoints to be filled already. Slot k simply takes point k, because
// ChooseNearest does not run during a cinematic.
void SFXObj_PositionedReverb::CollectCinematicSpeakers() {
    mSpeakers.Clear();
    for (const float* p : mCinematicPoints)
        mSpeakers.PushBack(SpeakerEntry{{p[0], p[1], p[2]}, 1, 0.0f});
    // Positions are handed out after the list is complete: a PushBack that grows the list frees
    // the old storage, and an address taken earlier would no longer be valid.
    for (int k = 0; k < kSlots; ++k) {
        if (mSlots[k].controller != nullptr) mSlots[k].controller->SetSourcePosition(mSpeakers[k].position);
        mSlots[k].speaker = k;
        mSlots[k].assigned = 1;
    }
    mSpeakersPresent = 1;
}

// Runs once per cinematic, guarded by mCinematicSeen. It finds the scene's row, places four
// speakers around the scene's start point and applies the positioned preset that the cinematic
// preset refers to.
void SFXObj_PositionedReverb::StartCinematic() {
    AudioCinematicServices& cinematic = AudioService<AudioCinematicServices>();
    const uint32_t scene = cinematic.SceneKey();
    const PositionedReverbKey::SceneRow* table =
        mSceneTable != nullptr ? mSceneTable : PositionedReverbKey::kSceneTable;
    // The first row doubles as the default for a scene that is not in the table.
    const PositionedReverbKey::SceneRow* row = &table[0];
    for (int i = 0; i < 8; ++i)
        if (table[i].sceneKey == scene) row = &table[i];
    mCinematicPreset = Attrib::Instance(PositionedReverbKey::kCinematicClass, row->presetKey);
    float start[3] = {0.0f, 0.0f, 0.0f};
    uint16_t heading = 0;
    // A missing or non-finite start becomes the origin, which keeps the computed points and their
    // distances finite.
    if (!cinematic.SceneStart(start, heading) || !std::isfinite(start[0]) || !std::isfinite(start[1]) ||
        !std::isfinite(start[2]))
        start[0] = start[1] = start[2] = 0.0f;
    float words[PositionedReverbKey::kCinematicWords];
    ReadPresetWords(mCinematicPreset, words);
    uint32_t raw[PositionedReverbKey::kCinematicWords];
    // The same words are read a second time as unsigned integers, because the preset reference
    // among them is a key to be compared bit for bit and not a float.
    ReadPresetWords(mCinematicPreset, raw);
    // The heading divides a full turn into 65536 parts: 16384 becomes 1.5708 radians, a quarter
    // turn.
    const float angle = float(heading) * (6.2831855f / 65536.0f);
    const float c = std::cos(angle), s = std::sin(angle);
    for (int k = 0; k < kSlots; ++k) {
        // The offsets lie in the words in reverse slot order: slot 0 uses words 10 and 9, slot 3
        // uses 4 and 3. They are rotated by the heading and added to the start, so with a quarter
        // turn the offset (2, 0) becomes (0, 2). The height is the start's own.
        const float x = words[10 - 2 * k], y = words[9 - 2 * k];
        mCinematicPoints[k][0] = start[0] + x * c - y * s;
        mCinematicPoints[k][1] = start[1] + x * s + y * c;
        mCinematicPoints[k][2] = start[2];
    }
    // Words 0..2 reference the positioned preset (class, collection, and
    // the run-time pointer): the collection key is the middle word.
    const int number = PresetNumber(raw[1]);
    // A key that matches no preset falls back to preset 0.
    mCinematicPresetIndex = number >= 0 ? number : 0;
    // Recording the index here stops Update from applying the same preset a second time. The
    // speakers are bound before ApplyPreset because it works out the delays from the slots'
    // speakers.
    mPresetIndex = mCinematicPresetIndex;
    CollectCinematicSpeakers();
    ApplyPreset(mPresetIndex);
    mCinematicSeen = 1;
}

void SFXObj_PositionedReverb::RefreshDistances(const float listener[3]) {
    for (SpeakerEntry& e : mSpeakers)
        e.distance = Distance(e.position, listener);
}

// Ranks the speakers by distance and moves a slot only when its speaker drops out of the nearest
// four, so a change of order among them does not make the voices swap places. With slots on
// speakers 0, 1, 2, 3 and distances 30, 10, 20, 40, 5, the ranking is 4, 1, 2, 0: slots 0 to 2
// stay as they are and slot 3 goes from speaker 3 to speaker 4.
void SFXObj_PositionedReverb::ChooseNearest(const float listener[3]) {
    RefreshDistances(listener);
    int chosen[kSlots] = {-1, -1, -1, -1};
    float best[kSlots] = {kUnfilled, kUnfilled, kUnfilled, kUnfilled};
    for (int i = 0; i < mSpeakers.Size(); ++i) {
        const float d = mSpeakers[i].distance;
        // A tie keeps the earlier entry.
        int at = kSlots;
        while (at > 0 && d < best[at - 1])
            --at;
        // Not closer than any of the four ranked so far, so the ranking stands.
        if (at == kSlots) continue;
        // Moves the farther entries down one place, from the end backwards so that none is
        // overwritten before it is copied; the last one drops out.
        for (int j = kSlots - 1; j > at; --j) {
            best[j] = best[j - 1];
            chosen[j] = chosen[j - 1];
        }
        best[at] = d;
        chosen[at] = i;
    }
    for (Slot& s : mSlots)
        s.assigned = 0;
    bool taken[kSlots] = {};
    bool held[kSlots] = {};
    // First pass: slots that already hold a chosen speaker keep it. This has to finish before the
    // second pass, which would otherwise give away a slot that a later choice still holds.
    for (int c = 0; c < kSlots; ++c)
        for (int k = 0; k < kSlots; ++k)
            if (mSlots[k].speaker == chosen[c]) {
                mSlots[k].assigned = 1;
                taken[k] = true;
                held[c] = true;
            }
    for (int c = 0; c < kSlots; ++c) {
        if (held[c]) continue;
        for (int k = 0; k < kSlots; ++k)
            if (!taken[k]) {
                mSlots[k].speaker = chosen[c];
                mSlots[k].assigned = 1;
                taken[k] = true;
                break;
            }
    }
    for (Slot& s : mSlots) {
        // A slot left holding a speaker of an earlier, longer list is emptied.
        if (s.speaker >= mSpeakers.Size()) {
            s.speaker = -1;
            if (s.controller != nullptr) s.controller->SetSourcePosition(nullptr);
        }
        // The position is passed on again even for a kept index, because the same index can mean
        // another place once the list has been rebuilt, as after a cinematic.
        if (s.speaker != -1 && s.controller != nullptr)
            s.controller->SetSourcePosition(mSpeakers[s.speaker].position);
    }
}

void SFXObj_PositionedReverb::Update(float dt) {
    // Distances are measured from the first listener's camera; the pointer to x is read as three
    // consecutive floats.
    const float* listener = &AudioListeners[0].cameraPosition.x;
    int wanted = mPresetIndex;
    if (AudioService<AudioCinematicServices>().StateWord() == 13) {
        if (mCinematicSeen == 0) StartCinematic();
        // The cinematic points stay put while the camera moves, so their distances need refreshing
        // although the slots do not change.
        RefreshDistances(listener);
        wanted = PausedForPreset() ? kPausePreset : mCinematicPresetIndex;
    } else {
        if (mCinematicSeen != 0) {
            // Leaving the cinematic marks the list as empty, so that the next line but one swaps
            // the scene's points for the world's speakers.
            mSpeakersPresent = 0;
            mCinematicSeen = 0;
        }
        if (mSpeakersPresent == 0) CollectWorldSpeakers();
        // A single non-finite step would spoil the running sum for good, so it is left out.
        if (std::isfinite(dt)) mRunningTime += dt;
        ChooseNearest(listener);
        // The low four bits of the zone's word are the preset index: 0x12 selects preset 2. The
        // pause test comes afterwards and therefore overrides the zone.
        if (mTrackPath != nullptr && mTrackPath->mInZone != 0)
            wanted = int(mTrackPath->mPositionedPreset & 0xFu);
        if (PausedForPreset()) wanted = kPausePreset;
    }
    // A full preset is written only when the index changes. In between, Process keeps the
    // mixer-driven values up to date.
    if (wanted != mPresetIndex) {
        mPresetIndex = wanted;
        ApplyPreset(wanted);
    }
}

// Scales a mixer level to a gain: 32767 gives 1.0 and 16384 about 0.5. Without a mixer the level
// is 0.
float SFXObj_PositionedReverb::Level(int output) const {
    return mMixIO != nullptr ? float(mMixIO->GetOutput(output, Zandrel::DMixIO::kLevel)) / 32767.0f : 0.0f;
}

// Maps the raw 16-bit output to degrees, so 16384 comes out at about 90.
float SFXObj_PositionedReverb::Azimuth(int k) const {
    const int raw = mMixIO != nullptr ? mMixIO->GetOutput(k, Zandrel::DMixIO::kRaw) : 0;
    return float(raw) / 65535.0f * 360.0f;
}

// Mixer outputs 15 to 18 drive the four slots, and the preset sets a lower limit: an output of 200
// with a limit of 300 gives 300. The table runs downwards because slot 0's limit is the
// highest-numbered word.
float SFXObj_PositionedReverb::HighPass(int k) const {
    static constexpr int kFloor[kSlots] = {38, 35, 32, 29};
    const float* words = mWords;
    const float out = mMixIO != nullptr ? float(mMixIO->GetOutput(15 + k, Zandrel::DMixIO::kRaw)) : 0.0f;
    return std::fmax(out, words[kFloor[k]]);
}

// Counterpart of HighPass on mixer outputs 19 to 22, with the preset's word as the upper limit: an
// output of 9000 under a limit of 5000 gives 5000.
float SFXObj_PositionedReverb::LowPass(int k) const {
    static constexpr int kCap[kSlots] = {37, 34, 31, 28};
    const float* words = mWords;
    const float out = mMixIO != nullptr ? float(mMixIO->GetOutput(19 + k, Zandrel::DMixIO::kRaw)) : 0.0f;
    return std::fmin(out, words[kCap[k]]);
}

float SFXObj_PositionedReverb::SlotDistance(int k) const {
    const int i = mSlots[k].speaker;
    // No speaker in the slot (or none at all): the farthest distance.
    if (i < 0 || i >= mSpeakers.Size()) return kFarthest;
    // Clamped to 0 through kFarthest, and a non-finite distance counts as the farthest, so
    // SpeakerDelay starts from a usable number.
    const float d = mSpeakers[i].distance;
    return std::isfinite(d) ? std::fmin(std::fmax(d, 0.0f), kFarthest) : kFarthest;
}

float SFXObj_PositionedReverb::SpeakerDelay(int k) const {
    const float* words = mWords;
    // Word 40 scales the speed of sound. With a factor of 1, a speaker 34.3 metres away gets 0.1
    // s; a factor of 2 halves that to 0.05 s.
    const float delay = SlotDistance(k) / (words[40] * kSpeedOfSound);
    // A factor of 0 (or less) gives no finite delay: the longest, or none.
    if (!std::isfinite(delay)) return words[40] == 0.0f && SlotDistance(k) > 0.0f ? kLongestDelay : 0.0f;
    // The lower limit also catches a negative factor, whose negative delay becomes 0.
    return std::fmin(std::fmax(delay, 0.0f), kLongestDelay);
}

// Works in three stages: the preset's words and the mixer outputs are gathered in mParams, mParams
// is sent to the voices, and the oscillators are set up from both. An index out of range is
// treated as preset 0.
void SFXObj_PositionedReverb::ApplyPreset(int n) {
    if (n < 0 || n >= kPresets) n = 0;
    mPreset = Attrib::Instance(PositionedReverbKey::kPresetClass, mPresetKeys[n]);
    // Must come before the slot loop, since SpeakerDelay, HighPass and LowPass read their factor
    // and limits from mWords.
    ReadPresetWords(mPreset, mWords);
    const float* w = mWords;
    float* p = mParams;
    p[kPrSpeechEqFrequency] = w[4];
    p[kPrSpeechEqGain] = w[3];
    p[kPrSpeechEqQ] = w[0];
    p[kPrSpeechLfoPeriod] = Period(w[1]);
    p[kPrSpeechLfoDepth] = w[2];
    p[kPrSpeechReverbSend] = Level(4);
    p[kPrMusicGain] = Level(5);
    p[kPrMusicEqFrequency] = w[46];
    p[kPrMusicEqGain] = w[45];
    p[kPrMusicEqQ] = w[42];
    p[kPrMusicLfoPeriod] = Period(w[43]);
    p[kPrMusicLfoDepth] = w[44];
    p[kPrMusicSend3] = Level(6);
    for (int k = 0; k < kSlots; ++k) {
        p[kPrSpeechDelaySend + k] = Level(7 + k);
        p[kPrMusicDelaySend + k] = Level(11 + k);
        // The speaker parameters are stored in blocks of seven, so slot 2 begins 14 entries after
        // kPrSpeaker. The sending code below uses the same stride.
        float* s = p + kPrSpeaker + 7 * k;
        s[kSpkDelay] = SpeakerDelay(k);
        s[kSpkFeedback] = w[39];
        s[kSpkHighPass] = HighPass(k);
        s[kSpkLowPass] = LowPass(k);
        s[kSpkSend] = w[41];
        s[kSpkAzimuth] = Azimuth(k);
        s[kSpkLfe] = 0.0f;
    }
    p[kPrReverbTime] = w[14];
    p[kPrSpaceSize] = w[15];
    p[kPrBrightness] = w[20];
    // Word indices for the two reflection sides, left first. The two sides lie in different parts
    // of the preset, and the tables let one loop handle both.
    const struct {
        int send, gain, delay, feedback, lfoRate, lfoDepth;
    } reflections[2] = {{19, 18, 24, 27, 25, 26}, {17, 16, 8, 11, 9, 10}};
    // The azimuths put the left reflection at 270 degrees and the right one at 90.
    const struct {
        int highPass, lowPass, gain;
        float azimuth;
    } filters[2] = {{22, 21, 23, 270.0f}, {6, 5, 7, 90.0f}};
    for (int side = 0; side < 2; ++side) {
        float* r = p + kPrReflection + 7 * side;
        r[kRefSend] = w[reflections[side].send];
        r[kRefGain] = w[reflections[side].gain];
        r[kRefDelay] = w[reflections[side].delay];
        r[kRefFeedback] = w[reflections[side].feedback];
        r[kRefSend4] = 1.0f;
        r[kRefLfoPeriod] = Period(w[reflections[side].lfoRate]);
        r[kRefLfoDepth] = w[reflections[side].lfoDepth];
        float* f = p + kPrReflectionFilter + 7 * side;
        f[kRflHighPass] = w[filters[side].highPass];
        f[kRflLowPass] = w[filters[side].lowPass];
        f[kRflGain] = w[filters[side].gain];
        f[kRflAzimuth] = filters[side].azimuth;
        f[kRflLfe] = 0.0f;
        // Both sides take their pan oscillator from words 12 and 13, whereas the delay oscillators
        // above have a rate and depth for each side.
        f[kRflLfoPeriod] = Period(w[12]);
        f[kRflLfoDepth] = w[13];
    }
    for (int i = 0; i < 5; ++i)
        p[kPrUnread + i] = w[47 + i];

    XJAudioCoreWrapper* wrapper = Wrapper();
    // mParams is complete by now, so returning here skips just the writes to the voices and
    // oscillators.
    if (mVoices == nullptr || wrapper == nullptr || wrapper->mCore == nullptr) return;
    // Every parameter and the six oscillator records in one hold of the lock:
    // the oscillators' timer reads the records on the audio thread.
    AudioCoreLock lock(wrapper->mCore);
    const VoduVoice* v = mVoices->mVoices;
    // The number given to At has to name a plug-in of the class whose attribute is set. If the
    // order of plug-ins in a voice changes, these numbers, those in Process and the oscillator
    // targets must change with it.
    const VoduVoice& speech = v[kSpeechVerb];
    SetFiniteVoduParameter(speech.At(1), PeakingIir2::ATTRIBUTE_SETFREQUENCY, p[kPrSpeechEqFrequency]);
    SetFiniteVoduParameter(speech.At(1), PeakingIir2::ATTRIBUTE_SETGAIN, p[kPrSpeechEqGain]);
    SetFiniteVoduParameter(speech.At(1), PeakingIir2::ATTRIBUTE_SETQ, p[kPrSpeechEqQ]);
    SetFiniteVoduParameter(speech.At(2), Send::ATTRIBUTE_SETGAIN, p[kPrSpeechReverbSend]);
    const VoduVoice& music = v[kMusicVerb];
    SetFiniteVoduParameter(music.At(1), Gain::ATTRIBUTE_SETGAIN, p[kPrMusicGain]);
    SetFiniteVoduParameter(music.At(2), PeakingIir2::ATTRIBUTE_SETFREQUENCY, p[kPrMusicEqFrequency]);
    SetFiniteVoduParameter(music.At(2), PeakingIir2::ATTRIBUTE_SETGAIN, p[kPrMusicEqGain]);
    SetFiniteVoduParameter(music.At(2), PeakingIir2::ATTRIBUTE_SETQ, p[kPrMusicEqQ]);
    SetFiniteVoduParameter(music.At(3), Send::ATTRIBUTE_SETGAIN, p[kPrMusicSend3]);
    // The delay sends start at plug-in 3 for speech but at 4 for music, whose chain has an extra
    // gain in front of its equalizer.
    for (int k = 0; k < kSlots; ++k) {
        SetFiniteVoduParameter(speech.At(3 + k), Send::ATTRIBUTE_SETGAIN, p[kPrSpeechDelaySend + k]);
        SetFiniteVoduParameter(music.At(4 + k), Send::ATTRIBUTE_SETGAIN, p[kPrMusicDelaySend + k]);
        const VoduVoice& d = v[kPosDelay0 + k];
        const float* s = p + kPrSpeaker + 7 * k;
        SetFiniteVoduParameter(d.At(1), Delay::ATTRIBUTE_SETDELAYTIME, s[kSpkDelay]);
        SetFiniteVoduParameter(d.At(1), Delay::ATTRIBUTE_SETFEEDBACK, s[kSpkFeedback]);
        SetFiniteVoduParameter(d.At(2), HighPassIir2::ATTRIBUTE_SETFREQUENCY, s[kSpkHighPass]);
        SetFiniteVoduParameter(d.At(3), LowPassIir2::ATTRIBUTE_SETFREQUENCY, s[kSpkLowPass]);
        SetFiniteVoduParameter(d.At(4), Send::ATTRIBUTE_SETGAIN, s[kSpkSend]);
        SetFiniteVoduParameter(d.At(5), Pan2D::ATTRIBUTE_SETAZIMUTH, s[kSpkAzimuth]);
        SetFiniteVoduParameter(d.At(5), Pan2D::ATTRIBUTE_SETLFELEVEL, s[kSpkLfe]);
    }
    const VoduVoice& model = v[kReverbModel];
    SetFiniteVoduParameter(model.At(1), ReverbModel1::ATTRIBUTE_SETREVERBTIME, p[kPrReverbTime]);
    SetFiniteVoduParameter(model.At(1), ReverbModel1::ATTRIBUTE_SETSPACESIZE, p[kPrSpaceSize]);
    SetFiniteVoduParameter(model.At(1), ReverbModel1::ATTRIBUTE_SETBRIGHTNESS, p[kPrBrightness]);
    // Adding side to the left voice's index relies on the right voice following directly after it.
    for (int side = 0; side < 2; ++side) {
        const VoduVoice& d = v[kReverbDelayLeft + side];
        const float* r = p + kPrReflection + 7 * side;
        SetFiniteVoduParameter(d.At(1), Send::ATTRIBUTE_SETGAIN, r[kRefSend]);
        SetFiniteVoduParameter(d.At(2), Gain::ATTRIBUTE_SETGAIN, r[kRefGain]);
        SetFiniteVoduParameter(d.At(3), Delay::ATTRIBUTE_SETDELAYTIME, r[kRefDelay]);
        SetFiniteVoduParameter(d.At(3), Delay::ATTRIBUTE_SETFEEDBACK, r[kRefFeedback]);
        SetFiniteVoduParameter(d.At(4), Send::ATTRIBUTE_SETGAIN, r[kRefSend4]);
        const VoduVoice& f = v[kReverbFilterLeft + side];
        const float* q = p + kPrReflectionFilter + 7 * side;
        SetFiniteVoduParameter(f.At(1), HighPassIir2::ATTRIBUTE_SETFREQUENCY, q[kRflHighPass]);
        SetFiniteVoduParameter(f.At(2), LowPassIir2::ATTRIBUTE_SETFREQUENCY, q[kRflLowPass]);
        SetFiniteVoduParameter(f.At(3), Gain::ATTRIBUTE_SETGAIN, q[kRflGain]);
        SetFiniteVoduParameter(f.At(4), Pan2D::ATTRIBUTE_SETAZIMUTH, q[kRflAzimuth]);
        SetFiniteVoduParameter(f.At(4), Pan2D::ATTRIBUTE_SETLFELEVEL, q[kRflLfe]);
    }
    voduSubMixMgr* mgr = wrapper->mSubMixMgr;
    if (mgr == nullptr) return;
    // Two oscillators move the equalizer frequencies, two the reflection delay times and two the
    // reflection pans. The pans are centred on the same 270 and 90 degrees that were set as fixed
    // azimuths above.
    const struct {
        float period, depth, centre, scale;
        PlugIn* target;
        uint32_t parameter;
    } lfos[6] = {
        {p[kPrSpeechLfoPeriod], p[kPrSpeechLfoDepth], w[4], w[4], speech.At(1),
         PeakingIir2::ATTRIBUTE_SETFREQUENCY},
        {p[kPrMusicLfoPeriod], p[kPrMusicLfoDepth], w[46], w[46], music.At(2),
         PeakingIir2::ATTRIBUTE_SETFREQUENCY},
        {p[kPrReflection + kRefLfoPeriod], p[kPrReflection + kRefLfoDepth], 0.3f, 0.3f,
         v[kReverbDelayLeft].At(3), Delay::ATTRIBUTE_SETDELAYTIME},
        {p[kPrReflection + 7 + kRefLfoPeriod], p[kPrReflection + 7 + kRefLfoDepth], 0.3f, 0.3f,
         v[kReverbDelayRight].At(3), Delay::ATTRIBUTE_SETDELAYTIME},
        {p[kPrReflectionFilter + kRflLfoPeriod], p[kPrReflectionFilter + kRflLfoDepth], 270.0f, 90.0f,
         v[kReverbFilterLeft].At(4), Pan2D::ATTRIBUTE_SETAZIMUTH},
        {p[kPrReflectionFilter + 7 + kRflLfoPeriod], p[kPrReflectionFilter + 7 + kRflLfoDepth], 90.0f, 90.0f,
         v[kReverbFilterRight].At(4), Pan2D::ATTRIBUTE_SETAZIMUTH},
    };
    // Whole records are replaced, so no setting of the previous preset's oscillators is left
    // behind. They hold plain plug-in pointers and must not outlast the voices.
    for (int i = 0; i < 6; ++i)
        mgr->mLfos[i] = VoduLfo{lfos[i].period, 0.0f, lfos[i].depth,  lfos[i].centre,
                                lfos[i].scale,  0.0f, lfos[i].target, lfos[i].parameter};
}

// Sends the values that can change between presets: mixer levels, filter limits, azimuths and
// distance delays. Feedback, equalizers, the reverb model and the reflections keep what
// ApplyPreset gave them.
void SFXObj_PositionedReverb::Process() {
    if (mSpeakersPresent == 0) return;
    float* p = mParams;
    p[kPrSpeechReverbSend] = Level(4);
    p[kPrMusicGain] = Level(5);
    p[kPrMusicSend3] = Level(6);
    for (int k = 0; k < kSlots; ++k) {
        p[kPrSpeechDelaySend + k] = Level(7 + k);
        p[kPrMusicDelaySend + k] = Level(11 + k);
        float* s = p + kPrSpeaker + 7 * k;
        // Whole 20 ms steps (the small allowance keeps an exact step from
        // falling to the one below it in single precision).
        const float steps = std::floor(SpeakerDelay(k) / kDelayStep + 1e-4f);
        // A computed delay of 0.05 s is 2.5 steps and is set as 0.04 s, so small movements of the
        // camera leave the delay line alone. The result is kept in mProcessDelay, while mParams
        // retains the unrounded delay from ApplyPreset.
        mProcessDelay[k] = std::fmin(steps * kDelayStep, kLongestDelay);
        s[kSpkHighPass] = HighPass(k);
        s[kSpkLowPass] = LowPass(k);
        s[kSpkAzimuth] = Azimuth(k);
    }
    XJAudioCoreWrapper* wrapper = Wrapper();
    if (mVoices == nullptr || wrapper == nullptr || wrapper->mCore == nullptr) return;
    // Taken after the calculations, so the audio core is held up just for the writes, which take
    // effect as one set.
    AudioCoreLock lock(wrapper->mCore);
    const VoduVoice* v = mVoices->mVoices;
    SetFiniteVoduParameter(v[kSpeechVerb].At(2), Send::ATTRIBUTE_SETGAIN, p[kPrSpeechReverbSend]);
    SetFiniteVoduParameter(v[kMusicVerb].At(1), Gain::ATTRIBUTE_SETGAIN, p[kPrMusicGain]);
    SetFiniteVoduParameter(v[kMusicVerb].At(3), Send::ATTRIBUTE_SETGAIN, p[kPrMusicSend3]);
    for (int k = 0; k < kSlots; ++k) {
        SetFiniteVoduParameter(v[kSpeechVerb].At(3 + k), Send::ATTRIBUTE_SETGAIN, p[kPrSpeechDelaySend + k]);
        SetFiniteVoduParameter(v[kMusicVerb].At(4 + k), Send::ATTRIBUTE_SETGAIN, p[kPrMusicDelaySend + k]);
        const VoduVoice& d = v[kPosDelay0 + k];
        const float* s = p + kPrSpeaker + 7 * k;
        SetFiniteVoduParameter(d.At(1), Delay::ATTRIBUTE_SETDELAYTIME, mProcessDelay[k]);
        SetFiniteVoduParameter(d.At(2), HighPassIir2::ATTRIBUTE_SETFREQUENCY, s[kSpkHighPass]);
        SetFiniteVoduParameter(d.At(3), LowPassIir2::ATTRIBUTE_SETFREQUENCY, s[kSpkLowPass]);
        SetFiniteVoduParameter(d.At(5), Pan2D::ATTRIBUTE_SETAZIMUTH, s[kSpkAzimuth]);
    }
}

AudioMemBase* CreatePositionedReverbObject(int createArgument) {
    return new ("SFXObj_PositionedReverb", createArgument != 0) SFXObj_PositionedReverb();
}
