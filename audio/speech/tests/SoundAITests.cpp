// The race watcher: the sound AI's factory and counts, the music flow, the
// speech observer's milestones and music cues, and the announcer's codes
// and triggers, over a scripted player and a race status built in code.
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "audio/game/QZXSound.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "audio/speech/soundai/Announcer.h"
#include "audio/speech/soundai/MusicFlow.h"
#include "audio/speech/soundai/SoundAI.h"
#include "audio/speech/soundai/SpeechEvents.h"
#include "audio/speech/soundai/SpeechObserver.h"
#include "core/Hash.h"
#include "core/SlotPool.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Activity.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/GameplayClass.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"
#include "vehicle/behavior/tests/support/StubVehicleAI.h"
#include "world/collision/WCollisionMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

namespace sound_test {
namespace {

using namespace Speech;

// Registers itself as an IPlayer while it lives and always answers as local. The factory test
// keeps two alive at once, which makes the sound AI's creation return null.
struct TestPlayer : UCOM::Object, IPlayer {
    TestPlayer() : IPlayer(this, true) {}
    bool IsLocal() const override { return true; }
};

// The player as the test sets it.
struct ScriptedWorld : SoundAIWorld {
    // Decides what the player, road and race line queries return. It does not affect the racer,
    // the damage or the human flag, which have settings of their own.
    bool present = true;
    PlayerReading player;
    GRacerInfo* racer = nullptr;
    bool hasRoad = true;
    Vector3 road{0, 0, 1};
    // Signed distance from the race line. Against the 5.0 written by WriteTuning, 8 counts as off
    // the road and -2 as back on it.
    float lineDistance = 0.0f;
    bool hasDamage = false;
    float damage = 0.0f;
    bool humanFlag = false;
    std::map<uint32_t, BodyReading> bodies;
    // The default player is handle 1 and a perpetrator. Collision tests must therefore describe
    // the player's car under bodies[1], and a test that wants tracking ignored has to clear the
    // perpetrator flag itself.
    ScriptedWorld() {
        player.perpetrator = true;
        player.handle = 1;
    }
    // An unknown handle returns false and also overwrites the output with a default reading, so
    // nothing from an earlier lookup can leak into the caller's next one.
    bool DescribeBody(uint32_t handle, BodyReading& out) override {
        auto it = bodies.find(handle);
        out = it != bodies.end() ? it->second : BodyReading{};
        return it != bodies.end();
    }
    // The reading is filled in even when the answer is false, so only the return value tells
    // whether there is a player.
    bool GetPlayer(PlayerReading& out) override {
        out = player;
        return present;
    }
    GRacerInfo* PlayerRacer() override { return racer; }
    bool RoadDirection(Vector3& out) override {
        out = road;
        return hasRoad && present;
    }
    bool RaceLineDistance(float& out) override {
        out = lineDistance;
        return present;
    }
    // The answer depends on hasDamage alone. Damage stays unavailable by default, which keeps it
    // out of tests that are not about it.
    bool PlayerDamage(float& out) override {
        out = damage;
        return hasDamage;
    }
    bool HumanAIFlag() override { return humanFlag; }
};

// The announcer's posts as the test hears them.
struct RecordingAnnouncer : PAAnnouncer {
    struct PostRecord {
        std::string name;
        std::vector<uint32_t> words;
    };
    std::vector<PostRecord> posts;
    RecordingAnnouncer() : PAAnnouncer(3) {}
    // Records the post in place of the base class's handling. The entry number is turned into its
    // table name so that tests can compare readable text, and the words are copied, so the
    // caller's array need not outlive the call.
    int Post(int entry, const uint32_t* words, int count) override {
        posts.push_back({AnnouncerEventLookup(entry).name, std::vector<uint32_t>(words, words + count)});
        return 0;
    }
    // Returns the first post of that name, or null. A test that expects a fresh post of the same
    // name must clear the list first, or it will find the old one. The pointer refers into the
    // vector and is good only until the list next changes.
    const PostRecord* Find(const std::string& name) const {
        for (const PostRecord& p : posts)
            if (p.name == name) return &p;
        return nullptr;
    }
};

// Every music cue sent to the observed ports.
struct CueLog {
    std::vector<std::string> cues;
    std::vector<uint32_t> ids;
    // The subscribed handler is a plain static function with no object of its own, so it reaches
    // the log through this pointer. Only one CueLog can therefore listen at a time.
    static CueLog* sLog;
    // Maps a port's hashed key back to the text it was made from, since a message carries only the
    // key. The map is shared by all logs and keeps its entries after a log is gone.
    static std::map<uint32_t, std::string>& Names() {
        static std::map<uint32_t, std::string> names;
        return names;
    }
    static void Heard(const Hermes::Message& m) {
        // The words start at zero and are copied only from a message of at least 32 bytes, so a
        // smaller one is logged as 0000 and its payload is never read past the end.
        int32_t w[4] = {};
        if (m.GetSize() >= 32) std::memcpy(w, m.GetPayload(), sizeof w);
        // A cue is logged as its port name, a space and its four words run together:
        // "PlayerOffTrack 0010" has a third word of 1. The digits have no separator, so the text
        // is unambiguous only while each word is a single digit.
        if (sLog != nullptr)
            sLog->cues.push_back(Names()[m.GetPort()] + " " + std::to_string(w[0]) + std::to_string(w[1]) +
                                 std::to_string(w[2]) + std::to_string(w[3]));
    }
    // Each port's name is stored before its subscription is made, so a message that arrives at
    // once already has a name to be logged under. The ids are kept because the destructor needs
    // them to unsubscribe.
    explicit CueLog(std::initializer_list<const char*> ports) {
        sLog = this;
        for (const char* p : ports) {
            Names()[Hermes::PortKey(p).GetValue()] = p;
            ids.push_back(
                Hermes::SubscribeFunction(&Heard, Hermes::Kinds::kMControlWayreave, Hermes::PortKey(p)));
        }
    }
    // The subscriptions end before the pointer is cleared, so no handler outlives the log it
    // writes to.
    ~CueLog() {
        for (uint32_t id : ids)
            Hermes::Unsubscribe(id);
        sLog = nullptr;
    }
    // Hands over the cues and leaves the list empty, so each check sees only what was sent since
    // the previous Take.
    std::vector<std::string> Take() { return std::exchange(cues, {}); }
};
CueLog* CueLog::sLog = nullptr;

// Fills the default collection of the speech tuning with values that make the tests short. The
// off-track and spin times are 0, so those conditions hold without a long wait, while the idle
// repeat time of 100 is far beyond the fractions of a second the tests advance.
void WriteTuning(Attrib::VaultWriter& w) {
    w.AddClass(kSpeechTuningClass, Tuning::kLayoutSize);
    w.AddCollection(kSpeechTuningClass, Attrib::kDefaultCollectionKey);
    auto set = [&](uint32_t offset, float v) {
        w.SetLayout<float>(kSpeechTuningClass, Attrib::kDefaultCollectionKey, offset, v);
    };
    set(Tuning::kOffTrackTime, 0.0f);
    set(Tuning::kOffTrackDistance, 5.0f);
    set(Tuning::kSlowSpeedMph, 10.0f);
    set(Tuning::kFinishMargin, 50.0f);
    set(Tuning::kIdleRepeatTime, 100.0f);
    // The spin count is stored as a 32-bit integer, so it cannot go through the float helper used
    // for the other values.
    w.SetLayout<int32_t>(kSpeechTuningClass, Attrib::kDefaultCollectionKey, Tuning::kSpinCount, 2);
    set(Tuning::kSpinTime, 0.0f);
    set(Tuning::kSpinDistance, 10.0f);
}

class SoundAITest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        // The returned handle is held by the fixture so that the tuning stays loaded for the whole
        // test. Tests that need more collections drop it and load another before they create the
        // sound AI.
        vault = LoadAudioVault({{}, 0, {}, WriteTuning});
        InstallSoundAIWorld(&world);
        // These flags are globals and survive from one test to the next. A value left at 1 would
        // silence the wreck comment in a later test.
        Speech::PlayerTotalledSpoken = Speech::OpponentTotalledSpoken = 0;
    }
    void TearDown() override {
        if (ai != nullptr) {
            // The recording announcer is a member of the fixture, not something the sound AI owns,
            // so the sound AI gets its own announcer back before its last reference is released.
            ai->mAnnouncer = original;
            // Releases whatever references the test left. The count is checked as well as the
            // instance, because destruction is deferred: the instance can still be there with a
            // count of zero until the flush below, and must not be released again.
            while (SoundAI::Get() != nullptr && SoundAI::ReferenceCount() > 0)
                SoundAI::Get()->Release();
            Sim::FlushDeferredReleases();
        }
        // The race goes only after the sound AI is gone, so the sound AI never runs on a destroyed
        // race status. The world is uninstalled next, before the fixture member behind it is
        // destroyed.
        race.reset();
        InstallSoundAIWorld(nullptr);
        ResetTimeCounters();
        SoundSystemTest::TearDown();
    }
    // Creates the sound AI through the activity factory, then swaps in the recording announcer and
    // remembers the original for TearDown. Setting ai is also what tells TearDown to release
    // references. On failure it returns null, which the tests assert on before they go further.
    SoundAI* MakeSoundAI() {
        Sim::IActivity* a = Sim::Activity::Create(UCrc32("SoundAI"), Sim::Param());
        ai = SoundAI::Get();
        EXPECT_NE(a, nullptr);
        if (ai == nullptr) return nullptr;
        original = ai->mAnnouncer;
        ai->mAnnouncer = &announcer;
        return ai;
    }
    // A race of `type` with one racer for the player.
    void MakeRace(int type, int laps = 3) {
        // The old race must be destroyed before the new one is built. The race status is a single
        // shared instance, and without this line the old race's destructor would run after the new
        // constructor and destroy the status just created.
        race.reset();
        race = std::make_unique<Race>(type, laps);
        // The previous racer went with the previous race, so the world must be pointed at the new
        // one. Tests have to call Racing again after this, since the new racer has none of the old
        // progress.
        world.racer = race->racer;
    }
    struct Race {
        // The parameters take the record's address while the record is still blank, and the body
        // then fills it in. The record has to stay declared ahead of the parameters so that it is
        // initialised first.
        Race(int type, int laps) : parameters(0x7ace, &record) {
            record.raceType = int8_t(type);
            record.numLaps = uint8_t(laps);
            status = GRaceStatus::CreateInstance();
            status->SetRaceParameters(&parameters);
            status->SetRaceActive(true);
            // A round length of 1000 keeps the finish margin easy to work out; see Racing.
            status->raceLength = 1000.0f;
            racer = status->AddRacerForCharacter(nullptr);
            racer->place = 1;
        }
        // The body runs before the members are destroyed, so the status is gone before the
        // parameters and the record it was pointed at.
        ~Race() { GRaceStatus::DestroyInstance(); }
        RaceRecord record{};
        GRaceParameters parameters;
        GRaceStatus* status = nullptr;
        GRacerInfo* racer = nullptr;
    };
    // The time counters are refreshed after the clock has moved, so code that reads either of them
    // sees the same step.
    void Advance(float seconds) {
        Sim::AdvanceTime(seconds);
        UpdateSimTimeCounters();
    }
    // Places the player's racer in mid-race. The distance is 5 for each unit of completion on a
    // race 1000 long: Racing(10) drives 50, while Racing(191) drives 955 and leaves 45, inside the
    // finish margin of 50. The race timer is set to 5 seconds, past the opening moment in which
    // hard hits are ignored.
    void Racing(float completion) {
        world.racer->completion = completion;
        world.racer->distanceDriven = completion * 10.0f * 0.5f;
        world.racer->raceTimer.Reset(5.0f);
    }

