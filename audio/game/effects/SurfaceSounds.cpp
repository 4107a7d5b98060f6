/*
 * Feeds the tyre sounds of one car: each pass turns the wheel controller's figures, the car record
 * and mixer outputs into numbered words of effect voices, then notifies the voices. The skid
 * object fixes its voice count when it gets its state, since the later placing of positions and
 * creation of voices both depend on it. Its Process writes the words and its PostUpdate reads them
 * back to steer the mixer inputs. The roll object latches surface changes as bits during Update,
 * and Process spends them on one transition sound per side.
 */
#include "audio/game/effects/SurfaceSounds.h"

#include "audio/game/QZXSound.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/effects/EffectVoices.h"
#include "audio/game/effects/WheelControllers.h"
#include "gameplay/AttribRead.h"

#include <cmath>
#include <cstdlib>

namespace {


// Starting words of a new skid voice. Process leaves words 1, 4, 7 and 10 alone, so for those the
// starting value matters beyond the first pass.
constexpr int32_t kSkidInitial[kSkidWords] = {32767, 0, 0,    32767, 0, 0, 32767, 0, 0, 32767, 0, 0, 0,
                                              0,     0, 4096, 25000, 0, 0, 0,     0, 0, 0,     0, 0, 0};
constexpr int32_t kRollInitial[kRollWords] = {32767, 0,     0, 32767, 0, 0, 0, 4096, 25000, 0, 32767, 0,
                                              0,     25000, 0, 0,     0, 0, 0, 0,    0,     0, 0};
constexpr int32_t kTransitionInitial[kRollTransitionWords] = {32767, 0, 0, 0, 4096, 25000, 0, 0, 0};
constexpr int32_t kRumbleInitial[kRumbleWords] = {32767, 0, 0, 0, 4096, 25000, 0, 0, 0};

const QZX_CarState* CarOf(const SndBase& node) {
    const QZXCar* state = CarStateOf(node);
    return state != nullptr ? state->mCar : nullptr;
}
// Without a car state the view is 9, which is neither 0 nor 1, so the roll's Process then takes
// its slide from wheel 3.
int CameraViewOf(const SndBase& node) {
    const QZXCar* state = CarStateOf(node);
    return state != nullptr ? state->mCameraView : 9;
}
// Moves `current` toward `target` by at most `step`.
int32_t StepToward(int32_t current, int32_t target, int32_t step) {
    // Landing on the target once it is within one step stops the value from swinging around it.
    // From 0 to 1200 in steps of 500 the results are 500, 1000, 1200.
    if (std::abs(target - current) <= step) return target;
    return target > current ? current + step : current - step;
}

} // namespace

// ---- Skids ----------------------------------------------------------------------

SFXOBJ_Skids::~SFXOBJ_Skids() {
    // A virtual call inside a destructor reaches this class's own Stop, so the voices are released
    // here even if a derived class overrides it.
    Stop();
}

const SoundClassRecord* SFXOBJ_Skids::GetClassRecord() const {
    // Looked up on the first call and then shared by all instances, so whatever that first lookup
    // returns is kept.
    static const SoundClassRecord* record = FindSoundClassRecord("SFXOBJ_Skids");
    return record;
}

// Class 0 is the wheel controller and 10 to 13 are the four wheel positions. The wheel controller
// stands first because SetDependency can place a position only when mWheel is already set.
int SFXOBJ_Skids::GetDependencyType(int index) const {
    static constexpr int kTypes[5] = {0, 10, 11, 12, 13};
    return index >= 0 && index < 5 ? kTypes[index] : -1;
}

void SFXOBJ_Skids::SetDependency(SndBase* controller) {
    if (controller == nullptr) return;
    const uint32_t index = controller->GetClassRecord()->ClassIndex();
    if (index == 0) {
        mWheel = dynamic_cast<SFXCTL_Wheel*>(controller);
        return;
    }
    if (index < 10 || index > 13) return;
    // Class indices 10 to 13 become wheels 0 to 3.
    const int wheel = int(index - 10);
    auto* position = dynamic_cast<SFXCTL_3DObjPos*>(controller);
    mWheelPositions[wheel] = position;
    if (position == nullptr) return;
    // With four voices each position gets its own wheel's place; with one voice all four use wheel
    // 0's. This reads mVoiceCount, so SetState has to run before the controllers are handed over.
    if (mWheel != nullptr) position->SetSourcePosition(mWheel->WheelPosition(mVoiceCount == 4 ? wheel : 0));
    position->SetVelocitySource(nullptr);
}

