/*
 * Turns interface sound numbers and game messages into sound instances. A UI index is routed to
 * one of two players, which scales the volume by a mix output of the registered effect object,
 * fills a clamped record and releases the instance as soon as it is created. The front-end/HUD
 * object registers itself in Init, withdraws in its destructor and copies its mix outputs to a
 * global table in PostUpdate. The common object keeps its records instead: a message creates them,
 * and Process refreshes their levels and frees them once nobody else holds the instance.
 */
#include "audio/game/objects/FrontEndSound.h"

#include "attrib/Instance.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"

#include <cstdlib>
#include <cstring>

float UISoundOneShotOverride = -1.0f;
uint32_t FrontEndMixTable[15] = {};

namespace {

int Held(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

constexpr uint32_t kBankListKey = 0x9849F8DFu;

} // namespace

// ---- The players ---------------------------------------------------------------------

void* QZXUISoundPlayer::operator new(size_t size) {
    return std::malloc(size);
}

void QZXUISoundPlayer::operator delete(void* block) {
    std::free(block);
}

int QZXUISoundPlayer::MixLevel(int channel) const {
    return mEffect != nullptr ? mEffect->GetMixOutput(channel, Zandrel::DMixIO::kLevel) : 0;
}

bool QZXUISoundPlayer::HasActiveOutput() const {
    // The whole pointer chain is tested, so a missing effect object or mix block counts as
    // inactive.
    return mEffect != nullptr && mEffect->mMixIO != nullptr && mEffect->mMixIO->mOutputs != nullptr &&
           mEffect->mMixIO->mOutputs->mActive != 0;
}

void QZXUISoundPlayer::PlaySound(SoundHandleId handle, int sampleIndex, int volume, int pitch, int parameter4,
                                 int flag) {
    QZXSound::LabelAllocFor(mEffect);
    auto* record = static_cast<UISoundPlayRecord*>(Vrisk::Alloc(sizeof(UISoundPlayRecord)));
    // Without memory for the record the play is dropped and the caller is not told.
    if (record == nullptr) return;
    *record = UISoundPlayRecord{nullptr,
                                Held(sampleIndex, 0, 2000),
                                Held(volume, 0, 0x7fff),
                                Held(pitch, 0, 8191),
                                Held(parameter4, 0, 0xffff),
                                Held(flag, 0, 1)};
    VriskInstance* instance = nullptr;
    // A negative result leaves the record's instance null, and the release below is then skipped.
    if (CreateSoundInstance(handle, record, &instance) >= 0) record->instance = instance;
    // The record is reachable through mCurrent only until this call ends; the pointer is cleared
    // below because the record is freed.
    mCurrent = record;
    if (record->instance != nullptr) Vrisk::Instance::Release(record->instance);
    Vrisk::Free(record);
    mCurrent = nullptr;
}

// A result of 0 means the output was inactive; -1 comes back both after a play and when audio is
// off or a pointer is null.
int QZXCommon::PlayWithParams(const UISoundParams* r) {
    if (!IsAudioEnabled() || mEffect == nullptr || r == nullptr) return -1;
    if (!HasActiveOutput()) return 0;
    // The caller's volume is not clamped yet, so the product is taken in 64 bits. Volume 16384 at
    // mix level 32767 gives 16383.
    const int volume = int((int64_t(r->volume) * MixLevel(1)) >> 15);
    PlaySound(kSH_PlayCommonSample, r->sampleIndex, volume, r->pitch, r->parameter4, 0);
    return -1;
}

int QZXCommon::Play(int index) {
    if (!IsAudioEnabled() || mEffect == nullptr) return -1;
    int level = MixLevel(1);
    // -1 is the idle value, so 0 still counts as an override and mutes the play. With 0.5 the
    // factor becomes 16383, and a mix level of 32767 drops to 16382.
    if (UISoundOneShotOverride > -1.0f) {
        const float scaled = UISoundOneShotOverride * 32767.0f;
        const int c = scaled > 32767.0f ? 0x7fff : (scaled > 0.0f ? int(scaled) : 0);
        UISoundOneShotOverride = -1.0f;
        level = (level * c) >> 15;
    }
    // HasActiveOutput is also false without a mix block, hence the separate test before the input
    // is written. Unlike PlayWithParams, an inactive output does not stop the play itself.
    if (index == 24 && mEffect->mMixIO != nullptr && !HasActiveOutput()) mEffect->SetInput(5, 0x7fff);
    PlaySound(kSH_PlayCommonSample, index, level, 4096, 0, 0);
    return 0;
}

void QZXCommon::Update(int) {
    if (mEffect != nullptr && mEffect->mMixIO != nullptr) mEffect->SetInput(5, 0);
}

// Takes the same steps as the common player, but scales by mix output 2 and creates the front-end
// sample class.
int QZXFrontEnd::PlayWithParams(const UISoundParams* r) {
    if (!IsAudioEnabled() || mEffect == nullptr || r == nullptr) return -1;
    if (!HasActiveOutput()) return 0;
    const int volume = int((int64_t(r->volume) * MixLevel(2)) >> 15);
    PlaySound(kSH_PlayFrontEndSample, r->sampleIndex, volume, r->pitch, r->parameter4, 0);
    return -1;
}

// The one-shot override is not looked at here, so it stays set for the next common Play.
int QZXFrontEnd::Play(int index) {
    if (!IsAudioEnabled()) return -1;
    if (mEffect == nullptr) return 0;
    PlaySound(kSH_PlayFrontEndSample, index, MixLevel(2), 4096, 0, 0);
    return 0;
}

// ---- The sound manager's entry points ------------------------------------------------

void QZXSound::PlayUISound(int index) {
    QZXSound* sound = Get();
    if (sound == nullptr || !IsAudioEnabled()) return;
    QZXUISoundPlayer* player = nullptr;
    if (index < 199 || (index >= 400 && index <= 419))
        player = sound->mCommon;
    else if (index >= 200 && index <= 398)
        player = sound->mFrontEnd;
    // An index outside both ranges, or a manager without that player, leaves the pointer null and
    // nothing plays.
    if (player != nullptr) player->Play(index);
}

// A null object unregisters. Only flag 0 has an effect: kind 0 goes to the speech services, even
// without a sound manager, and kinds 4 to 7 set the effect object of both players.
void QZXSound::RegisterMediaObject(SndBase* object, int flag, int kind) {
    if (flag != 0) return;
    if (kind == 0) {
        AudioService<AudioSpeechServices>().SetSpeechSoundObject(1, static_cast<CARSFX*>(object), 0);
        return;
    }
    if (kind < 4 || kind > 7) return;
    QZXSound* sound = Get();
    if (sound == nullptr) return;
    auto* effect = static_cast<CARSFX*>(object);
    if (sound->mFrontEnd != nullptr) sound->mFrontEnd->mEffect = effect;
    if (sound->mCommon != nullptr) sound->mCommon->mEffect = effect;
}

// ---- SFXObj_FEHUD ------------------------------------------------------------------

SFXObj_FEHUD::~SFXObj_FEHUD() {
    // Both players hold a plain pointer to this object, so it must be cleared before the object
    // goes away.
    QZXSound::RegisterMediaObject(nullptr, 0, 6);
}

void SFXObj_FEHUD::Init() {
    SndBase::Init();
    QZXSound::RegisterMediaObject(this, 0, 6);
}

void SFXObj_FEHUD::PostUpdate() {
    // Without outputs the table keeps the values of the last successful copy.
    if (mMixIO == nullptr || mMixIO->mOutputs == nullptr) return;
    // The table carries this frame's mix values of the front end and the
    // HUD; the outputs themselves stay as the mixer wrote them.
    std::memset(FrontEndMixTable, 0, sizeof FrontEndMixTable);
    // The length is the table's own 60 bytes, so the source array must hold at least that much.
    std::memcpy(FrontEndMixTable, mMixIO->mOutputs->mOutputs, sizeof FrontEndMixTable);
}

AudioMemBase* CreateFEHUDObject(int createArgument) {
    return new ("SFXObj_FEHUD", createArgument != 0) SFXObj_FEHUD();
}

// ---- SFX_Common ----------------------------------------------------------------------

namespace {

template <class R> R* NewRecord() {
    auto* r = static_cast<R*>(Vrisk::Alloc(sizeof(R)));
    // Zeroing leaves the instance null, which DropRecord relies on when creation fails.
    if (r != nullptr) std::memset(r, 0, sizeof(R));
    return r;
}

// Takes the pointer by reference and nulls it, which marks the slot free and makes a second drop
// do nothing. The instance goes first because its pointer lives in the record.
template <class R> void DropRecord(R*& r) {
    if (r == nullptr) return;
    if (r->instance != nullptr) Vrisk::Instance::Release(r->instance);
    Vrisk::Free(r);
    r = nullptr;
}

// Makes the record's instance; a record whose class cannot be made (even
// after resolving its handle) is dropped.
template <class R> bool MakeInstance(R*& r, SoundHandleId handle) {
    VriskInstance* instance = nullptr;
    // A failed NewRecord arrives here as null, so callers need not stop for it.
    if (r == nullptr) return false;
    if (CreateSoundInstance(handle, r, &instance) < 0 || instance == nullptr) {
        DropRecord(r);
        return false;
    }
    r->instance = instance;
    return true;
}

void OnMiscSoundMessage(const Hermes::Message& message, const Hermes::Handler& record) {
    // A message shorter than its struct is ignored, so the copy below cannot read past the
    // payload.
    if (message.GetSize() < sizeof(Hermes::MMiscSound)) return;
    int32_t id = 0;
    std::memcpy(&id, message.GetPayload(), sizeof id);
    static_cast<SFX_Common*>(record.owner)->OnMiscSound(id);
}

} // namespace

SFX_Common::SFX_Common() {
    Hermes::Handler h;
    // The thunk casts this pointer back to SFX_Common, so the subscription must not outlive the
    // object.
    h.owner = this;
    h.thunk = &OnMiscSoundMessage;
    h.kind = Hermes::MMiscSound::kKind.GetValue();
    mSubscription = Hermes::Handler::Subscribe(h, Hermes::Ports::kSnd);
}

SFX_Common::~SFX_Common() {
    // Unsubscribing comes first so that no later request can fill a slot that has just been
    // emptied.
    if (mSubscription != 0) Hermes::Unsubscribe(mSubscription);
    DropRecord(mCamera);
    for (UvesRecord*& r : mUves)
        DropRecord(r);
}

void SFX_Common::Start() {
    QZXSound* sound = QZXSound::Get();
    const Attrib::Instance* root = sound != nullptr ? sound->mRootCollection : nullptr;
    if (root == nullptr) return;
    // Requests one bank named in the root collection's list; a missing list, a short list or an
    // empty name is passed over.
    auto request = [&](uint32_t element, int codeA) {
        const Attrib::Attribute a = root->Get(kBankListKey);
        if (!a.IsValid() || element >= a.GetLength()) return;
        const auto* name = static_cast<const Attrib::StringKey*>(a.GetElementPointer(element));
        if (name != nullptr && name->GetString()[0] != '\0')
            RequestAssets(name->GetString(), -1, codeA, 4, -1, 1);
    };
    request(1, 5);
    // Element 0 is wanted only in front-end mode, element 1 in every mode.
    if (sound->mAudioMode == kAudioModeFrontEnd) request(0, 4);
}

void SFX_Common::OnMiscSound(int32_t n) {
    // A SoundID names a mixer input only within 0..15.
    if (n < 0 || n >= Zandrel::kMixInputs) return;
    if (mMixIO != nullptr) SetInput(n, 0x7fff);
    const int32_t parameters[5] = {0, 0, 0, 2, 1};
    // Both tables are indexed by the request number, and -1 marks a number without a UVES slot.
    // Request 3 uses slot 1 with parameter 2, request 4 uses slot 2 with parameter 1.
    const int slots[5] = {-1, 0, -1, 1, 2};
    if (n == 1) {
        if (mUves[0] != nullptr) return; // still playing
        mUves[0] = NewRecord<UvesRecord>();
        if (mUves[0] != nullptr) mUves[0]->parameter = parameters[1];
        MakeInstance(mUves[0], kSH_FX_UVES);
    } else if (n == 2) {
        // As with request 1, a repeat is ignored while the earlier effect is still held.
        if (mCamera != nullptr) return;
        mCamera = NewRecord<CameraRecord>();
        if (mCamera != nullptr) {
            // The level is read now so that the effect starts at the current mix value rather than
            // at 0 until the next Process.
            const int level = mMixIO != nullptr ? mMixIO->GetOutput(0, Zandrel::DMixIO::kLevel) : 0;
            mCamera->level = level < 0 ? 0 : (level > 0x7fff ? 0x7fff : level);
        }
        MakeInstance(mCamera, kSH_FX_Camera);
    } else if (n == 3 || n == 4) {
        UvesRecord*& r = mUves[slots[n]];
        // Requests 3 and 4 restart: the old instance is released and a new one takes its slot.
        DropRecord(r);
        r = NewRecord<UvesRecord>();
        if (r != nullptr) r->parameter = parameters[n];
        if (MakeInstance(r, kSH_FX_UVES)) Vrisk::Instance::Notify(r->instance, r);
    }
}

void SFX_Common::Process() {
    auto output = [&](int k) {
        return mMixIO != nullptr ? mMixIO->GetOutput(k, Zandrel::DMixIO::kLevel) : 0;
    };
    // An instance only this object still holds has ended.
    auto ended = [](VriskInstance* instance) {
        int32_t count = 0;
        // A count of 1 is this object's own reference; a failed query also counts as ended, so the
        // slot cannot stay blocked.
        return Vrisk::Instance::GetRefCount(instance, &count) < 0 || count <= 1;
    };
    if (mCamera != nullptr) {
        if (ended(mCamera->instance)) {
            DropRecord(mCamera);
        } else {
            mCamera->level = output(0);
            Vrisk::Instance::Notify(mCamera->instance, mCamera);
        }
    }
    const int outputs[3] = {2, 3, 4};
    for (int i = 0; i < 3; ++i) {
        UvesRecord*& r = mUves[i];
        if (r == nullptr) continue;
        // The instance is non-null here, since MakeInstance drops any record it could not
        // complete.
        if (ended(r->instance)) {
            DropRecord(r);
            continue;
        }
        // Slot i follows mix output i + 2, so slot 0 reads output 2.
        r->level = output(outputs[i]);
        Vrisk::Instance::Notify(r->instance, r);
    }
    // Lowers the inputs that OnMiscSound raised, so a request's pulse on them lasts until the end
    // of the next Process.
    for (int i = 0; i <= 4; ++i)
        SetInput(i, 0);
}

AudioMemBase* CreateCommonObject(int createArgument) {
    return new ("SFX_Common", createArgument != 0) SFX_Common();
}
