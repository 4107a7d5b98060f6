/*
 * Turns drivetrain and engine state into shift, throttle, reverse, boost, transmission and sputter
 * sounds. The drivetrain object starts and ends most of its voices in Update, from the
 * controller's flag bits, while Process refreshes the transmission loop and quiets voices when
 * audio time is frozen. The sputter object holds one voice from Init to Stop; its Update runs a
 * small state machine and its Process writes the result to the voice. Both take a bank number from
 * the name of the first engine bank in Start, so Start has to run before the voices that carry
 * this number are created.
 */
#include "audio/game/effects/DrivetrainSounds.h"

#include "attrib/Instance.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/effects/EffectVoices.h"
#include "gameplay/AttribRead.h"

#include <cmath>
#include <cstring>

namespace {

// Drops the fraction, turns NaN and infinity into 0 and caps the rest so that the cast to int32 is
// defined.
int32_t Trunc(float v) {
    if (!std::isfinite(v)) return 0;
    return v >= 2.0e9f ? 2000000000 : (v <= -2.0e9f ? -2000000000 : int32_t(v));
}

// An instance that only this object still holds has finished.
bool Finished(const EffectVoice* v) {
    if (v == nullptr || v->instance == nullptr) return true;
    // Starting at 0 means that a query that writes no count is treated as finished.
    int32_t count = 0;
    Vrisk::Instance::GetRefCount(v->instance, &count);
    return count <= 1;
}

// level x volume >> 15, 0x7fff once the product reaches 2^30.
int32_t Scaled(int32_t level, int32_t volume) {
    // Computed in 64 bits so that large inputs cannot overflow. Level 32767 with volume 16384
    // gives 16383, while 32768 times 32768 reaches 2^30 and is held at 0x7fff instead of becoming
    // 0x8000.
    const int64_t p = int64_t(level) * int64_t(volume);
    if (p >= (int64_t(1) << 30)) return 0x7fff;
    return int32_t(p >> 15);
}

const QZXCar* CarStateOfNode(const SndBase& node) {
    return CarStateOf(node);
}

const char* FirstBankReference(const Attrib::Instance* bankA) {
    const char* name = GameplayAttrib::ReadText(bankA, DrivetrainSoundKey::kBankReferences, 0);
    // A missing reference becomes an empty string, which Start tests for and BankNumberOf turns
    // into 0.
    return name != nullptr ? name : "";
}

void Notify(EffectVoice* v) {
    NotifyEffectVoice(v);
}

} // namespace

namespace {

// The drivetrain and sputter objects both hang on the drivetrain
// controller (17), the car's position (3) and the engine (1).
int DrivetrainDependencyType(int index) {
    // An index outside the table returns -1, as the other sound objects do when they have no more
    // dependencies.
    static constexpr int kTypes[3] = {17, 3, 1};
    return index >= 0 && index < 3 ? kTypes[index] : -1;
}

// Takes the pointers by reference so that both classes can share it. The cases match the types in
// kTypes, and a controller of an unexpected C++ type sets its pointer to null.
void BindDrivetrainDependency(SndBase* controller, SFXCTL_Drivetrain*& drivetrain, SFXCTL_3DObjPos*& position,
                              SFXCTL_Engine*& engine) {
    if (controller == nullptr) return;
    switch (controller->GetClassRecord()->ClassIndex()) {
    case 17:
        drivetrain = dynamic_cast<SFXCTL_Drivetrain*>(controller);
        break;
    case 3:
        position = dynamic_cast<SFXCTL_3DObjPos*>(controller);
        break;
    case 1:
        engine = dynamic_cast<SFXCTL_Engine*>(controller);
        break;
    default:
        break;
    }
}

} // namespace

int BankNumberOf(const char* name) {
    if (name == nullptr) return 0;
    const size_t n = std::strlen(name);
    // Shorter names must be turned away here, because n - 7 is unsigned and would wrap to a huge
    // index.
    if (n < 7) return 0;
    int value = 0;
    // Reads the three characters in front of the last four, which hold the extension. For
    // "CAR_012.bnk" the length is 11, so characters 4 to 6 are read and the result is 12. Any
    // non-digit makes the result 0, the same as "000".
    for (size_t i = n - 7; i < n - 4; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        value = value * 10 + (name[i] - '0');
    }
    return value;
}