void SFXOBJ_Skids::SetState(CSTATE_Base* state) {
    SndBase::SetState(state);
    // Four voices need all three conditions: a state, manager index 2 and a nonzero audio quality.
    // Anything else gets a single voice for the whole car.
    mVoiceCount = state != nullptr && state->mManagerIndex == 2 && AudioQuality() != 0 ? 4 : 1;
}

void SFXOBJ_Skids::Start() {
    const QZXSound* sound = QZXSound::Get();
    const char* name =
        GameplayAttrib::ReadText(sound != nullptr ? sound->mRootCollection : nullptr, kSkidBankKey);
    // An absent or empty bank name requests nothing, but the object still starts.
    if (name != nullptr && name[0] != '\0') RequestAssets(name, -1, 9, 4, -1, 1);
    SndBase::Start();
}

// Without a car this returns before the base class is initialised and leaves mActive as it was.
// Without a wheel controller it goes inactive, and Process then does nothing.
void SFXOBJ_Skids::Init() {
    if (CarOf(*this) == nullptr) return;
    SndBase::Init();
    if (mWheel == nullptr) {
        mActive = false;
        return;
    }
    // The voice count doubles as the controller's position mode: 1 puts all four slots at the car,
    // 4 spreads them to the wheels.
    mWheel->mPositionMode = mVoiceCount;
    for (int j = 0; j < mVoiceCount; ++j) {
        // Releasing the old voice first lets Init run again without leaving one behind.
        ReleaseEffectVoice(mVoices[j]);
        mVoices[j] = CreateEffectVoice(kSH_FX_SKID_NG, this, kSkidWords, kSkidInitial);
    }
    mActive = true;
}

void SFXOBJ_Skids::Stop() {
    for (EffectVoice*& v : mVoices)
        ReleaseEffectVoice(v);
    mActive = false;
}

// Checks just the first mVoiceCount entries, as the others stay unused with a single voice. One
// missing voice holds back the whole object, so Process can dereference each entry it visits.
bool SFXOBJ_Skids::AllVoices() const {
    for (int j = 0; j < mVoiceCount; ++j)
        if (mVoices[j] == nullptr) return false;
    return true;
}

