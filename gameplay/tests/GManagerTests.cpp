/*
 * Exercises GManager's timers, progress values, start markers, marker jumps, start and stop steps,
 * fade and activation list, and the milestone records built from gameplay data. The fixture
 * installs fake peers and a fake world that log each command as text, and subscribes handlers that
 * turn posted messages into strings. A test calls the manager, pumps the general queue where a
 * message is expected, and compares the logs with the wanted order. Data files are written in
 * code, so a test can load just the collections it needs.
 */
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "files/bFile.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "game/events/EventSys.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/GManager.h"
#include "gameplay/GMarker.h"
#include "gameplay/GameplayServices.h"
#include "gameplay/ISelectionSet.h"
#include "gameplay/tests/GameplayDataFixture.h"

#include "gameplay/GMilestones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace GameplayTest;

// What the manager posted on the gameplay port, in delivery order.
std::vector<std::string> gPosted;

// The downcast holds because this handler is subscribed for MNotifyTimer::kKind alone.
void RecordTimer(const Hermes::Message& m) {
    gPosted.push_back(std::string("timer:") + static_cast<const Hermes::MNotifyTimer&>(m).Name);
}
void RecordMilestone(const Hermes::Message& m) {
    const auto& p = static_cast<const Hermes::MNotifyMilestoneProgress&>(m);
    // The value is cut to a whole number, so 5.0 is logged as "=5"; tests should use whole values
    // to avoid ambiguity.
    gPosted.push_back(std::string("milestone:") + p.MilestoneName + "=" +
                      std::to_string(static_cast<int>(p.ValueReached)));
}
void RecordEntering(const Hermes::Message&) {
    gPosted.push_back("entering");
}

// Queries answer from the public fields, which a test may flip between calls. Commands append to
// one list, so their relative order can be compared.
class RecordingPeers final : public GameplayPeers {
public:
    bool HasRaceStatus() override { return raceStatus; }
    bool IsRaceActive() override { return raceActive; }
    void SetRoaming() override { calls.push_back("roaming"); }
    void CreateHubActivities() override { calls.push_back("hubs up"); }
    void DestroyHubActivities() override { calls.push_back("hubs down"); }
    void HideWorldIcons() override { calls.push_back("icons hidden"); }
    void SetUpBootHub() override { calls.push_back("boot hub"); }
    // True by default because a jump is refused without a race status.
    bool raceStatus = true;
    bool raceActive = false;
    std::vector<std::string> calls;
};

// Stands in for the streamer, scenery, sound and player vehicle. Its log is separate from that of
// RecordingPeers, so the order between a world call and a peers call is not checked.
class RecordingWorld final : public GameplayWorld {
public:
    bool IsStreamerLoading() override { return loading; }
    void EnableZoneSwitching() override { calls.push_back("zones on"); }
    void AddZoneCallback(ZoneCallback) override { calls.push_back("zone callback"); }
    void RemoveZoneCallback(ZoneCallback) override { calls.push_back("zone callback gone"); }
    void StreamWorldAround(const Vector3& p, bool wait) override {
        // The wait flag shows up as a suffix, so an expected entry without " wait" also asserts
        // that the call did not ask to block.
        calls.push_back("stream " + Text(p) + (wait ? " wait" : ""));
    }
    const char* GetTrackName() override { return "L1RA"; }
    void DisableAllSceneryGroups() override { calls.push_back("scenery off"); }
    void ResetWorldStateForRestart() override { calls.push_back("world reset"); }
    bool PlaceFirstPlayerVehicle(const Vector3& p, const Vector3&, bool on) override {
        calls.push_back("place " + Text(p) + (on ? " on" : " off"));
        return true;
    }
    void ClearGpsDestination() override { calls.push_back("gps cleared"); }
    void SetRainAmount(float a) override { calls.push_back("rain " + std::to_string(int(a))); }
    void ResetSoundForGameplay() override { calls.push_back("sound"); }
    bool IsBootToRace() override { return boot; }
    // Coordinates are rounded to the nearest integer rather than cut, so a value such as 29.9999
    // from float arithmetic still prints as 30.
    static std::string Text(const Vector3& p) {
        return std::to_string(int(std::lround(p.x))) + "," + std::to_string(int(std::lround(p.y))) + "," +
               std::to_string(int(std::lround(p.z)));
    }
    bool loading = false;
    bool boot = false;
    std::vector<std::string> calls;
};

