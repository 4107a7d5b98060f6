/*
 * Plays a car's engine and exhaust recordings through one voice each, with a third voice that adds
 * a delayed copy. The constructor builds and wires the three voices, Start asks for the two sound
 * banks, and Init binds their track data once they are loaded and reads the tuning. Process then
 * takes the controller's figures each frame, bends them through the rev limiter, turns engine
 * speed into rpm, drives both tracks and writes the filter, pan and send parameters under the
 * audio core lock. Until Init has run to its end, and again after Detach, Process only holds the
 * voices silent.
 */
#include "audio/game/objects/EngineSound.h"

#include "attrib/Gen.h"
#include "attrib/Instance.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/ButterworthFilters.h"
#include "audio/engine/plugins/Delay.h"
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/engine/plugins/Pan2D.h"
#include "audio/engine/plugins/Send.h"
#include "audio/game/AudioListeners.h"
#include "audio/game/GamePlugIns.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundHandles.h"
#include "audio/game/SoundServices.h"
#include "audio/game/StateManagers.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/car/SoundRacer.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/mixer/MixConversions.h"
#include "core/Random.h"
#include "gameplay/AttribRead.h"

#include <cmath>
#include <cstring>
#include <string>

using namespace xj::audio::core;
using namespace GamePlugInIds;

namespace {

constexpr float kDefaultBalance = 0.65f;
constexpr float kCinematicBalance = 0.25f;
constexpr float kFarAway = 100000.0f;
// Serves both as the delay plug-in's maximum and as the scale in DelayTime, so a computed delay
// cannot outgrow the line. Change the two uses together.
constexpr float kMaxDelay = 0.175f;
constexpr float kDelayFeedback = 0.07f;
// The most frames any limiter figure may count: data beyond it is held
// there before it becomes a whole number.
constexpr float kMostFrames = 100000.0f;

constexpr VoduPlugIn P(uint32_t id, uint8_t channels, float maxDelay = 0.0f) {
    return VoduPlugIn{id, channels, maxDelay};
}

// The signal runs down this list in one channel until the panner spreads it to six, so whatever
// follows the panner must take six. The 8 is the number of plug-ins listed, and code picks them by
// position through At, so a reordering has to be matched there.
const VoduVoiceSpec kDelayVoiceSpec = {"SFXObj_engine Delay Voice",
                                       "SFXObj_engine Delay SubMix",
                                       0,
                                       8,
                                       {P(kSubMix, 1), P(kSend, 1), P(kSend, 1), P(kGain, 1),
                                        P(kDelay, 1, kMaxDelay), P(kLowPassButterworth, 1), P(kPan2D, 6),
                                        P(kSend, 6)}};
// Engine first, exhaust second: the constructor and Process index by kEngineVoice + side and rely
// on this order. The one-channel send stands before the panner, so the panner's level does not
// scale what it passes on.
const VoduVoiceSpec kSubmixVoiceSpecs[2] = {
    {"SFXObj_engine Engine submix Voice",
     "SFXObj_engine Engine SubMix",
     0,
     9,
     {P(kSubMix, 1), P(kPeakingIir2, 1), P(kPeakingIir2, 1), P(kLowPassButterworth, 1),
      P(kHighPassButterworth, 1), P(kPeakingIir2, 1), P(kSend, 1), P(kPan2D, 6), P(kSend, 6)}},
    {"SFXObj_engine Exhaust submix Voice",
     "SFXObj_engine Exhaust SubMix",
     0,
     9,
     {P(kSubMix, 1), P(kPeakingIir2, 1), P(kPeakingIir2, 1), P(kLowPassButterworth, 1),
      P(kHighPassButterworth, 1), P(kPeakingIir2, 1), P(kSend, 1), P(kPan2D, 6), P(kSend, 6)}},
};

// Replaces NaN and infinity with 0, so that one bad figure cannot stay in state kept between
// frames or reach a plug-in.
float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// A NaN fails both comparisons and comes back unchanged, so callers with doubtful input pass it
// through Finite first, as DelayTime does.
float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// A count of frames from data or from a computed figure: never below 0 nor
// above the most frames, a figure that is not a number counting 0.
int32_t Frames(float v) {
    // The test is negated so that NaN, which fails every comparison, also ends up here.
    if (!(v > 0.0f)) return 0;
    // The bound is tested before the conversion because casting a float too large for int32_t is
    // undefined.
    return v >= kMostFrames ? int32_t(kMostFrames) : int32_t(v);
}

int32_t Frames(int32_t v) {
    return v < 0 ? 0 : (v > int32_t(kMostFrames) ? int32_t(kMostFrames) : v);
}

// Copies bytes, so the offset needs no particular alignment for T. Nothing is checked here:
// callers test the instance with IsValid or Attrib::Gen::Fits beforehand.
template <class T> T LayoutValue(const Attrib::Instance& set, uint32_t offset) {
    T v{};
    std::memcpy(&v, static_cast<const uint8_t*>(set.GetLayoutPointer()) + offset, sizeof v);
    return v;
}

float LayoutFloat(const Attrib::Instance& set, uint32_t offset) {
    return Finite(LayoutValue<float>(set, offset));
}

float KeyedFloat(const Attrib::Instance* a, uint32_t key) {
    return Finite(GameplayAttrib::Read<float>(a, key));
}

// With either end missing the send is just left unconnected, which lets the constructor pass a
// reverb input that may not exist.
void Connect(PlugIn* send, PlugIn* subMix) {
    if (send == nullptr || subMix == nullptr) return;
    Send::ConnectByPointerParams params{static_cast<SubMix*>(subMix)};
    send->HandleEvent(Send::EVENT_CONNECTBYPOINTER, &params);
}

void Set(PlugIn* instance, uint32_t parameter, float value) {
    if (instance != nullptr) instance->SetParameter(parameter, value);
}

// The loaded track data the bank collection names, by the key of its name.
bool FindTrackData(const Attrib::Instance* bank, const void** data, uint32_t* size) {
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    if (loader == nullptr || bank == nullptr || !bank->IsValid()) return false;
    const Attrib::StringKey name = LayoutValue<Attrib::StringKey>(*bank, CarAudioLayout::kBankName);
    // A key of 0 counts as no name and is never looked up.
    return name.GetKey() != 0 && loader->FindLoadedData(name.GetKey(), data, size);
}

// A recording the track mixer refuses is named once; that car's engine
// stays silent.
bool CheckTrack(const Attrib::Instance* bank, const void* data, uint32_t size) {
    // Filled in by CheckTrackData on refusal; the message below also copes with it staying null.
    const char* reason = nullptr;
    if (TMIX::CheckTrackData(data, size, TMIX::kMaxSources, &reason)) return true;
    const char* prefix = SoundFolderPrefix(1);
    const std::string file = std::string(prefix != nullptr ? prefix : "") + BankNameOf(bank);
    const std::string message = "sound bank " + file + " is damaged (" + (reason != nullptr ? reason : "") +
                                "); its engine stays silent";
    QZXSound::ReportProblem(file.c_str(), message.c_str());
    return false;
}

} // namespace

