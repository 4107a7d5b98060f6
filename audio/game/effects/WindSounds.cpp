/*
 * Feeds three wind voices from the player's car, the car ahead and the garage. Update gathers
 * figures into members; Process combines them with the mixer's output levels, writes the words of
 * the effect voice and notifies it, so Process sends what the last Update left. Wind noise makes
 * its voice in Init, weather wind in an Update that finds none, and the tunnel in Process once the
 * garage reports it on. Stop releases the voice, and each destructor calls it.
 */
#include "audio/game/effects/WindSounds.h"

#include "audio/game/AudioMemory.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/SoundServices.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/effects/EffectVoices.h"
#include "car/RideInfo.h"
#include "core/Hash.h"
#include "core/UCOM.h"
#include "game/flow/GameFlowManager.h"
#include "vehicle/chassis/IDrafter.h"

#include <cmath>

namespace {

constexpr int32_t kWindNoiseInitial[kWindNoiseWords] = {32767, 0, 0, 25000, 0, 32767, 0, 0, 25000, 0, 32767,
                                                        0,     0, 0, 25000, 0, 32767, 0, 0, 25000, 0, 32767,
                                                        0,     0, 0, 0,     0, 0,     0, 0};
constexpr int32_t kWindWeatherInitial[kWindWeatherWords] = {0, 0};
constexpr int32_t kWindTunnelInitial[kWindTunnelWords] = {0, 0, 0, 0, 4096, 25000, 0, 0, 0};

constexpr float kMphPerMps = 2.23699f;

const QZX_CarState* CarOf(const SndBase& node) {
    const QZXCar* state = CarStateOf(node);
    return state != nullptr ? state->mCar : nullptr;
}

bool InFrontEnd() {
    return TheGameFlowManager().GetState() == kGameFlowState_InFrontEnd;
}

} // namespace

// ---- Wind noise ---------------------------------------------------------------------

SFXOBJ_WindNoise::~SFXOBJ_WindNoise() {
    Stop();
}

const SoundClassRecord* SFXOBJ_WindNoise::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXOBJ_WindNoise");
    return record;
}

void SFXOBJ_WindNoise::Init() {
    if (!IsAudioEnabled()) return;
    SndBase::Init();
    // Releasing first keeps a second Init from leaving the earlier voice behind.
    ReleaseEffectVoice(mVoice);
    mVoice = CreateEffectVoice(kSH_FX_WIND, this, kWindNoiseWords, kWindNoiseInitial);
    mActive = true;
}

void SFXOBJ_WindNoise::Stop() {
    ReleaseEffectVoice(mVoice);
}

void SFXOBJ_WindNoise::Still() {
    mDraftA = 0.0f;
    mDraftB = 0.0f;
}

