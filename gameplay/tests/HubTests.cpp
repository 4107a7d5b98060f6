/*
 * Runs hubs and tiers against a fixture database while a fake service object stands in for the
 * rest of the game. The fake turns most requests into short texts in one ordered list, so a test
 * can check both what a hub asked for and in which order. Answers such as the player count are
 * plain fields that a test sets before the hub call that depends on them. Progress moves between a
 * hub and its saved career entry, and tier counts move on into the career's own entry, so several
 * tests write on one side and read on the other.
 */
#include "attrib/Database.h"
#include "core/Hash.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GRaceStatusServices.h"
#include "gameplay/tests/CareerFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace CareerTest;

// Requests are logged as text with their arguments, so one vector comparison covers order across
// different services. Lighting keys and race starts are kept out of that log, so a test that is
// only about cars or resets need not list them.
class FakeHubServices final : public HubServices {
public:
    int LocalPlayerCount() override { return players; }
    void ClearCareerVehicleSlots() override { calls.push_back("clear slots"); }
    void RestartActivity(uint32_t key) override { calls.push_back("restart " + std::to_string(key)); }
    void ResetEventForHub(GHub&, bool online) override { calls.push_back(online ? "reset online" : "reset"); }
    bool IsOnlineGameMode() override { return online; }
    // Counted as well as logged: the custom race day test needs only the number of notices, while
    // the clean-up test checks the track name and its place in the order.
    void TellAdvertisementTrack(const char* track) override {
        ++advertised;
        calls.push_back(std::string("advertise ") + track);
    }
    void CleanUpRaceStatus() override { calls.push_back("race status"); }
    bool SetTimeOfDayLighting(uint32_t key) override {
        lighting.push_back(key);
        return true;
    }
    // Only kGripLap has an activity, so a different race shows how a hub handles a start that
    // yields 0. The request is logged before the answer is chosen, so a failed start leaves its
    // text in the log too.
    uint32_t StartEventActivity(uint32_t race, bool practice) override {
        calls.push_back("activity " + std::to_string(race) + (practice ? " practice" : ""));
        return race == kGripLap ? kActivity : 0;
    }
    void SendHubEventStarted() override { calls.push_back("hub event started"); }
    // Two ways to start a race, each with its own field. A test can tell which one a hub took: the
    // field of the way not taken stays at its initial null or 0.
    void StartCustomRace(GRaceCustom* race) override { started = race; }
    void StartRaceByHash(uint32_t hash) override { startedHash = hash; }
    int LoadedShadowCount() override { return shadows; }
    // The car number carries its player: player 0 has car 100 and player 1 has car 101. Cars
    // passed to SetHubCar are logged but not kept, so this answer does not change after one is
    // set.
    int GetHubCar(int player) override { return 100 + player; }
    void SetHubCar(int player, int car) override {
        calls.push_back("set car " + std::to_string(player) + " " + std::to_string(car));
    }
    void PlaceHubCar(int car, int player, uint32_t where) override {
        calls.push_back("place " + std::to_string(car) + " " + std::to_string(player) + " " +
                        std::to_string(where));
    }
    void SendHubCarChanged(int car, int player) override {
        calls.push_back("changed " + std::to_string(car) + " " + std::to_string(player));
    }
    bool HasMoviePlayer() override { return true; }
    void PlayMovie(const char* name) override { calls.push_back(name); }
    void SendMovieFinished() override { calls.push_back("movie finished"); }
    bool BootedIntoRace() override { return booted; }
    void NotifyStatisticsKeepers(int event) override { calls.push_back("stats " + std::to_string(event)); }
    GRaceCustom* started = nullptr;
    uint32_t startedHash = 0;
    int shadows = 0;
    bool booted = false;
    int players = 1;
    int advertised = 0;
    bool online = false;
    std::vector<std::string> calls;
    std::vector<uint32_t> lighting;
};

class Hubs : public CareerData {
protected:
    // The race must be in the fixture database, because the found pointer is used without a check.
    // Hub records are keyed by this event hash, while the done list holds race keys.
    uint32_t Hash(uint32_t raceKey) { return mDatabase->FindRace(raceKey)->GetEventIDHash(); }
    FakeHubServices mServices;
    // Declared after mServices on purpose: members are built in order and destroyed in reverse, so
    // the fake exists before it is bound here and outlives the binding.
    HubServicesService::Scoped mInstalled{mServices};
};