    std::shared_ptr<void> vault;
    ScriptedWorld world;
    RecordingAnnouncer announcer;
    PAAnnouncer* original = nullptr;
    // Stays null in tests that build no sound AI through MakeSoundAI. Those tests must release
    // anything they create themselves.
    SoundAI* ai = nullptr;
    std::unique_ptr<Race> race;
};

// ---- Factory -------------------------------------------------------------------------

TEST_F(SoundAITest, TheFactoryMakesOneSharedInstanceThatTwoReleasesEnd) {
    // Pins the hash of the class name, since the factory finds the activity by that key.
    EXPECT_EQ(HashString32("SoundAI"), 0xFC5E3D89u);
    ASSERT_NE(Sim::ActivityFactory::Find(UCrc32("SoundAI")), nullptr);
    Sim::IActivity* first = Sim::Activity::Create(UCrc32("SoundAI"), Sim::Param());
    Sim::IActivity* second = Sim::Activity::Create(UCrc32("SoundAI"), Sim::Param());
    ASSERT_NE(first, nullptr);
    // A second creation returns the same object and adds a reference, so each creation needs its
    // own release.
    EXPECT_EQ(first, second);
    EXPECT_EQ(SoundAI::ReferenceCount(), 2u);
    SoundAI* live = SoundAI::Get();
    ASSERT_NE(live, nullptr);
    EXPECT_NE(live->mAnnouncer, nullptr);
    EXPECT_NE(live->mObserver, nullptr);
    EXPECT_NE(live->mMusicFlow, nullptr);
    EXPECT_EQ(live->mVoiceActorPool->NumAllocated, 1);
    EXPECT_EQ(live->mVoiceActorPool->GetNumSlots(), kVoiceActorSlots);
    first->Release();
    // Destruction is deferred, so pending releases are flushed before the check. Without the
    // flush, finding the instance alive would not prove that the second reference is what keeps
    // it.
    Sim::FlushDeferredReleases();
    EXPECT_EQ(SoundAI::Get(), live);
    second->Release();
    Sim::FlushDeferredReleases();
    EXPECT_EQ(SoundAI::Get(), nullptr);
    EXPECT_EQ(SoundAI::ReferenceCount(), 0u);

    // Two local players: no sound AI.
    TestPlayer one, two;
    EXPECT_EQ(Sim::Activity::Create(UCrc32("SoundAI"), Sim::Param()), nullptr);
}

