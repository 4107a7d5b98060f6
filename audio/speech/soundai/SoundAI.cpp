/*
 * Runs the race-time speech logic as one shared simulation activity. Construct hands out the
 * single instance and counts its users, and Release lets it go with the last one. A fast task
 * stores the player's speed and pose, a slow task drives the observer and the speech queue, and
 * collision callbacks are sorted into crash comments for the announcer. Game state is read mostly
 * through a replaceable world object, and a service object lets lower layers reach the instance
 * without holding a pointer to it.
 */
#include "audio/speech/soundai/SoundAI.h"

#include "ai/AIServices.h"
#include "ai/IHumanAI.h"
#include "ai/IPerpetrator.h"
#include "ai/IVehicleAI.h"
#include "ai/roadnav/WRoadNav.h"
#include "attrib/Gen.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/game/car/CarAudio.h"
#include "audio/speech/GameSpeech.h"
#include "audio/speech/SpeechRequests.h"
#include "audio/speech/SpeechSamples.h"
#include "audio/speech/soundai/Announcer.h"
#include "audio/speech/soundai/MusicFlow.h"
#include "audio/speech/soundai/SpeechObserver.h"
#include "core/Random.h"
#include "core/SlotPool.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/GHub.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/IVehicleParts.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Speech {

namespace {

// Set first thing in the constructor and cleared last in the destructor, so code called in between
// can already find the instance.
SoundAI* gSoundAI = nullptr;
uint32_t gReferences = 0;

// Registers the factory during static initialisation, so the activity can be created by name.
Sim::ActivityFactory::Prototype sRegister(UCrc32("SoundAI"), &SoundAI::Construct);

SoundAIWorld gGameWorld;
// Points at the built-in world unless InstallSoundAIWorld swaps in another; it is not null at any
// time.
SoundAIWorld* gWorld = &gGameWorld;

uint32_t Now() {
    return uint32_t(SpeechNow());
}

template <class T> T* Query(const UCOM::IUnknown* object) {
    return QueryOf<T>(object);
}

ISimable* FirstLocalSimable() {
    IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    return player != nullptr ? player->GetSimable() : nullptr;
}

IVehicleAI* PlayerAI() {
    IVehicle* vehicle = Query<IVehicle>(FirstLocalSimable());
    return vehicle != nullptr ? vehicle->GetAI() : nullptr;
}

// Stops the current speech and also empties the requests, since a waiting request could otherwise
// start right after the stop.
void StopAllSpeech() {
    AudioService<AudioSpeechServices>().Stop();
    ClearAllRequests();
}

float Length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool Seen(const ISimable* s) {
    const IRenderable* r = Query<IRenderable>(s);
    return r != nullptr && r->IsVisible();
}

// Damage of 1.0 or more counts as wrecked: 1.0 * 3 reaches 3, while 0.9 * 3 = 2.7 does not. The
// factor matches the scale PlayerDamage reports.
bool Wrecked(const ISimable* s) {
    const QZX_CarState* state = s != nullptr ? QZX_CarState::FindByOwner(OwnerObject(s)) : nullptr;
    return state != nullptr && state->damage * 3.0f >= 3.0f;
}

float Mass(const ISimable* s) {
    const IRigidBody* body = s != nullptr ? s->GetRigidBody() : nullptr;
    return body != nullptr ? body->GetMass() : 0.0f;
}

// The sound-AI services the layers below ask for.
class SoundAIServices final : public AudioSoundAIServices, public AI::ISoundAI {
public:
    bool HasMusicFlow() override { return gSoundAI != nullptr && gSoundAI->mMusicFlow != nullptr; }
    void UpdateMusicFlow() override {
        if (HasMusicFlow()) gSoundAI->mMusicFlow->Update();
    }
    // False means that there is no sound AI and leaves out unchanged. An offset that cannot be
    // read still returns true, with 0 in out.
    bool TuningFloat(uint32_t offset, float& out) override {
        if (gSoundAI == nullptr) return false;
        out = gSoundAI->TuningFloat(offset);
        return true;
    }
    // Makes two passes over the racers: the first finds the position to measure from, the second
    // the racer with the smallest squared ground distance, with height ignored. That one racer
    // must then lie in front of the player, or the answer is null and distance is left as it was.
    // Offsets of 3 in x and 4 in z give best = 25 and a distance of 5.
    UCOM::Object* NearestCarAhead(const UCOM::Object* self, float& distance) override {
        GRaceStatus* race = GRaceStatus::Get();
        if (gSoundAI == nullptr || race == nullptr) return nullptr;
        // Distances from the car itself when it races, else from the player.
        Vector3 me = gSoundAI->mPlayerPosition;
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            const GRacerInfo* r = race->GetRacerInfoByIndex(i);
            const ISimable* s = r != nullptr ? ISimable::FindInstance(r->simable) : nullptr;
            if (s != nullptr && OwnerObject(s) == self) me = s->GetPosition();
        }
        const ISimable* nearest = nullptr;
        float best = 0.0f;
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            const GRacerInfo* r = race->GetRacerInfoByIndex(i);
            const ISimable* s = r != nullptr ? ISimable::FindInstance(r->simable) : nullptr;
            if (s == nullptr || OwnerObject(s) == self) continue;
            const Vector3 p = s->GetPosition();
            const float d = (p.x - me.x) * (p.x - me.x) + (p.z - me.z) * (p.z - me.z);
            // The null test lets the first candidate in whatever its distance, so best needs no
            // large starting value.
            if (nearest == nullptr || d < best) {
                nearest = s;
                best = d;
            }
        }
        if (nearest == nullptr) return nullptr;
        const Vector3 p = nearest->GetPosition();
        const Vector3& from = gSoundAI->mPlayerPosition;
        const Vector3& f = gSoundAI->mPlayerForward;
        // The dot product with the forward vector is positive for points in front. It uses the
        // position and heading last stored by TrackPlayer, even when the distance was measured
        // from another car.
        if ((p.x - from.x) * f.x + (p.y - from.y) * f.y + (p.z - from.z) * f.z <= 0.0f) return nullptr;
        distance = std::sqrt(best);
        return OwnerObject(nearest);
    }
    void AddVehicle(ISimable* vehicle) override {
        if (gSoundAI != nullptr && vehicle != nullptr)
            Sim::Collision::AddListenerForObject(gSoundAI, vehicle, "SoundAI");
    }
    void RemoveVehicle(ISimable* vehicle) override {
        if (gSoundAI != nullptr && vehicle != nullptr)
            Sim::Collision::RemoveListenerForObject(gSoundAI, vehicle);
    }
};

} // namespace