// With the second argument false, GetRaceKey gives the race playable now and the index does not
// matter: 5 and 0 both give the first race not yet done. With true it is a plain index into the
// whole list of three, and 3 or -1 gives 0.
TEST_F(Hubs, OneAtATimeHubPlaysItsRacesInOrder) {
    GHub hub(kHubOneAtATime);
    ASSERT_TRUE(hub.IsValid());
    EXPECT_TRUE(hub.IsCareer());
    EXPECT_EQ(hub.GetRaceKey(5, false), kGripLap);
    hub.MarkRaceDone(kGripLap);
    struct {
        int i;
        bool byIndex;
        uint32_t key;
    } keys[] = {{5, false, kGripSprint},
                {0, false, kGripSprint},
                {0, true, kGripLap},
                {2, true, kDragRule3},
                {3, true, 0},
                {-1, true, 0}};
    for (auto k : keys)
        EXPECT_EQ(hub.GetRaceKey(k.i, k.byIndex), k.key) << k.i << " " << k.byIndex;
    // One race is open at a time, so the count without done races is 1 even though two are left;
    // the full count stays 3.
    EXPECT_EQ(hub.GetRaceCount(false), 1u);
    EXPECT_EQ(hub.GetRaceCount(true), 3u);
    EXPECT_FALSE(hub.IsWon());
    hub.MarkRaceDone(kGripSprint);
    // Marked twice to try the duplicate: the three races must fill done slots 0 to 2 and leave
    // slot 3 at 0.
    hub.MarkRaceDone(kGripSprint);
    hub.MarkRaceDone(kDragRule3);
    EXPECT_EQ(hub.GetDoneKey(3), 0u) << "a race already done is not added twice";
    EXPECT_EQ(hub.GetRaceKey(0, false), 0u);
    EXPECT_EQ(hub.GetRaceCount(false), 0u);
    EXPECT_TRUE(hub.IsWon()) << "all done wins whatever the points";
    EXPECT_TRUE(hub.IsDominated());
    // With no race left to play the text is empty, not null. EXPECT_STREQ tells the two apart, so
    // callers may use the result as a string.
    EXPECT_STREQ(hub.GetRaceEventID(0), "");
}

// The hub has two races in its race list and one more in its Events list. One index runs through
// both: 0 and 1 are in the first, 2 is the first entry of the second.
TEST_F(Hubs, RaceListsIndexAcrossBothLists) {
    GHub hub(kHubPoints);
    EXPECT_EQ(hub.GetRaceCount(false), 3u);
    EXPECT_EQ(hub.GetRaceKey(2, false), kDriftRule0) << "past the race list: the Events list";
    EXPECT_EQ(hub.FindRaceIndex(kSpeedRule1), 1u);
    EXPECT_EQ(hub.FindRaceIndex(kDriftRule0), 2u);
    // An unknown race gives 0, which is also a real position, so the result alone does not say
    // that the race was found.
    EXPECT_EQ(hub.FindRaceIndex(kUnknownRace), 0u);
    EXPECT_STREQ(hub.GetRaceEventID(1), "speed.r1");
    EXPECT_EQ(hub.GetRaceEventIDHash(1), Hash(kSpeedRule1));
    EXPECT_STREQ(hub.GetLocationName(), "docks");
    EXPECT_EQ(hub.GetWinPointsTarget(), 12345u) << "a career hub's own target";
    EXPECT_FALSE(hub.Unlock());
}