constexpr uint32_t kMarker = 0x10000005u;
constexpr uint32_t kLayoutKey = 0x10000006u;

// "gpcore" with one marker collection at stored (10, 20, 30), heading 90.
std::vector<uint8_t> MarkerDataFile() {
    Attrib::VaultWriter w("gpcore");
    w.AddClass(kGameplayClassKey, sizeof(GameplayLayout));
    w.Define(kGameplayClassKey, kRuntimeKindAttribute, Int32Type(), 4);
    w.AddCollection(kGameplayClassKey, kMarker, 0, 0);
    w.Set(kGameplayClassKey, kMarker, kRuntimeKindAttribute, int32_t(5));
    // Offsets 8, 12 and 16 hold the position and 24 the heading in degrees. The stored axes differ
    // from the world's: (10, 20, 30) is read back as x = -20, y = 30, z = 10, that is (-second,
    // third, first).
    w.SetLayout(kGameplayClassKey, kMarker, 8, 10.0f);
    w.SetLayout(kGameplayClassKey, kMarker, 12, 20.0f);
    w.SetLayout(kGameplayClassKey, kMarker, 16, 30.0f);
    w.SetLayout(kGameplayClassKey, kMarker, 24, 90.0f);
    // This collection gets no kind attribute; the jump test builds a GTrackLayout on its key to
    // have an instance that is not a marker.
    w.AddCollection(kGameplayClassKey, kLayoutKey, 0, 0);
    const Attrib::VaultImage image = w.Build();
    return GameplayData::WriteDataFile({{"gpcore", image.mBin, image.mVlt}});
}

// Gives each test a fresh manager with logging peers and world. The two logs are declared before
// the scopes that install them, so members are destroyed in reverse and the services go before the
// objects they point to.
class GManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        bSetDataFolder(mFolder.Folder().c_str());
        // Ports and queues are process-wide, so they are emptied before the handlers are
        // subscribed; a leftover subscription would record messages twice.
        Hermes::ResetPorts();
        EventSys::InitQueues();
        gPosted.clear();
        Hermes::SubscribeFunction(RecordTimer, Hermes::MNotifyTimer::kKind, Hermes::Ports::kGameplay);
        Hermes::SubscribeFunction(RecordMilestone, Hermes::MNotifyMilestoneProgress::kKind,
                                  Hermes::Ports::kGameplay);
        Hermes::SubscribeFunction(RecordEntering, Hermes::MEnteringGameplay::kKind, Hermes::Ports::kGameplay);
        mManager = std::make_unique<GManager>("GLOBAL\\GAMEPLAY.BIN");
        mManager->Initialise();
    }
    void TearDown() override {
        // The manager goes first, while its services, ports and queues still exist; garbage is
        // collected last, once nothing here holds its vaults.
        mManager.reset();
        Hermes::ResetPorts();
        EventSys::InitQueues();
        Attrib::Database::Get().CollectGarbage();
    }
    // Loads a data file image and sizes the registry, as start-up does.
    void Load(const std::vector<uint8_t>& file) {
        // A failed ASSERT returns from Load only, not from the calling test, which then runs on
        // with the table unsized.
        ASSERT_TRUE(mManager->LoadCoreFromImage(file, static_cast<uint32_t>(file.size())));
        mManager->SizeInstanceTable();
    }

    xj::core::testing::FileSysTestFolder mFolder;
    RecordingPeers mPeers;
    RecordingWorld mWorld;
    GameplayPeersService::Scoped mPeersScope{mPeers};
    GameplayWorldService::Scoped mWorldScope{mWorld};
    std::unique_ptr<GManager> mManager;
};

