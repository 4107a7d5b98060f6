/*
 * Turns the reverb zone around the player's car into settings for one reverberator and two side
 * delays. Parameters sit in three blocks of 25 floats: FillTarget loads a preset into mTarget,
 * Update blends from mStart towards it into mApplied, and SideChain then derives each side's delay
 * and gain from the blended figures. Apply reads mApplied alone and sends it to the voices under
 * the core lock. Update only marks a fade as done and Process ends it, so the final values still
 * go out whole. Until SetDependency has supplied the track path controller, Update returns at
 * once.
 */
#include "audio/game/world/WorldReverb.h"

#include "attrib/Database.h"
#include "attrib/Key.h"
#include "audio/engine/plugins/Delay.h"
#include "audio/engine/plugins/Gain.h"
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/engine/plugins/Pan2D.h"
#include "audio/engine/plugins/ReverbModel1.h"
#include "audio/engine/plugins/Send.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/SoundServices.h"
#include "audio/game/SubMixMgr.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/world/PresetWords.h"
#include "audio/game/world/WorldControllers.h"
#include "core/Hash.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace xj::audio::core;

namespace {

// Metres per second, so a distance divided by it is a delay in seconds: 34.3 gives 0.1.
constexpr float kSpeedOfSound = 343.0f;
constexpr int32_t kFull = 32767;

// A preset's record as floats (words 1..20 at 0..19).
void ReadRecord(const Attrib::Instance& preset, float (&out)[20]) {
    ReadPresetWords(preset, out);
}

// A null anywhere along the chain gives null, and Apply then returns without setting a parameter.
voduWorldVerb* WorldVoices() {
    QZXSound* sound = QZXSound::Get();
    XJAudioCoreWrapper* wrapper = sound != nullptr ? sound->mWrapper : nullptr;
    return wrapper != nullptr && wrapper->mSubMixMgr != nullptr ? wrapper->mSubMixMgr->mWorldVerb : nullptr;
}

System* Core() {
    QZXSound* sound = QZXSound::Get();
    return sound != nullptr && sound->mWrapper != nullptr ? sound->mWrapper->mCore : nullptr;
}

} // namespace

const SoundClassRecord* SFXObj_WorldReverb::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXObj_WorldReverb");
    return record;
}

// The limit to 0..99 keeps the number at two digits: 13 characters, two digits and the terminator
// fill the 16 bytes exactly.
void SFXObj_WorldReverb::PresetName(int i, char (&out)[16]) {
    std::snprintf(out, sizeof out, "world_reverb_%02d", i < 0 ? 0 : (i > 99 ? 99 : i));
}

// The indices 8 and 10 are those GetDependencyType asks for; a controller of another type under
// either one leaves its pointer null.
void SFXObj_WorldReverb::SetDependency(SndBase* controller) {
    if (controller == nullptr) return;
    const uint32_t index = controller->GetClassRecord()->ClassIndex();
    if (index == 8) mTrackPath = dynamic_cast<SFXCTL_TrackPath*>(controller);
    if (index == 10) mTunnel = dynamic_cast<SFXCTL_Tunnel*>(controller);
}

// word(k) counts from 1, so word(12) is w[11]. The delay from word(19) and the gain of 1 are sent
// only by Init; from then on SideChain computes both.
void SFXObj_WorldReverb::FillTarget() {
    float w[20];
    ReadRecord(mPreset, w);
    auto word = [&](int k) { return w[k - 1]; };
    mTarget[kWrPositionalSend] = word(12);
    mTarget[kWrSideSend] = word(1);
    mTarget[kWrEqFrequency] = word(6);
    mTarget[kWrEqQ] = word(2);
    mTarget[kWrEqGain] = word(5);
    mTarget[kWrWord3] = word(3);
    mTarget[kWrWord4] = word(4);
    mTarget[kWrSpaceSize] = word(8);
    mTarget[kWrBrightness] = word(10);
    mTarget[kWrReverbTime] = word(7);
    mTarget[kWrOutputGain] = word(9);
    for (int first : {kWrLeftDistance, kWrRightDistance}) {
        float* s = mTarget + first;
        const bool left = first == kWrLeftDistance;
        s[kSideDistance] = mTrackPath != nullptr ? (left ? mTrackPath->mLeft : mTrackPath->mRight) : 20.0f;
        s[kSideReference] = word(14);
        s[kSideFactor] = word(18);
        s[kSideDelay] = word(19);
        s[kSideHighPass] = word(16);
        s[kSideLowPass] = word(15);
        s[kSideGain] = 1.0f;
    }
}