// ---- The world as the sound AI reads it --------------------------------------------------

bool SoundAIWorld::GetPlayer(PlayerReading& out) {
    // The reading is cleared first, so a failed call leaves no stale values, and a simable without
    // a vehicle or a rigid body keeps the default speed or direction.
    out = {};
    ISimable* s = FirstLocalSimable();
    if (s == nullptr) return false;
    out.simable = s;
    out.handle = ISimable::HandleValue(s->GetInstanceHandle());
    out.perpetrator = Query<IPerpetrator>(s) != nullptr;
    if (const IVehicle* v = Query<IVehicle>(s)) out.speed = v->GetSpeed();
    out.position = s->GetPosition();
    if (const IRigidBody* body = s->GetRigidBody()) out.forward = body->GetForwardVector();
    return true;
}

// Anything that exists but has no vehicle interface is reported as a model with driver -1;
// OnCollision relies on this split between cars and objects.
bool SoundAIWorld::DescribeBody(uint32_t handle, BodyReading& out) {
    out = {};
    const ISimable* s = ISimable::FindInstance(reinterpret_cast<HSIMABLE>(uintptr_t(handle)));
    if (s == nullptr) return false;
    out.exists = true;
    out.seen = Seen(s);
    out.wrecked = Wrecked(s);
    const IVehicle* v = Query<IVehicle>(s);
    out.car = v != nullptr;
    out.driver = v != nullptr ? int(v->GetDriverClass()) : -1;
    out.mass = Mass(s);
    out.model = v == nullptr;
    return true;
}

GRacerInfo* SoundAIWorld::PlayerRacer() {
    GRaceStatus* race = GRaceStatus::Get();
    ISimable* s = FirstLocalSimable();
    return race != nullptr && s != nullptr ? race->GetRacerInfo(s->GetInstanceHandle()) : nullptr;
}

bool SoundAIWorld::RoadDirection(Vector3& out) {
    IVehicleAI* ai = PlayerAI();
    const WRoadNav* nav = ai != nullptr ? ai->GetRoadNav() : nullptr;
    if (nav == nullptr) return false;
    out = nav->forward;
    return true;
}

