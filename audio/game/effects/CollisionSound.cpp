/*
 * Plays one collision event from its first frame to its end. Init copies the event's points and
 * velocity into the object, hands those copies to the position controllers, then starts either a
 * scrape voice (events flagged kSimple) or a splice set chosen by impact class. Update notices
 * when the splice set has ended and keeps the scrape point current, while Process turns the mixer
 * outputs into volume, pitch and pan. A finished splice set and a faded scrape both leave through
 * EndState. The bank helpers resolve splice banks by attribute key through the root collection and
 * share one set of already reported names.
 */
#include "audio/game/effects/CollisionSound.h"

#include "attrib/Instance.h"
#include "audio/game/AudioEvents.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/effects/EffectVoices.h"
#include "audio/game/splicer/SpliceManager.h"
#include "core/Console.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// Bank numbers do not follow row order (1, 3, 2, 4), so look rows up by key and not by position.
// An event whose class key has no row here starts no splice set.
constexpr ImpactClass kImpactClasses[4] = {
    {0xA358ADB6u, 2, 0xDC6694E8u, 1},
    {0xE1E4A474u, 3, 0xDE34FDCBu, 3},
    {0xF2D73A3Cu, 4, 0xBBFF82C2u, 2},
    {0x81708B59u, 5, 0xFA4D69FCu, 4},
};

// Words are numbered from 1 when written through Word(), so 32767 is Word(1) and 25000 is Word(6).
// Process never rewrites words 1, 6 and 7, which therefore keep these values.
constexpr int32_t kScrapeInitial[kScrapeWords] = {32767, 0, 0, 0, 0, 25000, 0, 0, 0, 0};

// Scales the vector's length to hundredths of a mile per hour, taking metres per second as input:
// a length of 10 gives about 2237. Null, zero, infinite and NaN input all come out as 0, so
// callers can compare and cast the result freely.
float SpeedOf(const float* v) {
    if (v == nullptr) return 0.0f;
    const float s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * 2.23699f * 100.0f;
    return std::isfinite(s) && s > 0.0f ? s : 0.0f;
}

// The scrape's speed word: the speed value of the colliding object the
// event names (its one world reference), 0..15000.
int32_t ScrapeSpeed(const Sound::CollisionEvent& event) {
    // A null velocity is passed on as null and counts as speed 0. The upper limit of 15000 stands
    // for 150 miles per hour.
    const bVector3* v = event.mWorld.GetVelocity();
    const float velocity[3] = {v != nullptr ? v->x : 0.0f, v != nullptr ? v->y : 0.0f,
                               v != nullptr ? v->z : 0.0f};
    return ClampWord(LargerSpeedValue(v != nullptr ? velocity : nullptr, nullptr), 0, 15000);
}

// The first element of a bank-naming attribute of the root collection.
const char* BankName(uint32_t key) {
    // Null means no sound system, no root collection, or an attribute without a first element.
    // Callers also have to test for an empty name.
    const QZXSound* sound = QZXSound::Get();
    if (sound == nullptr || sound->mRootCollection == nullptr) return nullptr;
    const Attrib::Attribute a = sound->mRootCollection->Get(key);
    const auto* name = static_cast<const Attrib::StringKey*>(a.GetElementPointer(0));
    return name != nullptr ? name->GetString() : nullptr;
}

// A refused bank is reported once per name and track load.
std::set<std::string>& Reported() {
    static std::set<std::string> reported;
    return reported;
}

void ReportRefusedBank(const char* name) {
    // insert reports false for a name already in the set, which ends the call before a second
    // message is built.
    if (!Reported().insert(name).second) return;
    char message[256];
    std::snprintf(message, sizeof message,
                  "splice bank sound\\Splicer\\%s is damaged (%s); its sounds stay silent", name,
                  SpliceBankProblem());
    const std::string file = std::string("sound\\Splicer\\") + name;
    QZXSound::ReportProblem(file.c_str(), message);
}

} // namespace