// Follows a draft through two flags. Inside the contact's zone kInDraft is set and both draft
// values are taken fresh; on the first update outside it the flag turns into kFadingOut and the
// fade clock starts. With no car ahead both values drop to 0 at once, while a missing IDrafter on
// either car leaves them as they were.
void SFXOBJ_WindNoise::Update(float) {
    if (!mActive) return;
    AudioCamera camera;
    if (!AudioService<AudioCameraServices>().GetCamera(1, camera)) return;
    const QZX_CarState* car = CarOf(*this);
    UCOM::Object* self = car != nullptr ? car->owner : nullptr;
    float distance = 0.0f;
    UCOM::Object* other =
        self != nullptr ? AudioService<AudioSoundAIServices>().NearestCarAhead(self, distance) : nullptr;
    if (other == nullptr) return Still();
    IDrafter* mine = self->QueryInterface<IDrafter>();
    IDrafter* theirs = other->QueryInterface<IDrafter>();
    if (mine == nullptr || theirs == nullptr) return;
    // The contact's figures: the other car's speed, how far it is, and how
    // deep into its zone this car sits.
    const DraftContact& contact = mine->FindContact(theirs);
    const float figure1 = contact.otherSpeed;
    const float figure2 = distance;
    const float figure3 = contact.distanceFraction;
    if (contact.inside) {
        mDraftFlags |= kInDraft;
        mDraftA = figure3;
        mDraftB = figure1;
    } else {
        mDraftB = figure1;
        if ((mDraftFlags & kInDraft) != 0) {
            mDraftFlags = uint8_t((mDraftFlags & ~kInDraft) | kFadingOut);
            mFadeStart = AudioTicks();
        }
        if ((mDraftFlags & kFadingOut) == 0) return Still();
        // Each tick adds 0.00025, so x passes kFadeSeconds after 8000 ticks. The factor below is 1
        // at x = 0, 0.5 at 4000 ticks and 0 at 8000, and it multiplies what the previous update
        // left in mDraftA.
        const float x = float(AudioTicks() - mFadeStart) * 0.00025f;
        if (!(x <= kFadeSeconds)) {
            mDraftFlags &= uint8_t(~kFadingOut);
            return Still();
        }
        mDraftA *= 1.0f - x * 0.5f;
    }
    // Reached only while drafting or fading: the early returns leave mixer input 7 at its last
    // value. A distance of 12.5 is sent as 12500.
    SetInput(7, TruncFigure(figure2 * 1000.0f));
}

void SFXOBJ_WindNoise::Process() {
    if (!mActive || mVoice == nullptr) return;
    EffectVoice& v = *mVoice;
    static constexpr int kLevelWords[7] = {2, 7, 12, 18, 23, 25, 26};
    for (int k = 0; k < 7; ++k)
        v.Word(kLevelWords[k]) = OutLevel(*this, k);
    for (int w : {3, 8, 13, 19, 24})
        v.Word(w) = 4096;
    const QZX_CarState* car = CarOf(*this);
    v.Word(27) = ClampWord(EffectSpeedValue(car), 0, 20000);
    v.Word(28) = Scaled(mDraftB);
    v.Word(29) = Scaled(mDraftA);
    v.Word(30) = ClampWord(DamageLevel(car), 0, 32767);
    NotifyEffectVoice(mVoice);
}

// ---- Weather wind -------------------------------------------------------------------

SFXOBJ_WindWeather::~SFXOBJ_WindWeather() {
    Stop();
}

const SoundClassRecord* SFXOBJ_WindWeather::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXOBJ_WindWeather");
    return record;
}

void SFXOBJ_WindWeather::CreateVoice() {
    mVoice = CreateEffectVoice(kSH_FX_WIND_Weather, nullptr, kWindWeatherWords, kWindWeatherInitial,
                               "SND: Vrisk WindWeather");
    mVoiceReferences = EffectVoiceRefCount(mVoice);
}

void SFXOBJ_WindWeather::Update(float) {
    // This class does not override Init, so the voice is made by the first Update that finds none.
    if (mVoice == nullptr) CreateVoice();
    const QZX_CarState* car = CarOf(*this);
    float mph = 0.0f;
    if (car != nullptr) {
        const Vector3& v = car->velocity;
        // Length of the whole velocity vector, vertical part included: 10 m/s gives about 22.4
        // mph.
        mph = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * kMphPerMps;
    }
    // A speed that is not a number reads as standing still.
    mWeatherFactor = WindWeatherRamp.Evaluate(std::isfinite(mph) ? mph : 0.0f);
}

void SFXOBJ_WindWeather::Process() {
    if (mVoice == nullptr) return;
    mVoice->Word(1) = ClampWord(TruncFigure(mWeatherFactor * float(OutLevel(*this, 0))), 0, 32767);
    NotifyEffectVoice(mVoice);
}

void SFXOBJ_WindWeather::Stop() {
    ReleaseEffectVoice(mVoice);
}

// ---- Wind tunnel ---------------------------------------------------------------------