// ---- FilterWander -------------------------------------------------------------------

void FilterWander::Step() {
    // The random nudge changes the speed rather than the value, so the walk drifts smoothly
    // instead of jumping. The speed is then held to one step either way.
    velocity += step * (PresentationRandomFloat(2.0f) - 1.0f);
    velocity = Clamp(velocity, -std::fabs(step), std::fabs(step));
    float x = value + velocity;
    const float lo = centre - halfRange, hi = centre + halfRange;
    // Past a bound the value is mirrored back and the direction reversed. With a centre of 1087.69
    // and a half range of 497 the upper bound is 1584.69, so 1590.69 becomes 1578.69.
    if (x > hi) {
        velocity = -velocity;
        x = hi - (x - hi);
    } else if (x < lo) {
        velocity = -velocity;
        x = lo + (lo - x);
    }
    // Mirroring can overshoot the opposite bound when the range is narrower than the step. With a
    // half range of 0 both bounds are the centre, and so is the result.
    value = Clamp(x, lo, hi);
}

// ---- SFXObj_Engine ------------------------------------------------------------------

SFXObj_Engine::SFXObj_Engine() {
    // Each early return leaves some voice unbuilt. HasAllVoices then makes Init give up, so the
    // object exists but never starts.
    System* system = GetAudioSystem();
    XJAudioCoreWrapper* wrapper = QZXSound::Get() != nullptr ? QZXSound::Get()->mWrapper : nullptr;
    if (system == nullptr || wrapper == nullptr) return;
    // Held until the constructor returns, covering the building as well as the wiring.
    AudioCoreLock lock(system);
    mVoices[kDelayVoice] = BuildVoduVoice(system, kDelayVoiceSpec);
    if (!mVoices[kDelayVoice].IsBuilt()) return;
    for (int side = 0; side < 2; ++side) {
        VoduVoice& v = mVoices[kEngineVoice + side];
        v = BuildVoduVoice(system, kSubmixVoiceSpecs[side]);
        if (!v.IsBuilt()) return;
    }
    // The delay voice: into the master mix, with its two reverb sends silent.
    const VoduVoice& delay = mVoices[kDelayVoice];
    PlugIn* master = wrapper->mMasterInstances[0];
    Connect(delay.At(kDelayMasterSend), master);
    // The positional reverb is reached through two pointers that may both be null; Connect then
    // skips that send.
    const voduPosVerb* posVerb = wrapper->mSubMixMgr != nullptr ? wrapper->mSubMixMgr->mPosVerb : nullptr;
    Connect(delay.At(kPositionalSend), posVerb != nullptr ? posVerb->mVoices[kPosDelay0].At(0) : nullptr);
    Connect(delay.At(kWorldSend), wrapper->mWorldVerbInput);
    Set(delay.At(kPositionalSend), Send::ATTRIBUTE_SETGAIN, 0.0f);
    Set(delay.At(kWorldSend), Send::ATTRIBUTE_SETGAIN, 0.0f);
    Set(delay.At(kDelayLowPass), LowPassButterworth::ATTRIBUTE_SETORDER, 1.0f);
    for (int side = 0; side < 2; ++side) {
        const VoduVoice& v = mVoices[kEngineVoice + side];
        Connect(v.At(kMasterSend), master);
        Connect(v.At(kDelaySend), delay.At(kDelaySubMix));
        Set(v.At(kLowPass), LowPassButterworth::ATTRIBUTE_SETORDER, 1.0f);
        Set(v.At(kHighPass), HighPassButterworth::ATTRIBUTE_SETORDER, 1.0f);
    }
    // Each track plays into the sub mix at the head of its own voice, so the voices must outlive
    // the tracks' use of them.
    mEngineTrack.mDestination = static_cast<SubMix*>(mVoices[kEngineVoice].At(kSubMix));
    mExhaustTrack.mDestination = static_cast<SubMix*>(mVoices[kExhaustVoice].At(kSubMix));
}