void SFXObj_WorldReverb::Init() {
    SndBase::Init();
    for (int i = 0; i < kPresets; ++i) {
        char name[16];
        PresetName(i, name);
        // Two hashes of one name: Update compares the first with the key a zone carries, and the
        // second finds the preset's record.
        mPresetNames[i] = {StringHash(name), Attrib::StringToKey(name)};
    }
    mPresetClass = WorldReverbKey::kPresetClass;
    mCurrentKey = mPreviousKey = mPresetNames[0].key;
    mPresetIndex = 0;
    mPreset = Attrib::Instance(mPresetClass, mCurrentKey);
    FillTarget();
    std::memcpy(mStart, mTarget, sizeof mStart);
    std::memcpy(mApplied, mTarget, sizeof mApplied);
    // Has to come before Apply, which does nothing while mVoices is null.
    mVoices = WorldVoices();
    Apply(true);
}

// The delay covers the larger of the limited distance and the reference. With limits 20 and 100,
// reference 20 and factor 1, a distance of 60 gives e = 40, a delay of 60 / 343 = 0.175 s and a
// gain of 20 / 60 = 0.33. At 250 the delay stops at 100 / 343 = 0.29 s while the gain still falls
// to 0.08.
void SFXObj_WorldReverb::SideChain(int first) {
    float* s = mApplied + first;
    const float raw = s[kSideDistance];
    const float lo = mTrackPath != nullptr ? mTrackPath->mMinimum : 1.0f;
    const float hi = mTrackPath != nullptr ? mTrackPath->mMaximum : 100.0f;
    const float d = std::isfinite(raw) ? std::fmin(std::fmax(raw, lo), hi) : lo;
    const float r = s[kSideReference];
    const float e = std::fmax(0.0f, d - r);
    s[kSideDelay] = (r + e) * s[kSideFactor] / kSpeedOfSound;
    // The gain falls with the distance itself, before it is limited.
    s[kSideGain] = e != 0.0f && raw > 0.0f ? r / raw : 1.0f;
}

void SFXObj_WorldReverb::Update(float dt) {
    if (mTrackPath == nullptr) return;
    if (mTrackPath->mZoneChanged != 0) {
        mPreviousKey = mCurrentKey;
        const uint32_t wanted = mTrackPath->mWorldReverbKey;
        // A key that matches none of the names leaves mCurrentKey as it was, so no fade starts and
        // the present preset stays.
        for (int i = 0; i < kPresets; ++i) {
            if (mPresetNames[i].nameHash != wanted) continue;
            mCurrentKey = mPresetNames[i].key;
            mPresetIndex = i;
            break;
        }
        if (mCurrentKey != mPreviousKey) {
            // Starting from mApplied rather than the old target lets a zone entered in mid-fade
            // carry on from the values reached, without a jump.
            std::memcpy(mStart, mApplied, sizeof mStart);
            mPreset = Attrib::Instance(mPresetClass, mCurrentKey);
            FillTarget();
            float w[20];
            ReadRecord(mPreset, w);
            mFadeElapsed = 0.0f;
            // Word 13 of the preset being entered; the one being left has no say in the time.
            mFadeTime = w[12];
            mFading = 1;
        }
    } else {
        // Written to both blocks: without a fade the new distance counts at once, and a running
        // fade heads for the live distance.
        mTarget[kWrLeftDistance] = mApplied[kWrLeftDistance] = mTrackPath->mLeft;
        mTarget[kWrRightDistance] = mApplied[kWrRightDistance] = mTrackPath->mRight;
    }
    if (mFading != 0) {
        // The share of the old values still left, from 1 down to 0. Half a second into a 2 s fade
        // it is 0.75, so a value going from 100 to 20 stands at 80.
        float w = 0.0f;
        if (mFadeTime > 0.0f && std::isfinite(mFadeTime)) {
            mFadeElapsed = std::fmin(mFadeElapsed + (std::isfinite(dt) ? dt : 0.0f), mFadeTime);
            if (mFadeElapsed >= mFadeTime) mFadeDone = 1;
            w = 1.0f - mFadeElapsed / mFadeTime;
        } else {
            // No fade time to speak of: the preset's values at once.
            mFadeElapsed = 0.0f;
            mFadeDone = 1;
        }
        for (int i = 0; i < kWrParamCount; ++i) {
            // The delays and gains follow the distances, never the fade.
            const int side = i >= kWrRightDistance ? i - kWrRightDistance : i - kWrLeftDistance;
            if (i >= kWrLeftDistance && (side == kSideDelay || side == kSideGain)) continue;
            mApplied[i] = mTarget[i] + (mStart[i] - mTarget[i]) * w;
        }
    }
    // Runs after the blend, whose distance, reference and factor it reads, and before Apply, which
    // sends the results.
    SideChain(kWrLeftDistance);
    SideChain(kWrRightDistance);
    Apply(mFading != 0);
    // Cleared first so that a preset just left does not stay reported. Preset 14, for instance,
    // then raises input 2 alone; in state 13 all four stay at 0.
    for (int i = 0; i < 4; ++i)
        SetInput(i, 0);
    if (AudioService<AudioCinematicServices>().StateWord() != 13) {
        static constexpr int kWordPresets[4] = {10, 11, 14, 15};
        for (int i = 0; i < 4; ++i)
            if (mPresetIndex == kWordPresets[i]) SetInput(i, kFull);
    }
}

