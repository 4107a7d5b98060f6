/*
 * Drives two body voices, one per side, and one defect voice from the state of a car's wheels.
 * Init needs the wheel controller to be set already and creates the voices; without it the object
 * stays inactive. Update gathers bump severity and surface type per side, and Process reads them
 * later, together with the mixer outputs, to fill the voices' parameter words. Process also
 * consumes the wheel controller's list of surface effects through DefectStep.
 */
#include "audio/game/effects/BodySound.h"

#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/effects/EffectVoices.h"
#include "audio/game/effects/WheelControllers.h"

#include <cmath>

namespace {

// The first 24 words are four equal blocks of six, matching the stride of six per layer in
// Process.
constexpr int32_t kBodyInitial[kBodyWords] = {32767, 0, 0, 4096, 25000, 0, 32767, 0, 0, 4096, 25000, 0,
                                              32767, 0, 0, 4096, 25000, 0, 32767, 0, 0, 4096, 25000, 0,
                                              0,     0, 0, 0,    0,     0, 0,     0, 0, 0,    0};
constexpr int32_t kDefectInitial[kDefectWords] = {32767, 0, 0, 0, 0, 25000, 0, 0, 0};

// Shared by all body objects, so a new defect on one car changes the variant the next car gets.
int gDefectToggle = 0;

// List and count are reset together so that they agree. The list must not be null; DefectStep
// checks this first.
void Drain(SFXCTL_Wheel& wheel) {
    wheel.mSurfFX->Clear();
    wheel.mSurfFXCount = 0;
}

} // namespace

int SFXOBJ_BodyFX::DefectToggle() {
    return gDefectToggle;
}

void SFXOBJ_BodyFX::ResetDefectToggle() {
    gDefectToggle = 0;
}

SFXOBJ_BodyFX::~SFXOBJ_BodyFX() {
    Stop();
}

const SoundClassRecord* SFXOBJ_BodyFX::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXOBJ_BodyFX");
    return record;
}

int SFXOBJ_BodyFX::GetDependencyType(int index) const {
    static constexpr int kTypes[3] = {0, 8, 9};
    return index >= 0 && index < 3 ? kTypes[index] : -1;
}

void SFXOBJ_BodyFX::SetDependency(SndBase* controller) {
    TakeSideDependency(controller, mWheel, mLeftPosition, mRightPosition);
}

void SFXOBJ_BodyFX::Init() {
    SndBase::Init();
    // Without a wheel controller no voices are created, and the cleared mActive makes Update and
    // Process return at once.
    if (mWheel == nullptr) {
        mActive = false;
        return;
    }
    PlaceSides(mWheel, mLeftPosition, mRightPosition);
    Stop(); // a second Init keeps no voice twice
    mBody[0] = CreateEffectVoice(kSH_FX_BODY, this, kBodyWords, kBodyInitial);
    mBody[1] = CreateEffectVoice(kSH_FX_BODY, this, kBodyWords, kBodyInitial);
    mDefect = CreateEffectVoice(kSH_FX_DEFECT, this, kDefectWords, kDefectInitial);
    mActive = true;
}

void SFXOBJ_BodyFX::Stop() {
    ReleaseEffectVoice(mBody[0]);
    ReleaseEffectVoice(mBody[1]);
    ReleaseEffectVoice(mDefect);
}

void SFXOBJ_BodyFX::Update(float) {
    if (!mActive || mWheel == nullptr) return;
    const QZXCar* state = CarStateOf(*this);
    const QZX_CarState* car = state != nullptr ? state->mCar : nullptr;
    if (car == nullptr) return;
    const uint16_t* bump = mWheel->mBumpLevel;
    // The higher level of the two wheels counts for the side: 1 and 3 give 3.
    mSeverity[0] = int16_t(bump[0] > bump[2] ? bump[0] : bump[2]);
    mSeverity[1] = int16_t(bump[1] > bump[3] ? bump[1] : bump[3]);
    const bool near = state->mCameraView == 0 || state->mCameraView == 1;
    mSurfaceType[0] = SurfaceSoundType(car->wheels[near ? 0 : 3].surface);
    mSurfaceType[1] = SurfaceSoundType(car->wheels[near ? 1 : 2].surface);
}