SFXObj_Engine::~SFXObj_Engine() {
    // The tracks go first because they point at sub mixes inside the voices destroyed next. The
    // inner scope drops the lock before the rev effect is released.
    ReleaseTracks();
    {
        AudioCoreLock lock(GetAudioSystem());
        for (VoduVoice& v : mVoices) {
            if (v.voice != nullptr) Voice::Destroy(v.voice);
            v = VoduVoice{};
        }
    }
    ReleaseRevEffect();
}

bool SFXObj_Engine::HasAllVoices() const {
    for (const VoduVoice& v : mVoices)
        if (!v.IsBuilt()) return false;
    return true;
}

// Asks for a single dependency, of type 1, and answers -1 for any other index. SetDependency
// accepts the matching class index.
int SFXObj_Engine::GetDependencyType(int index) const {
    return index == 0 ? 1 : -1;
}

void SFXObj_Engine::SetDependency(SndBase* controller) {
    // The class index is tested before the cast, so an object of another class is ignored. Without
    // a controller Process stays silent.
    if (controller != nullptr && controller->ClassIndex() == 1)
        mController = static_cast<SFXCTL_Engine*>(controller);
}

QZXCar* SFXObj_Engine::CarState() const {
    return mCarState != nullptr ? static_cast<QZXCar*>(mCarState) : nullptr;
}

const QZX_CarState* SFXObj_Engine::Car() const {
    const QZXCar* state = CarState();
    return state != nullptr ? state->mCar : nullptr;
}

int SFXObj_Engine::CarKind() const {
    // Process and SideSettings choose filters and balance by this number; 0 stands in when there
    // is no manager state.
    return mState != nullptr ? mState->mManagerIndex : 0;
}

void SFXObj_Engine::Start() {
    // Bank B holds the engine recording and bank A the exhaust, as Init binds them. This only
    // requests them: Init looks among banks already loaded and returns without starting if either
    // is absent.
    const QZXCar* state = CarState();
    if (state == nullptr) return;
    for (const Attrib::Instance* bank : {state->mEngineBankB, state->mEngineBankA}) {
        const char* name = BankNameOf(bank);
        if (name[0] != '\0') RequestAssets(name, -1, 1, kBankTypeData, 0, 1);
    }
}

void SFXObj_Engine::ReleaseTracks() {
    // Each track is stopped before it is released. Init, Detach and the destructor call this
    // whether or not anything is bound.
    for (BandAidPlayer* block : {&mEngineTrack, &mExhaustTrack}) {
        block->Stop(0, 0);
        block->Release();
    }
}

void SFXObj_Engine::Init() {
    SndBase::Init();
    // Cleared first and set again only on the last line, so every early return leaves Process
    // silent.
    mStarted = false;
    const QZXCar* state = CarState();
    const QZX_CarState* car = Car();
    if (state == nullptr || car == nullptr || !HasAllVoices()) return;
    // 1. Both track data among the loaded banks.
    const void* engineData = nullptr;
    const void* exhaustData = nullptr;
    uint32_t engineSize = 0, exhaustSize = 0;
    if (!FindTrackData(state->mEngineBankB, &engineData, &engineSize) ||
        !FindTrackData(state->mEngineBankA, &exhaustData, &exhaustSize))
        return;
    // 2. Bound and registered with the track mixer.
    ReleaseTracks();
    // The data is checked before either Bind. If the engine's is refused, the exhaust's is not
    // examined, so one call reports at most one bank.
    if (!CheckTrack(state->mEngineBankB, engineData, engineSize) ||
        !CheckTrack(state->mEngineBankA, exhaustData, exhaustSize))
        return;
    // Both tracks or neither: a failure of the second also lets go of the first.
    if (!mEngineTrack.Bind(engineData, engineSize, true) ||
        !mExhaustTrack.Bind(exhaustData, exhaustSize, true)) {
        ReleaseTracks();
        return;
    }
    const bool player = CarKind() == kMgrPlayerCar;
    // 3. The filters' random walks.
    mResonance.halfRange = 497.0f;
    mResonance.value = mResonance.centre = player ? 1087.69f : 687.8f;
    mResonance.step = player ? 25.2427f : 44.9f;
    mLowPass = FilterWander{};
    mHighPass = FilterWander{};
    // 4. The rpm range both recordings cover.
    float lo[2], hi[2];
    if (!mEngineTrack.RpmRange(lo[0], hi[0]) || !mExhaustTrack.RpmRange(lo[1], hi[1])) {
        ReleaseTracks();
        return;
    }
    // Takes the overlap of the two ranges, since both tracks get the same rpm. For 1000 to 8000
    // and 1200 to 7500 it is 1200 to 7500.
    const float lowest = std::fmax(lo[0], lo[1]), highest = std::fmin(hi[0], hi[1]);
    // Keeps the rpm just inside the overlap. Continuing from 1200 to 7500, the floor is 1201 and
    // the span 6297, so a speed of 0 gives 1201 and a speed of 1 gives 7498.
    mRpmFloor = lowest + 1.0f;
    mRpmSpan = highest - (mRpmFloor + 2.0f);
    // 5. The exhaust balance and the player's filters.
    const Attrib::Instance* set = state->mEngineSoundSet;
    // Reads by offset are made only when this holds, because they would otherwise run past a
    // smaller collection.
    const bool setFits = set != nullptr && set->IsValid() &&
                         Attrib::Gen::Fits(set->GetCollection(), 0, EngineSoundLayout::kSize);
    if (player) {
        mExhaustBalance = setFits ? LayoutFloat(*set, EngineSoundLayout::kExhaustBalance) : 0.0f;
        PlayerFilterSetUp(setFits ? *set : Attrib::Instance(), *car);
    } else {
        mExhaustBalance = kDefaultBalance;
    }
    // 6. The granular players' density over the engine speed.
    mDensityLow = KeyedFloat(set, EngineSoundKey::kDensityLow);
    mDensityHigh = KeyedFloat(set, EngineSoundKey::kDensityHigh);
    // 7. The limiter's tuning.
    if (setFits) {
        // The tuning lives in a collection of its own, which must pass its own size test. If it is
        // absent or too small, the limiter members keep the values they had.
        Attrib::RefSpec ref = LayoutValue<Attrib::RefSpec>(*set, EngineSoundLayout::kLimiterTuningRef);
        const Attrib::Collection* tuning = ref.GetCollection();
        if (tuning != nullptr && Attrib::Gen::Fits(tuning, 0, EngineSoundLayout::kLimiterSize))
            ReadLimiterTuning(Attrib::Instance(tuning));
    }
    // 8.
    mStarted = true;
}

