/*
 * Samples the sound system after the audio step and turns what it finds into counts, peaks and
 * first frames. AfterAudio runs the earlier hook, then WatchCarSounds looks in turn at the
 * listener, the player's skids, the drive-bys, the collisions, the crowd and the world's reverb
 * and tunnel. A new sound is told from a continuing one by file-level state from the previous
 * look, which all watches passed in share; InstallCarSoundWatch therefore clears it together with
 * the counters.
 */
#include "game/program/CarSoundWatch.h"

#include "attrib/Database.h"
#include "audio/game/AudioEvents.h"
#include "audio/game/AudioListeners.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/effects/EffectVoices.h"
#include "audio/game/effects/SurfaceSounds.h"
#include "audio/game/effects/WheelControllers.h"
#include "audio/game/world/EnvironmentSounds.h"
#include "audio/game/world/PositionedReverb.h"
#include "audio/game/world/WooshSound.h"
#include "audio/game/world/WorldControllers.h"
#include "audio/game/world/WorldReverb.h"
#include "game/main/Frame.h"
#include "world/WorldEffects.h"
#include "world/props/Props.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

CarSoundWatch gWatch;
FrameHook gAudioBefore = nullptr;
bool gWooshPlaying = false;
bool gPropWooshPlaying = false;
// The impact each collision state held at the last look.
constexpr int kWatchedCollisionStates = 16;
// Slots go by a state's place in the collision list, and the pointers are only compared, not read
// through.
const void* gLastImpact[kWatchedCollisionStates] = {};

// The null test matters when a class name wasn't found: otherwise an object without a record would
// match it.
bool IsClass(const SndBase* o, const SoundClassRecord* record) {
    return record != nullptr && o->GetClassRecord() == record;
}

void AfterAudio(const FrameContext& frame) {
    if (gAudioBefore != nullptr) gAudioBefore(frame);
    WatchCarSounds(gWatch);
}

} // namespace