TEST(SoundAIVoiceTest, TheAnnouncersVoiceFollowsTheHubsOrganisation) {
    // The table includes -1, which gets voice 2 just as 1 and 6 do, and 7, which gets 0. The
    // mapping follows no arithmetic pattern, so each value is listed.
    const std::pair<int, uint32_t> cases[] = {{-1, 2}, {0, 3}, {1, 2}, {2, 4}, {3, 3},
                                              {4, 3},  {5, 4}, {6, 2}, {7, 0}};
    for (const auto& [org, voice] : cases)
        EXPECT_EQ(AnnouncerVoiceForOrganisation(org), voice) << org;
}

TEST_F(SoundAITest, TrackingCountsTheSlowSpeedAsFastAndNeedsThePerpetrator) {
    MakeSoundAI();
    ASSERT_NE(ai, nullptr);
    MakeRace(6);
    race->status->MasterTimer().Reset(3.0f);
    race->status->MasterTimer().Start();
    // Dividing by the conversion factor makes the tracked speed come out at 10 mph, the tuned
    // limit. The comparison is strict: 10 leaves the slow flag clear and 9 sets it.
    world.player.speed = 10.0f / SoundAI::kMphPerMps; // exactly the slow speed
    ai->TrackPlayer();
    EXPECT_EQ(ai->mFlags & SoundAI::kSlowFlag, 0u);
    world.player.speed = 9.0f / SoundAI::kMphPerMps;
    ai->TrackPlayer();
    EXPECT_NE(ai->mFlags & SoundAI::kSlowFlag, 0u);
    EXPECT_NEAR(ai->mPlayerSpeedMph, 9.0f, 1e-4f);
    // Without the perpetrator flag the reading is ignored as a whole, so the tracked speed stays
    // at 9 although the world now reports a much higher one.
    world.player.perpetrator = false;
    world.player.speed = 50.0f;
    ai->TrackPlayer();
    EXPECT_NEAR(ai->mPlayerSpeedMph, 9.0f, 1e-4f);
}

// ---- Collisions ---------------------------------------------------------------------

Sim::Collision::Info Hit(int kind, uint32_t a, uint32_t b, float closing, float impactA = 10.0f) {
    // Fields not set below are zero. The kind fills the flags: the tests use 1 for a hit between
    // two bodies and 2 for a hit on the world, where the second owner is 0.
    Sim::Collision::Info info{};
    info.flags = uint32_t(kind);
    info.firstOwner = a;
    info.secondOwner = b;
    info.normalRelativeVelocity[0] = closing;
    info.firstSpeedChange = impactA;
    return info;
}

TEST_F(SoundAITest, AWreckInViewIsCommentedOncePerRace) {
    MakeSoundAI();
    ASSERT_NE(ai, nullptr);
    MakeRace(6);
    Racing(10.0f);
    CueLog log({"PlayerTotalled"});
    BodyReading player;
    // The body is a wrecked car that is not yet in view. All hits meant to trigger the wreck
    // comment close at 0.5, below the limit of 1 for a hard hit, so only the wreck can explain a
    // comment.
    player.exists = player.car = player.wrecked = true;
    player.driver = DRIVER_HUMAN;
    player.mass = 1000.0f;
    world.bodies[1] = player;
    world.bodies[2] = BodyReading{true, false, false, false, -1, 0.0f, true};
    ai->OnCollision(Hit(1, 1, 2, 0.5f)); // out of view
    EXPECT_TRUE(announcer.posts.empty());
    EXPECT_TRUE(log.Take().empty());
    world.bodies[1].seen = true;
    ai->OnCollision(Hit(1, 1, 2, 0.5f));
    ASSERT_EQ(announcer.posts.size(), 2u);
    EXPECT_EQ(announcer.posts[0].name, "In_CrA");
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"PlayerTotalled 0000"}));
    // Even a much faster hit adds neither a post nor a cue once the wreck has been spoken of.
    ai->OnCollision(Hit(1, 1, 2, 5.0f));
    EXPECT_EQ(announcer.posts.size(), 2u);
    EXPECT_TRUE(log.Take().empty());
    announcer.SayRaceStart(); // the next race may comment again
    announcer.posts.clear();
    ai->OnCollision(Hit(1, 1, 2, 0.5f));
    EXPECT_EQ(announcer.posts.size(), 2u);
}