// Steps of 0.5 s are exact in binary, so a 2 s timer comes due on updates 4, 8 and 12 without
// rounding drift. It rearms itself after firing.
TEST_F(GManagerTest, ATimerFiresEveryDurationUntilKilled) {
    GManager& m = *mManager;
    ASSERT_TRUE(m.SetTimer("lap", 2.0f));
    std::vector<int> fired;
    for (int update = 1; update <= 12; ++update) {
        m.Update(0.5f);
        // Timer messages are queued, not delivered at once; without the pump gPosted would stay
        // empty.
        EventSys::PumpGeneralQueue();
        if (!gPosted.empty()) fired.push_back(update);
        gPosted.clear();
    }
    EXPECT_EQ(fired, (std::vector<int>{4, 8, 12}));

    // Setting it again while it runs restarts it from 0.
    m.Update(1.5f);
    float left = 0.0f;
    ASSERT_TRUE(m.GetTimerRemaining("lap", &left));
    EXPECT_FLOAT_EQ(left, 0.5f);
    ASSERT_TRUE(m.SetTimer("lap", 2.0f));
    ASSERT_TRUE(m.GetTimerRemaining("lap", &left));
    EXPECT_FLOAT_EQ(left, 2.0f);
    // This makes 3 s since the last firing but 1.5 s since the restart, so silence proves that the
    // restart discarded the earlier time.
    m.Update(1.5f);
    EventSys::PumpGeneralQueue();
    EXPECT_TRUE(gPosted.empty());

    m.KillTimer("lap");
    EXPECT_FALSE(m.GetTimerRemaining("lap", &left)) << "a killed timer is not running";
    EXPECT_FALSE(m.GetTimerRemaining(nullptr, &left));
    EXPECT_FALSE(m.GetTimerRemaining("lap", nullptr));
    // Five seconds is more than two full durations, so a timer still running would have posted.
    m.Update(5.0f);
    EventSys::PumpGeneralQueue();
    EXPECT_TRUE(gPosted.empty());
}

// There are eight slots, and a name that is already running needs no new one, which is why "t3"
// can be set again while the table is full.
TEST_F(GManagerTest, EightTimersRunAtOnceAndLongNamesAreTruncated) {
    GManager& m = *mManager;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(m.SetTimer(("t" + std::to_string(i)).c_str(), 10.0f)) << i;
    EXPECT_FALSE(m.SetTimer("ninth", 1.0f)) << "a ninth name is refused";
    EXPECT_TRUE(m.SetTimer("t3", 1.0f)) << "a running name is restarted";
    m.KillTimer("t5");
    EXPECT_TRUE(m.SetTimer("ninth", 1.0f)) << "a killed timer's slot is reused";
    // Slots were filled in order, so "t5" sat in slot 5 and "ninth" takes exactly that place.
    EXPECT_STREQ(m.GetTimer(5).name, "ninth");

    // A name of more than 19 characters is stored and keyed truncated.
    GManager other("x");
    other.Initialise();
    const char* longName = "a_timer_name_longer_than_19";
    ASSERT_TRUE(other.SetTimer(longName, 1.0f));
    // The kept part is 19 characters long, and nameKey is the hash of that kept part.
    EXPECT_STREQ(other.GetTimer(0).name, "a_timer_name_longer");
    EXPECT_EQ(other.GetTimer(0).nameKey, StringHash("a_timer_name_longer"));
    ASSERT_TRUE(other.SetTimer(longName, 1.0f));
    EXPECT_TRUE(other.GetTimer(1).running) << "the full name takes a second slot";
}

TEST_F(GManagerTest, ProgressValuesAnnounceNewBests) {
    struct Case {
        bool largerIsBetter;
        float second;
        bool announced;
    };
    // The first value, 5, is announced in each case because there is no best yet. Then 7 is
    // announced when larger is better and 3 when smaller is better; the other two cases stay
    // silent.
    const Case cases[] = {{true, 7.0f, true}, {false, 7.0f, false}, {true, 3.0f, false}, {false, 3.0f, true}};
    for (const Case& c : cases) {
        // A new manager for each case keeps the best value of one case from deciding the next.
        GManager m("x");
        m.Initialise();
        m.SetProgressLargerIsBetter("speedtrap_speed", c.largerIsBetter);
        m.SetProgressValue("speedtrap_speed", 5.0f);
        m.SetProgressValue("speedtrap_speed", c.second);
        EventSys::PumpGeneralQueue();
        std::vector<std::string> want{"milestone:speedtrap_speed=5"};
        if (c.announced) want.push_back("milestone:speedtrap_speed=" + std::to_string(int(c.second)));
        EXPECT_EQ(gPosted, want) << c.largerIsBetter << " " << c.second;
        // The current value follows the last one set, even when it was no new best and nothing was
        // announced.
        EXPECT_EQ(m.FindProgressValue("speedtrap_speed")->current, c.second);
        gPosted.clear();
    }
    GManager& m = *mManager;
    // Incrementing an unknown name creates it, counting from 0 to 1.
    m.IncrementProgressValue("insurance_claims");
    EXPECT_EQ(m.FindProgressValue("insurance_claims")->current, 1.0f);
    m.IncrementProgressValue("insurance_claims");
    EXPECT_EQ(m.FindProgressValue("insurance_claims")->current, 2.0f);
    m.ResetProgress();
    // A reset removes the entry itself, so the lookup gives null rather than a value of 0.
    EXPECT_EQ(m.FindProgressValue("insurance_claims"), nullptr);
}