// With one player, an award adds only what it gains over the best points for that race: 3000, then
// nothing for 2500, then 600 for 3600. The second race has its own best, so its 100 counts in
// full. With two players each award is added whole to its own player, so player 0 reaches 3000 +
// 3600 = 6600.
TEST_F(Hubs, PointsGrowByImprovementForOnePlayerAndFullyForTwo) {
    struct Award {
        int player;
        uint32_t race, points;
        int place;
        uint32_t total0, total1;
    };
    struct Case {
        int players;
        std::vector<Award> awards;
    } cases[] = {
        {1,
         {{0, kGripLap, 3000, 2, 3000, 0},
          {0, kGripLap, 2500, 1, 3000, 0},
          {0, kGripLap, 3600, 3, 3600, 0},
          {0, kSpeedRule1, 100, 1, 3700, 0}}},
        {2,
         {{0, kGripLap, 3000, 2, 3000, 0},
          {1, kGripLap, 2500, 1, 3000, 2500},
          {0, kGripLap, 3600, 3, 6600, 2500}}},
    };
    for (const Case& c : cases) {
        mServices.players = c.players;
        // A new hub for each case, since totals and best points left from the one-player case
        // would change what the two-player awards add.
        GHub hub(kHubPoints);
        for (const Award& a : c.awards) {
            hub.AwardEventPoints(a.player, a.race, a.points, a.place);
            EXPECT_EQ(hub.GetPlayerScore(0), a.total0) << c.players << " players, " << a.points;
            EXPECT_EQ(hub.GetPlayerScore(1), a.total1) << c.players << " players, " << a.points;
        }
        // An assertion, not an expectation, because the next line reads through the pointer. Both
        // cases must end at 3600: the best points are kept for the race, not for each player.
        ASSERT_NE(hub.FindRecordEntry(Hash(kGripLap)), nullptr);
        EXPECT_EQ(*hub.FindRecordEntry(Hash(kGripLap)), 3600u);
        // The place goes with the best points and is not the best place: the first place came with
        // only 2500 points, so third place with 3600 replaces what was stored.
        EXPECT_EQ(hub.FindPlace(Hash(kGripLap)), 3) << "the place reached with the best points";
        // The first place that marks the race came with 2500 points, which improved nothing. Being
        // done depends on the place, not on whether points were gained.
        EXPECT_EQ(hub.GetDoneKey(0), kGripLap) << "a first place marks the race done";
    }

    mServices.players = 1;
    GHub hub(kHubPoints);
    hub.SetPracticeMode(true);
    hub.AwardEventPoints(0, kGripLap, 3000, 1);
    EXPECT_EQ(hub.GetPlayerScore(0), 0u) << "practice scores nothing";
    EXPECT_EQ(hub.GetDoneKey(0), 0u);
    // Results are filed directly under an event hash, here a made-up 7. Equal points replace the
    // stored place and fewer points do not, so 100 then 100 moves the place from 2 to 4, and 99
    // leaves it there.
    hub.RecordEventResult(7, 100, 2);
    hub.RecordEventResult(7, 100, 4);
    EXPECT_EQ(hub.FindPlace(7), 4) << "a tie overwrites the place";
    hub.RecordEventResult(7, 99, 1);
    EXPECT_EQ(hub.FindPlace(7), 4);
}

// The limit itself does not win: 5000 fails and 5001 passes. Player 1's points count only in a
// two-player game, so 9000 there does nothing for one player. Won and dominated are separate
// answers, as the challenge hub shows by being dominated but not won at 6000. A hub without
// attributes needs just one point for both.
TEST_F(Hubs, WinningNeedsPointsAboveTheThreshold) {
    struct {
        uint32_t hubKey;
        int players;
        uint32_t points0, points1;
        bool won, dominated;
    } cases[] = {
        {kHubPoints, 1, 5000, 0, false, false},    {kHubPoints, 1, 5001, 0, true, false},
        {kHubPoints, 1, 0, 9000, false, false},    {kHubPoints, 2, 0, 9000, true, true},
        {kHubChallenge, 1, 6000, 0, false, true},  {kHubNoAttributes, 1, 1, 0, true, true},
        {kHubNoAttributes, 1, 0, 0, false, false},
    };
    for (auto c : cases) {
        mServices.players = c.players;
        GHub hub(c.hubKey);
        // Zeroed, so no race is marked done. A hub with all its races done would count as won
        // whatever its points, which would hide the threshold under test.
        CareerHubState state{};
        state.points[0] = c.points0;
        state.points[1] = c.points1;
        hub.LoadFromCareerEntry(state);
        EXPECT_EQ(hub.IsWon(), c.won) << std::hex << c.hubKey << " " << std::dec << c.points0;
        EXPECT_EQ(hub.IsDominated(), c.dominated) << std::hex << c.hubKey << " " << std::dec << c.points0;
    }
}