void SFXOBJ_Skids::Process() {
    if (!mActive || mWheel == nullptr || !AllVoices()) return;
    const QZX_CarState* car = CarOf(*this);
    const int32_t speed = ClampWord(EffectSpeedValue(car), 0, 20000);
    for (int j = 0; j < mVoiceCount; ++j) {
        EffectVoice& v = *mVoices[j];
        // Voices 0 and 1 share the first output of each pair, 2 and 3 the second. For voice 3, h
        // is 1, so word 2 comes from output 5 and word 3 from output 7. Words 15 and 16 use j
        // instead and differ for each voice.
        const int h = j / 2;
        v.Word(2) = OutLevel(*this, h + 4);
        v.Word(3) = OutLevel(*this, h + 6);
        v.Word(5) = OutLevel(*this, h + 12);
        v.Word(6) = OutLevel(*this, h + 14);
        v.Word(8) = OutLevel(*this, h + 8);
        v.Word(9) = OutLevel(*this, h + 10);
        v.Word(11) = OutLevel(*this, h + 16);
        v.Word(12) = OutLevel(*this, h + 18);
        v.Word(13) = OutLevel(*this, 28);
        v.Word(14) = OutLevel(*this, 29);
        v.Word(15) = OutRaw(*this, j);
        v.Word(16) = ClampWord(OutPitch(*this, j + 20), 0, 32767);
        v.Word(17) = ClampWord(OutLevel(*this, h + 24), 0, 25000);
        v.Word(18) = OutLevel(*this, h + 26);
        v.Word(19) = speed;
        float slide, slip;
        int32_t balance, surface;
        if (mVoiceCount == 4) {
            slide = mWheel->mSlide[j];
            slip = mWheel->mSlip[j];
            const float l = mWheel->mShare[j];
            // Maps the wheel's percentage of the load to a signed balance around the even share of
            // 25. A share of 25 gives 0, 30 gives about 6553, 50 gives 32767 and 0 gives -32767;
            // the clamp below catches shares above 50.
            const float b = l >= 25.0f ? (l - 25.0f) * 0.04f * 32767.0f : -(25.0f - l) * 0.04f * 32767.0f;
            balance = ClampWord(TruncFigure(b), -32767, 32767);
            surface = SurfaceSoundType(mWheel->WheelSurface(j));
        } else {
            // A single voice has to speak for all four wheels, so it takes the largest slide and
            // the slip farthest from zero, sign kept.
            float most = mWheel->mSlip[0], least = mWheel->mSlip[0];
            slide = mWheel->mSlide[0];
            for (int i = 1; i < 4; ++i) {
                slide = std::fmax(slide, mWheel->mSlide[i]);
                most = std::fmax(most, mWheel->mSlip[i]);
                least = std::fmin(least, mWheel->mSlip[i]);
            }
            // With slips of 8000 and -12000, most is 8000 and -least is 12000, so -12000 is
            // chosen. A tie goes to the negative one.
            slip = most > -least ? most : least;
            balance = 25;
            const int32_t a = SurfaceSoundType(mWheel->mSurfaces[SFXCTL_Wheel::kSideA]);
            const int32_t b = SurfaceSoundType(mWheel->mSurfaces[SFXCTL_Wheel::kSideB]);
            // The higher surface type of the two sides wins.
            surface = a > b ? a : b;
        }
        v.Word(20) = ClampWord(TruncFigure(slide), 0, 65534);
        v.Word(21) = ClampWord(TruncFigure(slip), -32767, 32767);
        v.Word(22) = balance;
        v.Word(23) = ClampWord(surface, 0, 6);
        v.Word(24) = car != nullptr && car->lastGear == 0 ? 1 : 0;
        v.Word(25) = car != nullptr && (car->throttle > 0.1f || car->pedalSwitch > 0.1f) ? 1 : 0;
        v.Word(26) = car != nullptr && car->chassisFlag != 0 ? 1 : 0;
        // Notified last, when every word of this pass is in place.
        NotifyEffectVoice(&v);
    }
}

// Reads back words 20 to 22, so it must follow Process to see the current pass.
void SFXOBJ_Skids::PostUpdate() {
    if (!AllVoices() || mVoiceCount < 1) return;
    for (int j = 0; j < mVoiceCount; ++j) {
        const EffectVoice& v = *mVoices[j];
        const int64_t slip = int64_t(v.Word(21)) * 32;
        // Scaling by 32 makes the input reach its 32767 limit from a slip of 1024 on. Negative
        // slip counts as none.
        SetInput(0, slip > 0 ? ClampWord(slip, 0, 32767) : 0);
        const int64_t slide = int64_t(v.Word(20)) * 32;
        const int32_t t1 = slide > 0 ? ClampWord(slide, 0, 32767) : 0;
        // The input approaches its target by at most 500 a step, so going from 0 to 32767 takes 66
        // steps.
        SetInput(1, StepToward(GetInput(1), t1, 500));
        const int32_t w22 = v.Word(22);
        // Shifts the signed balance into the input's 0 to 32767 range: -32767 gives 0, 0 gives
        // 16384 and 32767 gives 32767.
        const int32_t t3 =
            w22 < 0 ? int32_t(float(32767 - std::abs(w22)) * 0.5f) : int32_t(float(w22) * 0.5f + 16384.0f);
        SetInput(3, StepToward(GetInput(3), t3, 3000));
    }
}

// ---- Road roll ---------------------------------------------------------------------

SFXOBJ_RollFX::~SFXOBJ_RollFX() {
    Stop();
}

const SoundClassRecord* SFXOBJ_RollFX::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXOBJ_RollFX");
    return record;
}