void SFXObj_Engine::PlayerFilterSetUp(const Attrib::Instance& set, const QZX_CarState& car) {
    // Places the car's engine variant between the table's bounds and blends each gain by that
    // share. Bounds 1 and 5 with variant 4 give 0.75, so a pair of 0.4 and 2.0 yields 1.6.
    // Frequencies and Qs are taken as they stand.
    const bool valid = set.IsValid();
    const float bottom = float(GameplayAttrib::Read<int32_t>(&set, EngineSoundKey::kVariantBottom));
    const float top = valid ? float(LayoutValue<int32_t>(set, EngineSoundLayout::kVariantTop)) : 0.0f;
    const float level = float(car.engineVariant);
    // A table without a span between its bounds takes its low values.
    const float e =
        top > bottom ? (std::fmin(top, std::fmax(level, bottom)) - bottom) / (top - bottom) : 0.0f;
    // The low value sits at the offset and the high one four bytes on. The floor of 0.1 is also
    // the result when the set is not valid.
    auto gain = [&](uint32_t offset) {
        const float low = valid ? LayoutFloat(set, offset) : 0.0f;
        const float high = valid ? LayoutFloat(set, offset + 4) : 0.0f;
        return std::fmax(low + (high - low) * e, 0.1f);
    };
    // Rows follow the side order of mFilters and of the voices: engine, then exhaust.
    const uint32_t gains[2][2] = {
        {EngineSoundLayout::kEngineBodyGain, EngineSoundLayout::kEngineFiringGain},
        {EngineSoundLayout::kExhaustBodyGain, EngineSoundLayout::kExhaustFiringGain}};
    const uint32_t filters[2] = {EngineSoundLayout::kEngineFilter, EngineSoundLayout::kExhaustFilter};
    for (int side = 0; side < 2; ++side) {
        Filters& f = mFilters[side];
        f.bodyGain = gain(gains[side][0]);
        f.firingGain = gain(gains[side][1]);
        // Four floats in a row: body frequency, body Q, firing Q and cylinders.
        const uint32_t at = filters[side];
        f.bodyFrequency = valid ? LayoutFloat(set, at) : 0.0f;
        f.bodyQ = valid ? LayoutFloat(set, at + 4) : 0.0f;
        f.firingQ = valid ? LayoutFloat(set, at + 8) : 0.0f;
        f.cylinders = valid ? LayoutFloat(set, at + 12) : 0.0f;
    }
}

void SFXObj_Engine::ReadLimiterTuning(const Attrib::Instance& t) {
    using namespace EngineSoundKey;
    // Holding every count between 0 and 100000 keeps the integer differences taken in RevLimiter
    // from overflowing.
    auto keyedInt = [&](uint32_t key) { return Frames(GameplayAttrib::Read<int32_t>(&t, key)); };
    mLimiterThreshold = KeyedFloat(&t, kThreshold);
    mMinCutFrames = keyedInt(kMinCutFrames);
    mMinCycleFrames = keyedInt(kMinCycleFrames);
    mMaxCutFrames = keyedInt(kMaxCutFrames);
    mMaxCycleFrames = keyedInt(kMaxCycleFrames);
    // These three are read by offset, so the caller must have tested the collection against
    // kLimiterSize, as Init does.
    mThrottleScaleInCut = LayoutFloat(t, 0);
    mMinDepth = LayoutFloat(t, 4);
    mMaxDepth = LayoutFloat(t, 8);
    mLoadFloor = KeyedFloat(&t, kLoadFloor);
    mLoadCeiling = KeyedFloat(&t, kLoadCeiling);
    mLoadScaleInCut = KeyedFloat(&t, kLoadScaleInCut);
    mCutRandomness = KeyedFloat(&t, kCutRandomness);
    mLongCutChance = KeyedFloat(&t, kLongCutChance);
    mLongCutFrames = keyedInt(kLongCutFrames);
}

void SFXObj_Engine::Detach() {
    ReleaseTracks();
    ReleaseRevEffect();
    mStarted = false;
}