TEST_F(GManagerTest, StartMarkerFallsBackToTheTracksCareerStart) {
    Load(MarkerDataFile());
    GManager& m = *mManager;
    // The suffix is the track name that RecordingWorld reports, so the fallback key changes with
    // the track.
    const uint32_t fallback = Attrib::HashString("career_start_L1RA");
    m.SetCareerStartMarker(0x777);
    EXPECT_EQ(m.GetStartMarkerKey(), fallback) << "no collection has the career key";
    // Asking for the start marker writes the fallback back: the 0x777 set above is replaced, not
    // merely passed over.
    EXPECT_EQ(m.GetCareerStartMarker(), fallback) << "and the fallback is kept";

    m.SetAlternateStartMarker(kMarker);
    EXPECT_EQ(m.GetStartMarkerKey(), fallback) << "the alternate counts only while chosen";
    m.SetUseAlternateStartMarker(true);
    EXPECT_EQ(m.GetStartMarkerKey(), kMarker);
    // The alternate is switched off first, so kMarker can now come only from the override.
    m.SetUseAlternateStartMarker(false);
    m.SetOverrideStartMarker(kMarker);
    EXPECT_EQ(m.GetStartMarkerKey(), kMarker) << "an existing override wins";

    Vector3 position, direction;
    ASSERT_TRUE(m.GetStartPosition(position, direction));
    EXPECT_FLOAT_EQ(position.x, -20.0f);
    EXPECT_FLOAT_EQ(position.y, 30.0f);
    EXPECT_FLOAT_EQ(position.z, 10.0f);
    // The tolerance is needed because the sine and cosine of a quarter turn are not exact in
    // floating point.
    EXPECT_NEAR(direction.x, -1.0f, 1e-5f) << "a heading of 90 degrees turns (0, 0, 1) a quarter turn back";
    EXPECT_NEAR(direction.z, 0.0f, 1e-5f);
}

// A jump has two phases. JumpToMarker checks its conditions, starts streaming and places the
// vehicle with the last argument false; ServiceJump waits for the streamer, places it again with
// true and ends the jump.
TEST_F(GManagerTest, AJumpWithWorldResetEndsAndAllowsTheNextJump) {
    Load(MarkerDataFile());
    GManager& m = *mManager;
    // The data is published before the marker and layout are built; the FindInstance check then
    // shows that constructing the marker entered it in the registry.
    PublishGameplayData(&m);
    GMarker marker(kMarker);
    GTrackLayout layout(kLayoutKey);
    ASSERT_EQ(m.FindInstance(kMarker), &marker);
    EXPECT_FALSE(m.JumpToMarker(kLayoutKey, false)) << "a key of another kind is refused";

    mPeers.raceActive = true;
    EXPECT_FALSE(m.JumpToMarker(kMarker, true)) << "refused during a race";
    // The race is ended before the next call, so that refusal is due to the unknown key and not to
    // the race.
    mPeers.raceActive = false;
    EXPECT_FALSE(m.JumpToMarker(0x1234, true)) << "refused for a key that names no instance";
    ASSERT_TRUE(m.JumpToMarker(kMarker, true));
    EXPECT_TRUE(m.IsJumpPending());
    EXPECT_FALSE(m.JumpToMarker(kMarker, false)) << "refused while one is pending";
    // The streaming request carries no wait, which is why the jump stays pending and needs
    // ServiceJump to finish it.
    EXPECT_EQ(mWorld.calls,
              (std::vector<std::string>{"zones on", "stream -20,30,10", "place -20,30,10 off"}));

    mWorld.calls.clear();
    mWorld.loading = true;
    // ServiceJump may be called repeatedly while loading: it makes no world call and leaves the
    // jump pending.
    m.ServiceJump();
    EXPECT_TRUE(mWorld.calls.empty()) << "nothing while the streamer loads";
    mWorld.loading = false;
    m.ServiceJump();
    EXPECT_EQ(mWorld.calls, (std::vector<std::string>{"place -20,30,10 on", "world reset", "gps cleared"}));
    EXPECT_FALSE(m.IsJumpPending()) << "the jump with a world reset ends too";
    EXPECT_TRUE(m.JumpToMarker(kMarker, false));
    m.ServiceJump();
    EXPECT_FALSE(m.IsJumpPending());

    mPeers.raceStatus = false;
    EXPECT_FALSE(m.JumpToMarker(kMarker, false)) << "refused without a race status";
    PublishGameplayData(nullptr);
}