int SFXOBJ_RollFX::GetDependencyType(int index) const {
    static constexpr int kTypes[3] = {0, 8, 9};
    return index >= 0 && index < 3 ? kTypes[index] : -1;
}

void SFXOBJ_RollFX::SetDependency(SndBase* controller) {
    TakeSideDependency(controller, mWheel, mLeftPosition, mRightPosition);
}

// Without a wheel controller no voices are created; Process skips the empty entries.
void SFXOBJ_RollFX::Init() {
    SndBase::Init();
    if (mWheel == nullptr) return;
    PlaceSides(mWheel, mLeftPosition, mRightPosition);
    Stop(); // a second Init keeps no voice twice
    for (int side = 0; side < 2; ++side) {
        mRoll[side] = CreateEffectVoice(kSH_FX_ROLL, this, kRollWords, kRollInitial);
        mTransition[side] =
            CreateEffectVoice(kSH_FX_ROLL_TRANS, this, kRollTransitionWords, kTransitionInitial);
        mRumble[side] = CreateEffectVoice(kSH_FX_RUMBLE, this, kRumbleWords, kRumbleInitial);
    }
}

void SFXOBJ_RollFX::Stop() {
    for (int side = 0; side < 2; ++side) {
        ReleaseEffectVoice(mRoll[side]);
        ReleaseEffectVoice(mTransition[side]);
        ReleaseEffectVoice(mRumble[side]);
    }
}

// Runs ahead of Process to collect surface types and changes. The change bits add up over several
// updates until Process clears them, so a brief change between two Process calls is not lost.
void SFXOBJ_RollFX::Update(float) {
    const QZX_CarState* car = CarOf(*this);
    if (car == nullptr) return;
    int32_t type[4], rumble[4];
    for (int i = 0; i < 4; ++i) {
        const int32_t t = SurfaceSoundType(car->wheels[i].surface);
        const int32_t p = SurfaceSoundType(car->wheels[i].previousSurface);
        type[i] = t;
        rumble[i] = SurfaceRumbleType(car->wheels[i].surface);
        // A change counts when it crosses between types up to 2 and types from 3, or swaps 1 and
        // 2. Going from 1 to 4 sets the wheel's bit; 3 to 5 does not, and neither does any move to
        // type 0.
        if (t > 0 && ((t <= 2 && p >= 3) || (t >= 3 && p <= 2) || (t == 2 && p == 1) || (t == 1 && p == 2)))
            mSurfaceFlags |= 1u << i;
    }
    // Mask 0x9 is wheels 0 and 3, one side of the car; 0x6 is wheels 1 and 2, the other side.
    SetInput(0, (mSurfaceFlags & 0x9) != 0 ? 32767 : 0);
    SetInput(1, (mSurfaceFlags & 0x6) != 0 ? 32767 : 0);
    const int view = CameraViewOf(*this);
    const int lead[2] = {LeadingWheel(view, 0), LeadingWheel(view, 1)};
    // The trailing wheel is the other one of the same side: a lead of 0 gives 3, a lead of 2 gives
    // 1.
    const int trail[2] = {lead[0] == 0 ? 3 : 0, lead[1] == 1 ? 2 : 1};
    for (int side = 0; side < 2; ++side) {
        mSurfaceType[side] = type[lead[side]];
        // The leading wheel's rumble has priority; the trailing wheel's is used only when the
        // leading one has none. Lead 0 and trail 3 give 3.
        mRumbleType[side] = rumble[lead[side]] > 0 ? rumble[lead[side]] : rumble[trail[side]];
    }
}

