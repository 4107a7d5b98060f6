/*
 * Turns race messages and regular samples of the player into calls on the announcer and into music
 * cues. The constructor subscribes the handlers, which react at once, while Update polls for what
 * no message reports, with different checks for race modes 1, 3 and 4. Both find the announcer
 * through the live sound AI at the moment of use, so comments are skipped while there is none.
 * Conditions that last over several updates are kept as bits in mFlags with a time stamp beside
 * them, and milestones as one-shot bytes. Update takes its heading snapshot last, so its checks
 * see the snapshot of an earlier update.
 */
#include "audio/speech/soundai/SpeechObserver.h"

#include "audio/game/world/GameControllers.h"
#include "audio/speech/GameSpeech.h"
#include "audio/speech/SpeechRequests.h"
#include "audio/speech/soundai/Announcer.h"
#include "audio/speech/soundai/SoundAI.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"

#include <cmath>
#include <cstring>

namespace Speech {

// Starting to track a spin overwrites all three of these, so Reset only has to clear the tracking
// bits in mFlags.
Vector3 Observer::sSpinRoad{};
Vector3 Observer::sSpinStart{};
int8_t Observer::sSpinSteps = 0;

namespace {

uint32_t Now() {
    return uint32_t(SpeechNow());
}

// The clock runs at 4000 ticks a second, so a difference of 6000 gives 1.5 s. The unsigned
// subtraction stays right when the counter wraps, and the signed cast makes a stamp slightly ahead
// of now a small negative time instead of a huge one.
float SecondsSince(uint32_t stamp) {
    return float(int32_t(Now() - stamp)) * 0.00025f;
}

float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

PAAnnouncer* Announcer() {
    SoundAI* ai = SoundAI::Get();
    return ai != nullptr ? ai->mAnnouncer : nullptr;
}

// Without a sound AI the answer is 0, a threshold that a >= test meets at once; the drag checks in
// Update therefore test for the AI first.
float Tune(uint32_t offset) {
    SoundAI* ai = SoundAI::Get();
    return ai != nullptr ? ai->TuningFloat(offset) : 0.0f;
}

// The first payload word taken as a simable handle.
HSIMABLE HandleOf(const Hermes::Message& m) {
    HSIMABLE h = nullptr;
    // GetSize includes the message header, so a payload too short for a handle leaves it null.
    if (m.GetSize() >= sizeof(Hermes::Message) + sizeof h) std::memcpy(&h, m.GetPayload(), sizeof h);
    return h;
}

// Word 1 needs 8 bytes of payload after the header; a shorter message gives 0, which callers can't
// tell from a real 0.
int32_t WordOf(const Hermes::Message& m, int index) {
    int32_t w = 0;
    if (m.GetSize() >= sizeof(Hermes::Message) + 4 * uint32_t(index + 1))
        std::memcpy(&w, m.GetPayload() + 4 * index, sizeof w);
    return w;
}

bool IsThePlayer(HSIMABLE h) {
    const ISimable* s = ISimable::FindInstance(h);
    return s != nullptr && s->IsPlayer();
}

// The first 0.1 s of race time don't count, which keeps the idle, filler and off-road checks quiet
// right at the start.
bool Racing(const GRacerInfo* r) {
    return r != nullptr && r->IsStillRacing() && r->GetRaceTime() > 0.1f;
}

int LapsOf(const GRacerInfo* r) {
    return r != nullptr ? r->results.lapsCompleted : 0;
}

// Callers find the last lap by comparing this with the laps completed plus one: 3 laps with 2
// completed match. Without a race it is 0, which can't match a count of 0 or more.
int RaceLaps() {
    GRaceStatus* race = GRaceStatus::Get();
    GRaceParameters* parameters = race != nullptr ? race->GetRaceParameters() : nullptr;
    return parameters != nullptr ? parameters->GetNumLaps() : 0;
}

// The member is a template argument, so each handler gets its own instantiation. The returned id
// is needed to unsubscribe.
template <void (Observer::*Member)(const Hermes::Message&)>
uint32_t Watch(Observer* o, Hermes::PortKey port, UCrc32 kind) {
    Hermes::Handler h = Hermes::Handler::ForMember<Observer, Member>(o, kind);
    h.acceptAnyTarget = true;
    return Hermes::Handler::Subscribe(h, port);
}

} // namespace

Observer::Observer() {
    using namespace Hermes;
    // The game-flow controller's staging word reads the observer of the
    // sound AI.
    SetAudioStagingReader([] {
        // Captures nothing and looks the observer up on each call, so it holds no pointer to this
        // observer and answers false once the sound AI has none.
        const SoundAI* ai = SoundAI::Get();
        return ai != nullptr && ai->mObserver != nullptr && ai->mObserver->mStagingExited != 0;
    });
    const PortKey g = Ports::kGameplay;
    // The lines below fill sixteen of the seventeen slots, and the last stays 0. Adding
    // subscriptions past kSubscriptionCount would write beyond the array.
    uint32_t* s = mSubscriptions;
    *s++ = Watch<&Observer::OnRaceStarted>(this, g, MNotifyRaceStarted::kKind);
    *s++ = Watch<&Observer::OnRacerStarted>(this, g, MNotifyRacerStarted::kKind);
    *s++ = Watch<&Observer::OnPostRaceFlow>(this, g, MEnterPostRaceFlow::kKind);
    *s++ = Watch<&Observer::OnHubEventStarted>(this, g, MHubEventStarted::kKind);
    *s++ = Watch<&Observer::OnCountdownDone>(this, g, MCountdownDone::kKind);
    *s++ = Watch<&Observer::OnLapFinished>(this, g, MNotifyLapFinished::kKind);
    *s++ = Watch<&Observer::OnKnockedOut>(this, g, MNotifyKnockedOut::kKind);
    *s++ = Watch<&Observer::OnStagingEntered>(this, g, MNotifyStagingEntered::kKind);
    *s++ = Watch<&Observer::OnExitStaging>(this, g, MNotifyExitStaging::kKind);
    *s++ = Watch<&Observer::OnExitEvent>(this, g, MNotifyExitEvent::kKind);
    *s++ = Watch<&Observer::OnRacerReady>(this, g, MNotifyRacerReady::kKind);
    *s++ = Watch<&Observer::OnTriggerEnter>(this, g, MTriggerEnter::kKind);
    // The start-light control message under both of its kinds.
    *s++ = Watch<&Observer::OnControl>(this, g, Kinds::kMControlWayreave);
    *s++ = Watch<&Observer::OnControl>(this, g, MControlWayreave::kKind);
    *s++ = Watch<&Observer::OnMiscSound>(this, PortKey("FrontendScreen"), MMiscSound::kKind);
    *s++ = Watch<&Observer::OnDriftProgress>(this, PortKey("PlayerDriftProgress"), MNotifyMusicFlow::kKind);
}

// The handlers were made with this object's address, so they must be gone before its memory is. An
// id of 0 marks an unused slot.
Observer::~Observer() {
    for (uint32_t id : mSubscriptions)
        if (id != 0) Hermes::Unsubscribe(id);
}

// Clearing the drag bytes lets the launch and halfway comments be made again, and a pending
// burnout comment is dropped. The three grip cue bytes are left alone, so those cues don't go out
// again after a reset.
void Observer::Reset() {
    SetState(-1);
    mActive = 0;
    mForwardSnapshot = {};
    mRoadSnapshot = {};
    mFlags = 0;
    mDragLaunchDone = 0;
    mDragHalfDone = 0;
    mLeaderLastLapDone = 0;
    mBurnoutPending = 0;
}

void Observer::Snapshot() {
    PlayerReading p;
    SoundAIWorld& world = TheSoundAIWorld();
    Vector3 road;
    // Both directions are replaced together or not at all, so the pair always belongs to the same
    // moment.
    if (!world.GetPlayer(p) || !world.RoadDirection(road)) return;
    mForwardSnapshot = p.forward;
    mRoadSnapshot = road;
}

// With unit directions this is the cosine of the angle between car and road: 1 along it, -1
// against it, and 0.7 at about 45 degrees.
float Observer::Alignment() const {
    PlayerReading p;
    SoundAIWorld& world = TheSoundAIWorld();
    Vector3 road;
    if (!world.GetPlayer(p) || !world.RoadDirection(road)) return -666.6f;
    return Dot(road, p.forward);
}

void Observer::Update() {
    GRaceStatus* race = GRaceStatus::Get();
    if (race != nullptr && race->GetRaceParameters() != nullptr) {
        SoundAIWorld& world = TheSoundAIWorld();
        SoundAI* ai = SoundAI::Get();
        PAAnnouncer* announcer = Announcer();
        const float length = race->raceLength;
        const int mode = CurrentRaceMode();
        GRacerInfo* r = world.PlayerRacer();
        float radians = 0.0f;
        // Converts radians to degrees, so 0.1 becomes about 5.7; a missing chassis counts as 0.
        const float chassisAngle = world.ChassisAngle(radians) ? radians * 57.29578f : 0.0f;
        CrashDrivableCheck(mode);
        IdleCheck();
        if (mode == 3) {
            if (r != nullptr && ai != nullptr && r->GetRaceTime() > 0.1f && mDragLaunchDone == 0 &&
                r->distanceDriven >= Tune(Tuning::kDragLineDistance)) {
                if (announcer != nullptr) announcer->SayLaunch(chassisAngle);
                // Set even without an announcer, so the launch is never announced late. The
                // halfway byte below is set only once there is an announcer to speak.
                mDragLaunchDone = 1;
            }
            if (r != nullptr && announcer != nullptr && mDragHalfDone == 0 && r->completion >= 50.0f) {
                announcer->SayDragHalfway();
                mDragHalfDone = 1;
            }
            if (ai != nullptr) {
                if (mBurnoutPending != 0) {
                    // The timer bit says that mBurnoutSince is valid. The first pass with a
                    // burnout pending stamps the time, and later passes measure from it: a scale
                    // of 0.5 and a staging value of 4 would wait 2 s. After the comment the
                    // pending byte is 0, and the next update clears the bit for another run.
                    if ((mFlags & kBurnoutTimer) == 0) {
                        mFlags |= kBurnoutTimer;
                        mBurnoutSince = Now();
                    }
                    if (SecondsSince(mBurnoutSince) >= Tune(Tuning::kBurnoutDelayScale) * mStagingValue) {
                        if (announcer != nullptr) announcer->SayBurnout();
                        mBurnoutPending = 0;
                        mStagingValue = 0.0f;
                    }
                } else {
                    mFlags &= ~kBurnoutTimer;
                }
            }
        } else if (mode == 4) {
            if (world.HumanAIFlag())
                mFlags |= kHumanAIFlag;
            else
                mFlags &= ~kHumanAIFlag;
            SpinCheck();
            if (Racing(r)) OffRoadCheck(mode);
        } else if (mode == 1 && r != nullptr) {
            GRacerInfo* leader = LeaderRacer();
            if (leader != nullptr) {
                if (ai != nullptr && announcer != nullptr) {
                    float remaining = length - r->distanceDriven;
                    // A player who has driven farther than the race length would give a negative
                    // distance, such as 5000 - 5100, so it is held at 0.
                    if (remaining < 0.0f) remaining = 0.0f;
                    const float margin = Tune(Tuning::kFinishMargin);
                    // Holds once the leader is over 40% into the last lap while the player still
                    // has at least the tuned margin to go. In a 3-lap race that means the leader
                    // has completed 2.
                    if (RaceLaps() == LapsOf(leader) + 1 && mLeaderLastLapDone == 0 &&
                        leader->lapCompletion > 40.0f && remaining >= margin) {
                        announcer->SayProgress(2);
                        mLeaderLastLapDone = 1;
                    }
                    if (Racing(r) && SilenceSeconds() > 5.0f && remaining >= margin) announcer->SayFiller();
                }
                const float c = r->completion;
                // The else sends at most one of these two cues per update: if completion jumps
                // from 30 to 70, the 33 cue goes now and the 66 cue on the next update. The
                // final-stretch cue is tested separately and can share an update with either.
                if (mCue33Sent == 0 && c >= 33.0f) {
                    SendMusicCue("33PctGripDone");
                    mCue33Sent = 1;
                } else if (mCue66Sent == 0 && c >= 66.0f) {
                    SendMusicCue("66PctGripDone");
                    mCue66Sent = 1;
                }
                if (mCueFinalSent == 0 && c >= 95.0f) {
                    SendMusicCue("PlayerFinalStretch");
                    mCueFinalSent = 1;
                }
            }
            if (Racing(r)) OffRoadCheck(mode);
        }
    }
    // The first update after a reset only moves the state from -1 to 0; snapshots begin with the
    // next one. Taking the snapshot before the checks would make them compare against the current
    // heading.
    if (mState == 0)
        Snapshot();
    else
        SetState(0);
}

void Observer::CrashDrivableCheck(int mode) {
    SoundAI* ai = SoundAI::Get();
    float v = 0.0f;
    if (ai == nullptr || !TheSoundAIWorld().PlayerDamage(v)) return;
    // The reading is damage times 3, so each level is a third of full damage: 0.8 reads as 2.4 and
    // gives level 2.
    const int level = v >= 3.0f ? 3 : (v >= 2.0f ? 2 : (v >= 1.0f ? 1 : 0));
    if (level == 0) return;
    // A changed reading only arms the cue. It goes out when a later update finds exactly the same
    // value, so damage that is still rising has to settle first: 1.2, 2.4, 2.4 sends it on the
    // third reading.
    if (v != mLastDamageLevel) {
        mLastDamageLevel = v;
        mCrashCueArmed = 1;
        return;
    }
    if (mCrashCueArmed == 0 || level != 2) return;
    if (ai->mAnnouncer != nullptr) mCrashCueArmed = 0;
    if (mode == 1) SendMusicCue("PlayerCrashDrivable");
}

void Observer::IdleCheck() {
    SoundAI* ai = SoundAI::Get();
    if (ai == nullptr || ai->mAnnouncer == nullptr || !Racing(TheSoundAIWorld().PlayerRacer())) return;
    // Renewing the stamp after speaking spaces the comments by the tuned time instead of repeating
    // them on each update.
    if (SecondsSince(ai->mSlowSince) >= ai->TuningFloat(Tuning::kIdleRepeatTime)) {
        ai->mAnnouncer->SayIdle();
        ai->mSlowSince = Now();
    }
}

// Works as a small state machine over several updates: tracking starts when the car turns off the
// road direction, is confirmed when it faces backwards, and leads to the comment once it has
// stayed that way. For alignments 0.6, 0.1, -0.5, -0.8 the first three samples count three steps,
// and the fourth confirms if the tuned count is 3 or less.
void Observer::SpinCheck() {
    const float a = Alignment();
    PlayerReading p;
    TheSoundAIWorld().GetPlayer(p);
    auto stopTracking = [this] {
        mFlags &= ~kSpinTracking;
        mSpinStamp = Now();
        sSpinSteps = 0;
        sSpinStart = {};
    };
    if (a >= 0.7f && (mFlags & kSpinConfirmed) == 0) mSpinStamp = Now();
    if (a < 0.7f && (mFlags & (kSpinTracking | kSpinConfirmed)) == 0) {
        // The road direction is frozen here, so the later test measures against the road as it was
        // when the spin began. It comes from the snapshot, which is from before this update.
        sSpinRoad = mRoadSnapshot;
        mSpinMinAlignment = a;
        mFlags |= kSpinTracking;
        sSpinStart = p.position;
        sSpinSteps = 0;
    }
    if ((mFlags & kSpinTracking) == 0) return;
    if ((mFlags & kSpinConfirmed) == 0) {
        if (a > -0.7f) {
            // The car has to keep turning away: an alignment above the lowest so far means it is
            // coming back, and tracking stops.
            if (a <= mSpinMinAlignment) {
                // The counter is an int8_t, so it stops at 127 instead of overflowing.
                if (sSpinSteps < 127) ++sSpinSteps;
                mSpinMinAlignment = a;
            } else {
                stopTracking();
            }
        } else if (SoundAI::Get() != nullptr && sSpinSteps >= SoundAI::Get()->TuningInt(Tuning::kSpinCount)) {
            const Vector3 d{p.position.x - sSpinStart.x, p.position.y - sSpinStart.y,
                            p.position.z - sSpinStart.z};
            // The straight-line distance from where tracking began must be small, so turning round
            // over a long stretch of road isn't taken for a spin.
            if (std::sqrt(Dot(d, d)) <= Tune(Tuning::kSpinDistance)) {
                mFlags |= kSpinConfirmed;
                mSpinStamp = Now();
            } else {
                stopTracking();
            }
        }
        return;
    }
    // Uses the heading of the last snapshot against the frozen road direction. Above -0.7 the car
    // has turned back, and the spin is dropped without a comment.
    const float c = Dot(mForwardSnapshot, sSpinRoad);
    if (c > -0.7f) {
        mFlags &= ~(kSpinTracking | kSpinConfirmed);
        mSpinStamp = Now();
        sSpinSteps = 0;
    } else if (SecondsSince(mSpinStamp) > Tune(Tuning::kSpinTime)) {
        if (PAAnnouncer* announcer = Announcer()) announcer->SaySpin();
        mFlags &= ~(kSpinTracking | kSpinConfirmed);
        mSpinStamp = Now();
        sSpinSteps = 0;
    }
}

void Observer::OffRoadCheck(int mode) {
    float d = 0.0f;
    if (!TheSoundAIWorld().RaceLineDistance(d)) return;
    // The sign is dropped, so both sides of the racing line count alike.
    d = std::fabs(d);
    if (d <= Tune(Tuning::kOffTrackDistance)) {
        if ((mFlags & kOffRoad) != 0) {
            mFlags &= ~kOffRoad;
            // The third word is 0 for back on the track and 1 for off it. The 0 also goes out
            // after an excursion too short to have sent the 1.
            if (mode == 1) SendMusicCue("PlayerOffTrack", 0, 0, 0, 0);
        }
        return;
    }
    if ((mFlags & kOffRoad) == 0) {
        mFlags |= kOffRoad;
        mOffTrackSince = Now();
    }
    const float t = SecondsSince(mOffTrackSince);
    PAAnnouncer* announcer = Announcer();
    // Nothing is latched here, so past the tuned time the cue and the comment are requested on
    // each update until the car returns.
    if (t >= Tune(Tuning::kOffTrackTime)) {
        if (mode == 1) SendMusicCue("PlayerOffTrack", 0, 0, 1, 0);
        if (announcer != nullptr) announcer->SayOffRoad();
    }
    SoundAI* ai = SoundAI::Get();
    // Runs on the same clock as the off-road comment but with its own limit, so one update can ask
    // for both.
    if (ai != nullptr && t >= ai->LostTime() && announcer != nullptr) announcer->SayLostIt();
}

// ---- Handlers ----------------------------------------------------------------------------

void Observer::OnRaceStarted(const Hermes::Message&) {
    if (PAAnnouncer* a = Announcer()) a->SayCountdown();
}

void Observer::OnRacerStarted(const Hermes::Message& m) {
    // Other racers' starts are ignored; OnCountdownDone leads to the same comment without this
    // test.
    if (!IsThePlayer(HandleOf(m))) return;
    if (PAAnnouncer* a = Announcer()) a->SayRaceStart();
}

void Observer::OnPostRaceFlow(const Hermes::Message&) {
    if (PAAnnouncer* a = Announcer()) a->SayPostRace();
}

void Observer::OnHubEventStarted(const Hermes::Message&) {
    // Stops what is playing and then clears the waiting requests too, so that old speech doesn't
    // carry on into the hub event.
    if (GameSpeech* module = GetSpeechModule(1)) module->StopAll();
    ClearAllRequests();
}

void Observer::OnCountdownDone(const Hermes::Message&) {
    if (PAAnnouncer* a = Announcer()) a->SayRaceStart();
}

void Observer::OnLapFinished(const Hermes::Message& m) {
    if (!IsThePlayer(HandleOf(m)) || CurrentRaceMode() != 1) return;
    if (PAAnnouncer* a = Announcer()) a->SayLapFinished();
    // Relies on the results already counting the lap just finished: in a 3-lap race the cue goes
    // out when the count reaches 2.
    if (RaceLaps() == LapsOf(TheSoundAIWorld().PlayerRacer()) + 1) SendMusicCue("PlayerLastLap");
}

void Observer::OnStagingEntered(const Hermes::Message& m) {
    PAAnnouncer* a = Announcer();
    if (a == nullptr) return;
    const HSIMABLE h = HandleOf(m);
    const int32_t code = WordOf(m, 1);
    // Code 42 is passed on for any car, while the two result codes matter only for the player.
    if (code == 42) a->NoteStagingCar(h);
    if (IsThePlayer(h) && (code == 1034 || code == 74)) a->StagingResult(code);
}

void Observer::OnExitStaging(const Hermes::Message& m) {
    if (IsThePlayer(HandleOf(m))) {
        const int32_t word = WordOf(m, 1);
        float value = 0.0f;
        // The word carries the bits of a float, so they are copied, not converted: 0x3FC00000
        // gives 1.5.
        std::memcpy(&value, &word, sizeof value);
        // A NaN or infinite value would make the delay test in Update false forever, and the
        // burnout comment would never come. Zero makes it due at once.
        mStagingValue = std::isfinite(value) ? value : 0.0f;
        mBurnoutPending = 1;
    }
    // Set when any racer leaves staging, not just the player, and held until OnExitEvent. The
    // reader installed by the constructor reports it.
    mStagingExited = 1;
}

void Observer::OnExitEvent(const Hermes::Message&) {
    mStagingExited = 0;
}

void Observer::OnRacerReady(const Hermes::Message&) {
    if (PAAnnouncer* a = Announcer()) a->ClearIntroTopics();
}

void Observer::OnTriggerEnter(const Hermes::Message& m) {
    PAAnnouncer* a = Announcer();
    if (a == nullptr) return;
    // The message names the trigger's collection and the simable in it.
    const uint32_t trigger = uint32_t(WordOf(m, 0));
    HSIMABLE h = nullptr;
    // The handle starts at the second word, so the payload must hold at least 8 bytes; otherwise
    // it stays null.
    if (m.GetSize() >= sizeof(Hermes::Message) + 8) std::memcpy(&h, m.GetPayload() + 4, sizeof h);
    a->SayTriggerZone(h, trigger);
}

void Observer::OnControl(const Hermes::Message& m) {
    if (IsThePlayer(HandleOf(m)))
        if (PAAnnouncer* a = Announcer()) a->SayStartLights();
    // Runs for any racer's message, after the comment, and readies the one-shot drag comments for
    // the coming run.
    Reset();
}

void Observer::OnMiscSound(const Hermes::Message& m) {
    if (WordOf(m, 0) != 8) return;
    if (PAAnnouncer* a = Announcer()) a->SayHubGreeting();
}

void Observer::OnDriftProgress(const Hermes::Message& m) {
    // Progress that arrives without a race is ignored, so the announcer keeps its earlier stage.
    if (GRaceStatus::Get() == nullptr) return;
    if (PAAnnouncer* a = Announcer()) a->mProgressStage = WordOf(m, 0);
}

} // namespace Speech