bool SoundAIWorld::RaceLineDistance(float& out) {
    IVehicleAI* ai = PlayerAI();
    const WRoadNav* nav = ai != nullptr ? ai->GetRoadNav() : nullptr;
    const ISimable* s = FirstLocalSimable();
    if (nav == nullptr || s == nullptr) return false;
    // Height is zeroed, so the result is the distance on the ground plane from the car to its
    // road-navigation position.
    const Vector3 d{s->GetPosition().x - nav->position.x, 0.0f, s->GetPosition().z - nav->position.z};
    out = Length(d);
    return true;
}

bool SoundAIWorld::PlayerDamage(float& out) {
    const ISimable* s = FirstLocalSimable();
    const QZX_CarState* state = s != nullptr ? QZX_CarState::FindByOwner(OwnerObject(s)) : nullptr;
    if (state == nullptr) return false;
    out = state->damage * 3.0f;
    return true;
}

bool SoundAIWorld::ChassisAngle(float&) {
    return false;
}

bool SoundAIWorld::HumanAIFlag() {
    const IHumanAI* human = Query<IHumanAI>(FirstLocalSimable());
    return human != nullptr && human->IsAIControlled();
}

float SoundAIWorld::BurnoutFigure() {
    return 0.0f;
}

float SoundAIWorld::WheelFigure() {
    return 0.0f;
}

SoundAIWorld& TheSoundAIWorld() {
    return *gWorld;
}

// Returns null when the built-in world was in place. Passing the returned pointer back in
// therefore restores the earlier state in both cases, because null selects the built-in world.
SoundAIWorld* InstallSoundAIWorld(SoundAIWorld* world) {
    SoundAIWorld* previous = gWorld == &gGameWorld ? nullptr : gWorld;
    gWorld = world != nullptr ? world : &gGameWorld;
    return previous;
}

// ---- The activity ------------------------------------------------------------------------

uint32_t AnnouncerVoiceForOrganisation(int organisation) {
    // Without a hub the constructor passes -1, which gives voice 2; an organisation outside -1 to
    // 6 gives 0.
    switch (organisation) {
    case -1:
    case 1:
    case 6:
        return 2;
    case 2:
    case 5:
        return 4;
    case 0:
    case 3:
    case 4:
        return 3;
    default:
        return 0;
    }
}

// Refuses with null when audio is off or more than one local player takes part. A repeated call
// returns the existing instance and raises the count, so it needs its own Release.
Sim::IActivity* SoundAI::Construct(Sim::Param) {
    if (!IsAudioEnabled() || Sim::CountLocalPlayers() > 1) return nullptr;
    if (gSoundAI != nullptr) {
        ++gReferences;
        return gSoundAI;
    }
    return new SoundAI();
}

SoundAI* SoundAI::Get() {
    return gSoundAI;
}

uint32_t SoundAI::ReferenceCount() {
    return gReferences;
}

struct SoundAIRestartThunk {
    static void Call(const Hermes::Message& m) {
        if (gSoundAI != nullptr) gSoundAI->OnRestartMessage(m);
    }
};

// The announcer is built in place in a pool slot, so mAnnouncer stays null if the pool or the slot
// cannot be had; its users test for that. The reference count starts at 1 for the caller of
// Construct.
SoundAI::SoundAI() : Sim::Activity(1) {
    gSoundAI = this;
    mFastTask = AddTask(16, 0.1f);
    mSlowTask = AddTask(2, 0.25f);
    mSlowSince = Now();
    const Attrib::Collection* tuning =
        Attrib::FindCollectionOrDefault(kSpeechTuningClass, Attrib::kDefaultCollectionKey);
    mSpeechTuning = Attrib::Instance(tuning);
    mRestartSubscription = Hermes::SubscribeFunction(&SoundAIRestartThunk::Call, Hermes::MRestartRace::kKind,
                                                     Hermes::Ports::kGameplay);
    gReferences = 1;
    mVoiceActorPool = NewSlotPool(int(sizeof(PAAnnouncer)), kVoiceActorSlots, "VoiceActors slotpool", 0);
    if (mVoiceActorPool != nullptr) {
        // Without the grow flag the pool is held to kVoiceActorSlots slots.
        mVoiceActorPool->ClearFlags(SlotPool::kGrow | SlotPool::kLeakCheck);
        if (void* slot = mVoiceActorPool->Malloc()) {
            GHub* hub = CurrentSpeechHub();
            mAnnouncer = ::new (slot)
                PAAnnouncer(AnnouncerVoiceForOrganisation(hub != nullptr ? hub->GetOrgIndex() : -1));
        }
    }
    mObserver = new Observer();
    mMusicFlow = new MusicFlow();
    TheSpeechWorld().soundAI = true;
}