void CheckLoadedSpliceBanks() {
    // Clearing comes first so that a bank that is still damaged is reported again for this load.
    Reported().clear();
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    if (loader == nullptr) return;
    // The first four keys repeat the bankNameKey column of kImpactClasses, so a change to that
    // table has to be made here too.
    for (uint32_t key : {0xDC6694E8u, 0xDE34FDCBu, 0xBBFF82C2u, 0xFA4D69FCu, 0xEF1FE1ABu}) {
        const char* name = BankName(key);
        if (name == nullptr || name[0] == '\0') continue;
        BankRequest keyOf;
        keyOf.SetName(name);
        const void* data = nullptr;
        uint32_t size = 0;
        // A bank that is not loaded is skipped silently; the check runs only on data that was
        // found.
        if (loader->FindLoadedData(keyOf.mKey, &data, &size) && !CheckSpliceBank(data, size))
            ReportRefusedBank(name);
    }
}

bool RegisterRootSpliceBank(uint32_t nameKey, int bank) {
    SpliceManager* splicer = TheSpliceManager();
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    const char* name = BankName(nameKey);
    if (splicer == nullptr || loader == nullptr || name == nullptr || name[0] == '\0') return false;
    BankRequest keyOf;
    keyOf.SetName(name);
    const void* data = nullptr;
    uint32_t size = 0;
    // Only a bank that was loaded and then refused is reported. A missing manager, name or bank
    // just returns false.
    if (!loader->FindLoadedData(keyOf.mKey, &data, &size)) return false;
    if (!splicer->RegisterBank(data, size, bank)) {
        ReportRefusedBank(name);
        return false;
    }
    return true;
}

const ImpactClass* FindImpactClass(uint32_t key) {
    for (const ImpactClass& c : kImpactClasses)
        if (c.key == key) return &c;
    return nullptr;
}

int32_t LargerSpeedValue(const float* a, const float* b) {
    const float s = std::fmax(SpeedOf(a), SpeedOf(b));
    // The cap keeps the float-to-int cast inside the int32 range, outside which the cast is
    // undefined. No lower cap is needed because SpeedOf never returns a negative value.
    return s >= 2.0e9f ? 2000000000 : int32_t(s);
}

SFXObj_Collision::~SFXObj_Collision() {
    Stop();
}

const SoundClassRecord* SFXObj_Collision::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXObj_Collision");
    return record;
}

void SFXObj_Collision::SetDependency(SndBase* controller) {
    if (controller == nullptr) return;
    // The indexes 0 and 1 are the same two types that GetDependencyType asks for. A controller of
    // another C++ type leaves the pointer null through dynamic_cast.
    const uint32_t index = controller->GetClassRecord()->ClassIndex();
    if (index == 0) mContactPosition = dynamic_cast<SFXCTL_3DObjPos*>(controller);
    if (index == 1) mScrapePosition = dynamic_cast<SFXCTL_3DObjPos*>(controller);
}

void SFXObj_Collision::SetState(CSTATE_Base* state) {
    SndBase::SetState(state);
    // Comparing class records proves the type before the static_cast. Null or any other kind of
    // state clears the pointer, and Init then starts nothing.
    mCollisionState = state != nullptr && state->GetClassRecord() == &CSTATE_Collision::kClassRecord
                          ? static_cast<CSTATE_Collision*>(state)
                          : nullptr;
}