// ---- Drivetrain ---------------------------------------------------------------------

SFXOBJ_Drivetrain::~SFXOBJ_Drivetrain() {
    Stop();
}

const SoundClassRecord* SFXOBJ_Drivetrain::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXOBJ_Drivetrain");
    return record;
}

int SFXOBJ_Drivetrain::GetDependencyType(int index) const {
    return DrivetrainDependencyType(index);
}

void SFXOBJ_Drivetrain::SetDependency(SndBase* controller) {
    BindDrivetrainDependency(controller, mDrivetrain, mCarPosition, mEngine);
}

void SFXOBJ_Drivetrain::Start() {
    const QZXCar* state = CarStateOfNode(*this);
    if (state != nullptr) {
        // The first bank reference serves twice: it is the bank to request, and the source of the
        // number that Sweetener passes to its voice. An empty name is not requested and yields
        // bank number 0.
        const char* first = FirstBankReference(state->mEngineBankA);
        if (first[0] != '\0') RequestAssets(first, -1, 1, 4, 1, 1);
        mSweetenerBank = BankNumberOf(first);
        const char* shifting =
            GameplayAttrib::ReadText(state->mEngineSoundSet, DrivetrainSoundKey::kShiftingBank);
        if (shifting != nullptr && shifting[0] != '\0') RequestAssets(shifting, -1, 12, 4, 4, 1);
    }
    SndBase::Start();
}

void SFXOBJ_Drivetrain::Init() {
    SndBase::Init();
    // Creates the transmission loop at once if the car has one, instead of waiting for the first
    // Process.
    Transmission();
}

void SFXOBJ_Drivetrain::Stop() {
    // The list holds addresses so that ReleaseEffectVoice works on the members themselves and not
    // on copies.
    for (EffectVoice** v : {&mShift, &mGasStab, &mSweetener, &mWhine, &mTransmission, &mGrind})
        ReleaseEffectVoice(*v);
}

void SFXOBJ_Drivetrain::Update(float) {
    if (mDrivetrain == nullptr) return;
    // One snapshot drives the whole pass, so every test below sees the same flags.
    const uint32_t flags = mDrivetrain->mFlags;
    // The sweetener is a one-shot with no flag to end it, so its reference count decides when it
    // is let go.
    if (mSweetener != nullptr && Finished(mSweetener)) ReleaseEffectVoice(mSweetener);
    if ((flags & SFXCTL_Drivetrain::kReverse) == 0) ReleaseEffectVoice(mWhine);
    if ((flags & SFXCTL_Drivetrain::kBoost) != 0) {
        Grind();
    } else if (mGrind != nullptr) {
        // When boost ends the grind voice is kept and only switched off through word 8, ready to
        // be switched on again by Grind.
        mGrind->Word(8) = 0;
        Notify(mGrind);
    }
    // Runs before the starts below. While the flag stays set, GasStab itself replaces the voice on
    // each Update.
    if ((flags & SFXCTL_Drivetrain::kGasStab) == 0) ReleaseEffectVoice(mGasStab);
    if ((flags & (SFXCTL_Drivetrain::kGearRose | SFXCTL_Drivetrain::kGearFell)) != 0) Shift(flags);
    if ((flags & SFXCTL_Drivetrain::kGasStab) != 0) GasStab();
    if ((flags & SFXCTL_Drivetrain::kReverse) != 0) Whine();
    if ((flags & (SFXCTL_Drivetrain::kShiftFinished | SFXCTL_Drivetrain::kShiftStarted)) != 0)
        Sweetener(flags);
    // Cleared after Sweetener has seen them, so one shift event makes one sweetener. The other
    // bits are left as they are.
    mDrivetrain->mFlags &= ~uint32_t(SFXCTL_Drivetrain::kShiftFinished | SFXCTL_Drivetrain::kShiftStarted);
}