TEST_F(SoundAITest, HardHitsAreJudgedOnlyWhileTheRaceIsOpen) {
    MakeSoundAI();
    ASSERT_NE(ai, nullptr);
    MakeRace(6);
    BodyReading player{true, true, false, true, DRIVER_HUMAN, 1000.0f, false};
    BodyReading racer{true, true, false, true, DRIVER_RACER, 1000.0f, false};
    world.bodies[1] = player;
    world.bodies[2] = racer;
    // The first row is a hit that gets its comment, and each later row changes one condition of
    // it. In the second, completion 191 means 955 driven and 45 left, less than the margin of 50.
    // A race time of exactly 0.1 is still too early, and 0.99 falls just short of the closing
    // speed limit.
    struct Case {
        const char* what;
        float completion;
        float raceTime;
        bool finished;
        float closing;
        int otherDriver;
        size_t posts;
    } cases[] = {
        {"a hard hit on a racer", 10.0f, 5.0f, false, 3.0f, DRIVER_RACER, 2},
        {"within the finish margin", 191.0f, 5.0f, false, 3.0f, DRIVER_RACER, 0},
        {"in the first 0.1 s", 10.0f, 0.1f, false, 3.0f, DRIVER_RACER, 0},
        {"after finishing", 10.0f, 5.0f, true, 3.0f, DRIVER_RACER, 0},
        {"below closing speed 1", 10.0f, 5.0f, false, 0.99f, DRIVER_RACER, 0},
        {"against traffic", 10.0f, 5.0f, false, 3.0f, DRIVER_TRAFFIC, 0},
    };
    for (const Case& c : cases) {
        announcer.posts.clear();
        Racing(c.completion);
        // Racing has just set the timer to 5 seconds, so the row's own time must be written after
        // it. The finish reason is written for every row because the racer is shared and would
        // otherwise carry over the "after finishing" case.
        world.racer->raceTimer.Reset(c.raceTime);
        world.racer->results.finishReason = c.finished ? uint32_t(kFinished) : 0u;
        world.bodies[2].driver = c.otherDriver;
        ai->OnCollision(Hit(1, 1, 2, c.closing));
        EXPECT_EQ(announcer.posts.size(), c.posts) << c.what;
        if (c.posts != 0) {
            EXPECT_EQ(announcer.posts[0].words[1], 4u) << c.what; // the race start's corner
        }
    }
    // Two computer cars: kind 5; a racer against the world: kind 7.
    announcer.posts.clear();
    world.racer->results.finishReason = 0;
    // The last row of the table left this body driven by traffic, which gets no comment, so it is
    // made a racer again.
    world.bodies[2].driver = DRIVER_RACER;
    world.bodies[3] = racer;
    ai->OnCollision(Hit(1, 2, 3, 3.0f));
    EXPECT_EQ(announcer.posts.size(), 2u);
    announcer.posts.clear();
    ai->OnCollision(Hit(2, 2, 0, 3.0f));
    EXPECT_EQ(announcer.posts.size(), 2u);
}

// ---- Music flow ---------------------------------------------------------------------

TEST_F(SoundAITest, TheMusicFlowFollowsItsNotices) {
    Start();
    LoadFrontEnd();
    // The level must be above zero for Update to send the control cue. At the end of the test it
    // drops to 0, and the same call then makes the flow idle without sending anything.
    options.frontEndLevel = 0.5f;
    CueLog log({"Force", "Control"});
    // The flow is built directly, with no sound AI around it, so the notices reach this instance
    // and TearDown has nothing to release.
    MusicFlow flow;
    auto notice = [](const char* port, int32_t a) {
        Hermes::MNotifyMusicFlow m;
        m.Part = a;
        m.Send(Hermes::PortKey(port));
    };
    notice("Terminate", 0);
    EXPECT_EQ(flow.GetState(), MusicFlow::kActive);
    flow.Update();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Control 0000"}));
    notice("PostRaceFlow", 1); // active: stays, nothing sent
    EXPECT_EQ(flow.GetState(), MusicFlow::kActive);
    EXPECT_TRUE(log.Take().empty());
    notice("Transition", 0);
    EXPECT_EQ(flow.GetState(), MusicFlow::kIdle);
    notice("PostRaceFlow", 1); // idle: the force cue at once
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Force 0010"}));
    EXPECT_EQ(flow.GetState(), MusicFlow::kIdle);
    // In the idle state only the notice's value decides: 1 sent the force cue above, while 2 sends
    // nothing.
    notice("PostRaceFlow", 2);
    EXPECT_TRUE(log.Take().empty());
    notice("Init", 0);
    EXPECT_EQ(flow.GetState(), MusicFlow::kActive);
    options.frontEndLevel = 0.0f;
    flow.Update();
    EXPECT_EQ(flow.GetState(), MusicFlow::kIdle);
    EXPECT_TRUE(log.Take().empty());
}

// ---- Observer --------------------------------------------------------------------------

TEST_F(SoundAITest, GripProgressCuesComeOneAnUpdateAndNeverTwice) {
    MakeSoundAI();
    ASSERT_NE(ai, nullptr);
    MakeRace(6);
    // The off-track port is watched too, although no such cue is expected. A stray one would show
    // up in the exact comparisons below.
    CueLog log({"33PctGripDone", "66PctGripDone", "PlayerFinalStretch", "PlayerOffTrack"});
    Observer& o = *ai->mObserver;
    // At 70 both the 33 and the 66 marks have been passed, yet one update sends only the first cue
    // and the next update sends the second.
    Racing(70.0f);
    o.Update();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"33PctGripDone 0000"}));
    o.Update();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"66PctGripDone 0000"}));
    Racing(96.0f);
    o.Update();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"PlayerFinalStretch 0000"}));
    // A restart keeps the cue bytes: nothing again.
    Hermes::MRestartRace restart;
    restart.Send(Hermes::Ports::kGameplay);
    Racing(97.0f);
    o.Update();
    o.Update();
    EXPECT_TRUE(log.Take().empty());

    // 95 % in the update that sends the 33 % cue sends both.
    o.mCue33Sent = o.mCue66Sent = o.mCueFinalSent = 0;
    o.Update();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"33PctGripDone 0000", "PlayerFinalStretch 0000"}));
}

