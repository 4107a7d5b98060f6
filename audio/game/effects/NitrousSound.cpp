/*
 * Plays the nitrous boost and the purge as two separate voices. Init enables the object; Update
 * watches the car state and fires or ends the voices, and Process refreshes their words and
 * releases each one that has finished. mBoostOn remembers the state seen by the previous Update,
 * so the boost reacts to changes only. After Stop, Init must run again before Update acts.
 */
#include "audio/game/effects/NitrousSound.h"

#include "attrib/Instance.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/SoundServices.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/effects/EffectVoices.h"
#include "gameplay/AttribRead.h"

namespace {

bool CinematicPlays() {
    return AudioService<AudioCinematicServices>().IsPlaying();
}

} // namespace

CARSFX_Nitrous::~CARSFX_Nitrous() {
    Stop();
}

const SoundClassRecord* CARSFX_Nitrous::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("CARSFX_Nitrous");
    return record;
}

// Only the car's position (3).
int CARSFX_Nitrous::GetDependencyType(int index) const {
    return index == 0 ? 3 : -1;
}

void CARSFX_Nitrous::SetDependency(SndBase* controller) {
    if (controller != nullptr && controller->GetClassRecord()->ClassIndex() == 3)
        mCarPosition = dynamic_cast<SFXCTL_3DObjPos*>(controller);
}

void CARSFX_Nitrous::Start() {
    const QZXCar* state = CarStateOf(*this);
    const QZX_CarState* car = state != nullptr ? state->mCar : nullptr;
    const char* name =
        car != nullptr ? GameplayAttrib::ReadText(car->nitrousSet, NitrousSoundKey::kBank) : nullptr;
    // Without a bank name nothing is requested, but the base Start still runs.
    if (name != nullptr && name[0] != '\0') RequestAssets(name, -1, 7, 4, 7, 1);
    SndBase::Start();
}

void CARSFX_Nitrous::Init() {
    SndBase::Init();
    mStarted = true;
}

void CARSFX_Nitrous::Stop() {
    ReleaseEffectVoice(mBoost);
    ReleaseEffectVoice(mPurge);
    mStarted = false;
    // Forgetting the state lets a boost that is still engaged after the next Init fire afresh.
    mBoostOn = false;
}

void CARSFX_Nitrous::Update(float) {
    if (!mStarted) return;
    QZXCar* state = CarStateOf(*this);
    const QZX_CarState* car = state != nullptr ? state->mCar : nullptr;
    const bool on = car != nullptr && car->engineFlag != 0;
    // States off, on, on, off give one FireBoost at the second Update and one EndBoost at the
    // fourth. mBoostOn is set even if no voice could be created, so there is no retry until the
    // nitrous goes off and on again.
    if (on && !mBoostOn) FireBoost();
    if (!on && mBoostOn) EndBoost();
    mBoostOn = on;
    // A request that arrives during a purge stays set and waits until Process has released that
    // voice.
    if (state != nullptr && state->mPurgeRequest != 0 && mPurge == nullptr) FirePurge();
}

void CARSFX_Nitrous::FireBoost() {
    // The previous boost may still be playing out; it is cut so that one boost voice exists at a
    // time.
    ReleaseEffectVoice(mBoost);
    // Element i is Word(i + 1), so word 8, the end mark, starts at 0.
    const int32_t words[kBoostWords] = {ClampWord(OutLevel(*this, 1), 0, 0x7fff),
                                        0x7fff,
                                        0,
                                        OutRaw(*this, 0),
                                        ClampWord(OutPitch(*this, 3), 0, 0x4000),
                                        25000,
                                        0,
                                        0,
                                        0,
                                        0};
    mBoost = CreateEffectVoice(kSH_FX_NITROUS, this, kBoostWords, words);
    SetInput(1, CinematicPlays() ? 0 : 0x7fff);
}

// The boost keeps playing out: it is told it has ended (word 8) and is
// notified until the module finishes it.
void CARSFX_Nitrous::EndBoost() {
    SetInput(1, 0);
    if (mBoost == nullptr) return;
    // Process leaves word 8 alone, so its later notifications repeat the end mark until the voice
    // is released.
    mBoost->Word(8) = 1;
    NotifyEffectVoice(mBoost);
}

void CARSFX_Nitrous::FirePurge() {
    QZXCar* state = CarStateOf(*this);
    // Cleared before the voice is created, so one request gives at most one purge, even when the
    // creation fails.
    if (state != nullptr) state->mPurgeRequest = 0;
    ReleaseEffectVoice(mPurge);
    // Words 1 and 5 start at 0; Process fills them from mixer output 2 and a fixed 4096.
    const int32_t words[kPurgeWords] = {0, 0x7fff, 0, 0, 0, 25000, 0, 0};
    mPurge = CreateEffectVoice(kSH_FX_PURGE, this, kPurgeWords, words);
    SetInput(2, CinematicPlays() ? 0 : 0x7fff);
}

void CARSFX_Nitrous::Process() {
    // Once zeroed here, input 1 stays at 0 until a later FireBoost raises it.
    if (mBoost != nullptr && CinematicPlays()) {
        SetInput(1, 0);
        SetInput(2, 0);
    }
    if (mBoost != nullptr) {
        // A record whose instance could not be created counts 0, so it is dropped here as well.
        if (EffectVoiceRefCount(mBoost) > 1) {
            mBoost->Word(1) = OutLevel(*this, 1);
            mBoost->Word(4) = OutRaw(*this, 0);
            mBoost->Word(5) = ClampWord(OutPitch(*this, 3), 0, 0x4000);
            mBoost->Word(3) = OutLevel(*this, 4);
            NotifyEffectVoice(mBoost);
        } else {
            ReleaseEffectVoice(mBoost);
        }
    }
    if (mPurge != nullptr) {
        if (EffectVoiceRefCount(mPurge) > 1) {
            mPurge->Word(1) = OutLevel(*this, 2);
            mPurge->Word(4) = OutRaw(*this, 0);
            // 4096 is a ratio of 1: the purge ignores the mixer's pitch output.
            mPurge->Word(5) = 4096;
            NotifyEffectVoice(mPurge);
        } else {
            ReleaseEffectVoice(mPurge);
        }
    }
}

AudioMemBase* CreateNitrousObject(int createArgument) {
    return new ("CARSFX_Nitrous", createArgument != 0) CARSFX_Nitrous();
}
