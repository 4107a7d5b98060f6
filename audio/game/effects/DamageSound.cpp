/*
 * Feeds engine damage sounds from the engine controller. Start picks two banks at random and
 * requests them, Init creates the continuous damage and radiator voices, Process refreshes their
 * words and fires a bog one-shot when the controller raises a flag, and Stop releases the voices
 * and unloads the picked banks. The list indexes chosen in Start are kept because Stop needs them
 * to find the same bank names again. A blown-engine message only sets a flag, which Process passes
 * on. In split screen no banks are requested and no continuous voices are made.
 */
#include "audio/game/effects/DamageSound.h"

#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/effects/EffectVoices.h"
#include "core/Random.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "gameplay/AttribRead.h"

#include <cmath>

namespace {

// Process overwrites words 2, 4, 5 and 8 to 11, counted from 1. The 32767 in word 1 and the 25000
// in word 6 stay as set here.
constexpr int32_t kDamageInitial[kDamageWords] = {32767, 0, 0, 0, 0, 25000, 0, 0, 0, 0, 0};
constexpr int32_t kRadiatorInitial[kRadiatorWords] = {32767, 0, 0, 0, 0, 25000, 0, 0};

bool SplitScreen() {
    const QZXSound* sound = QZXSound::Get();
    return sound != nullptr && sound->mSplitScreen == 1;
}

// Maps 1.0 to 32767, so 0.5 becomes 16383. NaN and infinity give 0, and the caps keep the cast
// within int32; callers clamp to their own range afterwards.
int32_t Scaled32767(float v) {
    const float s = v * 32767.0f;
    if (!std::isfinite(s)) return 0;
    return s >= 2.0e9f ? 2000000000 : (s <= -2.0e9f ? -2000000000 : int32_t(s));
}

Attrib::Instance BankLists() {
    return Attrib::Instance(DamageSoundKey::kBankClass, Attrib::kDefaultCollectionKey);
}

const char* ListName(const Attrib::Instance& lists, uint32_t key, int element) {
    // A missing element becomes an empty string, so callers always hold a valid pointer.
    const char* name = GameplayAttrib::ReadText(&lists, key, uint32_t(element));
    return name != nullptr ? name : "";
}

} // namespace

SFXOBJ_Damage::SFXOBJ_Damage() {
    // The handler keeps a pointer to this object, so the subscription must not outlive it.
    mSubscription =
        Hermes::Handler::Subscribe(Hermes::Handler::ForMember<SFXOBJ_Damage, &SFXOBJ_Damage::OnEngineBlown>(
                                       this, Hermes::Kinds::kMNotifyEngineBlown),
                                   Hermes::Ports::kGameplay);
}

SFXOBJ_Damage::~SFXOBJ_Damage() {
    // Unsubscribing comes first so that no message can reach an object that is being torn down.
    Hermes::Unsubscribe(mSubscription);
    Stop();
}

const SoundClassRecord* SFXOBJ_Damage::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXOBJ_Damage");
    return record;
}

void SFXOBJ_Damage::OnEngineBlown(const Hermes::Message&) {
    // Stays set until Stop clears it; Process turns it into word 11.
    mBlown = 1;
}

void SFXOBJ_Damage::SetDependency(SndBase* controller) {
    if (controller == nullptr) return;
    const uint32_t index = controller->GetClassRecord()->ClassIndex();
    if (index == 1) mEngine = dynamic_cast<SFXCTL_Engine*>(controller);
    if (index == 3) mCarPosition = dynamic_cast<SFXCTL_3DObjPos*>(controller);
}

void SFXOBJ_Damage::Start() {
    if (!SplitScreen()) {
        const Attrib::Instance lists = BankLists();
        const int a = int(lists.Get(DamageSoundKey::kListA).GetLength());
        // An empty list leaves the choice at -1, which tells Stop that there is nothing to unload,
        // and keeps RandomInt from being called with 0.
        if (a > 0) {
            mChoiceA = int(RandomInt(unsigned(a)));
            RequestAssets(ListName(lists, DamageSoundKey::kListA, mChoiceA), -1, 16, 4, 2, 1);
        }
        const int b = int(lists.Get(DamageSoundKey::kListB).GetLength());
        if (b > 0) {
            mChoiceB = int(RandomInt(unsigned(b)));
            RequestAssets(ListName(lists, DamageSoundKey::kListB, mChoiceB), -1, 16, 4, 3, 1);
        }
    }
    SndBase::Start();
}