// The announcer goes before the pool that holds its memory, and gSoundAI is cleared at the very
// end.
SoundAI::~SoundAI() {
    gReferences = 0;
    if (mFastTask != nullptr) RemoveTask(mFastTask);
    if (mSlowTask != nullptr) RemoveTask(mSlowTask);
    if (mAnnouncer != nullptr) {
        // Placement new has no matching delete, so the destructor is called by hand and the slot
        // is then given back.
        mAnnouncer->~PAAnnouncer();
        FreeVoiceActorSlot(mAnnouncer);
        mAnnouncer = nullptr;
    }
    DeleteSlotPool(mVoiceActorPool);
    mVoiceActorPool = nullptr;
    Sim::Collision::RemoveGlobalListener(this);
    delete mObserver;
    delete mMusicFlow;
    mObserver = nullptr;
    mMusicFlow = nullptr;
    if (mRestartSubscription != 0) Hermes::Unsubscribe(mRestartSubscription);
    TheSpeechWorld().soundAI = false;
    if (gSoundAI == this) gSoundAI = nullptr;
}

void SoundAI::FreeVoiceActorSlot(void* slot) {
    if (mVoiceActorPool != nullptr && slot != nullptr) mVoiceActorPool->Free(slot);
}

// Users remaining after the decrement keep the activity alive. mReleased makes sure that the base
// release runs once, even if a further call arrives with the count already at 0.
void SoundAI::Release() {
    if (gReferences != 0) --gReferences;
    if (gReferences != 0 || mReleased) return;
    mReleased = true;
    Sim::Activity::Release();
}

// Collision listening is limited to attached vehicles; OnDetached applies the same test, so the
// two stay paired.
void SoundAI::OnAttached(IAttachable* other) {
    Sim::Activity::OnAttached(other);
    if (Query<IVehicle>(other) == nullptr) return;
    if (ISimable* s = Query<ISimable>(other)) Sim::Collision::AddListenerForObject(this, s, "SoundAI");
}

void SoundAI::OnDetached(IAttachable* other) {
    Sim::Activity::OnDetached(other);
    if (Query<IVehicle>(other) == nullptr) return;
    if (ISimable* s = Query<ISimable>(other)) Sim::Collision::RemoveListenerForObject(this, s);
}

// Reads four bytes at a byte offset into the tuning layout. The end of the value, offset + 4, must
// fit: offset 8 needs 12 bytes. A missing layout, an offset out of range and a value that is not
// finite all give 0.
float SoundAI::TuningFloat(uint32_t offset) const {
    if (!mSpeechTuning.IsValid() || !Attrib::Gen::Fits(mSpeechTuning.GetCollection(), 0, offset + 4))
        return 0.0f;
    float v = 0.0f;
    std::memcpy(&v, static_cast<const uint8_t*>(mSpeechTuning.GetLayoutPointer()) + offset, sizeof v);
    return std::isfinite(v) ? v : 0.0f;
}

int32_t SoundAI::TuningInt(uint32_t offset) const {
    if (!mSpeechTuning.IsValid() || !Attrib::Gen::Fits(mSpeechTuning.GetCollection(), 0, offset + 4))
        return 0;
    int32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(mSpeechTuning.GetLayoutPointer()) + offset, sizeof v);
    return v;
}

// Unlike TuningFloat, this looks the value up by attribute key instead of by layout offset.
float SoundAI::LostTime() const {
    const auto* p = static_cast<const float*>(mSpeechTuning.GetAttributePointer(kLostTimeKey, 0));
    return p != nullptr && std::isfinite(*p) ? *p : 0.0f;
}

