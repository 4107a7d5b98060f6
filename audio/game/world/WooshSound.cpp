/*
 * Plays one woosh for one drive-by and detaches the drive-by when the sound has finished. SetState
 * and SetDependency must come before Init, which reads the drive-by's request, picks a splice
 * group from it and starts a SpliceSet that this object owns. Process then turns mixer outputs
 * into volume, pitch and pan for that set, while Update waits for it to go inactive. The rotation
 * counters belong to the file, not to an object, so successive wooshes vary.
 */
#include "audio/game/world/WooshSound.h"

#include "audio/game/AudioMemory.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/effects/CollisionSound.h"
#include "audio/game/effects/EffectVoices.h"
#include "audio/game/splicer/SpliceManager.h"

#include <cmath>

namespace {

constexpr int kWooshBank = 0;
constexpr int kInputKind12 = 13;
constexpr int kInputStart = 11;
constexpr int kInputVelocity = 12;
constexpr int kPitchOutput = 14;

int gCounters[2] = {0, 0}; // the other kinds', kind 12's

} // namespace

// Each row spans levels * variations consecutive groups, so kind 4 has 75 to 83. Rows can overlap:
// kind 12's 21 to 26 are also the top level of kind 2, which spans 9 to 26.
WooshRow WooshRowOfKind(int kind) {
    switch (kind) {
    case 1:
        return {57, 3, 6};
    case 2:
        return {9, 3, 6};
    case 3:
        return {33, 2, 6};
    case 4:
        return {75, 3, 3};
    case 5:
    case 7:
        return {84, 2, 3};
    case 8:
    case 9:
        return {45, 2, 6};
    case 11:
        return {27, 2, 3};
    case 12:
        return {21, 1, 6};
    case 13:
        return {90, 3, 6};
    case 14:
        return {108, 3, 6};
    case 15:
        return {126, 3, 6};
    case 16:
        return {144, 3, 6};
    case 17:
        return {162, 3, 6};
    default:
        return {0, 3, 3};
    }
}

// Kinds that play the same groups can still have separate volumes: 5 and 7 share a row but read
// outputs 5 and 7.
int WooshVolumeOutput(int kind) {
    switch (kind) {
    case 2:
        return 2;
    case 3:
        return 8;
    case 4:
        return 4;
    case 5:
        return 5;
    case 6:
        return 6;
    case 7:
        return 7;
    case 8:
        return 3;
    case 10:
        return 9;
    case 12:
        return 10;
    default:
        return 1;
    }
}

float WooshVelocity(float speed) {
    if (!std::isfinite(speed)) return 0.0f;
    float r = WooshTunnelRamp.Evaluate(speed);
    // The negated test also turns a NaN from the ramp into 0. The 0.99 cap keeps the velocity at
    // or below 125.73, so the level computed in NextWooshGroup stays below row.levels.
    if (!(r > 0.0f)) r = 0.0f;
    if (r > 0.99f) r = 0.99f;
    const float v = r * 127.0f;
    return v < 0.0f ? 0.0f : (v > 127.0f ? 127.0f : v);
}

int& WooshCounter(bool kind12) {
    return gCounters[kind12 ? 1 : 0];
}

void ResetWooshCounters() {
    gCounters[0] = gCounters[1] = 0;
}

int NextWooshGroup(int kind, float speed) {
    const WooshRow row = WooshRowOfKind(kind);
    const float v = WooshVelocity(speed);
    int& counter = WooshCounter(kind == 12);
    // The modulo lets kinds with 3 and 6 variations share a counter. Counter 5, kind 4 and
    // velocity 100 give c = 2 and level int(2.34) = 2, so group 75 + 2 + 3 * 2 = 83, and the
    // counter becomes 3.
    const int c = counter < 0 ? 0 : counter % row.variations;
    counter = c + 1;
    return row.firstGroup + c + row.variations * int(v / 128.0f * float(row.levels));
}

SFXObj_WooshNG::~SFXObj_WooshNG() {
    Stop();
}

const SoundClassRecord* SFXObj_WooshNG::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXObj_WooshNG");
    return record;
}