void SFXObj_Collision::Init() {
    SndBase::Init();
    mEvent = mCollisionState != nullptr ? mCollisionState->mEvent : nullptr;
    mFirstFrame = 1;
    if (mEvent == nullptr) return;
    const Sound::CollisionEvent& e = *mEvent;
    // Copy 0 is the contact point and copy 1 the scrape point, but copy 2 is used as a velocity
    // despite the array's name.
    const Vector3& a = e.mPositionCopies[0];
    const Vector3& c = e.mPositionCopies[1];
    const Vector3& b = e.mPositionCopies[2];
    const float contact[3] = {a.x, a.y, a.z}, scrape[3] = {c.x, c.y, c.z}, velocity[3] = {b.x, b.y, b.z};
    std::memcpy(mContactPoint, contact, sizeof contact);
    std::memcpy(mScrapePoint, scrape, sizeof scrape);
    std::memcpy(mContactVelocity, velocity, sizeof velocity);
    if (mContactPosition != nullptr) {
        // The controllers receive this object's own arrays. Update later writes new scrape
        // coordinates into the same array without calling the setter again.
        mContactPosition->SetSourcePosition(mContactPoint);
        mContactPosition->SetVelocitySource(mContactVelocity);
    }
    if (mScrapePosition != nullptr) {
        mScrapePosition->SetSourcePosition(mScrapePoint);
        mScrapePosition->SetVelocitySource(mContactVelocity);
    }
    if ((e.mFlags & Sound::CollisionEvent::kSimple) != 0) {
        mScrapeFade = 1.0f;
        // The module's speed input holds this scrape's speed from its first update.
        SetScrapeSpeedVariable(uint32_t(ScrapeSpeed(e)));
        ReleaseEffectVoice(mScrape);
        mScrape = CreateEffectVoice(kSH_FX_SCRAPE, this, kScrapeWords, kScrapeInitial, "Vrisk::Scrape");
    } else if (const ImpactClass* impact = FindImpactClass(e.mAttributes.GetClassKey())) {
        StartHit(*impact);
    }
    // Tested for scrapes and hits alike, and even when no sound could be started. An intensity of
    // exactly 0.5 does not count.
    if (e.mIntensity > 0.5f) {
        Hermes::MNotifyCrowdInit cheer;
        cheer.Post(Hermes::Ports::kHighImpactCollision);
    }
}

void SFXObj_Collision::StartHit(const ImpactClass& impact) {
    // Stored before the level is read, so the first volume here and the later ones in Process come
    // from the same mixer output.
    mVolumeOutput = impact.volumeOutput;
    const int32_t eventVolume = mEvent->mVolume;
    // Fixed-point product with 32767 as full scale: level 32767 and event volume 16384 give 16383,
    // a volume of about 0.5. Pitch uses 4096 as 1.0.
    const float volume = float((OutLevel(*this, mVolumeOutput) * eventVolume) >> 15) / 32767.0f;
    const float pitch = float(OutPitch(*this, mPitchOutput)) / 4096.0f;
    SpliceManager* splicer = TheSpliceManager();
    // This also returns false when there is no splice manager, which is why splicer is used below
    // without a null test.
    if (!RegisterRootSpliceBank(impact.bankNameKey, impact.bank)) return;
    QZXSound::SetAllocLabel("SFXObj_Collision::InitSFX::Splice");
    mSplice = new SpliceSet();
    const QZXSound* sound = QZXSound::Get();
    auto* destination = sound != nullptr && sound->mWrapper != nullptr
                            ? reinterpret_cast<xj::audio::core::SubMix*>(sound->mWrapper->mMasterInstances[0])
                            : nullptr;
    if (!splicer->CreateSet(*mSplice, impact.bank, mEvent->mSample, destination)) {
        delete mSplice;
        mSplice = nullptr;
        return;
    }
    splicer->StartSet(*mSplice, volume, pitch, 0.0f, 0.0f);
}

void SFXObj_Collision::Stop() {
    // The set has to be destroyed by the manager before its memory is freed. Clearing the pointers
    // lets Stop run again from Detach or the destructor.
    if (mSplice != nullptr) {
        if (SpliceManager* splicer = TheSpliceManager()) splicer->DestroySet(*mSplice);
        delete mSplice;
        mSplice = nullptr;
    }
    ReleaseEffectVoice(mScrape);
    // With no event, Update returns at once and Process leaves the scrape alone.
    mEvent = nullptr;
}

