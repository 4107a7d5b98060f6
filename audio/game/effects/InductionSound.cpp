/*
 * Drives one blower voice for the car's induction part. Start reads the bank, tunings and levels
 * from the part and sets mStarted; Update then creates the voice while a part is present and drops
 * it when the part goes. Process rewrites the words from the mixer, the car record and the
 * controllers, then notifies the voice. Without a bank name mStarted stays unset and no voice is
 * made. A controller that SetDependency has not supplied counts as zeros.
 */
#include "audio/game/effects/InductionSound.h"

#include "attrib/Instance.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/effects/DrivetrainSounds.h"
#include "audio/game/effects/EffectVoices.h"
#include "audio/game/effects/WheelControllers.h"
#include "gameplay/AttribRead.h"

#include <cmath>

namespace {

// Same limits as TruncFigure: NaN and infinities become 0, and 2e9 still fits int32_t.
int32_t Trunc(float v) {
    if (!std::isfinite(v)) return 0;
    return v >= 2.0e9f ? 2000000000 : (v <= -2.0e9f ? -2000000000 : int32_t(v));
}

const QZX_CarState* CarOf(const SndBase& node) {
    const QZXCar* state = CarStateOf(node);
    return state != nullptr ? state->mCar : nullptr;
}

// Folds a missing car, a missing set and an invalid set into one null, so a non-null result also
// proves that the car record exists.
const Attrib::Instance* PartOf(const QZX_CarState* car) {
    return car != nullptr && car->inductionSet != nullptr && car->inductionSet->IsValid() ? car->inductionSet
                                                                                          : nullptr;
}

} // namespace

// Inside a destructor the virtual call reaches this class's own Stop.
SFXOBJ_Induction::~SFXOBJ_Induction() {
    Stop();
}

const SoundClassRecord* SFXOBJ_Induction::GetClassRecord() const {
    // The lookup runs on the first call; later calls return the same record.
    static const SoundClassRecord* record = FindSoundClassRecord("SFXOBJ_Induction");
    return record;
}

int SFXOBJ_Induction::GetDependencyType(int index) const {
    // These are the class indices that the cases in SetDependency match, so the two must change
    // together.
    static constexpr int kTypes[3] = {16, 3, 1};
    return index >= 0 && index < 3 ? kTypes[index] : -1;
}

void SFXOBJ_Induction::SetDependency(SndBase* controller) {
    if (controller == nullptr) return;
    switch (controller->GetClassRecord()->ClassIndex()) {
    case 16:
        mInduction = dynamic_cast<SFXCTL_Induction*>(controller);
        break;
    case 3:
        mCarPosition = dynamic_cast<SFXCTL_3DObjPos*>(controller);
        break;
    case 1:
        mEngine = dynamic_cast<SFXCTL_Engine*>(controller);
        break;
    default:
        break;
    }
}

void SFXOBJ_Induction::Start() {
    const QZX_CarState* car = CarOf(*this);
    const Attrib::Instance* part = PartOf(car);
    const char* name = part != nullptr ? BankNameOf(part) : "";
    if (name != nullptr && name[0] != '\0') {
        // The car is non-null here: a non-empty name needs a part, and PartOf returns one only for
        // an existing car.
        RequestAssets(name, -1, 15, 4, car->carType == 0 ? 5 : 6, 1);
        mInductionNumber = BankNumberOf(name);
        mTuning[0] = GameplayAttrib::Read<int32_t>(part, InductionPartKey::kTuningA);
        mTuning[1] = GameplayAttrib::Read<int32_t>(part, InductionPartKey::kTuningB);
        mLevels[0] = GameplayAttrib::Read<int32_t>(part, InductionPartKey::kLevels, 0);
        mLevels[1] = GameplayAttrib::Read<int32_t>(part, InductionPartKey::kLevels, 1);
        mStarted = true;
    }
    SndBase::Start();
}

void SFXOBJ_Induction::Stop() {
    ReleaseEffectVoice(mBlower);
}