void SFXObj_WooshNG::SetDependency(SndBase* controller) {
    if (controller == nullptr || controller->GetClassRecord()->ClassIndex() != 0) return;
    mPosition = dynamic_cast<SFXCTL_3DObjPos*>(controller);
}

void SFXObj_WooshNG::SetState(CSTATE_Base* state) {
    SndBase::SetState(state);
    mDriveBy = state != nullptr && state->GetClassRecord()->DerivesFrom(&CSTATE_DriveBy::kClassRecord)
                   ? static_cast<CSTATE_DriveBy*>(state)
                   : nullptr;
}

void SFXObj_WooshNG::Init() {
    SndBase::Init();
    if (mDriveBy == nullptr) return;
    const DriveByRequest& d = mDriveBy->mData;
    if (mPosition != nullptr) {
        mPosition->SetSourcePosition(d.position);
        mPosition->SetVelocitySource(nullptr);
    }
    const float v = WooshVelocity(d.speed);
    if (d.kind == 12) SetInput(kInputKind12, 32767);
    mGroup = NextWooshGroup(d.kind, d.speed);
    // The velocity word as the mix map reads it (0 for every velocity up
    // to 127).
    int32_t word = int32_t(v) * 256;
    if (word < 0) word = 0;
    if (word > 32767) word = 32767;
    SetInput(kInputVelocity, word >> 15);

    // Frees a set left by an earlier Init before mSplice is overwritten.
    Stop();
    SpliceManager* splicer = TheSpliceManager();
    if (splicer != nullptr && RegisterRootSpliceBank(kWooshBankNameKey, kWooshBank)) {
        QZXSound::SetAllocLabel("Whoosh Splice");
        mSplice = new SpliceSet();
        const QZXSound* sound = QZXSound::Get();
        auto* destination =
            sound != nullptr && sound->mWrapper != nullptr
                ? reinterpret_cast<xj::audio::core::SubMix*>(sound->mWrapper->mMasterInstances[0])
                : nullptr;
        if (splicer->CreateSet(*mSplice, kWooshBank, mGroup, destination)) {
            splicer->StartSet(*mSplice, 0.0f, 0.0f, 0.0f, 0.0f);
        } else {
            // No set was created, so only the holder is deleted; Stop would also call DestroySet.
            delete mSplice;
            mSplice = nullptr;
        }
    }
    SetInput(kInputStart, 32767);
}

void SFXObj_WooshNG::Stop() {
    if (mSplice == nullptr) return;
    if (SpliceManager* splicer = TheSpliceManager()) splicer->DestroySet(*mSplice);
    delete mSplice;
    mSplice = nullptr;
}

void SFXObj_WooshNG::Update(float) {
    if (mDriveBy == nullptr || mDriveBy->mAttached == 0 || mSplice == nullptr) return;
    SpliceManager* splicer = TheSpliceManager();
    if (splicer != nullptr && splicer->IsSetActive(*mSplice)) return;
    // Stopping first means that a Stop reached through the detach finds mSplice null and returns.
    Stop();
    mDriveBy->Detach();
}

void SFXObj_WooshNG::Process() {
    // Init raised these two inputs, and dropping them here makes them pulses. This comes before
    // the early return so that they fall even when no set is playing.
    SetInput(kInputStart, 0);
    SetInput(kInputKind12, 0);
    if (mDriveBy == nullptr || mDriveBy->mAttached == 0 || mSplice == nullptr) return;
    const float pitch = float(OutPitch(*this, kPitchOutput)) / 4096.0f;
    const float volume = float(OutLevel(*this, WooshVolumeOutput(mDriveBy->mData.kind))) / 32767.0f;
    // A full turn is 65536, so an output of 16384 gives 90 degrees.
    const float pan = float(OutRaw(*this, 0)) * 360.0f / 65536.0f;
    if (SpliceManager* splicer = TheSpliceManager())
        splicer->UpdateSet(*mSplice, volume, pitch, pan, AudioFrameTime);
}

AudioMemBase* CreateWooshObject(int createArgument) {
    return new ("SFXObj_WooshNG", createArgument != 0) SFXObj_WooshNG();
}