// Saves one hub's progress, loads it into a second hub and saves again. Both saved states must
// match byte for byte, so a field lost in either direction shows up.
TEST_F(Hubs, CareerEntryExchangeAndReset) {
    GHub hub(kHubPoints);
    // Switched on and off again so that the saved flags can be compared with the track record bit
    // alone: practice mode must leave no bit behind.
    hub.SetPracticeMode(true);
    hub.SetPracticeMode(false);
    hub.SetTrackRecordFlag();
    hub.IncrementEventCount();
    hub.IncrementEventCount();
    // Nine results with hashes 10 to 90 and points 100 to 900, one more than the entry holds. They
    // are saved in hash order, so slot 7 has hash 80 with 800 points, and 90 is dropped.
    for (uint32_t i = 1; i <= 9; ++i)
        hub.RecordEventResult(i * 10, i * 100, int(i));
    hub.AwardEventPoints(0, kGripLap, 700, 1);
    CareerHubState state;
    // Filled with a pattern, not zeros, so that a field the save skips cannot pass for a written
    // 0; the check of state.zero depends on this.
    std::memset(&state, 0xEE, sizeof(state));
    hub.SaveToCareerEntry(state);
    EXPECT_EQ(state.runtimeFlags, GHub::kTrackRecordBroken);
    EXPECT_EQ(state.points[0], 700u);
    EXPECT_EQ(state.zero, 0u);
    EXPECT_EQ(state.eventCount, 2u);
    EXPECT_EQ(state.eventIDHash[0], 10u) << "in key order";
    EXPECT_EQ(state.bestPoints[7], 800u) << "at most eight results";
    EXPECT_EQ(state.done[0], kGripLap);

    GHub other(kHubPoints);
    other.LoadFromCareerEntry(state);
    CareerHubState again;
    // The same pattern as before: any byte the save leaves alone, such as padding, is then equal
    // in both states and does not upset the comparison.
    std::memset(&again, 0xEE, sizeof(again));
    other.SaveToCareerEntry(again);
    EXPECT_EQ(std::memcmp(&state, &again, sizeof(state)), 0);
    // Slot 2 held hash 30. With a 0 there, 10 and 20 still load but 40 in slot 3 is not reached.
    // The hub already knew 40 from the first load, so its absence also shows that loading replaces
    // old results.
    state.eventIDHash[2] = 0;
    other.LoadFromCareerEntry(state);
    EXPECT_NE(other.FindRecordEntry(20), nullptr);
    EXPECT_EQ(other.FindRecordEntry(40), nullptr) << "a zero hash ends the list";

    GTier tier(kTier);
    other.SetTier(&tier);
    // The suppression belongs to the class, not to one hub, and a single reset uses it up. The
    // second Reset below therefore clears the progress without the flag being touched again.
    GHub::SetResetSuppressed(true);
    other.Reset();
    EXPECT_EQ(other.GetPlayerScore(0), 700u) << "a suppressed reset keeps the progress";
    EXPECT_FALSE(GHub::IsResetSuppressed());
    other.Reset();
    EXPECT_EQ(other.GetPlayerScore(0), 0u);
    EXPECT_EQ(other.GetEventCount(), 0u);
    EXPECT_EQ(other.GetDoneKey(0), 0u);
    EXPECT_EQ(other.GetRuntimeFlags(), 0u);
    EXPECT_EQ(other.FindRecordEntry(10), nullptr);
    const std::string restart = "restart " + std::to_string(kTier);
    // The first two calls are from the suppressed reset: it still restarts the tier's activity and
    // resets the event, and leaves out only the clearing of car slots. The full reset clears the
    // slots before it restarts the activity.
    EXPECT_EQ(mServices.calls, (std::vector<std::string>{restart, "reset", "clear slots", restart, "reset"}));
}