void SFXOBJ_Drivetrain::Process() {
    if (IsAudioTimeFrozen()) {
        // The level does not sit in the same word for every voice, so each is paired with its own
        // level word: 2 for shift and throttle, 3 for whine and transmission, 4 for the sweetener.
        const struct {
            EffectVoice* v;
            int word;
        } quiet[] = {{mShift, 2}, {mGasStab, 2}, {mWhine, 3}, {mTransmission, 3}, {mSweetener, 4}};
        for (const auto& q : quiet) {
            if (q.v == nullptr) continue;
            q.v->Word(q.word) = 0;
            Notify(q.v);
        }
    }
    Transmission();
}

void SFXOBJ_Drivetrain::Shift(uint32_t flags) {
    const QZXCar* state = CarStateOfNode(*this);
    // With no car state the view becomes 9, which fails the next test, so state can be used below
    // without a null check.
    const int view = state != nullptr ? state->mCameraView : 9;
    if (view != 0 && view != 1) return;
    ReleaseEffectVoice(mShift);
    // A rising gear wins if both bits are set. The same value picks the volume element, the mixer
    // output (2 rising, 3 falling) and the voice's first word.
    const int s = (flags & SFXCTL_Drivetrain::kGearRose) != 0 ? 1 : 0;
    const int32_t set =
        GameplayAttrib::Read<int32_t>(state->mEngineSoundSet, DrivetrainSoundKey::kShiftVolumes, uint32_t(s));
    const int32_t words[6] = {
        s, Scaled(OutLevel(*this, s != 0 ? 2 : 3), set), 4096, OutRaw(*this, 0), 0, view == 0 ? 1 : 0};
    mShift = CreateEffectVoice(kSH_FX_SHIFTING_01, this, 6, words, "Vrisk: FX_SHIFTING_01");
}

void SFXOBJ_Drivetrain::GasStab() {
    const QZXCar* state = CarStateOfNode(*this);
    const int view = state != nullptr ? state->mCameraView : 9;
    ReleaseEffectVoice(mGasStab);
    // Uses the same voice type as Shift, told apart by the 2 in the first word. Unlike Shift it
    // plays in every view and takes its level without a volume from the sound set.
    const int32_t words[6] = {2, OutLevel(*this, 10), 4096, OutRaw(*this, 0), 0, view == 0 ? 1 : 0};
    mGasStab = CreateEffectVoice(kSH_FX_SHIFTING_01, this, 6, words, "SND: BrakeMash");
}

void SFXOBJ_Drivetrain::Whine() {
    // Created silent on the first pass in reverse, then kept and refreshed on later passes until
    // Update releases it.
    if (mWhine == nullptr) {
        const int32_t words[9] = {0, 0, 0, 0, 0, 0, 25000, 0, 0x7fff};
        mWhine = CreateEffectVoice(kSH_CAR_WHINE, this, 9, words, "Vrisk:CAR_WHINE");
        if (mWhine == nullptr) return;
    }
    const QZXCar* state = CarStateOfNode(*this);
    const QZX_CarState* car = state != nullptr ? state->mCar : nullptr;
    const float rpm = mEngine != nullptr ? mEngine->mSplicerRpm : 0.0f;
    const float max = car != nullptr ? car->maxRpm : 0.0f;
    // A car without a maximum engine speed gives a ratio of 0, which avoids the division and keeps
    // the whine silent.
    const float r = max != 0.0f ? rpm / max : 0.0f;
    const int32_t volume = GameplayAttrib::Read<int32_t>(state != nullptr ? state->mEngineBankA : nullptr,
                                                         DrivetrainSoundKey::kWhineVolume);
    const uint32_t m = uint32_t((int64_t(volume) * OutLevel(*this, 8)) >> 15);
    // Loudness grows with engine speed. At 4000 of 8000 rpm the ratio becomes 16383, and with m at
    // 16384 the word is 8191.
    mWhine->Word(3) = ClampWord((int64_t(Trunc(r * 32767.0f)) * int64_t(m)) >> 15, 0, 32787);
    mWhine->Word(4) = OutRaw(*this, 0);
    mWhine->Word(2) = ClampWord(Trunc(rpm), 0, 10000);
    Notify(mWhine);
}