TEST_F(SoundAITest, OffTheRoadRepeatsItsCueAndSaysOnceWhenBack) {
    MakeSoundAI();
    ASSERT_NE(ai, nullptr);
    MakeRace(6);
    CueLog log({"PlayerOffTrack"});
    Observer& o = *ai->mObserver;
    Racing(10.0f);
    // The progress cues are marked as sent, which leaves the observer's updates to the road check.
    o.mCue33Sent = o.mCue66Sent = o.mCueFinalSent = 1;
    // A distance of 8 is beyond the tuned 5, and with an off-track time of 0 each of the three
    // updates sends the cue with a third word of 1.
    world.lineDistance = 8.0f;
    for (int i = 0; i < 3; ++i) {
        Advance(0.25f);
        o.Update();
    }
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"PlayerOffTrack 0010", "PlayerOffTrack 0010",
                                                    "PlayerOffTrack 0010"}));
    EXPECT_NE(announcer.Find("Dft_Off"), nullptr);
    // Two updates back on the road send one cue between them, with all words zero: the return is
    // reported as a change, whereas being off the road is repeated.
    world.lineDistance = -2.0f;
    o.Update();
    o.Update();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"PlayerOffTrack 0000"}));

    // A drift race: the comments, no cue.
    MakeRace(24);
    Racing(10.0f);
    // Find returns the oldest match, so the comment from the grip race has to go before the drift
    // race can be judged.
    announcer.posts.clear();
    world.lineDistance = 8.0f;
    o.Update();
    EXPECT_TRUE(log.Take().empty());
    EXPECT_NE(announcer.Find("Dft_Off"), nullptr);
}