// ---- The rev limiter ----------------------------------------------------------------

void SFXObj_Engine::RevLimiter(float& n, float& load, float& throttle) {
    // Changes its arguments in place. At or below the threshold the clock is reset, so the next
    // crossing starts a new cut at once. The test sees the controller's speed of this frame, not
    // the dipped one, so a dip cannot end its own cycle.
    if (!(n > mLimiterThreshold)) {
        mLimiterClock = 0.0f;
        mLimiterFrame = 0;
        return;
    }
    // A new cut starts with the clock: at frame rates above 30 the whole
    // frame count stays 0 for more than one frame, and one cut must not
    // start (and fire its effect) twice.
    if (mLimiterClock == 0.0f) {
        FireRevEffect();
        // The load's place between floor and ceiling, from 0 to 1. Without a span between them
        // nothing is divided and it stays 0 unless the load is above the ceiling.
        float g = 0.0f;
        if (load > mLoadCeiling)
            g = 1.0f;
        else if (load > mLoadFloor && mLoadCeiling > mLoadFloor)
            g = (load - mLoadFloor) / (mLoadCeiling - mLoadFloor);
        const float r1 = PresentationRandomFloat(1.0f);
        // One figure drives cut length, cycle length and depth, so harder load makes cuts longer
        // and deeper together when each maximum exceeds its minimum. Nothing caps it at 1, so
        // results may pass the tuned maximum.
        const float r2 = Finite(PresentationRandomFloat(mCutRandomness) + g);
        // With a minimum of 2, a maximum of 6 and r2 at 0.6, 2.4 counts as 2 and the cut lasts 4
        // frames. A maximum below the minimum adds 0.
        mCutFrames = Frames(float(mMinCutFrames) + float(Frames(float(mMaxCutFrames - mMinCutFrames) * r2)));
        // A long cut replaces the cycle length and takes the full depth, but keeps the cut length
        // just rolled.
        if (mLongCutChance > r1) {
            mCycleFrames = mLongCutFrames;
            mCutDepth = mMaxDepth;
        } else {
            mCycleFrames =
                Frames(float(mMinCycleFrames) + float(Frames(r2 * float(mMaxCycleFrames - mMinCycleFrames))));
            mCutDepth = Finite(mMinDepth + r2 * (mMaxDepth - mMinDepth));
        }
        // The dip lasts a frame at least and the recovery as long again, so
        // neither step of the cut divides by a span of none (data may ask
        // for equal or reversed lengths).
        if (mCutFrames < 1) mCutFrames = 1;
        if (mCycleFrames <= mCutFrames) mCycleFrames = mCutFrames + 1;
    }
    // The dip's share rises from 0 to 1 during the cut and falls back to 0 over the rest of the
    // cycle. With a cut of 4 in a cycle of 9, frame 2 gives 0.5, frame 4 gives 1 and frame 9 gives
    // 0. Load and throttle are scaled only during the cut.
    float fraction;
    if (int32_t(mLimiterFrame) < mCutFrames) {
        load *= mLoadScaleInCut;
        throttle *= mThrottleScaleInCut;
        fraction = float(mLimiterFrame) / float(mCutFrames);
    } else {
        fraction = float(mCycleFrames - int32_t(mLimiterFrame)) / float(mCycleFrames - mCutFrames);
    }
    n -= mCutDepth * fraction;
    mLimiterClock += AudioFrameTime;
    // Frames are counted at 30 a second whatever the real rate: a clock of 0.05 s is 1.5 and
    // counts as frame 1.
    mLimiterFrame = uint32_t(Frames(mLimiterClock * 30.0f));
    // The cycle's last frame is still played, at a share of 0. The zeroed clock then starts
    // another cut on the next call if the speed is still above the threshold.
    if (int32_t(mLimiterFrame) > mCycleFrames) {
        mLimiterClock = 0.0f;
        mLimiterFrame = 0;
    }
}

void SFXObj_Engine::ReleaseRevEffect() {
    // The instance is released before the parameter block that holds its pointer is freed.
    // Clearing the member makes a repeated call do nothing.
    if (mRevEffect == nullptr) return;
    if (mRevEffect->instance != nullptr) Vrisk::Instance::Release(mRevEffect->instance);
    Vrisk::Free(mRevEffect);
    mRevEffect = nullptr;
}