void SFXObj_WorldReverb::Process() {
    // Clearing mFading in Update itself would make its last Apply skip the equaliser, sends and
    // reverberator, leaving them one step short of the target.
    if (mFading != 0 && mFadeDone != 0) {
        mFading = 0;
        mFadeDone = 0;
    }
}

void SFXObj_WorldReverb::Apply(bool whole) const {
    if (mVoices == nullptr) return;
    System* core = Core();
    if (core == nullptr) return;
    AudioCoreLock lock(core);
    const VoduVoice& world = mVoices->mVoices[kWorldVerb];
    if (whole) {
        SetFiniteVoduParameter(world.At(1), PeakingIir2::ATTRIBUTE_SETFREQUENCY, mApplied[kWrEqFrequency]);
        SetFiniteVoduParameter(world.At(1), PeakingIir2::ATTRIBUTE_SETGAIN, mApplied[kWrEqGain]);
        SetFiniteVoduParameter(world.At(1), PeakingIir2::ATTRIBUTE_SETQ, mApplied[kWrEqQ]);
        SetFiniteVoduParameter(world.At(2), Send::ATTRIBUTE_SETGAIN, mApplied[kWrPositionalSend]);
        SetFiniteVoduParameter(world.At(3), Send::ATTRIBUTE_SETGAIN, mApplied[kWrSideSend]);
        SetFiniteVoduParameter(world.At(4), Send::ATTRIBUTE_SETGAIN, mApplied[kWrSideSend]);
        SetFiniteVoduParameter(world.At(5), ReverbModel1::ATTRIBUTE_SETREVERBTIME, mApplied[kWrReverbTime]);
        SetFiniteVoduParameter(world.At(5), ReverbModel1::ATTRIBUTE_SETSPACESIZE, mApplied[kWrSpaceSize]);
        SetFiniteVoduParameter(world.At(5), ReverbModel1::ATTRIBUTE_SETBRIGHTNESS, mApplied[kWrBrightness]);
        SetFiniteVoduParameter(world.At(6), Gain::ATTRIBUTE_SETGAIN, mApplied[kWrOutputGain]);
    }
    // Azimuths in degrees, mirrored about straight ahead: 300 is 60 to the left.
    const struct {
        int voice;
        int first;
        float azimuth;
    } chains[2] = {{kWorldLeftChain, kWrLeftDistance, 300.0f}, {kWorldRightChain, kWrRightDistance, 60.0f}};
    for (const auto& c : chains) {
        const VoduVoice& v = mVoices->mVoices[c.voice];
        const float* s = mApplied + c.first;
        // The preset's factor can stretch the delay beyond the limit SideChain puts on the
        // distance, so it is held to 0..kLongestDelay here.
        const float delay =
            std::isfinite(s[kSideDelay]) ? std::fmin(std::fmax(s[kSideDelay], 0.0f), kLongestDelay) : 0.0f;
        SetFiniteVoduParameter(v.At(1), Delay::ATTRIBUTE_SETDELAYTIME, delay);
        SetFiniteVoduParameter(v.At(1), Delay::ATTRIBUTE_SETFEEDBACK, 0.0f);
        SetFiniteVoduParameter(v.At(2), HighPassIir2::ATTRIBUTE_SETFREQUENCY, s[kSideHighPass]);
        SetFiniteVoduParameter(v.At(3), LowPassIir2::ATTRIBUTE_SETFREQUENCY, s[kSideLowPass]);
        SetFiniteVoduParameter(v.At(4), Gain::ATTRIBUTE_SETGAIN, s[kSideGain]);
        SetFiniteVoduParameter(v.At(5), Pan2D::ATTRIBUTE_SETAZIMUTH, c.azimuth);
    }
}

AudioMemBase* CreateWorldReverbObject(int createArgument) {
    return new ("SFXObj_WorldReverb", createArgument != 0) SFXObj_WorldReverb();
}