// Sorts the pending entries into a major defect (5 to 7) or a light one, then empties the list so
// that each entry counts once.
void SFXOBJ_BodyFX::DefectStep() {
    mMajorDefect = 0;
    mDefectMask = 0;
    SurfFXList* list = mWheel->mSurfFX;
    if (list == nullptr || list->Count() == 0) {
        // An empty step ends the run, so the next entry counts as new. mDefectVariant is left as
        // it was, and Process goes on writing it to word 9.
        mLastDefect = 0;
        return;
    }
    // The unsigned remainder keeps the shift below 32 for any entry, even a negative one.
    for (int i = 0; i < list->Count(); ++i)
        mDefectMask |= 1u << (uint32_t(list->At(i)) % 32u);
    // The lowest number wins: with 6 and 5 both pending, 5 is taken. Lighter entries are dropped
    // along with the list.
    for (int c = 5; c <= 7; ++c) {
        if ((mDefectMask & (1u << c)) == 0) continue;
        mMajorDefect = c;
        mLastDefect = c;
        mDefectVariant = 0;
        Drain(*mWheel);
        return;
    }
    const int newest = list->At(0);
    // Only the first entry after an empty step gets a variant; further ones in the same run give
    // 0. The toggle makes repeats differ: entry 3 gives 3 with the toggle at 0, and 4 the next
    // time.
    if (newest != mLastDefect && mLastDefect == 0) {
        mDefectVariant = newest + gDefectToggle;
        gDefectToggle ^= 1;
    } else {
        mDefectVariant = 0;
    }
    mLastDefect = newest;
    Drain(*mWheel);
}

void SFXOBJ_BodyFX::Process() {
    if (!mActive || mWheel == nullptr) return;
    DefectStep();
    const QZXCar* state = CarStateOf(*this);
    const QZX_CarState* car = state != nullptr ? state->mCar : nullptr;
    // Without a car state the view is 9, which is no near view, so the slide comes from wheel 3.
    const int view = state != nullptr ? state->mCameraView : 9;
    const int32_t speed = EffectSpeedValue(car);
    const int32_t change = ClampWord(EffectSpeedChange(car), -32767, 32767);
    const int32_t damage = ClampWord(DamageLevel(car), 0, 32767);
    const int32_t slide = ClampWord(TruncFigure(mWheel->mSlide[view == 0 || view == 1 ? 0 : 3]), 0, 65535);
    for (int side = 0; side < 2; ++side) {
        EffectVoice* v = mBody[side];
        if (v == nullptr) continue;
        // Four layers, each a level of its side, a shared level and a pitch.
        for (int layer = 0; layer < 4; ++layer) {
            // For layer 2 on side 1, words 14, 15 and 16 take level output 8, shared level 14 and
            // pitch output 19.
            const int w = 2 + layer * 6;
            v->Word(w) = OutLevel(*this, 3 + layer * 2 + side);
            v->Word(w + 1) = OutLevel(*this, 12 + layer);
            v->Word(w + 2) = ClampWord(OutPitch(*this, 17 + layer), 0, 32767);
        }
        v->Word(25) = OutRaw(*this, side);
        v->Word(26) = ClampWord(speed, 0, 20000);
        v->Word(27) = ClampWord(mSurfaceType[side], 0, 6);
        v->Word(28) = 0;
        v->Word(29) = change;
        v->Word(30) = ClampWord(mSeverity[side], 0, 3);
        v->Word(31) = slide;
        v->Word(32) = ClampWord(TruncFigure(mWheel->mSlip[side == 0 ? 3 : 2]), -32767, 32767);
        v->Word(33) = damage;
        v->Word(34) = SideLoadBalance(mWheel, side);
    }
    if (mDefect != nullptr) {
        EffectVoice& d = *mDefect;
        d.Word(2) = OutLevel(*this, 11);
        d.Word(5) = ClampWord(OutPitch(*this, 21), 0, 32767);
        d.Word(3) = OutLevel(*this, 16);
        d.Word(4) = OutRaw(*this, 2);
        // A major defect takes precedence over the variant, and the result is limited to 7.
        d.Word(9) = ClampWord(mMajorDefect != 0 ? mMajorDefect : mDefectVariant, 0, 7);
        d.Word(8) = ClampWord(speed, 0, 32767);
    }
    // Notified last, once every word of this pass is written.
    NotifyEffectVoice(mDefect);
    NotifyEffectVoice(mBody[0]);
    NotifyEffectVoice(mBody[1]);
}

AudioMemBase* CreateBodyObject(int createArgument) {
    return new ("SFXOBJ_BodyFX", createArgument != 0) SFXOBJ_BodyFX();
}