// A custom hub keeps a stored record, works out its points target from it and builds custom races
// from its events. The end of the test sets a career hub beside it, which takes neither a record
// nor a new location name.
TEST_F(Hubs, CustomHubKeepsItsRaceDayAndTarget) {
    GHub hub(kHubCustom);
    ASSERT_TRUE(hub.IsCustomHub());
    ASSERT_NE(hub.GetRaceDay(), nullptr);
    EXPECT_EQ(hub.GetRaceDay()->hub, &hub);
    // Gives the hub a collection under a new unique key before anything is written to it. This is
    // asserted because the record, race and location checks below build on it.
    ASSERT_TRUE(
        hub.Modify(kGameplayClassKey, Attrib::GenerateUniqueCollectionKey(kGameplayClassKey, "ctm0")));

    // The target is the number of events times a value for the difficulty: 4500 for 1, 4750 for 2,
    // 5250 for 3 and 5500 for 4. Three events at difficulty 3 give 15750. Difficulty 0 counts like
    // 2, so one event gives 4750.
    struct {
        int difficulty, events;
        uint32_t target;
    } targets[] = {{1, 2, 9000}, {2, 2, 9500}, {3, 3, 15750}, {4, 1, 5500}, {0, 1, 4750}};
    for (auto t : targets) {
        Gameplay::GHubRecord r;
        r.SetTrack(kTrack);
        r.SetDifficulty(t.difficulty);
        for (int i = 0; i < t.events; ++i)
            r.AddEvent(kGripLap, 2);
        hub.SetHubRecord(r);
        EXPECT_EQ(hub.GetWinPointsTarget(), t.target) << t.difficulty;
        Gameplay::GHubRecord out;
        hub.GetHubRecord(out);
        EXPECT_EQ(std::memcmp(&out, &r, sizeof(r)), 0);
    }

    // Races are made again from the events; a damaged count stops at 8.
    Gameplay::GHubRecord day;
    day.SetTrack(kTrack);
    day.SetDifficulty(3);
    day.AddEvent(kGripLap, 4);
    day.AddEvent(kUnknownRace, 2);
    day.AddEvent(kGripSprint, 5);
    // Only three events were added, but the count now claims far more. It is cut to 8, so the
    // target at difficulty 3 is 8 * 5250 = 42000.
    day.SetNumEvents(0xFFFFFFFFu);
    hub.SetHubRecord(day);
    EXPECT_EQ(hub.GetWinPointsTarget(), 8u * 5250u);
    hub.ResetCustomRaces();
    // Of the three added events the middle one names an unknown race, and the slots up to 8 hold
    // none, so two custom races remain. The sprint moves up to index 1.
    ASSERT_EQ(hub.GetRaceCount(true), 2u) << "an unknown race makes no custom race";
    EXPECT_EQ(mDatabase->GetCustomRaceCount(), 2u);
    GRaceParameters* first = mDatabase->FindRace(hub.GetRaceKey(0, true));
    GRaceParameters* second = mDatabase->FindRace(hub.GetRaceKey(1, true));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->GetCollectionKey(), kGripLap) << "a custom race of it";
    EXPECT_EQ(first->GetNumLaps(), 4) << "a lap race takes the event's laps";
    EXPECT_EQ(second->GetNumLaps(), 2) << "a sprint keeps its own";
    // Six records have been stored by now and the track was advertised once, so storing a record
    // does not do it each time.
    EXPECT_EQ(mServices.advertised, 1);
    // Takes the custom races out of the hub and out of the database together, so neither is left
    // with keys of races the other has dropped.
    hub.ResetCustomRaceDay();
    EXPECT_EQ(hub.GetRaceCount(true), 0u);
    EXPECT_EQ(mDatabase->GetCustomRaceCount(), 0u);
    EXPECT_TRUE(hub.SetHubLocationName("ctm3"));
    EXPECT_STREQ(hub.GetLocationName(), "ctm3");

    GHub career(kHubPoints);
    EXPECT_FALSE(career.SetHubLocationName("x")) << "a data collection is not written";
    Gameplay::GHubRecord r;
    r.SetTrack(kTrack);
    career.SetHubRecord(r);
    Gameplay::GHubRecord out;
    // Starts from a different track, so kTrack can only come from GetHubRecord. The stored record
    // had no events, so the two found below are the hub's race list; the race in its Events list
    // is not included.
    out.SetTrack(1);
    career.GetHubRecord(out);
    EXPECT_EQ(out.GetTrack(), kTrack) << "a career hub ignores a stored record and gives its own races";
    EXPECT_EQ(out.GetNumEvents(), 2u);
}