// While one of these pause reasons holds, speech is cut off again on each tick of either task, but
// the tasks still do their work below.
void SoundAI::OnTask(Sim::HSIMTASK task, float) {
    if (IsSoundPauseReasonActive(11) || IsSoundPauseReasonActive(14) || IsSoundPauseReasonActive(20) ||
        IsSoundPauseReasonActive(22))
        StopAllSpeech();
    if (task == mFastTask) {
        TrackPlayer();
        if (SpeechMode() == 1 && mAnnouncer != nullptr) mAnnouncer->Update();
    } else if (task == mSlowTask) {
        // The observer runs before the queue, so what it requests is there for SpeechUpdate in the
        // same tick.
        if (mObserver != nullptr) mObserver->Update();
        SpeechUpdate();
    }
}

// Keeps mSlowSince at the start of the current slow spell. With a limit of 20, dropping to 15 mph
// sets the flag and the stamp once, and later slow ticks leave both alone; reaching 20 clears the
// flag, and the stamp is renewed on each tick from then on. A slow car does not start a spell
// before the race timer runs.
void SoundAI::TrackPlayer() {
    PlayerReading p;
    if (!TheSoundAIWorld().GetPlayer(p) || !p.perpetrator) return;
    mPlayerSpeedMph = p.speed * kMphPerMps;
    // The speech world gets the unconverted speed, while mPlayerSpeedMph holds miles per hour.
    TheSpeechWorld().playerSpeed = p.speed;
    const float slow = TuningFloat(Tuning::kSlowSpeedMph);
    if (const GRaceStatus* race = GRaceStatus::Get()) {
        if (race->GetMasterTimerTime() > 0.0f && slow > mPlayerSpeedMph && (mFlags & kSlowFlag) == 0) {
            mFlags |= kSlowFlag;
            mSlowSince = Now();
        } else if (slow <= mPlayerSpeedMph) {
            mFlags &= ~kSlowFlag;
            mSlowSince = Now();
        }
    }
    mPlayerPosition = p.position;
    mPlayerForward = p.forward;
}