void SFXOBJ_Induction::Update(float) {
    if (!mStarted) return;
    // The part is looked up again on each call, but the bank number, tunings and levels stay as
    // Start read them.
    const bool part = PartOf(CarOf(*this)) != nullptr;
    if (!part) {
        ReleaseEffectVoice(mBlower);
        return;
    }
    if (mBlower != nullptr) return;
    // Element i is Word(i + 1): the bank number in element 13 is Word(14), which Process leaves
    // alone, and the tunings in elements 19 and 20 are words 20 and 21.
    int32_t words[kBlowerWords] = {0x7fff, 0, 0, 0,     25000, 0, 0x7fff,
                                   0,      0, 0, 25000, 0,     0, ClampWord(mInductionNumber, 0, 0x7fff)};
    words[19] = ClampWord(mTuning[0], 0, 0x7fff);
    words[20] = ClampWord(mTuning[1], 0, 0x7fff);
    // If this returns null, the next Update tries again.
    mBlower = CreateEffectVoice(kSH_FX_BLOWER, this, kBlowerWords, words);
}

void SFXOBJ_Induction::Process() {
    if (mBlower == nullptr) return;
    const QZX_CarState* car = CarOf(*this);
    EffectVoice& v = *mBlower;
    // 4096 stands for a ratio of 1. The clamps below turn a negative value into 0 and stop just
    // short of a ratio of 8.
    const int32_t ratio = OutPitch(*this, 3);
    // The part's level is scaled by the mixer level as a 15-bit fraction: 20000 with an output of
    // 16384 gives 10000. The 64-bit product keeps a large attribute from overflowing before the
    // clamp.
    v.Word(2) = ClampWord((int64_t(mLevels[0]) * OutLevel(*this, 1)) >> 15, 0, 0x7fff);
    v.Word(4) = ClampWord(ratio, 0, 0x7fff);
    v.Word(5) = ClampWord(OutLevel(*this, 5), 0, 25000);
    v.Word(6) = OutLevel(*this, 6);
    v.Word(8) = ClampWord((int64_t(mLevels[1]) * OutLevel(*this, 2)) >> 15, 0, 0x7fff);
    v.Word(9) = OutLevel(*this, 4);
    v.Word(10) = ClampWord(ratio, 0, 0x7fff);
    v.Word(11) = OutLevel(*this, 5);
    v.Word(12) = OutLevel(*this, 6);
    v.Word(13) = ClampWord(OutRaw(*this, 0), 0, 0xffff);
    // The word tops out at 15000, which is 150 mph in hundredths.
    v.Word(15) = ClampWord(EffectSpeedValue(car) > 20000 ? 20000 : EffectSpeedValue(car), 0, 15000);
    const float level = mInduction != nullptr ? mInduction->mLevel : 0.0f;
    const float peak = mInduction != nullptr ? mInduction->mPeak : 0.0f;
    const float shortfall = mInduction != nullptr ? mInduction->mShortfall : 0.0f;
    // Fractions travel as 0..32767: 0.5 becomes 16383, and values below 0 or above 1 are held at
    // the ends.
    v.Word(16) = ClampWord(Trunc(level * 32767.0f), 0, 0x7fff);
    const float idle = car != nullptr ? car->idleRpm : 0.0f, max = car != nullptr ? car->maxRpm : 0.0f;
    const float speed = mEngine != nullptr ? mEngine->mEngineSpeed : 0.0f;
    // The engine speed is a fraction between idle and maximum rpm: idle 800, maximum 7000 and
    // speed 0.5 give 3900.
    v.Word(17) = ClampWord(Trunc(idle + (max - idle) * speed), 0, 10000);
    v.Word(18) = ClampWord(Trunc(idle), 0, 0x7fff);
    v.Word(19) = ClampWord(Trunc((mEngine != nullptr ? mEngine->mLoad : 0.0f) * 32767.0f), 0, 0x7fff);
    v.Word(20) = ClampWord(mTuning[0], 0, 0x7fff);
    v.Word(21) = ClampWord(mTuning[1], 0, 0x7fff);
    v.Word(22) = ClampWord(mInduction != nullptr ? mInduction->mReleaseClass : 0, 0, 3);
    v.Word(23) = ClampWord(Trunc(peak * 32767.0f), 0, 0x7fff);
    v.Word(24) = ClampWord(Trunc(shortfall * 32767.0f), 0, 0x7fff);
    // No reference count is checked here; the voice lives until Update or Stop releases it.
    NotifyEffectVoice(&v);
}

AudioMemBase* CreateInductionObject(int createArgument) {
    return new ("SFXOBJ_Induction", createArgument != 0) SFXOBJ_Induction();
}