TEST_F(Hubs, EventsAndRacesStartThroughTheEventAndTheManager) {
    GHub hub(kHubPoints);
    hub.SetPracticeMode(true);
    // The fake has no activity for this race. The selection moves to it all the same, while the
    // current activity becomes 0, so a selected event does not imply a running one.
    EXPECT_EQ(hub.StartEventFromIndex(1), 0u) << "no activity for the speed race";
    EXPECT_EQ(hub.GetSelectedEventKey(), kSpeedRule1);
    EXPECT_EQ(hub.GetCurrentEventActivity(), 0u);
    EXPECT_EQ(hub.StartEventFromKey(kGripLap), kActivity);
    EXPECT_EQ(hub.GetCurrentEventActivity(), kActivity);
    hub.StartCurrentEvent();
    const std::string grip = std::to_string(kGripLap), speed = std::to_string(kSpeedRule1);
    EXPECT_EQ(mServices.calls,
              (std::vector<std::string>{"activity " + speed + " practice", "activity " + grip + " practice",
                                        "restart " + std::to_string(kActivity), "hub event started"}));

    // A career hub races a fresh custom race made of the activity's race.
    mServices.shadows = 1;
    hub.StartRace(0);
    ASSERT_EQ(mDatabase->GetCustomRaceCount(), 1u);
    GRaceCustom* custom = mDatabase->GetCustomRace(0);
    EXPECT_TRUE(custom->IsPracticeMode());
    EXPECT_EQ(GameplayAttrib::Read<int32_t>(custom->GetInstance(), 0xCC46590Bu), 1) << "shadows loaded";
    EXPECT_EQ(mServices.startedHash, Hash(kGripLap));
    EXPECT_EQ(mServices.started, nullptr);
    // The count stays at 1 because the race from the first start is dropped when the next is made.
    // The race is started by the hash of the original event, not by the custom race's pointer.
    hub.StartRace(1);
    EXPECT_EQ(mDatabase->GetCustomRaceCount(), 1u) << "the earlier unheld race is purged";
    EXPECT_EQ(mServices.startedHash, Hash(kSpeedRule1));
    hub.StartRace(2);
    EXPECT_EQ(mServices.startedHash, Hash(kSpeedRule1)) << "past the activity's list: nothing";

    mServices.calls.clear();
    mServices.players = 2;
    // Car -1 stands for the car the player already has, here 101, while 7 is used as given. Each
    // setup sets the car before placing it. UpdateCars then goes through both players and reports
    // 100 and 101, since the fake did not keep the 7.
    hub.SetupPlayerCar(-1, 1);
    hub.SetupPlayerCar(7, 0);
    hub.UpdateCars();
    // The log gets no movie name from this, only the finished notice: what waits for the tutorial
    // to end is told even when nothing was played.
    hub.DoTutorial();
    hub.UpdatePostEventStats();
    mServices.booted = true;
    // Called once for each answer about booting into a race. Just one "stats 2" is expected from
    // the two calls, so the notice depends on that answer.
    hub.UpdatePostEventStats();
    const std::string at = " " + std::to_string(0x74000001u);
    EXPECT_EQ(mServices.calls,
              (std::vector<std::string>{"set car 1 101", "place 101 1" + at, "set car 0 7", "place 7 0" + at,
                                        "place 100 0" + at, "changed 100 0", "place 101 1" + at,
                                        "changed 101 1", "movie finished", "stats 2"}));

    mServices.calls.clear();
    mServices.players = 1;
    hub.StartRace(0);
    ASSERT_EQ(mDatabase->GetCustomRaceCount(), 1u);
    // The race status goes first, then the track notice, then the cars. With one player only car
    // 100 is placed and reported.
    hub.CleanUpAfterRace();
    EXPECT_EQ(mDatabase->GetCustomRaceCount(), 0u) << "the race's custom race is purged";
    EXPECT_EQ(mServices.calls, (std::vector<std::string>{"race status", "advertise Harbour Loop",
                                                         "place 100 0" + at, "changed 100 0"}));
}