void SFXOBJ_Damage::Init() {
    SndBase::Init();
    if (SplitScreen()) return;
    mActive = true;
    // The null tests keep voices that already exist when Init runs again without a Stop.
    if (mDamageVoice == nullptr)
        mDamageVoice = CreateEffectVoice(kSH_FX_DAMAGE, this, kDamageWords, kDamageInitial);
    if (mRadiator == nullptr)
        mRadiator = CreateEffectVoice(kSH_FX_RAD, this, kRadiatorWords, kRadiatorInitial);
}

void SFXOBJ_Damage::Stop() {
    ReleaseEffectVoice(mDamageVoice);
    ReleaseEffectVoice(mRadiator);
    ReleaseEffectVoice(mBog);
    mBlown = 0;
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    const Attrib::Instance lists = BankLists();
    const int choices[2] = {mChoiceA, mChoiceB};
    const uint32_t keys[2] = {DamageSoundKey::kListA, DamageSoundKey::kListB};
    for (int i = 0; i < 2; ++i) {
        // The bank key is rebuilt from the stored index, so the index must still point to the name
        // Start requested.
        if (choices[i] == -1 || loader == nullptr) continue;
        BankRequest keyOf;
        keyOf.SetName(ListName(lists, keys[i], choices[i]));
        loader->UnloadByKey(keyOf.mKey);
    }
}

void SFXOBJ_Damage::Process() {
    // Without an engine controller the voices are fed zeros for engine speed, load and damage.
    const float rpm = mEngine != nullptr ? mEngine->mRealRpm : 0.0f;
    const float load = mEngine != nullptr ? mEngine->mLoad : 0.0f;
    const float damage = mEngine != nullptr ? mEngine->mDamage : 0.0f;
    const int32_t pitch = ClampWord(OutPitch(*this, 7), 0, 32767);
    if (EffectVoice* v = mDamageVoice) {
        v->Word(2) = OutLevel(*this, 1);
        v->Word(4) = OutRaw(*this, 0);
        v->Word(5) = pitch;
        // The range test precedes the cast because converting NaN or a huge float to an integer is
        // undefined.
        v->Word(8) = ClampWord(std::isfinite(rpm) && rpm < 2.0e9f ? int64_t(rpm) : 0, 0, 10000);
        v->Word(9) = ClampWord(Scaled32767(load), 0, 32767);
        v->Word(10) = ClampWord(Scaled32767(damage), 0, 32767);
        v->Word(11) = mBlown != 0 ? 1 : 0;
        NotifyEffectVoice(v);
    }
    if (EffectVoice* v = mRadiator) {
        v->Word(2) = OutLevel(*this, 3);
        v->Word(4) = OutRaw(*this, 0);
        v->Word(5) = pitch;
        // A plain switch with no fade or hysteresis: 0.89 gives 0 and 0.9 gives 1.
        v->Word(8) = damage >= 0.9f ? 1 : 0;
        NotifyEffectVoice(v);
    }
    // The flag is used up here. Clearing it at the end gives one bog per raised flag; left set,
    // every Process call would cut the sound and start another.
    if (mEngine != nullptr && (mEngine->mFlags & SFXCTL_Engine::kJudderHalfCycle) != 0) {
        ReleaseEffectVoice(mBog);
        const int32_t variant = int32_t(RandomInt(7));
        // These values are fixed for the life of the one-shot, since Process never writes to mBog
        // afterwards. The random variant goes in as the last word.
        const int32_t words[kBogWords] = {
            32767, OutLevel(*this, 5), OutLevel(*this, 6), OutRaw(*this, 0), pitch, 25000, 0, variant};
        mBog = CreateEffectVoice(kSH_FX_BOG, this, kBogWords, words, "");
        mEngine->mFlags &= ~uint32_t(SFXCTL_Engine::kJudderHalfCycle);
    }
}

AudioMemBase* CreateDamageObject(int createArgument) {
    return new ("SFXOBJ_Damage", createArgument != 0) SFXOBJ_Damage();
}