void SFXOBJ_RollFX::Process() {
    const QZX_CarState* car = CarOf(*this);
    const int view = CameraViewOf(*this);
    const int32_t speed = EffectSpeedValue(car);
    const int32_t change = ClampWord(EffectSpeedChange(car), -32767, 32767);
    const int32_t pitch = ClampWord(OutPitch(*this, 10), 0, 32767);
    // Both sides share this one slide figure, from wheel 0 in views 0 and 1 and from wheel 3
    // otherwise. Slip comes from wheel 3 in every view.
    const float slide = mWheel != nullptr ? mWheel->mSlide[view == 0 || view == 1 ? 0 : 3] : 0.0f;
    const float slip = mWheel != nullptr ? mWheel->mSlip[3] : 0.0f;
    static constexpr int kSideWheels[2][2] = {{0, 3}, {1, 2}};
    for (int side = 0; side < 2; ++side) {
        EffectVoice* v = mRoll[side];
        if (v == nullptr) continue;
        v->Word(2) = OutLevel(*this, 2 + side);
        v->Word(3) = OutLevel(*this, 11);
        v->Word(5) = OutLevel(*this, 8 + side);
        v->Word(6) = OutLevel(*this, 14);
        v->Word(7) = OutRaw(*this, side);
        v->Word(8) = pitch;
        // Copies word 5, so it has to come after that word is set above.
        v->Word(12) = v->Word(5);
        v->Word(16) = ClampWord(speed, 0, 20000);
        v->Word(17) = ClampWord(mSurfaceType[side], 0, 8);
        v->Word(18) = 0;
        v->Word(19) = change;
        v->Word(20) = ClampWord(TruncFigure(slide), 0, 65535);
        v->Word(21) = ClampWord(TruncFigure(slip), -32767, 32767);
        v->Word(22) = SideLoadBalance(mWheel, side);
        bool damaged = false;
        if (car != nullptr)
            for (int w : kSideWheels[side])
                damaged = damaged || (car->wheels[w].damage & 0x4) != 0;
        v->Word(23) = damaged ? 1 : 0;
    }
    NotifyEffectVoice(mRoll[0]);
    NotifyEffectVoice(mRoll[1]);
    // Both sides run before the bits are cleared, since Transition tests its own side's bits. The
    // mask leaves the two toggle bits standing, so the alternation carries over to the next
    // change.
    if ((mSurfaceFlags & kPendingWheels) != 0) {
        Transition(0, speed, pitch);
        Transition(1, speed, pitch);
        mSurfaceFlags &= ~kPendingWheels;
    }
    for (int side = 0; side < 2; ++side) {
        EffectVoice* v = mRumble[side];
        if (v == nullptr) continue;
        v->Word(2) = OutLevel(*this, 6 + side);
        v->Word(4) = OutRaw(*this, side);
        v->Word(5) = pitch;
        v->Word(3) = OutLevel(*this, 13);
        v->Word(8) = ClampWord(speed, 0, 20000);
        v->Word(9) = ClampWord(mRumbleType[side], 0, 4);
    }
    NotifyEffectVoice(mRumble[0]);
    NotifyEffectVoice(mRumble[1]);
}

// Plays one side's transition, alternating between variants 1 and 2. With the toggle clear it
// plays 1 and sets the toggle, and the next change plays 2 and clears it. An early return leaves
// the toggle untouched, so no variant is skipped.
void SFXOBJ_RollFX::Transition(int side, int speed, int pitch) {
    const uint32_t pending = side == 0 ? 0x9u : 0x6u;
    const uint32_t toggle = side == 0 ? kLeftToggle : kRightToggle;
    EffectVoice* v = mTransition[side];
    if ((mSurfaceFlags & pending) == 0 || v == nullptr) return;
    const int variant = (mSurfaceFlags & toggle) != 0 ? 2 : 1;
    v->Word(2) = OutLevel(*this, 4 + side);
    v->Word(3) = OutLevel(*this, 12);
    v->Word(5) = pitch;
    v->Word(4) = OutRaw(*this, side);
    // The ceiling here is 12000, lower than the 20000 of the roll and rumble voices.
    v->Word(8) = ClampWord(speed, 0, 12000);
    v->Word(9) = ClampWord(variant, 0, 4);
    NotifyEffectVoice(v);
    if (variant == 2)
        mSurfaceFlags &= ~toggle;
    else
        mSurfaceFlags |= toggle;
}

AudioMemBase* CreateSkidsObject(int createArgument) {
    return new ("SFXOBJ_Skids", createArgument != 0) SFXOBJ_Skids();
}

AudioMemBase* CreateRollObject(int createArgument) {
    return new ("SFXOBJ_RollFX", createArgument != 0) SFXOBJ_RollFX();
}