// Reads names, track, intro and flags through four hubs that differ in what their collections
// hold, so each missing piece has a defined answer.
TEST_F(Hubs, NamesAndAttributesReadFromTheHubCollections) {
    GHub points(kHubPoints), challenge(kHubChallenge), oneAtATime(kHubOneAtATime), bare(kHubNoAttributes);
    // The hub's number goes into the text key as three digits, 7 as 007, and the hash is taken of
    // the whole key.
    EXPECT_EQ(points.GetNameHash(), StringHash("HUB_NAME_007"));
    EXPECT_EQ(points.GetNameHashLower(), StringHash("HUB_NAME_LOWER_007"));
    EXPECT_EQ(points.GetOrgIndex(), 3);
    EXPECT_STREQ(points.GetTrackName(), "Harbour Loop");
    EXPECT_STREQ(bare.GetTrackName(), "");
    struct {
        const GHub& hub;
        uint32_t movie;
    } intros[] = {{points, StringHash("FMV01_Intro")},
                  {challenge, 0xFFFFFFFFu},  // its intro names no movie
                  {oneAtATime, 0xFFFFFFFFu}, // its intro collection is missing
                  {bare, 0xFFFFFFFFu}};      // no intro
    for (auto& c : intros)
        EXPECT_EQ(c.hub.GetIntroMovieHash(), c.movie) << std::hex << c.hub.GetCollectionKey();

    EXPECT_FALSE(challenge.IsSpecialFlagged()) << "runtime flag 0x40 is not set";
    CareerHubState state{};
    state.runtimeFlags = GHub::kRuntimeFlag40;
    // Both hubs get the same runtime flag, but only the challenge hub answers yes. The runtime bit
    // and one of the hub's own flags are both needed.
    challenge.LoadFromCareerEntry(state);
    points.LoadFromCareerEntry(state);
    EXPECT_TRUE(challenge.IsSpecialFlagged());
    EXPECT_FALSE(points.IsSpecialFlagged()) << "none of its three flags";

    // A hub built from attributes (flags 6 has bit 1) lists its races.
    Gameplay::GHubRecord r;
    oneAtATime.GetHubRecord(r);
    EXPECT_EQ(r.GetTrack(), kTrack);
    ASSERT_EQ(r.GetNumEvents(), 3u);
    EXPECT_EQ(r.GetEvent(0).raceKey, kGripLap);
    EXPECT_EQ(r.GetEvent(0).laps, 3);
    EXPECT_EQ(r.GetEvent(2).raceKey, kDragRule3);
    EXPECT_EQ(r.GetEvent(2).lapRule, 3);
    // The record still holds the other hub's track and three events, so the zeros below show that
    // a hub without attributes overwrites old contents.
    bare.GetHubRecord(r);
    EXPECT_EQ(r.GetTrack(), 0u);
    EXPECT_EQ(r.GetNumEvents(), 0u);
}

TEST_F(Hubs, TimeOfDayAdvancesAndClamps) {
    // The hub's own list of two; the challenge hub counts its track's three
    // but has no setting of its own to give the lighting.
    GHub own(kHubPoints), fromTrack(kHubChallenge), none(kHubNoAttributes);
    const int ownIndex[] = {0, 1, 1};
    const int trackIndex[] = {0, 1, 2, 2};
    // One more step than there are settings, to reach the clamp: the index stops at 1 and the last
    // setting, 0x7E000002, is sent again. Lighting is set on each advance, not only when the index
    // changes.
    for (int want : ownIndex) {
        own.NextTimeOfDay();
        EXPECT_EQ(own.GetTimeOfDayIndex(), want);
    }
    EXPECT_EQ(mServices.lighting, (std::vector<uint32_t>{0x7E000001u, 0x7E000002u, 0x7E000002u}));
    mServices.lighting.clear();
    for (int want : trackIndex) {
        fromTrack.NextTimeOfDay();
        EXPECT_EQ(fromTrack.GetTimeOfDayIndex(), want);
    }
    // Four advances and four keys of 0: a hub without a setting of its own still asks for lighting
    // each time.
    EXPECT_EQ(mServices.lighting, (std::vector<uint32_t>(4, 0u)));
    none.NextTimeOfDay();
    none.NextTimeOfDay();
    EXPECT_EQ(none.GetTimeOfDayIndex(), 0) << "no lists: the index stays";
    // Reset goes back to -1, one before the first setting, and not to 0, which would count the
    // first as already used.
    own.Reset();
    EXPECT_EQ(own.GetTimeOfDayIndex(), -1);
}

TEST_F(Hubs, ProgressionWrappersAreListedWhileTheyLive) {
    // Taken first because other wrappers may be alive already; the test only relies on the
    // difference of one.
    const size_t before = GProgressionActivityWrapper::All().size();
    uint8_t word[4] = {0x34, 0x12, 0x78, 0x56};
    {
        GTier tier(kTier);
        EXPECT_EQ(GProgressionActivityWrapper::All().size(), before + 1);
        // The four bytes are two 16-bit values with the low byte first, so 34 12 reads as 0x1234
        // and 78 56 as 0x5678. Load and Save both return the four bytes they went through.
        EXPECT_EQ(tier.Load(word), 4u);
        EXPECT_EQ(tier.GetProgressLow(), 0x1234);
        EXPECT_EQ(tier.GetProgressHigh(), 0x5678);
        tier.SetProgress(1, 2);
        EXPECT_EQ(tier.Save(word), 4u);
        NotifyProgressWrappers();
    }
    EXPECT_EQ(GProgressionActivityWrapper::All().size(), before);
    EXPECT_EQ(word[0], 1);
    EXPECT_EQ(word[2], 2);
}