SFXOBJ_WindTunnel::SFXOBJ_WindTunnel() = default;

// Defined here, like the constructor, because the header only forward-declares RideInfo and the
// unique_ptr member needs the complete type to delete it.
SFXOBJ_WindTunnel::~SFXOBJ_WindTunnel() {
    Stop();
}

const SoundClassRecord* SFXOBJ_WindTunnel::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXOBJ_WindTunnel");
    return record;
}

void SFXOBJ_WindTunnel::Init() {
    if (!IsAudioEnabled() || !InFrontEnd()) return;
    SndBase::Init();
    mActive = true;
}

void SFXOBJ_WindTunnel::Stop() {
    ReleaseEffectVoice(mVoice);
    mRide.reset();
    // The ride is gone: the next car in the tunnel builds its own, even the
    // same car.
    mCarName = nullptr;
}

void SFXOBJ_WindTunnel::Update(float) {
    AudioGarageServices& garage = AudioService<AudioGarageServices>();
    // Leaves mActive and both levels as they are, so a garage that is not ready does not stop a
    // running tunnel.
    if (!InFrontEnd() || !garage.IsReady()) return;
    if (!garage.WindTunnelOn()) {
        mActive = false;
        mTunnelLevel1 = 0.0f;
        mTunnelLevel2 = 0.0f;
        return;
    }
    mActive = true;
    const char* name = garage.CurrentCarName();
    // Compares addresses, not text, and keeps the bare pointer without copying the name: a new
    // address builds a new ride even if the name reads the same.
    if (name != mCarName) {
        mCarName = name;
        mRide.reset();
        if (name != nullptr) {
            mRide = std::make_unique<RideInfo>(StringHash(name));
            mRide->SetStockParts();
        }
    }
    float first = 0.0f, second = 0.0f;
    if (mRide != nullptr && garage.WindTunnelCarStats(*mRide, mCarName, first, second)) {
        mTunnelLevel1 = first;
        mTunnelLevel2 = second;
    }
}

void SFXOBJ_WindTunnel::Process() {
    if (!mActive) {
        ReleaseEffectVoice(mVoice);
        return;
    }
    if (mVoice == nullptr)
        mVoice = CreateEffectVoice(kSH_FX_Wind_Tunnel, this, kWindTunnelWords, kWindTunnelInitial);
    if (mVoice == nullptr) return;
    EffectVoice& v = *mVoice;
    // Word 1 is 0 in the initial table, so 0 marks a voice that has not been started. The first
    // call counts to 1 and waits; the second counts to 2 and sets the word. A later voice finds
    // the counter already past 1 and starts in the call that makes it. The levels follow from the
    // next Process on.
    if (v.Word(1) == 0) {
        // Only the first voice of the object's life waits a frame.
        if (++mStartCounter <= 1) return;
        v.Word(1) = 32767;
    } else {
        v.Word(2) = OutLevel(*this, 0);
        v.Word(3) = OutLevel(*this, 1);
        v.Word(5) = ClampWord(OutPitch(*this, 2), 0, 32767);
        v.Word(6) = ClampWord(OutLevel(*this, 3), 0, 25000);
        v.Word(7) = OutLevel(*this, 4);
        v.Word(8) = Scaled(mTunnelLevel1);
        v.Word(9) = Scaled(mTunnelLevel2);
    }
    NotifyEffectVoice(mVoice);
}

AudioMemBase* CreateWindNoiseObject(int createArgument) {
    return new ("SFXOBJ_WindNoise", createArgument != 0) SFXOBJ_WindNoise();
}

AudioMemBase* CreateWindWeatherObject(int createArgument) {
    return new ("SFXOBJ_WindWeather", createArgument != 0) SFXOBJ_WindWeather();
}

AudioMemBase* CreateWindTunnelObject(int createArgument) {
    return new ("SFXOBJ_WindTunnel", createArgument != 0) SFXOBJ_WindTunnel();
}