void WatchCarSounds(CarSoundWatch& watch) {
    // Counted even when there is no sound system. The number kept is zero-based, so the first look
    // is frame 0 and -1 in the watch's frame fields can mean "not seen".
    const int frame = watch.frames++;
    QZXSound* sound = QZXSound::Get();
    if (sound == nullptr) return;
    if (AudioListenerCount > 0 && AudioListeners[0].carState != nullptr && AudioListeners[0].hasCamera)
        ++watch.listenerFrames;
    // Looked up once, on the first look that finds a sound system, and kept for later looks.
    static const SoundClassRecord* skids = FindSoundClassRecord("SFXOBJ_Skids");
    static const SoundClassRecord* woosh = FindSoundClassRecord("SFXObj_WooshNG");
    const CSTATE_Base* player = sound->GetPlayerCarState(0);
    // The car's record is filled from its wheels once the race's sound banks
    // are all in (before, its skid sound slides on an empty record).
    const auto* car = dynamic_cast<const QZXCar*>(player);
    if (player != nullptr && player->mAttached && car != nullptr && car->mCar != nullptr &&
        car->mCar->ready != 0) {
        // Gathered over all wheels and skid objects, so one look adds at most one to slideFrames.
        bool sliding = false;
        for (const SndBase* o = player->mObjects; o != nullptr; o = o->mNext) {
            if (!IsClass(o, skids)) continue;
            const auto* s = static_cast<const SFXOBJ_Skids*>(o);
            // Heard once its voices are made; the slide each hears is the one
            // the game gives it from the wheels, not the words of its record,
            // which the sound thread shares.
            bool voices = s->mVoiceCount > 0 && s->mWheel != nullptr;
            // One missing voice is enough to end the loop with voices false, so a half-made set
            // isn't taken as heard.
            for (int j = 0; j < s->mVoiceCount && j < 4 && voices; ++j)
                voices = s->mVoices[j] != nullptr;
            if (!voices) continue;
            if (watch.skidsHeardFrom < 0) watch.skidsHeardFrom = frame;
            for (int j = 0; j < 4; ++j) {
                const int slide = ClampWord(TruncFigure(s->mWheel->mSlide[j]), 0, 65534);
                if (slide > 0) sliding = true;
                // Strictly greater, so the earliest frame keeps a tied peak. With the peak at
                // 1200, wheels at 900 and 1500 both count as sliding, but only 1500 moves the peak
                // and its frame.
                if (slide > watch.peakSlide) {
                    watch.peakSlide = slide;
                    watch.peakSlideFrame = frame;
                }
            }
        }
        if (sliding) ++watch.slideFrames;
    }
    // A drive-by whose source key names a smackable collection is a prop's;
    // the others are the track's markers.
    bool playing = false, propPlaying = false;
    if (const CSTATEMGR_Base* driveBys = sound->mManagers[kMgrDriveBy])
        for (const CSTATE_Base* s = driveBys->mStates; s != nullptr; s = s->mNext)
            for (const SndBase* o = s->mObjects; o != nullptr; o = o->mNext) {
                // A woosh object without a splice is passed over, so its mere presence in a state
                // isn't counted as a sound.
                if (!IsClass(o, woosh) || static_cast<const SFXObj_WooshNG*>(o)->mSplice == nullptr) continue;
                const auto* d = dynamic_cast<const CSTATE_DriveBy*>(s);
                if (d != nullptr &&
                    Attrib::FindCollection(Props::kSmackableClass, d->mData.sourceKey) != nullptr)
                    propPlaying = true;
                else
                    playing = true;
            }
    // Only the change from silent to playing counts. A woosh present in looks 5 to 7 and another
    // in look 9 make two; two that overlap make one.
    if (playing && !gWooshPlaying) {
        ++watch.wooshes;
        if (watch.firstWooshFrame < 0) watch.firstWooshFrame = frame;
    }
    gWooshPlaying = playing;
    if (propPlaying && !gPropWooshPlaying) {
        ++watch.propWooshes;
        if (watch.firstPropWooshFrame < 0) watch.firstPropWooshFrame = frame;
    }
    gPropWooshPlaying = propPlaying;
    if (const CSTATEMGR_Base* collisions = sound->mManagers[kMgrCollision]) {
        int i = 0;
        // The index advances with the list and stops at the size of gLastImpact, so states past
        // the sixteenth aren't looked at.
        for (const CSTATE_Base* s = collisions->mStates; s != nullptr && i < kWatchedCollisionStates;
             s = s->mNext, ++i) {
            const auto* state = dynamic_cast<const CSTATE_Collision*>(s);
            const Sound::CollisionEvent* event =
                state != nullptr && state->mAttached ? state->mEvent : nullptr;
            // Counted when it plays from its sound collection.
            if (event != nullptr && event != gLastImpact[i] && event->mAttributes.IsValid()) {
                // The event's class picks one pair of count and first frame, and the shared lines
                // below then update damage or impacts, not both.
                const bool damage = event->mReference.GetClassKey() == WorldConn::kDamageSoundClass;
                int& count = damage ? watch.damageSounds : watch.impacts;
                int& first = damage ? watch.firstDamageFrame : watch.firstImpactFrame;
                ++count;
                if (first < 0) first = frame;
            }
            // Stored even when null: a state that let its event go forgets it, and the same event
            // taken up later counts again.
            gLastImpact[i] = event;
        }
    }
    // The cast gives null both for an absent manager and for one of another type, so one test
    // covers the two.
    if (const auto* enviro = dynamic_cast<const CSTATEMGR_Enviro*>(sound->mManagers[kMgrEnviro])) {
        int clusters = 0;
        for (const EmitterRecord& e : enviro->mEmitters)
            clusters += e.kind == kCrowdEmitter ? 1 : 0;
        // Keeps the most seen in a single look, not a sum: looks with 3, 5 and 4 clusters leave 5.
        if (clusters > watch.crowdEmitters) watch.crowdEmitters = clusters;
    }
    const CSTATEMGR_Base* main = sound->mManagers[kMgrMain];
    const CSTATE_Base* world = main != nullptr ? main->mStates : nullptr;
    // What follows hangs on the main manager's first state; without it the reverb, tunnel and
    // loudspeaker figures stay as they were.
    if (world == nullptr) return;
    // The object is fetched by number, and the cast confirms its type before its fields are read.
    // Outside a zone reverbPreset keeps its last value.
    if (const auto* reverb = dynamic_cast<const SFXObj_WorldReverb*>(world->FindObject(10));
        reverb != nullptr && reverb->mTrackPath != nullptr && reverb->mTrackPath->mInZone != 0) {
        ++watch.reverbZoneFrames;
        watch.reverbPreset = reverb->mPresetIndex;
    }
    if (const auto* tunnel = dynamic_cast<const SFXCTL_Tunnel*>(world->FindController(10)))
        watch.tunnelEntries += tunnel->mEntry;
    if (const auto* speakers = dynamic_cast<const SFXObj_PositionedReverb*>(world->FindObject(8))) {
        if (speakers->mSpeakers.Size() > watch.loudspeakers) watch.loudspeakers = speakers->mSpeakers.Size();
        int bound = 0;
        // A slot holding -1 follows no speaker, while 0 is a speaker like the others: slots 3, -1,
        // 0, -1 count as 2 bound.
        for (const auto& slot : speakers->mSlots)
            bound += slot.speaker != -1 ? 1 : 0;
        if (bound > watch.boundLoudspeakers) watch.boundLoudspeakers = bound;
        if (speakers->mTrackPath != nullptr && speakers->mTrackPath->mInZone != 0)
            watch.loudspeakerPreset = speakers->mPresetIndex;
    }
}

void InstallCarSoundWatch() {
    gWatch = CarSoundWatch{};
    gWooshPlaying = false;
    gPropWooshPlaying = false;
    std::fill(std::begin(gLastImpact), std::end(gLastImpact), nullptr);
    // The hook that was set before is kept so that AfterAudio can still run it.
    gAudioBefore = SetFrameHook(FrameStep::Audio, &AfterAudio);
}

const CarSoundWatch& LastCarSoundWatch() {
    return gWatch;
}

std::string FormatCarSoundSummary(const CarSoundWatch& w) {
    char line[704];
    // The arguments follow the wording of the line, not the order of the struct's fields, so a new
    // figure must go into both lists at the same place. Text beyond the buffer would be cut off.
    std::snprintf(
        line, sizeof line,
        "tarmac: car sounds: listener on the player's car %d of %d frames, skid slide in %d frames, peak %d "
        "(frame %d; heard from frame %d, when the race's sound banks were in, which the real clock times), "
        "drive-by wooshes %d (first frame %d), reverb zone %d frames (preset %d), tunnel entries "
        "%d, impact sounds %d (first frame %d), damage sounds %d (first frame %d), loudspeakers %d (bound "
        "%d, preset %d), "
        "crowd emitters %d, prop drive-bys %d (first frame %d)",
        w.listenerFrames, w.frames, w.slideFrames, w.peakSlide, w.peakSlideFrame, w.skidsHeardFrom, w.wooshes,
        w.firstWooshFrame, w.reverbZoneFrames, w.reverbPreset, w.tunnelEntries, w.impacts, w.firstImpactFrame,
        w.damageSounds, w.firstDamageFrame, w.loudspeakers, w.boundLoudspeakers, w.loudspeakerPreset,
        w.crowdEmitters, w.propWooshes, w.firstPropWooshFrame);
    return line;
}