void SFXObj_Collision::EndState() {
    // Both callers return right after this, so they touch no event or voice once the state is
    // detached.
    if (mCollisionState != nullptr) mCollisionState->Detach();
}

void SFXObj_Collision::Update(float) {
    if (mCollisionState == nullptr || mCollisionState->mAttached == 0 || mEvent == nullptr) return;
    SpliceManager* splicer = TheSpliceManager();
    // A hit lives as long as its splice set. The set is freed here before the state is detached,
    // and a vanished splice manager counts as finished.
    if (mSplice != nullptr && (splicer == nullptr || !splicer->IsSetActive(*mSplice))) {
        if (splicer != nullptr) splicer->DestroySet(*mSplice);
        delete mSplice;
        mSplice = nullptr;
        EndState();
        return;
    }
    if ((mEvent->mFlags & Sound::CollisionEvent::kSimple) != 0) {
        Hermes::MAudioReflection reflection;
        reflection.PlayerNum = int32_t(mEvent->mWorldId);
        reflection.Send(Hermes::Ports::kFrontBarrierHit);
    }
    // Only the scrape point follows the event; the contact point and the velocity stay as Init
    // copied them.
    const Vector3& c = mEvent->mPositionCopies[1];
    mScrapePoint[0] = c.x;
    mScrapePoint[1] = c.y;
    mScrapePoint[2] = c.z;
}

void SFXObj_Collision::Process() {
    if (mFirstFrame != 0) {
        // The direction of a hit is read once, on the first Process after Init, and held for the
        // whole splice set. The scrape reads its own direction on every call instead.
        mAzimuth = uint16_t(OutRaw(*this, mAzimuthOutput));
        mFirstFrame = 0;
    }
    float volume = float(OutLevel(*this, mVolumeOutput));
    if (mEvent != nullptr) volume = float((int32_t(volume) * mEvent->mVolume) >> 15);
    volume /= 32767.0f;
    const float pitch = float(OutPitch(*this, mPitchOutput)) / 4096.0f;
    // A full turn is 65536 units, so 16384 becomes 90 degrees.
    const float pan = float(mAzimuth) * 360.0f / 65536.0f;
    if (mSplice != nullptr) {
        if (SpliceManager* splicer = TheSpliceManager())
            splicer->UpdateSet(*mSplice, volume, pitch, pan, AudioFrameTime);
    }
    if (mScrape == nullptr || mEvent == nullptr) return;
    // Once the event is no longer in use, the fade counts down from 1.0 at 4 per second, which
    // ends the state after about a quarter of a second.
    if (mEvent->mInUse == 0) {
        mScrapeFade -= 4.0f * (mCollisionState != nullptr ? mCollisionState->mFrameTime : AudioFrameTime);
        if (mScrapeFade < 0.0f) {
            EndState();
            return;
        }
    }
    EffectVoice& w = *mScrape;
    w.Word(2) = OutLevel(*this, 6);
    w.Word(3) = OutLevel(*this, 7);
    w.Word(4) = OutRaw(*this, 1);
    w.Word(5) = ClampWord(OutPitch(*this, 9), 0, 32767);
    w.Word(8) = ScrapeSpeed(*mEvent);
    // The module variable gets the same clamped speed as the voice, so the two cannot disagree.
    SetScrapeSpeedVariable(uint32_t(w.Word(8)));
    w.Word(9) = ClampWord(mEvent->mIntensityLevel, 0, 32767);
    w.Word(10) = ClampWord(mEvent->mMagnitude, 0, 3);
    // Sent once, after all the words are written, so that the voice is notified of a complete set.
    NotifyEffectVoice(&w);
}

AudioMemBase* CreateCollisionObject(int createArgument) {
    return new ("SFXObj_Collision", createArgument != 0) SFXObj_Collision();
}