TEST_F(GManagerTest, StartAndStopRunTheirStepsInOrder) {
    GManager& m = *mManager;
    int ran = 0;
    // The callback captures nothing, so it reaches the local counter through a static pointer,
    // which is set anew on each run.
    static int* sRan = nullptr;
    sRan = &ran;
    m.AddStartCallback([] { ++*sRan; });
    // The flag, the queued activation and the mode flags are set to non-default values so that the
    // checks below can see them cleared.
    m.SetUseAlternateStartMarker(true);
    m.QueueActivation(0x55);
    SetGameModeFlags(kGameMode_Offline);
    // The presentation controller asks the selection sets.
    struct Recorder final : ISelectionSet {
        // Registers itself for its own lifetime and writes into the peers' list, so the
        // presentation step is ordered against the hub and roaming steps.
        explicit Recorder(std::vector<std::string>& c) : calls(c) { Register(this); }
        ~Recorder() override { Unregister(this); }
        void AddSelectionSets(ISelectionConsumer&, bool full) override {
            calls.push_back(full ? "presentation full" : "presentation");
        }
        std::vector<std::string>& calls;
    } recorder(mPeers.calls);
    m.StartGameplay();
    EXPECT_TRUE(m.IsGameplayRunning());
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(m.GetUseAlternateStartMarker());
    EXPECT_TRUE(m.ActivationList().empty());
    EXPECT_EQ(mPeers.calls, (std::vector<std::string>{"hubs up", "presentation", "roaming"}))
        << "without a pending event race the listeners reset and the race status roams";
    EXPECT_EQ(mWorld.calls, (std::vector<std::string>{"zone callback", "sound"}));
    // The entering message is queued during the start and reaches the handler only with this pump.
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gPosted, (std::vector<std::string>{"entering"}));

    mPeers.calls.clear();
    mWorld.calls.clear();
    m.SetOverrideStartMarker(0x99);
    m.StopGameplay();
    EXPECT_FALSE(m.IsGameplayRunning());
    EXPECT_EQ(m.GetOverrideStartMarker(), 0u);
    EXPECT_EQ(mPeers.calls, (std::vector<std::string>{"hubs down", "icons hidden"}));
    EXPECT_EQ(GetGameModeFlags(), 0u) << "the game-mode flags are cleared";
    EXPECT_EQ(mWorld.calls, (std::vector<std::string>{"zone callback gone", "rain 0"}));

    // A second start runs callbacks added since, not the old ones.
    m.StartGameplay();
    // The first start used up the callback list, so the counter stays at 1; code that needs a
    // callback on each start has to add it again.
    EXPECT_EQ(ran, 1);
    m.StopGameplay();

    // Booted straight into a race: the scenery goes off and the boot hub is set.
    mWorld.boot = true;
    mPeers.calls.clear();
    m.StartGameplay();
    // Only the last entry of each log is compared, since the usual start steps come before these.
    EXPECT_EQ(mPeers.calls.back(), "boot hub");
    EXPECT_EQ(mWorld.calls.back(), "scenery off");
    m.StopGameplay();
}

// The fade grows by the time step whether or not a race is active: 0.25, then 0.75, then 1.25 held
// at 1. The allow flags depend on the race and open on the first update without one.
TEST_F(GManagerTest, UpdateOpensTheAllowFlagsAndRaisesTheFade) {
    GManager& m = *mManager;
    mPeers.raceActive = true;
    m.Update(0.25f);
    EXPECT_FALSE(m.AllowEngageEvents());
    EXPECT_FLOAT_EQ(m.GetFade(), 0.25f);
    mPeers.raceActive = false;
    m.Update(0.5f);
    EXPECT_TRUE(m.AllowEngageEvents() && m.AllowMenuGates() && m.AllowEngageSafehouse());
    EXPECT_FLOAT_EQ(m.GetFade(), 0.75f);
    m.Update(0.5f);
    EXPECT_FLOAT_EQ(m.GetFade(), 1.0f) << "a step past 1 ends at 1";
    m.Update(0.5f);
    EXPECT_FLOAT_EQ(m.GetFade(), 1.0f) << "and it stays there";
}