void SFXOBJ_Drivetrain::Grind() {
    // Made on the first boost and reused for later ones; setting word 8 to 1 undoes the 0 that
    // Update writes when boost ends.
    if (mGrind == nullptr) {
        const int32_t words[9] = {0x7fff, 0, 0, 0, 4096, 25000, 0, 0, 0};
        mGrind = CreateEffectVoice(kSH_FX_Grind, this, 9, words, "Vrisk::FX_Grind");
        if (mGrind == nullptr) return;
    }
    mGrind->Word(2) = OutLevel(*this, 12);
    mGrind->Word(8) = 1;
    mGrind->Word(9) = ClampWord(Trunc(mDrivetrain != nullptr ? mDrivetrain->mBoostLevel : 0.0f), 0, 1023);
    Notify(mGrind);
}

void SFXOBJ_Drivetrain::Sweetener(uint32_t flags) {
    const QZXCar* state = CarStateOfNode(*this);
    const QZX_CarState* car = state != nullptr ? state->mCar : nullptr;
    // Written as a negated >= so that a NaN ratio is turned away as well. Below 0.75 a shift makes
    // no sweetener, and any earlier one plays on.
    if (car == nullptr || !(car->engineRatioMean >= 0.75f)) return;
    // A finished shift wins if both bits are set; it selects mixer output 4 instead of 5 and puts
    // 1 in the first word.
    const bool finished = (flags & SFXCTL_Drivetrain::kShiftFinished) != 0;
    const int32_t volume =
        GameplayAttrib::Read<int32_t>(state->mEngineBankA, DrivetrainSoundKey::kSweetenerVolume);
    const int32_t level = int32_t((int64_t(OutLevel(*this, finished ? 4 : 5)) * volume) >> 15);
    ReleaseEffectVoice(mSweetener);
    const float rpm = mEngine != nullptr ? mEngine->mSplicerRpm : 0.0f;
    // Engine speed and level are taken at the moment of the shift and not followed afterwards. The
    // bank number comes from Start and is limited to 0 to 200.
    const int32_t words[7] = {finished ? 1 : 0,
                              ClampWord(mSweetenerBank, 0, 200),
                              ClampWord(Trunc(rpm), 0, 10000),
                              ClampWord(level, 0, 32787),
                              ClampWord(OutRaw(*this, 1), 0, 0x10000),
                              0,
                              0};
    mSweetener =
        CreateEffectVoice(kSH_CAR_SWTN, this, 7, words, "Vrisk::CAR_SWTN (engage/release/accel/decel)");
}

void SFXOBJ_Drivetrain::Transmission() {
    const QZXCar* state = CarStateOfNode(*this);
    const QZX_CarState* car = state != nullptr ? state->mCar : nullptr;
    if (car == nullptr) return;
    // Only cars with a transmission sound get the voice. If creation fails, the next call tries
    // again.
    if (mTransmission == nullptr && car->transmissionSound != 0) {
        const int32_t words[9] = {0, 0, 0, 0, 4096, 25000, 0, 0x7fff, 0};
        mTransmission = CreateEffectVoice(kSH_CAR_TRANNY, this, 9, words);
    }
    // No words are written until the voice has at least three references.
    if (mTransmission == nullptr || EffectVoiceRefCount(mTransmission) < 3) return;
    // The factor turns 200 into 3000, and values from about 667 upwards stay at the 10000 limit.
    mTransmission->Word(2) = ClampWord(Trunc(car->transmissionA * 15.0f), 0, 10000);
    mTransmission->Word(3) = OutLevel(*this, 11);
    mTransmission->Word(4) = OutRaw(*this, 0);
    mTransmission->Word(9) = car->lastGear < 1 ? 1 : 0;
    Notify(mTransmission);
}

// ---- Sputter -------------------------------------------------------------------------

SFXOBJ_Sputter::~SFXOBJ_Sputter() {
    Stop();
}

const SoundClassRecord* SFXOBJ_Sputter::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXOBJ_Sputter");
    return record;
}

int SFXOBJ_Sputter::GetDependencyType(int index) const {
    return DrivetrainDependencyType(index);
}

void SFXOBJ_Sputter::SetDependency(SndBase* controller) {
    BindDrivetrainDependency(controller, mDrivetrain, mCarPosition, mEngine);
}