TEST_F(SoundAITest, TheCrashDrivableCueFollowsASettledMiddleDamageInGripOnly) {
    MakeSoundAI();
    ASSERT_NE(ai, nullptr);
    MakeRace(6);
    CueLog log({"PlayerCrashDrivable"});
    Observer& o = *ai->mObserver;
    o.mCue33Sent = o.mCue66Sent = o.mCueFinalSent = 1;
    world.hasDamage = true;
    // The cue needs the same damage seen in two updates running: the first 2.5 is silent, the
    // second sends it, the third does not repeat it. Holding 3.2 or 1.5 sends nothing, since both
    // lie outside the middle range. After that, a steady 2.0 sends the cue again on its second
    // update.
    const struct {
        float damage;
        int cues;
    } steps[] = {{2.5f, 0}, {2.5f, 1}, {2.5f, 0}, {3.2f, 0}, {3.2f, 0},
                 {1.5f, 0}, {1.5f, 0}, {2.0f, 0}, {2.0f, 1}};
    for (const auto& s : steps) {
        world.damage = s.damage;
        o.Update();
        EXPECT_EQ(int(log.Take().size()), s.cues) << s.damage;
    }
    MakeRace(16); // a drag race
    world.damage = 2.7f;
    o.Update();
    o.Update();
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(SoundAITest, ASpinIsJudgedAfterEnoughWorseningObservations) {
    MakeSoundAI();
    ASSERT_NE(ai, nullptr);
    MakeRace(24);
    Observer& o = *ai->mObserver;
    // The road also points along z, so the car starts in line with it, at an alignment of 1.
    world.player.forward = {0, 0, 1};
    o.Update(); // state 0
    o.Update(); // snapshot: facing the road
    // Builds a unit vector whose dot product with the road is the given alignment: 0.5 gives x of
    // about 0.866 and z of 0.5. It calls SpinCheck directly instead of Update, so the snapshot
    // taken above does not move with the car.
    auto face = [&](float alignment) {
        world.player.forward = {std::sqrt(1.0f - alignment * alignment), 0, alignment};
        o.SpinCheck();
    };
    // Turning back before facing backwards: no comment.
    face(0.5f);
    // The alignment falls from 0.5 to 0.2 and then rises to 0.4. That one improvement drops the
    // tracking before the car has faced backwards.
    face(0.2f);
    face(0.4f);
    EXPECT_EQ(o.mFlags & Observer::kSpinTracking, 0u);
    // Worsening twice, then backwards within the distance: confirmed; the
    // snapshot still faces backwards after the spin time: the comment.
    face(0.5f);
    face(0.1f);
    face(-0.5f);
    face(-0.9f);
    EXPECT_NE(o.mFlags & Observer::kSpinConfirmed, 0u);
    // SpinCheck alone does not refresh the snapshot here, so the test turns it backwards itself.
    // The spin time is 0, and a quarter of a second is enough to pass it.
    o.mForwardSnapshot = {0, 0, -1};
    Advance(0.25f);
    face(-0.9f);
    EXPECT_NE(announcer.Find("In_Spin"), nullptr);
    EXPECT_EQ(o.mFlags & (Observer::kSpinTracking | Observer::kSpinConfirmed), 0u);
}

// ---- Codes and triggers -----------------------------------------------------------------

TEST_F(SoundAITest, CodesFollowTheRace) {
    MakeSoundAI();
    ASSERT_NE(ai, nullptr);
    // The rows stand on both sides of each limit: below 5 the code is 0, from 5 to 50 it is 1,
    // above 50 up to 100 it is 2, and above that 4. A speed of exactly 50 or 100 still belongs to
    // the lower band.
    const struct {
        float mph;
        uint32_t code;
    } speeds[] = {{50.0f, 1}, {5.0f, 1}, {4.9f, 0}, {50.5f, 2}, {100.0f, 2}, {100.1f, 4}};
    for (const auto& s : speeds) {
        // The announcer takes the speed from the sound AI, so the test writes it there and needs
        // no player reading.
        ai->mPlayerSpeedMph = s.mph;
        EXPECT_EQ(announcer.SpeedCode(), s.code) << s.mph;
    }
    MakeRace(24, 2); // drift
    EXPECT_EQ(announcer.CompetitorsCode(), 1u);
    EXPECT_EQ(announcer.IntroCode(), 2u);
    EXPECT_EQ(announcer.RaceModeCode(), 2u);
    MakeRace(6, 2); // grip
    EXPECT_EQ(announcer.RaceModeCode(), 4u);
    EXPECT_EQ(announcer.StandingCode(), 0u);
    EXPECT_EQ(announcer.IntroCode(), 1u);
    GRacerInfo* leader = race->racer;
    leader->distanceDriven = 10.0f;
    // The race has two laps. With none completed the code is 1, with one completed it is 8 for the
    // last lap, and with both completed it is 0.
    const std::pair<int, uint32_t> laps[] = {{2, 0}, {1, 8}, {0, 1}};
    for (const auto& [k, code] : laps) {
        leader->results.lapsCompleted = k;
        EXPECT_EQ(announcer.LapCode(), code) << k;
    }
    MakeRace(3); // speed
    EXPECT_EQ(announcer.StandingCode(), 0u);
    EXPECT_EQ(announcer.CharacterTierCode(nullptr), 0u);
    EXPECT_EQ(CharacterCodeOfKey(0x8B729540u), 1u);
    EXPECT_EQ(CharacterCodeOfKey(0xBCAD99B4u), 0x400000u);
    // A key or track number that is not in the table gives 0, as does 6072 right beside the known
    // 6071.
    EXPECT_EQ(CharacterCodeOfKey(1), 0u);
    EXPECT_EQ(TrackCodeOfNumber(6071), 512u);
    EXPECT_EQ(TrackCodeOfNumber(6072), 0u);
}

TEST(AnnouncerSpeakerTest, NoSpeakerAcceptsTheNoRivalCode) {
    for (uint32_t speaker : {0u, 2u, 3u, 4u, 5u}) {
        EXPECT_FALSE(SpeakerAccepts(speaker, 545, 0x100000u)) << speaker;
        EXPECT_FALSE(SpeakerAccepts(speaker, 489, 0x100000u)) << speaker;
    }
    // Acceptance depends on the speaker, the entry and the code together. The same code 0x400000
    // is taken by speaker 2 for entry 545 but not for 489, which speaker 3 takes.
    EXPECT_TRUE(SpeakerAccepts(2, 545, 0x400000u));
    EXPECT_FALSE(SpeakerAccepts(2, 489, 0x400000u));
    EXPECT_TRUE(SpeakerAccepts(3, 489, 0x400000u));
    EXPECT_TRUE(SpeakerAccepts(4, 545, 64u));
    EXPECT_FALSE(SpeakerAccepts(4, 100, 64u));
}

TEST_F(SoundAITest, TriggersPostTheirEventsWithTheirCodes) {
    MakeSoundAI();
    ASSERT_NE(ai, nullptr);
    MakeRace(16); // drag
    // A launch at master timer 0 carries a 0 code: the queue refuses it.
    announcer.SayLaunch(10.0f);
    ASSERT_NE(announcer.Find("Dg_OffLine"), nullptr);
    EXPECT_EQ(announcer.Find("Dg_OffLine")->words, (std::vector<uint32_t>{0}));
    announcer.posts.clear();
    // With the master timer at 3 seconds the same launch carries code 2, so the timer alone makes
    // the difference from the 0 above.
    race->status->MasterTimer().Reset(3.0f);
    announcer.SayLaunch(10.0f);
    EXPECT_EQ(announcer.Find("Dg_OffLine")->words, (std::vector<uint32_t>{2}));
    // The race start resets the wreck flags and the corner code.
    PlayerTotalledSpoken = OpponentTotalledSpoken = 1;
    CrashCornerCode = 1;
    announcer.SayRaceStart();
    EXPECT_EQ(PlayerTotalledSpoken + OpponentTotalledSpoken, 0);
    EXPECT_EQ(CrashCornerCode, 4);
    EXPECT_EQ(announcer.Find("In_Start")->words[0], 64u);
    // Crash comments: two events.
    announcer.posts.clear();
    announcer.SayCrash(3, 3, 1);
    ASSERT_EQ(announcer.posts.size(), 2u);
    EXPECT_EQ(announcer.posts[0].name, "In_CrA");
    // The middle word is the corner code, still the 4 that SayRaceStart set just before. The test
    // depends on that order of calls.
    EXPECT_EQ(announcer.posts[0].words, (std::vector<uint32_t>{1, 4, 1}));
    EXPECT_EQ(announcer.posts[1].words, (std::vector<uint32_t>{1, 1}));
    // No lap comment for the lap the race ends on.
    MakeRace(6, 3);
    announcer.posts.clear();
    race->racer->results.lapsCompleted = 3;
    announcer.SayLapFinished();
    EXPECT_TRUE(announcer.posts.empty());
    // Two of three laps leave one to go, which gives the last-lap code 8 as the first word.
    race->racer->results.lapsCompleted = 2;
    announcer.SayLapFinished();
    EXPECT_EQ(announcer.Find("Gp_LpC")->words, (std::vector<uint32_t>{8, 128, 1}));
    // Without a hub the post-race flow only resets the staging code.
    announcer.mStagingCode = 74;
    announcer.posts.clear();
    announcer.SayPostRace();
    EXPECT_TRUE(announcer.posts.empty());
    EXPECT_EQ(announcer.mStagingCode, -1);
    // The intro pair; nothing without race parameters.
    announcer.SayIntro();
    ASSERT_EQ(announcer.posts.size(), 2u);
    EXPECT_EQ(announcer.posts[0].name, "Pre_M_Aa");
    EXPECT_EQ(announcer.posts[1].name, "Pre_M_Ab");
    // This destroys the race status and its parameters. The world's racer pointer is not cleared
    // with them, so nothing that reads the player's racer may run until the next MakeRace.
    race.reset();
    announcer.posts.clear();
    announcer.SayIntro();
    EXPECT_TRUE(announcer.posts.empty());
}

// The player's car for the trigger zones: a simulated object that is the
// player's, and a vehicle whose speed, slip and driver it sets.
class PlayerCar final : public UCOM::Object {
public:
    // Says that it belongs to the player and supplies an instance handle, a position and empty
    // attributes. Most other queries return null, zero or false, so this object suits only code
    // that asks for no rigid body or entity.
    class Simable final : public ISimable {
    public:
        explicit Simable(UCOM::Object* owner) : ISimable(owner) {}
        int GetSimableType() const override { return 0; }
        void Kill() override {}
        bool Attach(UCOM::IUnknown*) override { return false; }
        bool Detach(UCOM::IUnknown*) override { return false; }
        const Sim::Attachments* GetAttachments() const override { return nullptr; }
        bool AttachEntity(Sim::IEntity*) override { return false; }
        void DetachEntity() override {}
        IPlayer* GetPlayer() const override { return nullptr; }
        bool IsPlayer() const override { return true; }
        bool IsOwnedByPlayer() const override { return true; }
        Sim::IEntity* GetEntity() const override { return nullptr; }
        void DebugRigidBody() override {}
        HSIMABLE GetOwnerHandle() const override { return nullptr; }
        ISimable* GetOwner() const override { return nullptr; }
        bool IsOwnedBy(const ISimable*) const override { return false; }
        void SetOwner(const ISimable*) override {}
        const Attrib::Instance& GetAttributes() const override { return attributes; }
        WCollisionTri& GetGroundTriangle() override { return ground; }
        const WCollisionTri& GetGroundTriangle() const override { return ground; }
        IRigidBody* GetRigidBody() override { return nullptr; }
        const IRigidBody* GetRigidBody() const override { return nullptr; }
        bool IsRigidBodySimple() const override { return false; }
        bool IsRigidBodyComplex() const override { return false; }
        const Vector3& GetPosition() const override { return position; }
        void GetTransform(Matrix4& out) const override { out = Matrix4Identity(); }
        void GetLinearVelocity(Vector3& out) const override { out = Vector3{}; }
        void GetAngularVelocity(Vector3& out) const override { out = Vector3{}; }
        uint32_t GetWorldID() const override { return MakeWorldID(0); }
        EventSequencer::IEngine* GetEventSequencer() override { return nullptr; }
        EventSequencer::IEngine* ProcessStimulus(uint32_t) override { return nullptr; }
        ICauseHolder* GetCauseHolder() override { return nullptr; }
        const ICauseHolder* GetCauseHolder() const override { return nullptr; }
        void SetCause(HCAUSE, float) override {}
        HCAUSE GetCause() const override { return nullptr; }
        float GetCauseTime() const override { return 0.0f; }
        Vector3 position{};
        Attrib::Instance attributes;
        WCollisionTri ground{0.025f};
    };
    class Vehicle final : public StubVehicle {
    public:
        // Keeps only the pointer to its car and reads speed, slip and driver from it on each call,
        // so a test can change them at any time after construction.
        explicit Vehicle(PlayerCar* owner) : StubVehicle(owner), mOwner(owner) {}
        ISimable* GetSimable() override { return &mOwner->simable; }
        const ISimable* GetSimable() const override { return &mOwner->simable; }
        const Vector3& GetPosition() const override { return mOwner->simable.position; }
        const Attrib::Instance& GetVehicleAttributes() const override { return mOwner->simable.attributes; }
        float GetSpeed() const override { return mOwner->speed; }
        float GetSlip() const override { return mOwner->slip; }
        IVehicleAI* GetAI() const override { return mOwner->ai; }

    private:
        PlayerCar* mOwner;
    };
    struct Driver final : StubVehicleAI {
        explicit Driver(UCOM::Object* owner) : StubVehicleAI(owner) {}
        float GetTopSpeed() const override { return topSpeed; }
        float topSpeed = 100.0f;
    };
    // The members receive the car while it is still being built. The speed, slip and driver
    // pointer are initialised after them, so their constructors may store the pointer but must not
    // read through it.
    PlayerCar() : simable(this), vehicle(this), driver(this) {}
    Simable simable;
    Vehicle vehicle;
    Driver driver;
    // Null until a test points it at the driver member, which lets the same car be tried with and
    // without a driver.
    IVehicleAI* ai = nullptr;
    float speed = 0.0f;
    float slip = 0.0f;
};

// Drift trigger zones: {zone kind, corner kind} of each trigger collection.
constexpr uint32_t kCornerZone = 0xD1F70001u, kClipZone = 0xD1F70002u, kDoneZone = 0xD1F70003u,
                   kNoKindZone = 0xD1F70004u;
void WriteTriggerZones(Attrib::VaultWriter& w) {
    const uint32_t int32 = Attrib::StringToKey("QZ::Reflection::Int32");
    w.AddClass(kGameplayClassKey, sizeof(GameplayLayout));
    // Both attributes have to be defined on the class before the rows below can set them.
    w.Define(kGameplayClassKey, 0x8D076FF3u, int32, 4); // zone kind
    w.Define(kGameplayClassKey, 0x807BF59Du, int32, 4); // corner kind
    const struct {
        uint32_t key;
        int32_t zone, corner;
    } rows[] = {{kCornerZone, 1, 2}, {kClipZone, 2, 0}, {kDoneZone, 3, 0}, {kNoKindZone, 0, 1}};
    for (const auto& r : rows) {
        w.AddCollection(kGameplayClassKey, r.key);
        w.Set(kGameplayClassKey, r.key, 0x8D076FF3u, r.zone);
        w.Set(kGameplayClassKey, r.key, 0x807BF59Du, r.corner);
    }
}

TEST_F(SoundAITest, DriftTriggerZonesCommentTheCornerTheClipAndTheEnd) {
    vault.reset(); // the fixture's, replaced by one with the zones
    vault = LoadAudioVault({{}, 0, {}, [](Attrib::VaultWriter& w) {
                                WriteTuning(w);
                                WriteTriggerZones(w);
                            }});
    MakeSoundAI();
    ASSERT_NE(ai, nullptr);
    MakeRace(23); // drift
    PlayerCar car;
    const HSIMABLE handle = car.simable.GetInstanceHandle();
    // The racer is found by this handle. Without the link the announcer would ignore the zones, as
    // the last step of this test shows.
    race->racer->simable = handle;
    car.speed = 20.0f; // 44.7 mph
    // A corner of kind 2: the corner code 2, and 2 for the crash corner.
    announcer.SayTriggerZone(handle, kCornerZone);
    ASSERT_NE(announcer.Find("Df_Crnr"), nullptr);
    // Corner 2, one competitor in a drift race, the sound AI's speed code.
    EXPECT_EQ(announcer.Find("Df_Crnr")->words, (std::vector<uint32_t>{2, 1, announcer.SpeedCode()}));
    EXPECT_EQ(int(CrashCornerCode), 2);
    // The clip zone needs the driver's top speed: without one it says nothing.
    announcer.posts.clear();
    announcer.SayTriggerZone(handle, kClipZone);
    EXPECT_TRUE(announcer.posts.empty());
    // The only missing part was the driver: the same zone that was silent a moment ago now gives
    // its comment.
    car.ai = &car.driver;
    car.slip = 0.1f; // 36 degrees
    announcer.SayTriggerZone(handle, kClipZone);
    ASSERT_EQ(announcer.posts.size(), 1u);
    EXPECT_EQ(announcer.posts[0].name, "Dfs_Clip");
    // The end of the drift: competitors and standing.
    announcer.posts.clear();
    announcer.SayTriggerZone(handle, kDoneZone);
    ASSERT_EQ(announcer.posts.size(), 1u);
    EXPECT_EQ(announcer.posts[0].name, "Df_Done");
    EXPECT_EQ(announcer.posts[0].words[0], 1u); // a drift race counts as one competitor
    // A zone of no kind, a handle of no racer, or a computer car: nothing.
    announcer.posts.clear();
    announcer.SayTriggerZone(handle, kNoKindZone);
    // The corner zone gave a comment at the start of the test, so its silence now comes from the
    // racer no longer having the car's handle.
    race->racer->simable = nullptr;
    announcer.SayTriggerZone(handle, kCornerZone);
    EXPECT_TRUE(announcer.posts.empty());
}

// A career hub (flags 6) and a hub of other flags.
constexpr uint32_t kCareerHub = 0xD1F80001u, kOtherHub = 0xD1F80002u;
// Adds the gameplay class itself, as WriteTriggerZones does, and the two are used in separate
// vaults.
void WriteHubs(Attrib::VaultWriter& w) {
    w.AddClass(kGameplayClassKey, sizeof(GameplayLayout));
    w.Define(kGameplayClassKey, GHub::kFlags, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.AddCollection(kGameplayClassKey, kCareerHub);
    w.Set(kGameplayClassKey, kCareerHub, GHub::kFlags, int32_t(GHub::kCareerHubFlags));
    w.AddCollection(kGameplayClassKey, kOtherHub);
    w.Set(kGameplayClassKey, kOtherHub, GHub::kFlags, int32_t(1));
}

TEST_F(SoundAITest, ThePostRaceVerdictComesOnlyAtTheLastHeatOfACareerHub) {
    vault.reset();
    vault = LoadAudioVault({{}, 0, {}, [](Attrib::VaultWriter& w) {
                                WriteTuning(w);
                                WriteHubs(w);
                            }});
    MakeSoundAI();
    ASSERT_NE(ai, nullptr);
    MakeRace(16); // drag: a player out at the staging has a verdict without finishing
    GKelmorathGame game;
    GHub career(kCareerHub), other(kOtherHub);
    GEvent* event = GEvent::Create();
    ASSERT_NE(event, nullptr);
    // Heats count from zero, so of three heats the last is number 2.
    event->SetHeatCount(3);
    const struct {
        GHub* hub;
        int heat;
        std::vector<std::string> said;
    } cases[] = {
        {&career, 2, {"Pst_DisqA", "Pst_Ext"}}, // the last heat: disqualified, and the event's end
        {&career, 1, {}},
        {&other, 2, {}},
        {nullptr, 2, {}},
    };
    for (const auto& c : cases) {
        game.SetCurrentHub(c.hub);
        event->SetHeat(c.heat);
        // SayPostRace sets the code back to -1 on each call, even when it says nothing, so every
        // row must set it again. Otherwise the later rows could be silent for lack of a verdict
        // and not because of their hub or heat.
        announcer.mStagingCode = 74;
        announcer.posts.clear();
        announcer.SayPostRace();
        std::vector<std::string> said;
        for (const auto& p : announcer.posts)
            said.push_back(p.name);
        EXPECT_EQ(said, c.said) << "heat " << c.heat;
        EXPECT_EQ(announcer.mStagingCode, -1);
    }
    // The hubs are local and are destroyed before the game, so the game must let go of its current
    // hub first. The event is a shared instance and has to be destroyed explicitly, or it would
    // remain for later tests.
    game.SetCurrentHub(nullptr);
    GEvent::Destroy();
}

TEST_F(SoundAITest, ACinematicsSoundEventSendsItsCueAndTheIntro) {
    MakeSoundAI();
    ASSERT_NE(ai, nullptr);
    MakeRace(6);
    InstallSoundAI();
    // The start cue goes out under the control message's name key.
    uint32_t heard = 0;
    // The handler is passed as a plain function, so the lambda cannot capture the counter and
    // reaches it through a static pointer.
    static uint32_t* sHeard = nullptr;
    sHeard = &heard;
    const uint32_t id = Hermes::SubscribeFunction([](const Hermes::Message&) { ++*sHeard; },
                                                  Hermes::MControlWayreave::kKind, Hermes::Ports::kNisStart);
    ENISSoundEvent event;
    event.Process();
    // The subscription and the installed action are undone before the assertions. A failed ASSERT
    // leaves the test at once, and the handler would then still point at a dead local counter.
    Hermes::Unsubscribe(id);
    ENISSoundEvent::SetAction(nullptr);
    EXPECT_EQ(heard, 1u);
    ASSERT_EQ(announcer.posts.size(), 2u);
    EXPECT_EQ(announcer.posts[0].name, "Pre_M_Aa");
}

TEST(AnnouncerEventsTest, TheEventTableNamesEveryEntryOfTheModule) {
    EXPECT_STREQ(AnnouncerEventLookup(kHubAa).name, "Hub_Aa_");
    EXPECT_STREQ(AnnouncerEventLookup(kCountDown).name, "CountDown_");
    EXPECT_EQ(AnnouncerEventLookup(kCountDown).entryId, 0x25DF);
    EXPECT_STREQ(AnnouncerEventLookup(kInStart).name, "In_Start");
    EXPECT_EQ(AnnouncerEventLookup(kInStart).entryId, 0x1435);
    EXPECT_STREQ(AnnouncerEventLookup(90).name, "In_CrR");
    // Each entry, whatever its name, shares the one module id, and each entry's handle has the key
    // -3.
    for (int i = 0; i < kAnnouncerEventCount; ++i) {
        EXPECT_EQ(AnnouncerEventLookup(i).moduleId, kAnnouncerModuleId);
        EXPECT_EQ(AnnouncerEventHandle(i).key, -3);
    }
}

} // namespace
} // namespace sound_test