TEST_F(GManagerTest, ActivationListAndVehicleCacheLookups) {
    GManager& m = *mManager;
    m.QueueActivation(1);
    m.QueueActivation(2);
    m.QueueActivation(1);
    // Cancelling removes the first match only: 1, 2, 1 becomes 2, 1. Cancelling 9, which is not
    // queued, changes nothing.
    m.CancelActivation(1);
    m.CancelActivation(9);
    EXPECT_EQ(m.ActivationList(), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(m.TakeCachedVehicle("nothing"), nullptr);
    EXPECT_FALSE(m.CreateCachedVehicle("")) << "an empty name makes nothing";
    // An empty cache counts as ready, so a caller waiting on it is not held up when there is
    // nothing to load.
    EXPECT_TRUE(m.AreCachedVehiclesReady());
    EXPECT_EQ(m.GetOpponentCandidate(-1), 0u);
}

} // namespace

namespace {

// Milestones "b" (key B, goal 100), "a" (key A, goal 50), "c" (key B, goal
// 300) and one speed trap of 180 km/h.
std::vector<uint8_t> MilestoneDataFile() {
    Attrib::VaultWriter w("gpcore");
    w.AddClass(kGameplayClassKey, sizeof(GameplayLayout));
    w.Define(kGameplayClassKey, 0x704F72E8u, Attrib::StringToKey("QZ::Reflection::Text"), 4);
    w.Define(kGameplayClassKey, 0x6CE23062u, Int32Type(), 4);
    w.Define(kGameplayClassKey, 0x8445AF47u, Attrib::StringToKey("QZ::Reflection::Float"), 4);
    w.Define(kGameplayClassKey, 0xC3710777u, Attrib::StringToKey("QZ::Reflection::Float"), 4);
    // The two base collections come first because the records below name them as parents, and the
    // parent is what marks a record as a milestone or a speed trap.
    w.AddCollection(kGameplayClassKey, GMilestones::kMilestoneBase, 0, 0);
    w.AddCollection(kGameplayClassKey, GMilestones::kSpeedTrapBase, 0, 0);
    const struct {
        uint32_t key;
        const char* name;
        float goal;
    } milestones[] = {{0x11000001u, "B", 100.0f}, {0x11000002u, "A", 50.0f}, {0x11000003u, "B", 300.0f}};
    for (const auto& m : milestones) {
        w.AddCollection(kGameplayClassKey, m.key, GMilestones::kMilestoneBase, 0);
        w.SetText(kGameplayClassKey, m.key, 0x704F72E8u, m.name);
        w.Set(kGameplayClassKey, m.key, 0x8445AF47u, m.goal);
    }
    w.AddCollection(kGameplayClassKey, 0x12000001u, GMilestones::kSpeedTrapBase, 0);
    // Stored in km/h; the built record holds metres per second, 180 / 3.6 = 50.
    w.Set(kGameplayClassKey, 0x12000001u, 0xC3710777u, 180.0f);
    const Attrib::VaultImage image = w.Build();
    return GameplayData::WriteDataFile({{"gpcore", image.mBin, image.mVlt}});
}

TEST_F(GManagerTest, MilestonesAndSpeedTrapsAreBuiltFromTheirCollections) {
    // The records live in static storage shared by the whole process, so they are cleared before
    // and after the test.
    GMilestones::Clear();
    Load(MilestoneDataFile());
    GMilestones::BuildMilestones();
    GMilestones::BuildSpeedTraps();
    // A reference to the live list, so the checks after the reload see the new contents.
    const auto& m = GMilestones::Milestones();
    ASSERT_EQ(m.size(), 3u);
    const uint32_t a = Attrib::StringToKey("A"), b = Attrib::StringToKey("B");
    // Keys as signed numbers, then the larger goal first.
    const bool aFirst = int32_t(a) < int32_t(b);
    EXPECT_EQ(m[aFirst ? 0 : 2].key, a);
    const size_t firstB = aFirst ? 1 : 0;
    EXPECT_EQ(m[firstB].valueB, 300.0f);
    EXPECT_EQ(m[firstB + 1].valueB, 100.0f);
    for (const GMilestoneRecord& r : m)
        EXPECT_EQ(r.state, 2);
    ASSERT_EQ(GMilestones::SpeedTraps().size(), 1u);
    EXPECT_NEAR(GMilestones::SpeedTraps()[0].speed, 50.0f, 0.01f);
    // A reload reads the data again in gathering order; states stay 1.
    GMilestones::ReloadMilestones();
    // Still three records, so a reload replaces the list instead of appending to it.
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].state, 1);
    GMilestones::Clear();
}

} // namespace