TEST_F(Hubs, TheProgressNoticeOfTheGameplayManagerReachesEveryWrapper) {
    // Counts its notices, so the checks below show that each of the two live wrappers is reached
    // exactly once, whatever its key.
    struct Listening final : GProgressionActivityWrapper {
        using GProgressionActivityWrapper::GProgressionActivityWrapper;
        void NotifyProgress() override { ++heard; }
        int heard = 0;
    };
    Listening a(kTier), b(kNextTier);
    GRaceStatusPeers peers;
    peers.NotifyProgressWrappers();
    EXPECT_EQ(a.heard, 1);
    EXPECT_EQ(b.heard, 1);
}

// A tier keeps current and previous counts and passes the current ones on to its entry in the
// career, which is why the career is built with this tier in its list.
TEST_F(Hubs, TierCountsAndStreaks) {
    GTier tier(kTier);
    GCareer career({}, {&tier});
    EXPECT_EQ(tier.GetHubWonThreshold(), 2);
    EXPECT_EQ(tier.GetHubDominatedThreshold(), 1);
    EXPECT_EQ(tier.GetHubRecordThreshold(), 3);
    EXPECT_EQ(tier.GetNextTierKey(), kNextTier);
    EXPECT_EQ(tier.GetHubCount(), 3u);

    // A reference into the career, taken once. The increments below must show through it without
    // another lookup.
    const CareerTierEntry& entry = *career.FindTierEntry(kTier);
    // Each increment first keeps the old count as the previous one: two wins give 2 with 1 before,
    // one domination gives 1 with 0 before. Acknowledging later makes the previous count equal to
    // the current one.
    tier.IncrementHubWon();
    tier.IncrementHubWon();
    tier.IncrementHubDominated();
    EXPECT_EQ(tier.GetHubWonCount(), 2u);
    EXPECT_EQ(tier.GetPreviousWon(), 1u);
    EXPECT_EQ(tier.GetPreviousDominated(), 0u);
    EXPECT_EQ(entry.won, 2u);
    EXPECT_EQ(entry.dominated, 1u);
    EXPECT_EQ(entry.records, 0u);
    tier.IncrementHubRecordReached();
    EXPECT_EQ(entry.records, 1u);
    tier.AcknowledgeCounts();
    EXPECT_EQ(tier.GetPreviousRecords(), 1u);

    // The rows follow on from each other. A win sets the losing streak to 0 and a loss does the
    // same to the winning streak, so at most one is above 0.
    struct {
        bool won;
        uint32_t streakWon, streakLost;
    } streak[] = {{false, 0, 1}, {false, 0, 2}, {true, 1, 0}, {true, 2, 0}, {false, 0, 1}};
    for (auto s : streak) {
        if (s.won)
            tier.IncrementConsecutiveRacesWon();
        else
            tier.IncrementConsecutiveRacesLost();
        EXPECT_EQ(tier.GetConsecutiveRacesWon(), s.streakWon);
        EXPECT_EQ(tier.GetConsecutiveRacesLost(), s.streakLost);
    }

    // After the key the values are won, dominated, previous won and records: the 5 comes back as
    // the previous won count, not as a record count.
    tier.RestoreCounts(CareerTierEntry{kTier, 2, 4, 5, 6});
    EXPECT_EQ(tier.GetHubDominatedCount(), 4u);
    EXPECT_EQ(tier.GetPreviousWon(), 5u);
    EXPECT_EQ(tier.GetHubRecordCount(), 6u);
    tier.ClearCounts();
    // One sum over a current count, a previous count and a streak, so a value left behind in any
    // of the three groups fails the check.
    EXPECT_EQ(tier.GetHubWonCount() + tier.GetPreviousRecords() + tier.GetConsecutiveRacesLost(), 0u);
}

} // namespace