void SFXObj_Engine::FireRevEffect() {
    // Only one effect is held at a time. Its block stays allocated after this returns, until the
    // next cut, Detach or the destructor.
    ReleaseRevEffect();
    mRevEffect = static_cast<RevEffectParams*>(Vrisk::Alloc(sizeof(RevEffectParams)));
    if (mRevEffect == nullptr) return;
    RevEffectParams& p = *mRevEffect;
    std::memset(&p, 0, sizeof p);
    p.volumeCeiling = 0x7fff;
    // 4096 is a ratio of 1, the scale SideSettings divides by. The sound is created with this
    // pitch and zero volume; the mixer's figures follow below.
    p.pitch = 4096;
    p.value25000 = 25000;
    const int variant = int(PresentationRandomInt(6));
    // Rolls above 2 are folded onto variant 2, which weights the choice towards it.
    p.variant = variant > 2 ? 2 : variant;
    if (CreateSoundInstance(kSH_FX_REV, &p, &p.instance) < 0 || p.instance == nullptr) {
        // Nulled so that ReleaseRevEffect later frees the block without touching an instance.
        p.instance = nullptr;
        return;
    }
    const QZXCar* state = CarState();
    int32_t base = GameplayAttrib::Read<int32_t>(state != nullptr ? state->mEngineBankA : nullptr,
                                                 EngineSoundKey::kRevVolume);
    // Bounded to 15 bits before multiplying. A base of 20000 at a level of 16384 gives a volume of
    // 10000.
    base = base < 0 ? 0 : (base > 0x7fff ? 0x7fff : base);
    const int32_t level = mMixIO != nullptr ? mMixIO->GetOutput(12, Zandrel::DMixIO::kLevel) : 0;
    const int32_t volume = (base * level) >> 15;
    p.volume = volume > 0x7fff ? 0x7fff : volume;
    p.value13 = mMixIO != nullptr ? mMixIO->GetOutput(13, Zandrel::DMixIO::kLevel) : 0;
    p.azimuth = mMixIO != nullptr ? mMixIO->GetOutput(1, Zandrel::DMixIO::kRaw) : 0;
    const int pitch = mMixIO != nullptr ? mMixIO->GetOutput(14, Zandrel::DMixIO::kRatio) : 0;
    p.pitch = pitch < 0 ? 0 : (pitch > 0x7fff ? 0x7fff : pitch);
    // Hands over the finished block, since volume, azimuth and pitch were set only after creation.
    Vrisk::Instance::Notify(p.instance, &p);
}

// ---- Per frame --------------------------------------------------------------------

float SFXObj_Engine::DelayTime(float d) {
    // Nothing is delayed up to 10 m. At 40 m the figure is 0.058 s, cut to 0.04, and from 100 m on
    // it is 0.175 s, cut to 0.16.
    const float held = Clamp(Finite(d), 10.0f, 100.0f);
    const float t = (held - 10.0f) * kMaxDelay / 90.0f;
    // Whole 20 ms steps; the small margin keeps exact steps (0.06 s at
    // 50 m is 3 steps and a little) from being lost to rounding.
    return std::floor(t / 0.02f + 1e-4f) * 0.02f;
}

float SFXObj_Engine::NearestViewDistance() const {
    const QZX_CarState* car = Car();
    if (car == nullptr) return kFarAway;
    const Vector3 p = car->Position();
    AudioCameraServices& cameras = AudioService<AudioCameraServices>();
    float d = kFarAway;
    for (int view = 1; view <= 2; ++view) {
        AudioCamera camera{};
        // Views without a camera are passed over. If none yields a usable distance the result is
        // kFarAway, which DelayTime treats as 100 m.
        if (!cameras.GetCamera(view, camera)) continue;
        const float dx = camera.position[0] - p.x, dy = camera.position[1] - p.y,
                    dz = camera.position[2] - p.z;
        const float v = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (std::isfinite(v) && v < d) d = v;
    }
    return d;
}

void SFXObj_Engine::SideSettings(float d, EngineSideSettings& engine, EngineSideSettings& exhaust) {
    // Works out both sides' level, pan and pitch from the sound set, the mixer outputs and the
    // camera. It also stores the balance it used in mExhaustBalance.
    const QZXCar* state = CarState();
    const QZX_CarState* car = Car();
    const Attrib::Instance* set = state != nullptr ? state->mEngineSoundSet : nullptr;
    const bool setFits = set != nullptr && set->IsValid() &&
                         Attrib::Gen::Fits(set->GetCollection(), 0, EngineSoundLayout::kSize);
    const float exhaustAttribute =
        setFits ? float(LayoutValue<uint16_t>(*set, EngineSoundLayout::kExhaustLevel)) / 32767.0f : 0.0f;
    const float engineAttribute =
        setFits ? float(LayoutValue<uint16_t>(*set, EngineSoundLayout::kEngineLevel)) / 32767.0f : 0.0f;
    auto output = [&](int k, int kind) { return mMixIO != nullptr ? mMixIO->GetOutput(k, kind) : 0; };
    // 1. Levels.
    const float osc = 1.0f + (mController != nullptr ? Finite(mController->mOscillation) : 0.0f);
    engine = EngineSideSettings{};
    exhaust = EngineSideSettings{};
    engine.level =
        Clamp(engineAttribute * float(output(2, Zandrel::DMixIO::kLevel)) / 32767.0f * osc, 0.0f, 1.0f);
    exhaust.level =
        Clamp(exhaustAttribute * float(output(4, Zandrel::DMixIO::kLevel)) / 32767.0f * osc, 0.0f, 1.0f);
    // 2. Radius and centre level 1; only the exhaust feeds the delay.
    exhaust.delaySend = exhaustAttribute;
    // 3. Which side faces the listener.
    const int kind = CarKind();
    // The 9 used without a car state matches none of the views tested below.
    const int view = state != nullptr ? state->mCameraView : 9;
    const bool cinematic = AudioService<AudioCinematicServices>().IsPlaying();
    float balance = mExhaustBalance;
    bool weigh = true;
    // Tested before the views, so the camera view has no bearing on these cars.
    if (kind == kMgrAICar || kind == 4) {
        balance = cinematic ? kCinematicBalance : kDefaultBalance;
    } else if (view == 0 || view == 1) {
        // Views 0 and 1 use a fixed mix. Clearing weigh skips the facing step, which would
        // overwrite these factors.
        engine.centre = view == 0 ? 0.0f : 0.85f;
        engine.factor = 1.0f;
        exhaust.factor = 1.0f;
        exhaust.radius = 0.75f;
        exhaust.centre = 0.0f;
        weigh = false;
    } else if (view == 5 || cinematic) {
        balance = kCinematicBalance;
    } else {
        balance = setFits ? LayoutFloat(*set, EngineSoundLayout::kExhaustBalance) : 0.0f;
    }
    // 4. In front of the car the engine dominates, behind it the exhaust;
    // the effect fades out 40 m away.
    if (weigh && car != nullptr) {
        const Vector3 p = car->Position();
        const Vector3& l = AudioListeners[0].cameraPosition;
        Vector3 u{l.x - p.x, l.y - p.y, l.z - p.z};
        const float ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
        const Vector3 f = car->Forward();
        const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
        float c = 0.0f;
        // If either vector has almost no length the cosine stays 0, midway between front and rear,
        // and nothing is divided by zero.
        if (ul > 1e-6f && fl > 1e-6f) c = (u.x * f.x + u.y * f.y + u.z * f.z) / (ul * fl);
        c = Clamp(Finite(c), -1.0f, 1.0f);
        // Runs from 0 behind the car, or 40 m away, to 1 at the front up close. At 10 m straight
        // ahead it is 0.75, so a balance of 0.65 gives the exhaust 0.5125 and the engine 0.8375.
        // Behind the car they get 1 and 0.35.
        const float w = (40.0f - std::fmin(Finite(d), 40.0f)) * (c + 1.0f) / 2.0f / 40.0f;
        exhaust.factor = std::fmax(1.0f - balance * w, 0.5f);
        engine.factor = 1.0f - balance + balance * w;
        mExhaustBalance = balance;
    }
    // 5. Azimuths in degrees; 6. pitch multipliers.
    engine.azimuth = float(output(0, Zandrel::DMixIO::kRaw)) * 360.0f / 65536.0f;
    exhaust.azimuth = float(output(1, Zandrel::DMixIO::kRaw)) * 360.0f / 65536.0f;
    engine.pitch = float(output(5, Zandrel::DMixIO::kRatio)) / 4096.0f;
    exhaust.pitch = float(output(6, Zandrel::DMixIO::kRatio)) / 4096.0f;
}