// Filters first, then classifies. A wreck is looked for before the closing-speed test, because a
// wrecked car is worth a comment even in a slow touch. Contacts that pass are then sorted by
// collision kind and by whether the player is involved.
void SoundAI::OnCollision(const Sim::Collision::Info& info) {
    // After either wreck comment, further collisions stay silent until both flags are cleared.
    if (PlayerTotalledSpoken != 0 || OpponentTotalledSpoken != 0) return;
    SoundAIWorld& world = TheSoundAIWorld();
    BodyReading a, b;
    world.DescribeBody(info.firstOwner, a);
    world.DescribeBody(info.secondOwner, b);
    PlayerReading player;
    if (!world.GetPlayer(player) || player.handle == 0) return;
    const bool playerIsA = a.exists && info.firstOwner == player.handle;
    const bool playerIsB = !playerIsA && b.exists && info.secondOwner == player.handle;
    enum { kNone, kPlayerTotalled, kOpponentTotalled } wreck = kNone;
    // Body A is checked first, so when both are wrecked and seen, A decides whose wreck is
    // announced.
    if (a.seen && a.wrecked) wreck = playerIsA ? kPlayerTotalled : kOpponentTotalled;
    if (wreck == kNone && b.seen && b.wrecked) wreck = playerIsB ? kPlayerTotalled : kOpponentTotalled;
    const Vector3 closing{info.normalRelativeVelocity[0], info.normalRelativeVelocity[1],
                          info.normalRelativeVelocity[2]};
    const float closingSpeed = Length(closing);
    // Written as a negated comparison so that a closing speed that is not a number is dropped too.
    if (wreck == kNone && !(closingSpeed >= 1.0f)) return;
    GRaceStatus* race = GRaceStatus::Get();
    if ((!a.exists && !b.exists) || (!a.seen && !b.seen) || race == nullptr) return;
    // Stays silent in the first 0.1 of race time, after the player has stopped racing, and close
    // to the finish. With a length of 5000, 4950 driven and a margin of 100, the remaining 50 is
    // within the margin. Without racer info for the player these checks are skipped.
    if (GRacerInfo* r = world.PlayerRacer()) {
        const float length = race->raceLength;
        const float driven = r->distanceDriven;
        if (driven > length || r->GetRaceTime() <= 0.1f || !r->IsStillRacing() ||
            length - driven <= TuningFloat(Tuning::kFinishMargin))
            return;
    }
    if (wreck == kPlayerTotalled) {
        // The flag is set even without an announcer, so the music cue is sent once as well.
        PlayerTotalledSpoken = 1;
        if (mAnnouncer != nullptr) mAnnouncer->SayCrash(3, 3, 1);
        SendMusicCue("PlayerTotalled");
        return;
    }
    if (wreck == kOpponentTotalled) {
        OpponentTotalledSpoken = 1;
        if (mAnnouncer != nullptr) mAnnouncer->SayCrash(8, 3, 1);
        return;
    }
    // A car's impact is its mass times the impact value of its side.
    const float impactA = a.mass * info.firstSpeedChange;
    const float impactB = b.mass * info.secondSpeedChange;
    // Kinds 0 to 3 are the player's crashes: with a racer, an object, the world, or totalled. The
    // same crash of another car is five higher, so a racer hitting the world is 2 + 5 = 7.
    // Severity is 2 here and 3 for the wrecks above.
    auto say = [this](int kind, int afterEffect) {
        if (mAnnouncer != nullptr) mAnnouncer->SayCrash(kind, 2, afterEffect);
    };
    auto twoOrThree = [] { return RandomInt(2) == 0 ? 2 : 3; };
    const int kind = info.GetKind();
    // In a kind 2 collision just body A is judged, and it must be a car driven by a human or a
    // racer.
    if (kind == 2) {
        if (!a.car || (a.driver != DRIVER_HUMAN && a.driver != DRIVER_RACER)) return;
        // Both sides contain the car's mass, so the tuning value is in effect a limit on the speed
        // change: at mass 1500, a change of 6 against a limit of 5 compares 9000 with 7500.
        if (impactA >= TuningFloat(Tuning::kWorldImpact) * a.mass) say(a.driver == DRIVER_HUMAN ? 2 : 7, 1);
        return;
    }
    if (kind != 1) return;
    // From here on kind is 1, a contact of two bodies. The impact is taken from the player's side,
    // whichever body that is.
    if (playerIsA || playerIsB) {
        const BodyReading& p = playerIsA ? a : b;
        const BodyReading& other = playerIsA ? b : a;
        const float impact = playerIsA ? impactA : impactB;
        if (p.car && other.car) {
            // A hit on a car that is not a racer, such as other traffic, gets no comment.
            if (other.driver != DRIVER_RACER) return;
            if (impact >= TuningFloat(Tuning::kRacerImpact) * p.mass) say(0, twoOrThree());
        } else if (!other.car && other.model) {
            if (impact >= TuningFloat(Tuning::kObjectImpact) * p.mass) say(1, 1);
        }
        return;
    }
    if (a.car && b.car) {
        // Between two other cars, body A must be the racer; its own impact and mass decide.
        if (a.driver != DRIVER_RACER) return;
        if (impactA >= TuningFloat(Tuning::kRacerImpact) * a.mass) say(5, twoOrThree());
    } else if (a.car != b.car) {
        const BodyReading& object = a.car ? b : a;
        const float impact = a.car ? impactA : impactB;
        const float mass = a.car ? a.mass : b.mass;
        if (object.model && impact >= TuningFloat(Tuning::kObjectImpact) * mass) say(6, 1);
    }
}

void SoundAI::OnRestartMessage(const Hermes::Message&) {
    Restart();
}

// Puts the observer, the music flow, the event histories and the slow timer back to a fresh start.
// Speech is stopped last, so a request made during the resets would be dropped too.
void SoundAI::Restart() {
    if (mObserver != nullptr) mObserver->Reset();
    if (mMusicFlow != nullptr) mMusicFlow->Reset();
    ClearEventHistory();
    ClearRecentEvents();
    mSlowSince = Now();
    mFlags = 0;
    StopAllSpeech();
}

// The service object is static and its methods check gSoundAI, so it can be installed before a
// sound AI exists and stay in place after one is gone.
void InstallSoundAI() {
    static SoundAIServices services;
    InstallAudioService<AudioSoundAIServices>(&services);
    AI::SoundAIService::Install(&services);
    // A cinematic's sound event: the cinematic-start music cue, then the
    // announcer's intro.
    ENISSoundEvent::SetAction([](ENISSoundEvent&) {
        PostNisStart(0);
        // The instance is looked up when the event fires, because it may have been created or
        // destroyed since the action was set.
        SoundAI* ai = SoundAI::Get();
        if (ai != nullptr && ai->mAnnouncer != nullptr) ai->mAnnouncer->SayIntro();
    });
}

} // namespace Speech