void SFXOBJ_Sputter::Start() {
    const QZXCar* state = CarStateOfNode(*this);
    if (state != nullptr) {
        const char* first = FirstBankReference(state->mEngineBankA);
        if (first[0] != '\0') RequestAssets(first, -1, 1, 4, 1, 1);
        // Must be known before Init, which passes it to the voice as its last word; Process does
        // not send it again.
        mSputterBank = BankNumberOf(first);
    }
    SndBase::Start();
}

void SFXOBJ_Sputter::Init() {
    SndBase::Init();
    const QZXCar* state = CarStateOfNode(*this);
    // Kept so that Process can read the sputter volume without looking up the car state each time.
    mBankA = state != nullptr ? state->mEngineBankA : nullptr;
    ReleaseEffectVoice(mSputter);
    // Only the low 32 bits of the object's address fit in a voice word.
    const int32_t self = int32_t(uint32_t(reinterpret_cast<uintptr_t>(this)));
    const int32_t words[13] = {
        0x7fff, 0, 0, 0, 0, 25000, 0, 0, 0, 0, 0, self, ClampWord(mSputterBank, 0, 200)};
    mSputter = CreateEffectVoice(kSH_CAR_Sputter, this, 13, words);
    // Assigning the whole flag byte also drops leftover armed and sputtering bits. If the voice
    // could not be made, kStarted stays clear and Update does nothing.
    mFlags = mSputter != nullptr ? uint8_t(kStarted) : uint8_t(0);
    mIntensity = 0;
}

void SFXOBJ_Sputter::Stop() {
    ReleaseEffectVoice(mSputter);
    mFlags = 0;
}

void SFXOBJ_Sputter::Update(float) {
    if ((mFlags & kStarted) == 0 || mEngine == nullptr) return;
    // Full throttle arms the sputter and keeps recording how long it has been held. The first
    // Update after it ends turns armed into sputtering.
    if ((mEngine->mFlags & SFXCTL_Engine::kFullThrottle) != 0) {
        mFlags |= kArmed;
        mHeld = mEngine->mFullThrottleSeconds;
    } else if ((mFlags & kArmed) != 0) {
        mFlags = uint8_t((mFlags & ~kArmed) | kSputtering);
        // Ten seconds of full throttle is full intensity, so 5 seconds gives 16383. Longer holds
        // exceed 32767 and are clamped in Process.
        mIntensity = Trunc(mHeld / 10.0f * 32767.0f);
    }
    // Tested in the same pass as the start above, so easing off only to half throttle cancels the
    // sputter before Process sees it. A stopped engine ends it too.
    if ((mFlags & kSputtering) != 0 && (mEngine->mThrottle > 0.1f || mEngine->mEngineSpeed == 0.0f)) {
        mFlags &= uint8_t(~kSputtering);
        mIntensity = 0;
    }
}

void SFXOBJ_Sputter::Process() {
    if (mSputter == nullptr) return;
    EffectVoice& v = *mSputter;
    v.Word(2) =
        Scaled(OutLevel(*this, 2), GameplayAttrib::Read<int32_t>(mBankA, DrivetrainSoundKey::kSputterVolume));
    v.Word(3) = OutLevel(*this, 3);
    v.Word(4) = ClampWord(OutRaw(*this, 0), 0, 0xffff);
    v.Word(5) = 4096;
    v.Word(8) = ClampWord(Trunc(mEngine != nullptr ? mEngine->mRealRpm : 0.0f), 0, 10000);
    // The voice runs all the time; this word switches the sputter on and off, and word 11 carries
    // its intensity.
    v.Word(9) = (mFlags & kSputtering) != 0 ? 1 : 0;
    v.Word(11) = ClampWord(mIntensity, 0, 0x7fff);
    Notify(&v);
}

AudioMemBase* CreateDrivetrainObject(int createArgument) {
    return new ("SFXOBJ_Drivetrain", createArgument != 0) SFXOBJ_Drivetrain();
}

AudioMemBase* CreateSputterObject(int createArgument) {
    return new ("SFXOBJ_Sputter", createArgument != 0) SFXOBJ_Sputter();
}