void SFXObj_Engine::Silence() {
    // Only the panners' levels are zeroed; the voices stay built, and the next full Process
    // restores the levels.
    if (!HasAllVoices()) return;
    AudioCoreLock lock(GetAudioSystem());
    Set(mVoices[kEngineVoice].At(kPanner), Pan2D::ATTRIBUTE_SETMAINLEVEL, 0.0f);
    Set(mVoices[kExhaustVoice].At(kPanner), Pan2D::ATTRIBUTE_SETMAINLEVEL, 0.0f);
    Set(mVoices[kDelayVoice].At(kDelayPanner), Pan2D::ATTRIBUTE_SETMAINLEVEL, 0.0f);
}

void SFXObj_Engine::Process() {
    if (!mStarted || mController == nullptr) {
        Silence();
        return;
    }
    auto output = [&](int k) {
        return mMixIO != nullptr ? float(mMixIO->GetOutput(k, Zandrel::DMixIO::kLevel)) : 0.0f;
    };
    // 1. The controller's figures.
    float n = Finite(mController->mEngineSpeed);
    float load = Finite(mController->mLoad);
    float throttle = Finite(mController->mThrottle);
    const float rate = Finite(mController->mMeanChange) * mRpmSpan;
    // 2, 3.
    RevLimiter(n, load, throttle);
    // Kept for PlayerEngineRpm, so what that reports includes the limiter's dip.
    const float rpm = mRpmSpan * n + mRpmFloor;
    mRpm = rpm;
    // 4, 5.
    const float d = std::fmin(NearestViewDistance(), kFarAway);
    EngineSideSettings sides[2];
    SideSettings(d, sides[kEngineSide], sides[kExhaustSide]);
    // 6. The track blocks.
    const float density = mDensityLow + (mDensityHigh - mDensityLow) * n;
    const float gear = Finite(mController->mGearValue);
    // Both tracks get the same engine figures, each set before its Update; only the pitch differs
    // between the sides.
    mEngineTrack.SetEngine(rpm, rate, load, gear, throttle);
    mEngineTrack.Update(sides[kEngineSide].pitch, density);
    mExhaustTrack.SetEngine(rpm, rate, load, gear, throttle);
    mExhaustTrack.Update(sides[kExhaustSide].pitch, density);
    // 7. The filters, wandering for the cars heard from outside.
    float lpf = output(7), hpf = output(8);
    float resonanceQ = 2.0f;
    const int kind = CarKind();
    // Grows with distance up to 1 at 50 m, so the walks move faster further off. For an AI car the
    // resonance step is 20 at 10 m, by the floor, and 35.92 at 40 m.
    const float k = std::fmin(d, 50.0f) / 50.0f;
    if (kind == kMgrAICar) {
        mResonance.step = std::fmax(44.9f * k, 20.0f);
        mLowPass.centre = lpf;
        mLowPass.halfRange = 0.0f;
        mLowPass.step = 10.0f * k;
        mHighPass.centre = hpf;
        mHighPass.halfRange = 0.0f;
        mHighPass.step = 10.0f * k;
        mResonance.Step();
        mLowPass.Step();
        mHighPass.Step();
        lpf = std::fmax(mLowPass.value, 0.0f);
        hpf = std::fmax(mHighPass.value, 0.0f);
    } else if (kind == kMgrPlayerCar) {
        mResonance.step = std::fmax(25.2427f * k, 20.0f);
        mResonance.Step();
        resonanceQ = 6.447573f;
    }
    // For kinds other than AI and player cars the walk is never stepped, so this stays at the
    // centre set in Init.
    const float resonanceFrequency = mResonance.value;
    // 8, 9.
    const float resonanceGain = std::fmax(output(9) / 32767.0f, 0.2f);
    const float delay = DelayTime(d);
    // 10, 11.
    AudioCoreLock lock(GetAudioSystem());
    for (int side = 0; side < 2; ++side) {
        const VoduVoice& v = mVoices[kEngineVoice + side];
        const Filters& f = mFilters[side];
        const EngineSideSettings& s = sides[side];
        // Init fills mFilters only for the player's car, so other cars leave these two filters
        // alone.
        if (kind == kMgrPlayerCar) {
            Set(v.At(kBodyFilter), PeakingIir2::ATTRIBUTE_SETFREQUENCY, f.bodyFrequency);
            Set(v.At(kBodyFilter), PeakingIir2::ATTRIBUTE_SETGAIN, f.bodyGain);
            Set(v.At(kBodyFilter), PeakingIir2::ATTRIBUTE_SETQ, f.bodyQ);
            // A four-stroke cylinder fires once in two turns, hence 120: eight cylinders at 6000
            // rpm give 400 Hz.
            Set(v.At(kFiringFilter), PeakingIir2::ATTRIBUTE_SETFREQUENCY,
                f.cylinders * std::fabs(rpm) / 120.0f);
            Set(v.At(kFiringFilter), PeakingIir2::ATTRIBUTE_SETGAIN, f.firingGain);
            Set(v.At(kFiringFilter), PeakingIir2::ATTRIBUTE_SETQ, f.firingQ);
        }
        Set(v.At(kLowPass), LowPassButterworth::ATTRIBUTE_SETFREQUENCY, lpf);
        Set(v.At(kHighPass), HighPassButterworth::ATTRIBUTE_SETFREQUENCY, hpf);
        Set(v.At(kResonanceFilter), PeakingIir2::ATTRIBUTE_SETFREQUENCY, resonanceFrequency);
        Set(v.At(kResonanceFilter), PeakingIir2::ATTRIBUTE_SETGAIN, resonanceGain);
        Set(v.At(kResonanceFilter), PeakingIir2::ATTRIBUTE_SETQ, resonanceQ);
        Set(v.At(kDelaySend), Send::ATTRIBUTE_SETGAIN, s.delaySend);
        Set(v.At(kPanner), Pan2D::ATTRIBUTE_SETMAINLEVEL, s.level * s.factor);
        Set(v.At(kPanner), Pan2D::ATTRIBUTE_SETAZIMUTH, s.azimuth);
        Set(v.At(kPanner), Pan2D::ATTRIBUTE_SETRADIUS, s.radius);
        Set(v.At(kPanner), Pan2D::ATTRIBUTE_SETCENTERLEVEL, s.centre);
    }
    const VoduVoice& dv = mVoices[kDelayVoice];
    // The delay voice is panned with the engine side's azimuth, radius and centre level, although
    // the exhaust feeds it.
    const EngineSideSettings& e = sides[kEngineSide];
    Set(dv.At(kPositionalSend), Send::ATTRIBUTE_SETGAIN, 0.0f);
    Set(dv.At(kWorldSend), Send::ATTRIBUTE_SETGAIN, output(3) / 32767.0f);
    Set(dv.At(kDelayLine), Delay::ATTRIBUTE_SETFEEDBACK, kDelayFeedback);
    Set(dv.At(kDelayLine), Delay::ATTRIBUTE_SETDELAYTIME, delay);
    Set(dv.At(kDelayLowPass), LowPassButterworth::ATTRIBUTE_SETFREQUENCY, output(10));
    Set(dv.At(kDelayPanner), Pan2D::ATTRIBUTE_SETMAINLEVEL, output(11) / 32767.0f);
    Set(dv.At(kDelayPanner), Pan2D::ATTRIBUTE_SETAZIMUTH, e.azimuth);
    Set(dv.At(kDelayPanner), Pan2D::ATTRIBUTE_SETRADIUS, e.radius);
    Set(dv.At(kDelayPanner), Pan2D::ATTRIBUTE_SETCENTERLEVEL, e.centre);
}

// ---- Queries ---------------------------------------------------------------------

float PlayerEngineRpm(int player) {
    QZXSound* sound = QZXSound::Get();
    CSTATE_Base* state = sound != nullptr ? sound->GetPlayerCarState(player) : nullptr;
    SndBase* node = state != nullptr ? state->FindObject(10) : nullptr;
    // The class record is checked before the cast, because the lookup returns a plain SndBase. A
    // missing sound system, state or object also answers 0.
    if (node == nullptr || !node->GetClassRecord()->DerivesFrom(SFXObj_Engine::ClassRecord())) return 0.0f;
    const auto* engine = static_cast<const SFXObj_Engine*>(node);
    // The started test keeps the last rpm from being reported after Detach.
    return engine->IsStarted() ? engine->Rpm() : 0.0f;
}

AudioMemBase* CreateEngineObject(int createArgument) {
    return new ("SFXObj_Engine", createArgument != 0) SFXObj_Engine();
}
