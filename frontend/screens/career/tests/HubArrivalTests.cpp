// The hub's arrival steps driven through the hub flow: the chooser's order,
// the pinned reward marker over many shuffles, the challenge car, repairs,
// the score bar's figures, the online rank wait and its answers; and the
// hub screen's score bar and damage display on a loaded package.
#include "frontend/screens/career/FEHubFlow.h"
#include "frontend/screens/career/FEHubRewardScreens.h"
#include "frontend/screens/career/FEHubScreen.h"
#include "frontend/screens/career/tests/HeldRanks.h"

#include "frontend/dal/DALHub.h"
#include "frontend/dal/DALOnline.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/FECareer.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEStreamedImage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/tests/ScreenTestPackages.h"

#include "core/Random.h"
#include "game/events/EventSys.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace FEHubStates;
using FEHubRewards::ScoreBar;

// Data values by id and their first two selectors; a value stored without
// selectors answers every selector.
class KeyedValues : public DALInterface {
public:
    using Key = std::tuple<DALDataId, int, int>;
    // Tries the exact key first, then the first selector alone, then the bare id, so a specific
    // value hides a general one. With no match it returns false and leaves the output as it was.
    bool GetInt(DALDataId id, int* out, int a, int b, int) override {
        for (Key k : {Key{id, a, b}, Key{id, a, -1}, Key{id, -1, -1}}) {
            auto it = values.find(k);
            if (it != values.end()) {
                *out = it->second;
                return true;
            }
        }
        return false;
    }
    bool SetInt(DALDataId id, int value, int a, int b, int) override {
        values[{id, a, b}] = value;
        return true;
    }
    // Reads through the fallback of GetInt but writes under the exact key. With 1000 stored under
    // the bare id, adding 250 with selector 0 leaves the 1000 in place and stores 1250 under
    // selector 0. An absent value counts as 0.
    bool AddInt(DALDataId id, int delta, int a, int b, int c) override {
        int value = 0;
        GetInt(id, &value, a, b, c);
        values[{id, a, b}] = value + delta;
        return true;
    }
    // Answers the score query from the fields below and records the two online money reports
    // instead of sending them. The type is found by dynamic_cast, and every other command runs its
    // own Execute.
    bool ExecuteCommand(DLCommandObject* command) override {
        if (auto* s = dynamic_cast<DALHubCommands::GetScoresAndConditions*>(command)) {
            s->mPoints[0] = score;
            s->mWinPoints = win;
            s->mDominationPoints = dominate;
            return true;
        }
        if (auto* w = dynamic_cast<DALOnlineCommands::SendRVarCareerWinnings*>(command)) {
            sent.push_back(w->mAmount);
            return true;
        }
        if (auto* r = dynamic_cast<DALOnlineCommands::SendRVarCareerRepairCosts*>(command)) {
            // The sign is turned here so that one list holds both kinds of report in the order
            // they were made: a repair for 50 is recorded as -50.
            sent.push_back(-r->mAmount);
            return true;
        }
        return command->Execute();
    }
    void Set(DALDataId id, int value, int a = -1, int b = -1) { values[{id, a, b}] = value; }
    // An absent value reads as 0, because GetInt leaves the local untouched. A check against 0
    // therefore can't tell a stored 0 from a value that was never set.
    int Get(DALDataId id, int a = -1, int b = -1) {
        int v = 0;
        GetInt(id, &v, a, b, -1);
        return v;
    }
    std::map<Key, int> values;
    int score = 0, win = 0, dominate = 0;
    std::vector<int> sent; // winnings positive, repair costs negative
};

// The arguments of one RedeemMarker call. The defaulted comparison lets a test compare the whole
// list of calls at once, which also catches a call made twice.
struct Redeemed {
    uint32_t type, value, extra;
    int kind;
    bool operator==(const Redeemed&) const = default;
};

// Records what the hub asks for and answers its questions from public fields. A test sets those
// fields before it enters the hub; the defaults describe an unfinished hub with no pinned marker
// and no challenge kind.
class RecordingHooks final : public FEHubRewardHooks {
public:
    void RedeemMarker(uint32_t type, uint32_t value, uint32_t extra, int kind) override {
        redeemed.push_back({type, value, extra, kind});
    }
    // Only notes the kind. The pending values under id 16000 stay as they are, so a test that
    // walks on to a later step has to set them to 0 itself.
    void ClearPendingRewards(int kind) override { cleared.push_back(kind); }
    FEHubPinnedMarker GetPinnedMarker() override { return pinned; }
    // The marker is kept, so a later GetPinnedMarker hands back what the hub stored last.
    void SetPinnedMarker(const FEHubPinnedMarker& m) override { pinned = m; }
    void RestoreCarDamage(int) override { ++restored; }
    bool IsHubCompleted() override { return completed; }
    int HubRecordTarget() override { return recordTarget; }
    int ChallengeCarKind() override { return challengeKind; }
    uint32_t HubKey() override { return 0xABCDu; }
    uint64_t OwnOwnerId() override { return ownId; }
    std::vector<Redeemed> redeemed;
    std::vector<int> cleared;
    FEHubPinnedMarker pinned;
    int restored = 0, recordTarget = 0, challengeKind = -1;
    bool completed = false;
    uint64_t ownId = 0;
};

// Gives the hub its five car slots, the login state and the current race day. Tests change the
// public fields between arrivals, and the next call sees the new values.
class HubCarSlots final : public FEShellServices {
public:
    // Only player 0 has cars; any other player gets -1, the value for an empty slot. The slot is
    // used as an index without a check, so it must be 0 to 4.
    int32_t HubModeCar(int player, int, int slot) override { return player == 0 ? cars[slot] : -1; }
    uint32_t HubModeCarName(int, int, int slot) override { return 0x1000u + uint32_t(slot); }
    bool IsOnlineLoggedIn() override { return online; }
    // The record is copied out even when the answer is false, so the return value alone tells
    // whether there is a race day.
    bool CurrentRaceDay(Gameplay::GHubRecord& out) override {
        out = raceDay;
        return hasRaceDay;
    }
    int32_t cars[5] = {100, 101, 102, 103, 104};
    bool online = false, hasRaceDay = false;
    Gameplay::GHubRecord raceDay;
};

// Runs the hub flow against doubles, with no screen package loaded. Each double is declared before
// the scoped object that refers to it, so it is built earlier and destroyed later. The parent flow
// comes last and is therefore destroyed first, while the doubles still exist.
class HubArrival : public ::testing::Test {
protected:
    // The base case is a normal career hub with one player. Tests overwrite single values
    // afterwards; the same id and selectors replace the entry, so the order against this set-up
    // matters.
    void SetUp() override {
        data.Set(14022, 1); // a normal career hub
        data.Set(14026, 1);
        data.Set(14003, 2);
        data.Set(6002, -1);
    }
    // Runs while the doubles are still alive, since the fixture's members are destroyed only after
    // TearDown. Events left in the queue are handled here and don't reach the next test.
    void TearDown() override { EventSys::PumpGeneralQueue(); }
    // Pushes a new hub flow under the parent and returns a plain pointer to it. The tests read the
    // first sub-state straight after this call, so data, hooks and car slots must be set before
    // it. Once the parent is given a null child the pointer is no longer used.
    FEHubStateManager* Enter() {
        auto* hub = new FEHubStateManager(&parent, 0);
        parent.PushChild(hub, 4);
        return hub;
    }
    // The selectors are the numbers ClearPendingRewards receives: 1 for won and 3 for the car. A
    // marker block counts its kind from 0 instead, so won is selector 1 here but kind 0 there.
    void Pending(int won, int dominated, int car) {
        data.Set(16000, won, 1);
        data.Set(16000, dominated, 2);
        data.Set(16000, car, 3);
    }

    KeyedValues data;
    ScopedScreenDataAccess access{data};
    RecordingHooks hooks;
    FEHubRewardHooksService::Scoped hooksInstalled{hooks};
    HubCarSlots cars;
    FEShellServicesService::Scoped carsInstalled{cars};
    flowtest::Parent parent;
};

// Follows one arrival with both rewards pending through the chooser, one ShowNextHubStep at a
// time. The two rewards differ, 700 for the win and 900 for the domination, so the cash in each
// marker block shows which one was used.
TEST_F(HubArrival, WinningAndDominatingTogetherShowEachScreenThenEachChoiceThenTheDominatedDialog) {
    data.Set(14030, 1); // first arrival
    data.Set(14014, 700);
    data.Set(14013, 900);
    Pending(1, 1, 0);
    FEHubStateManager* hub = Enter();
    struct Step {
        int subState, mode;
    };
    // The same sub-state comes three times and only the mode moves from 0 to 2, so both have to be
    // checked on each turn.
    const Step screens[] = {{kDominateComingUp, 0}, {kDominateComingUp, 1}, {kDominateComingUp, 2}};
    for (const Step& s : screens) {
        // Stops the test at once, because a wrong step here would make each later check
        // misleading.
        ASSERT_EQ(hub->GetSubState(), s.subState);
        EXPECT_EQ(hub->GetDominateMode(), s.mode);
        hub->ShowNextHubStep();
    }
    // The won markers first, paid with the win reward; then the dominated.
    ASSERT_EQ(hub->GetSubState(), kMarkersComingUp);
    hub->OnActivate();
    EXPECT_EQ(hub->GetSubState(), kMarkerChoice);
    EXPECT_EQ(hub->GetMarkerBlock().kind, 0);
    EXPECT_EQ(hub->GetMarkerBlock().cash, 700);
    // Stands in for a redeemed won marker, as nothing is chosen in this test. With selector 1 at 0
    // the next step goes on to the dominated markers.
    data.Set(16000, 0, 1);
    hub->ShowNextHubStep();
    ASSERT_EQ(hub->GetSubState(), kMarkersComingUp);
    hub->OnActivate();
    EXPECT_EQ(hub->GetMarkerBlock().kind, 1);
    EXPECT_EQ(hub->GetMarkerBlock().cash, 900);
    data.Set(16000, 0, 2);
    hub->ShowNextHubStep();
    EXPECT_EQ(hub->GetSubState(), kDominatedLeave);
    // Staying moves on: the menu, the leave dialog only once.
    hub->ShowNextHubStep();
    EXPECT_EQ(hub->GetSubState(), kComingUp);
    // Takes the hub from its parent before the fixture's doubles go; the hub pointer must not be
    // used after this.
    parent.PushChild(nullptr, 0);
}

// Covers two decisions of the chooser: a completed hub still hands out its pending car before it
// ends, and the rank wait needs both a login and a single player.
TEST_F(HubArrival, TheChooserEndsACompletedHubOnlyAfterTheRewardsAndOpensTheRankWaitOnlyForOnePlayerOnline) {
    Pending(0, 0, 1);
    hooks.completed = true;
    FEHubStateManager* hub = Enter();
    EXPECT_EQ(hub->GetSubState(), kRewardCarComingUp);
    // With the car no longer pending, nothing stands between the completed hub and its end, and
    // the next step reports kExitComplete to the parent.
    data.Set(16000, 0, 3);
    hub->ShowNextHubStep();
    EXPECT_EQ(parent.results, std::vector<int>{FEHubStateManager::kExitComplete});

    // Without this the arrivals below would end at once instead of reaching the menu or the rank
    // wait. The pending car is already at 0 from above.
    hooks.completed = false;
    const struct {
        bool online;
        int players, subState;
    } cases[] = {{false, 1, kComingUp}, {true, 2, kComingUp}, {true, 1, kRankWait}};
    // Two players online go straight to the menu, and so does one player offline. Only the last
    // row waits for ranks. No ranking service is installed by this test, so it looks at the
    // sub-state and not at the requests.
    for (const auto& c : cases) {
        cars.online = c.online;
        data.Set(14026, c.players);
        hub = Enter();
        EXPECT_EQ(hub->GetSubState(), c.subState) << c.online << c.players;
        // The old hub is dropped and the queue emptied before the next arrival, so that no event
        // of one case is handled during another.
        parent.PushChild(nullptr, 0);
        EventSys::PumpGeneralQueue();
    }
}

// A draw from a seeded state, so each seed gives one shuffle.
uint32_t gDrawState = 0;
// BuildMarkerBlock takes a plain function, which can't carry a state of its own; the state
// therefore sits in gDrawState and must be set before each block for a repeatable shuffle.
unsigned SeededDraw(unsigned n) {
    return RandomIntWithState(n, gDrawState);
}

// Builds 1000 blocks, 200 seeds for each of the five places. The pinned marker shares type 15 with
// the second list entry but has the value 99, so the two can be told apart by value.
TEST(HubMarkers, APinnedMarkerKeepsItsPlaceAndTheFifthListMarkerIsNeverOffered) {
    const FEHubMarker list[5] = {{12, 1, 0}, {15, 2, 0}, {16, 3, 0}, {17, 4, 0}, {12, 5, 0}};
    const int32_t cars[5] = {100, 101, 102, 103, 104};
    // Collects the distinct orders seen with the pin at place 2. Four markers on the four other
    // places allow 24 orders; more than 12 of them must turn up in 200 shuffles.
    std::set<std::vector<uint32_t>> orders;
    for (int place = 0; place < 5; ++place) {
        const FEHubPinnedMarker pinned{15, 99, 0, place, 7};
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            // Spreads the small seeds over the 32-bit range. The product may wrap, which is
            // defined for unsigned values, and since the factor is odd no two seeds give the same
            // state. A failing check prints its seed, so that shuffle can be repeated.
            gDrawState = seed * 2654435761u;
            const FEHubMarkerBlock b =
                FEHubRewards::BuildMarkerBlock(0, 0, list, 5, cars, pinned, &SeededDraw);
            EXPECT_EQ(b.markers[place].value, 99u) << place << " " << seed;
            std::multiset<uint32_t> others;
            std::vector<uint32_t> order;
            for (int i = 0; i < 5; ++i) {
                order.push_back(b.markers[i].value);
                if (i != place) others.insert(b.markers[i].value);
            }
            // The first four list values fill the other places, each exactly once. The multiset
            // ignores their order but would show a doubled or missing marker, or the value 5 of
            // the last list entry.
            EXPECT_EQ(others, (std::multiset<uint32_t>{1, 2, 3, 4})) << place << " " << seed;
            if (place == 2) orders.insert(order);
        }
    }
    // The four others really are shuffled.
    EXPECT_GT(orders.size(), 12u);

    // Without a pinned marker all five are offered; a part for a car the hub
    // does not use (or none) leaves its place empty.
    const FEHubMarker parts[3] = {{18, 1, 101}, {18, 2, 555}, {18, 3, 0xFFFFFFFFu}};
    // Null is passed for the draw function, and the checks below count on the list order being
    // kept. Car 101 is one of the hub's cars, 555 is not, and 0xFFFFFFFF is -1 as a signed number.
    // Type 0 marks an empty place.
    const FEHubMarkerBlock b = FEHubRewards::BuildMarkerBlock(1, 0, parts, 3, cars, {}, nullptr);
    EXPECT_EQ(b.markers[0].type, 18u);
    EXPECT_EQ(b.markers[1].type, 0u);
    EXPECT_EQ(b.markers[2].type, 0u);
}

// Takes one won marker through the whole choice: redeemed through the hooks, the reward added to
// the cash and reported online, the marker pinned with its place and picture, and the pending
// reward cleared after the second choice.
TEST_F(HubArrival, AcceptingAWonMarkerRedeemsItPaysTheRewardAndPinsIt) {
    FEMarkerManager* markers = GetFEMarkerManager();
    // The marker manager is global and may already exist from an earlier test in the same process,
    // so the career is created only when it is missing.
    if (markers == nullptr) {
        CreateFECareer();
        markers = GetFEMarkerManager();
    }
    // Index 1 belongs to the won reward and is also the kind that RedeemMarker is expected to
    // receive below.
    markers->mRewards[1] = {1, {{{15, 0, 0}}}};
    data.Set(14014, 250);
    data.Set(6005, 1000);
    // The picture of a marker is looked up by its type as selector, so this value has to come back
    // in the pinned marker of type 15.
    data.Set(16003, 0x5151, 15);
    Pending(1, 0, 0);
    FEHubStateManager* hub = Enter();
    hub->ShowNextHubStep(); // past the won screen
    hub->OnActivate();
    ASSERT_EQ(hub->GetSubState(), kMarkerChoice);
    // The marker's place in the block isn't assumed but searched by type; -1 means it was not
    // offered and ends the test before it could be used as an item.
    int place = -1;
    for (int i = 0; i < 5; ++i)
        if (hub->GetMarkerBlock().markers[i].type == 15) place = i;
    ASSERT_GE(place, 0);
    hub->OnItemChosen(uintptr_t(place), 12);
    EXPECT_EQ(hooks.redeemed, (std::vector<Redeemed>{{15, 0, 0, 1}}));
    // The 1000 held plus the win reward of 250. The online report below carries only the 250, not
    // the new total.
    EXPECT_EQ(data.Get(6005), 1250);
    EXPECT_EQ(data.sent, std::vector<int>{250});
    EXPECT_EQ(hooks.pinned.type, 15u);
    EXPECT_EQ(hooks.pinned.place, place);
    EXPECT_EQ(hooks.pinned.picture, 0x5151u);
    EXPECT_EQ(hub->GetSubState(), kMarkerShown);
    // This choice is made in kMarkerShown, after the marker was redeemed. By then kind 1 must have
    // been cleared exactly once.
    hub->OnItemChosen(0, 12);
    EXPECT_EQ(hooks.cleared, std::vector<int>{1});
    // The manager outlives this test, so its markers and the reward list set above are emptied for
    // the tests that follow.
    markers->Clear();
    markers->mRewards[1] = {};
    parent.PushChild(nullptr, 0);
}

TEST_F(HubArrival, TheChallengeCarComesFromTheHubsRaceKindWithTheBackupCarAsSecond) {
    // Slot 4 holds the backup car, but it is offered as the second car only when the kind's own
    // slot has a car. In the third row slot 4 holds 104, yet slot 3 is empty, so the first car
    // found, 101, is given twice. Kind 7 has no slot and likewise gives car 100 twice despite the
    // backup.
    const struct {
        const char* name;
        int kind;
        int32_t cars[5];
        int32_t first, second;
        int mode;
    } cases[] = {
        {"grip with a backup car", 1, {100, 101, 102, 103, 104}, 100, 104, 0},
        {"kind 4: slot 1", 4, {100, 101, 102, 103, -1}, 101, 101, 1},
        {"empty slot: first car twice", 2, {-1, 101, 102, -1, 104}, 101, 101, 3},
        {"no slot", 7, {100, 101, 102, 103, 104}, 100, 100, 0},
        {"no car at all", 1, {-1, -1, -1, -1, -1}, -1, -1, 0},
        {"no hub", -1, {100, 101, 102, 103, 104}, -1, -1, 0},
    };
    for (const auto& c : cases) {
        std::memcpy(cars.cars, c.cars, sizeof cars.cars);
        hooks.challengeKind = c.kind;
        // The hooks are shared by all rows, so the records of the previous row are emptied before
        // each arrival.
        hooks.redeemed.clear();
        hooks.cleared.clear();
        Pending(0, 0, 1);
        FEHubStateManager* hub = Enter();
        ASSERT_EQ(hub->GetSubState(), kRewardCarComingUp) << c.name;
        hub->OnActivate();
        EXPECT_EQ(hub->GetRewardCar(0), c.first) << c.name;
        EXPECT_EQ(hub->GetRewardCar(1), c.second) << c.name;
        EXPECT_EQ(hub->GetRewardDisplayMode(), c.mode) << c.name;
        // Where there is no car the cars stay at -1 and there is nothing to redeem, so no choice
        // is made.
        if (c.first != -1) {
            // Item 1 is the second car, so the redeemed value must be the second of the pair: 104
            // in the first row, not 100. Type 19 carries the car as its value and the display mode
            // as its extra.
            hub->OnItemChosen(1, 14);
            EXPECT_EQ(hooks.redeemed, (std::vector<Redeemed>{{19, uint32_t(c.second), uint32_t(c.mode), 0}}))
                << c.name;
            EXPECT_EQ(hooks.cleared, std::vector<int>{3}) << c.name;
        }
        parent.PushChild(nullptr, 0);
        EventSys::PumpGeneralQueue();
    }
}

// Checks the four figures of the bar: score, second mark, maximum and the number for its end. A
// normal hub takes both marks from the win and domination points, a challenge hub has no second
// mark, and a race day takes its maximum from the records.
TEST_F(HubArrival, TheScoreBarFollowsTheHubsKind) {
    // For a race day the maximum is the larger of target and career best, so 22000 replaces 21000.
    // A score of 23000 beats the target, becomes the maximum itself and ends with 1. A score of 0
    // against a target of 0 is no record and ends with 0.
    const struct {
        const char* name;
        bool normal, challenge, wonThisVisit;
        int score, careerBest, target;
        ScoreBar bar;
    } cases[] = {
        {"won this visit", true, false, true, 600, 0, 0, {600, 500, 1000, 3}},
        {"won earlier", true, false, false, 600, 0, 0, {600, 500, 1000, 4}},
        {"dominated earlier", true, false, false, 1200, 0, 0, {1200, 500, 1000, 2}},
        {"challenge hub", true, true, false, 1200, 0, 0, {1200, 0, 1000, 2}},
        // Four events at difficulty value 2 are worth 21,000 points.
        {"race day below the target", false, false, false, 20000, 0, 21000, {20000, 0, 21000, 0}},
        {"race day, the career best higher", false, false, false, 20000, 22000, 21000, {20000, 0, 22000, 0}},
        {"race day, a new record", false, false, false, 23000, 0, 21000, {23000, 0, 23000, 1}},
        {"race day, no points and no target", false, false, false, 0, 0, 0, {0, 0, 0, 0}},
    };
    data.win = 500;
    data.dominate = 1000;
    for (const auto& c : cases) {
        data.Set(14022, c.normal);
        data.Set(14018, c.challenge);
        data.Set(14031, c.careerBest);
        // Only the pending win separates the first two rows: the same 600 points end with 3 when
        // the win is new and with 4 when it is old.
        Pending(c.wonThisVisit ? 1 : 0, 0, 0);
        data.score = c.score;
        // Set before the arrival like the score, so that neither the arrival nor the refresh works
        // with the figures of the previous row.
        hooks.recordTarget = c.target;
        FEHubStateManager* hub = Enter();
        hub->RefreshScoreDisplay();
        EXPECT_EQ(hub->GetScoreBar(), c.bar) << c.name;
        parent.PushChild(nullptr, 0);
        EventSys::PumpGeneralQueue();
    }
}

using flowtest::HeldRanks;

// Builds an answer row as the service would deliver it. The row starts zeroed, so a shorter name
// ends in zeros, while a name as long as the field or longer fills it and has no terminator.
RVarRankRow Row(const char* name, float value, uint64_t owner) {
    RVarRankRow row{};
    std::memcpy(row.name, name, std::min(std::strlen(name), sizeof row.name));
    row.rank = 1;
    row.value = value;
    row.SetOwnerId(owner);
    return row;
}

// The first half answers the requests in different ways and reads the rows back; the second half
// cancels the wait with a fresh service and a new hub and expects no online figures at all.
TEST_F(HubArrival, RankAnswersFillTheEventRowsAndCancellingTheWaitLeavesThemEmpty) {
    cars.online = true;
    hooks.ownId = 77;
    {
        HeldRanks ranks;
        OnlineRankingRequestsService::Scoped installed(ranks);
        FEHubStateManager* hub = Enter();
        ASSERT_EQ(hub->GetSubState(), kRankWait);
        // Two events for the friends, two for everybody, one for the hub.
        const auto& requests = hub->GetRankRequests();
        // The checks below use fixed positions: 0 and 1 are the friends' requests of the two
        // events, 2 and 3 those for everybody, 4 the hub's. A wrong count must stop the test
        // before these are used as indexes.
        ASSERT_EQ(requests.size(), 5u);
        EXPECT_EQ(ranks.keys.size(), 5u);
        for (const auto& r : requests)
            EXPECT_EQ(r->state, FEHubRankRequest::kSent);
        // Answers: NaN and huge scores, a name filling its field without a
        // terminator, the player's own row by owner id.
        const RVarRankRow friends[2] = {Row("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 3.0e10f, 5),
                                        Row("ME", 1234.9f, 77)};
        // The first row's 3.0e10 lies beyond an int and must come out as the largest int. The
        // second has the player's owner id 77, so its 1234.9 becomes the player's own online
        // score, cut to 1234.
        requests[0]->ranker->OnAnswer(0, friends, 2);
        // NaN has no integer value, so the score must be shown as the text 0, while the name is
        // still taken over.
        const RVarRankRow world[1] = {Row("WORLD", std::numeric_limits<float>::quiet_NaN(), 6)};
        requests[2]->ranker->OnAnswer(0, world, 1);
        const RVarRankRow hubRows[1] = {Row("HOLDER", 5000.0f, 8)};
        requests[4]->ranker->OnAnswer(0, hubRows, 1);
        requests[1]->ranker->OnAnswer(-1, nullptr, 0); // failed
        EXPECT_EQ(requests[1]->state, FEHubRankRequest::kFailed);
        requests[3]->ranker->OnAnswer(0, nullptr, 0); // answered, no rows
        // The answers only reach the event rows and the hub's best score through this call, so it
        // comes after all five requests have been answered or have failed.
        hub->ApplyRankAnswers();
        const auto& rows = hub->GetEventRanks();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].friendsBest, std::numeric_limits<int>::max());
        EXPECT_STREQ(rows[0].friendsBestName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"); // within the row's field
        EXPECT_EQ(rows[0].ownOnlineScore, 1234);
        EXPECT_STREQ(rows[0].worldBestScore, "0");
        EXPECT_STREQ(rows[0].worldBestName, "WORLD");
        // The friends' request of the second event failed, so its row must not claim any friends'
        // figures. Only that row is touched by the failure.
        EXPECT_FALSE(rows[1].friends);
        EXPECT_EQ(hub->GetHubOnlineBest(), 5000);
        EXPECT_STREQ(hub->GetHubHolder(), "HOLDER");
        parent.PushChild(nullptr, 0);
        EventSys::PumpGeneralQueue();
    }
    {
        HeldRanks ranks;
        OnlineRankingRequestsService::Scoped installed(ranks);
        FEHubStateManager* hub = Enter();
        ASSERT_EQ(hub->GetSubState(), kRankWait);
        // Button 0 of the wait dialog cancels. The requests must be marked cancelled at once,
        // while the sub-state changes only after the dialog's screen is popped.
        hub->OnButtonSelected(0);
        for (const auto& r : hub->GetRankRequests())
            EXPECT_EQ(r->state, FEHubRankRequest::kCancelled);
        // The menu follows once the dialog has gone; no online scores.
        hub->PopScreen();
        EXPECT_EQ(hub->GetSubState(), kComingUp);
        hub->ApplyRankAnswers();
        for (const auto& row : hub->GetEventRanks())
            EXPECT_FALSE(row.friends || row.world);
        // Without an answer the hub's online best stays at -1, which can't be mistaken for a real
        // score of 0.
        EXPECT_EQ(hub->GetHubOnlineBest(), -1);
        parent.PushChild(nullptr, 0);
        EventSys::PumpGeneralQueue();
    }
}

// Loses the login in the middle of the wait. The requests have to be cancelled, the leaderboards
// taken out of the menu, and the wait ended a single time however many late events follow.
TEST_F(HubArrival, LosingTheLoginDuringTheRankWaitCancelsTheRequestsAndEndsTheWaitOnce) {
    cars.online = true;
    HeldRanks ranks;
    OnlineRankingRequestsService::Scoped installed(ranks);
    FEHubStateManager* hub = Enter();
    ASSERT_EQ(hub->GetSubState(), kRankWait);
    // The menu is built here so that entry 22, the leaderboards, is known to be present before the
    // login goes; its absence later would prove nothing otherwise.
    hub->BuildHubMenu();
    ASSERT_NE(std::find(hub->GetRootLevel().begin(), hub->GetRootLevel().end(), 22u),
              hub->GetRootLevel().end());
    // A child's return while still logged in changes nothing.
    hub->OnChildFinished(0);
    for (const auto& r : hub->GetRankRequests())
        EXPECT_EQ(r->state, FEHubRankRequest::kSent);
    // An overlay's return (the sub-state held at -1) once the login is gone.
    cars.online = false;
    hub->SetSubState(-1);
    hub->OnChildFinished(0);
    for (const auto& r : hub->GetRankRequests())
        EXPECT_EQ(r->state, FEHubRankRequest::kCancelled);
    EXPECT_EQ(std::find(hub->GetRootLevel().begin(), hub->GetRootLevel().end(), 22u),
              hub->GetRootLevel().end())
        << "the leaderboards leave the menu";
    // Building the menu again with the login gone must not bring the entry back, so the loss has
    // to hold for later builds too.
    hub->BuildHubMenu();
    EXPECT_EQ(std::find(hub->GetRootLevel().begin(), hub->GetRootLevel().end(), 22u),
              hub->GetRootLevel().end())
        << "and do not come back";
    // Puts back the sub-state that the overlay's -1 replaced, so that the pop below is handled as
    // the end of the rank wait.
    hub->SetSubState(kRankWait);
    hub->PopScreen();
    EXPECT_EQ(hub->GetSubState(), kComingUp) << "the wait ended";
    // A late answer and a second loss do not end it again.
    hub->GetRankRequests()[0]->ranker->OnAnswer(0, nullptr, 0);
    // The wait is already over, so a further loss and the pop after it must leave the hub in
    // kComingUp instead of starting another step.
    hub->OnConnectionLost();
    hub->PopScreen();
    EXPECT_EQ(hub->GetSubState(), kComingUp);
    parent.PushChild(nullptr, 0);
    EventSys::PumpGeneralQueue();
}

// --- with the packages ---------------------------------------------------------------

class HubArrivalScreens : public HubArrival {
protected:
    // Builds small packages holding the objects and scripts the screens under test look up. The
    // engine is created last, when all the package records are in place.
    void SetUp() override {
        HubArrival::SetUp();
        using screentest::PackageBuilder;
        PackageBuilder hub(FEHubStateManager::kHubPackage);
        for (uint32_t h : {FEHubBarWidget::kBar1, FEHubBarWidget::kBar2, FEHubBarWidget::kFrame,
                           FEHubBarWidget::kBarEnd, FEHubBarWidget::kSecondMarker})
            hub.Image(h);
        for (uint32_t h :
             {FEHubBarWidget::kNoCrown, FEHubBarWidget::kWonCrown, FEHubBarWidget::kDominatedCrown})
            hub.Image(h, {"SHOW", "HIDE", "APPEAR"});
        hub.Text(FEHubBarWidget::kSecondLabel).Text(FEHubBarWidget::kMaximumLabel);
        // There are nine damage bars because the online layout draws its car on bars 4 to 6, not
        // on the first three.
        for (int n = 1; n <= 9; ++n)
            hub.Image("DAMAGE_BAR_" + std::to_string(n), {"FILLED", "UNFILLED"});
        hub.Text("HEADER_REPAIR_NUMBER_1").Text("HEADER_TOTALED_NUMBER_1");
        // Ten rows are built although the screen marks only nine, so a test can show that the
        // tenth object exists and is still left alone.
        for (int n = 1; n <= 10; ++n) {
            const std::string s = std::to_string(n);
            hub.Image("RACE_CHECKMARK_" + s, {"SHOW", "HIDE"}).Image("EVENT_RACED_" + s, {"SHOW", "HIDE"});
            hub.Text("EVENT_RACED_SCORE_" + s);
        }
        hub.Image(0x804FBAF8u).Image(0x7199A18Eu, {"SHOW", "HIDE"}).Text(0x501DD5D7u).Text(0x3CC6F8B7u);
        records.images[FEHubStateManager::kHubPackage] = hub.Build();
        PackageBuilder markers(FeMarkerSelectionScreen::kPackage);
        for (int n = 1; n <= 5; ++n)
            markers.Image("MARKER_" + std::to_string(n), {"HIGHLIGHT", "UNHIGHLIGHT"});
        markers.Text("FONT_QRV_BODY").Text(FeMarkerSelectionScreen::kTitle);
        markers.Image(FeMarkerSelectionScreen::kShownGroup, {"SHOW"});
        records.images[FeMarkerSelectionScreen::kPackage] = markers.Build();
        PackageBuilder reward(FEHubChallengeCarRewardScreen::kPackage);
        reward.Text("DATA_CAR_1")
            .Text("DATA_CAR_2")
            .Text("TITLE_DATA")
            .Image("CAR_LOGO_1")
            .Image("CAR_LOGO_2");
        // Six bars serve two cars with three sliders each: 1 to 3 for the first car, 4 to 6 for
        // the second.
        for (int n = 1; n <= 6; ++n)
            reward.Image("STATS_BAR_" + std::to_string(n))
                .Image("STATS_BACKING_" + std::to_string(n))
                .Text("STATS_LEVEL_" + std::to_string(n))
                .Text("STATS_HEADER_" + std::to_string(n));
        records.images[FEHubChallengeCarRewardScreen::kPackage] = reward.Build();
        PackageBuilder repair(FeForcedCarRepairScreen::kPackage);
        repair.Text("TITLE_DATA");
        records.images[FeForcedCarRepairScreen::kPackage] = repair.Build();
        cFEng::CreateFEng();
    }
    // The screens go first, while the engine and the packages they point into still exist. The
    // image slots are reset after the engine is gone, so a load left in flight does not carry over
    // to the next test, and the base empties the queue last.
    void TearDown() override {
        screens.clear();
        cFEng::DestroyFEng();
        FEStreamedImage::Reset();
        HubArrival::TearDown();
    }
    // Loads a package and puts a screen on it. The push takes effect in the engine update, so the
    // package is looked up only after it. The fixture owns the screen; the returned pointer is
    // good until the screens are cleared.
    template <class Screen> Screen* Open(const char* name) {
        cFEng::Get()->PushPackage(name, 0);
        cFEng::Get()->UpdateEngineNow();
        FEPackage* package = cFEng::Get()->FindPackage(name);
        // An EXPECT and not an ASSERT, since ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_NE(package, nullptr) << name;
        auto* screen = new Screen(ScreenConstructorData{name, package, 0});
        screens.emplace_back(screen);
        return screen;
    }
    static FEObject* Find(uint32_t hash) { return FEngFindObject(FEHubStateManager::kHubPackage, hash); }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    std::vector<std::unique_ptr<MenuScreen>> screens;
    // Texture loads stay in flight until the test completes them.
    struct HeldTextures final : FEStreamedImageTextures {
        void Load(uint32_t hash, int) override { loads.push_back(hash); }
        void Release(uint32_t hash) override { releases.push_back(hash); }
        std::vector<uint32_t> loads, releases;
    } textures;
    FEStreamedImageTexturesService::Scoped texturesInstalled{textures};
};

// Covers three parts of the hub screen on one package: the marks of the raced events, the compare
// panel, and the preview picture when the focus moves faster than textures load.
TEST_F(HubArrivalScreens, RacedMarksReachNineRowsAndQuickFocusStreamsOnlyTheFirstAndLastPreview) {
    using screentest::ScriptOf;
    FEHubScreen* screen = Open<FEHubScreen>(FEHubStateManager::kHubPackage);
    std::vector<FEHubEventRow> rows(10);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Even indexes are raced, and names count from 1, so RACE_CHECKMARK_1, 3 and 9 show while
        // 2 is hidden. Index 2 has 200 points, which is the text expected in EVENT_RACED_SCORE_3.
        rows[i].raced = i % 2 == 0;
        rows[i].points = 100 * int(i);
        rows[i].best = 7;
    }
    screen->SetEventRows(rows);
    screen->MarkRacedEvents();
    auto check = [](int n) {
        return ScriptOf(FEngFindObject(FEHubStateManager::kHubPackage,
                                       FEHashUpper(("RACE_CHECKMARK_" + std::to_string(n)).c_str())));
    };
    EXPECT_EQ(check(1), "SHOW");
    EXPECT_EQ(check(2), "HIDE");
    EXPECT_EQ(check(9), "SHOW");
    // Row ten is not raced, so it would have been set to HIDE had the screen touched it.
    EXPECT_NE(check(10), "HIDE") << "the tenth row is left alone";
    EXPECT_EQ(screentest::TextOf(
                  FEngFindObject(FEHubStateManager::kHubPackage, FEHashUpper("EVENT_RACED_SCORE_3"))),
              "200");

    // The compare panel opens with the first focus; an index past the rows
    // is ignored.
    screen->ShowComparePanel(42);
    // There are ten rows, so index 42 is outside them and must not open the panel.
    EXPECT_FALSE(screen->IsCompareShown());
    screen->ShowComparePanel(0);
    EXPECT_TRUE(screen->IsCompareShown());
    EXPECT_EQ(ScriptOf(Find(0x7199A18Eu)), "SHOW");
    EXPECT_EQ(screentest::TextOf(Find(0x501DD5D7u)), "7");

    // The first picture starts loading at once. The second only waits and is replaced by the third
    // before the load ends, so 0xB2 must never be requested.
    screen->ShowPreview(0xA1);
    screen->ShowPreview(0xB2);
    screen->ShowPreview(0xC3);
    const int slot = screen->GetPreviewSlot();
    ASSERT_NE(slot, 0);
    // The first completion belongs to 0xA1, which is no longer wanted: it is released and 0xC3
    // requested. The second completion brings 0xC3, whose handle then sits on the preview image.
    FEStreamedImage::OnLoaded(slot);
    FEStreamedImage::OnLoaded(slot);
    EXPECT_EQ(textures.loads, (std::vector<uint32_t>{0xA1, 0xC3}));
    EXPECT_EQ(textures.releases, std::vector<uint32_t>{0xA1});
    EXPECT_EQ(FEngFindObject(FEHubStateManager::kHubPackage, 0x804FBAF8u)->handle, 0xC3u);
    screen->SetCompareShown(false);
    EXPECT_EQ(ScriptOf(Find(0x7199A18Eu)), "HIDE");
    EXPECT_FALSE(screen->IsCompareView());
}

// Presses the button before and after the panel opens, first offline and then online. Only the
// last of these four presses may switch the compare view on.
TEST_F(HubArrivalScreens, ButtonOneTogglesTheCompareViewOnlyOnlineWithThePanelUp) {
    FEHubScreen* screen = Open<FEHubScreen>(FEHubStateManager::kHubPackage);
    screen->SetEventRows(std::vector<FEHubEventRow>(2));
    for (bool online : {false, true}) {
        cars.online = online;
        // This hub is a local object and is never pushed or started; the button is sent to it
        // directly, so no arrival step runs.
        FEHubStateManager hub(&parent, 0);
        hub.OnButtonPressed1();
        EXPECT_FALSE(screen->IsCompareView()) << "the panel is not up";
        screen->ShowComparePanel(0);
        hub.OnButtonPressed1();
        EXPECT_EQ(screen->IsCompareView(), online);
        // Closes the panel again, so the first press of the next turn really finds no panel up.
        screen->SetCompareShown(false);
    }
}

// Checks which title a race day gets. The name is used for a shared day and for one without an id;
// a private day with an id that isn't among the saved ones gets a fixed text instead.
TEST_F(HubArrivalScreens, ARaceDayIsTitledWithItsNameUnlessItIsAPrivateOneNoLongerSaved) {
    FEHubScreen* screen = Open<FEHubScreen>(FEHubStateManager::kHubPackage);
    data.Set(14022, 0);
    data.Set(14021, 1);
    cars.hasRaceDay = true;
    cars.raceDay.SetRaceName("MY DAY");
    struct Case {
        uint32_t shared;
        const char* guid;
        bool named;
    } cases[] = {{1, "G1", true}, {0, "", true}, {0, "G1", false}};
    for (const Case& c : cases) {
        cars.raceDay.SetIsShared(c.shared);
        cars.raceDay.SetGUID(c.guid);
        // Wipes the title left by the previous row, so that a title which is not set again can't
        // pass as the right one.
        screen->SetTitleText("");
        FEHubStateManager* hub = Enter();
        ASSERT_EQ(hub->GetSubState(), kComingUp);
        // The title is written when the hub is activated, so it is read only after this call.
        hub->OnActivate();
        if (c.named)
            EXPECT_EQ(screen->GetTitleText(), "MY DAY") << c.shared << c.guid;
        else
            EXPECT_EQ(screen->GetTitleHash(), 0x2C4C1D7Bu) << "not among the saved race days";
        parent.PushChild(nullptr, 0);
        EventSys::PumpGeneralQueue();
    }
}

// The choice's accept reaches the deepest flow.
class Chooser final : public FEStateManager {
public:
    // Records each choice as item times 100 plus button, so one number holds both: item 1 with
    // button 14 is 114.
    explicit Chooser(FEStateManager* parent) : FEStateManager(parent) {}
    void Start() override {}
    void OnItemChosen(uintptr_t item, int button) override { chosen.push_back(int(item) * 100 + button); }
    std::vector<int> chosen;
};

// Fills the marker screen twice, first with an empty block and then with gaps and a pinned marker,
// then takes a marker and follows the pictures until the screen is destroyed.
TEST_F(HubArrivalScreens, ADominatedChoiceShowsThePinnedMarkerTakenAndOffersTheOthers) {
    const char* p = FeMarkerSelectionScreen::kPackage;
    auto* screen = Open<FeMarkerSelectionScreen>(p);
    EXPECT_EQ(FeMarkerSelectionScreen::Get(), screen);
    // A block without markers must leave an empty list with no selection, and the top index at 0
    // rather than at some negative place.
    FEHubMarkerBlock none;
    none.kind = 0;
    screen->Fill(none);
    EXPECT_EQ(screen->GetDatumCount(), 0);
    EXPECT_EQ(screen->GetSelected(), nullptr);
    EXPECT_EQ(screen->GetTopIndex(), 0);

    hooks.pinned = {15, 0, 0, 2, 0x7070u};
    FEHubMarkerBlock block;
    block.kind = 1;
    block.markers[0] = {12, 500, 0};
    block.markers[2] = {15, 0, 0}; // the pinned one, at its place
    block.markers[3] = {16, 0, 0};
    screen->Fill(block);
    // Three markers are set but the pinned one is shown separately and not offered. Each list
    // entry keeps the marker's place in the block as its value, so the second entry has 3 and not
    // 1.
    ASSERT_EQ(screen->GetDatumCount(), 2);
    EXPECT_EQ(screen->GetDatum(0)->value, 0u);
    EXPECT_EQ(screen->GetDatum(1)->value, 3u);
    EXPECT_EQ(screen->GetSelected(), screen->GetDatum(0));
    // Slot 0 means no picture is held, so the slot is checked before its record is read.
    ASSERT_NE(screen->GetPinnedSlot(), 0);
    EXPECT_EQ(FEStreamedImage::GetRecord(screen->GetPinnedSlot())->wanted, 0x7070u);
    EXPECT_EQ(screentest::ScriptOf(FEngFindObject(p, FeMarkerSelectionScreen::kShownGroup)), "SHOW");

    // The cash marker taken: the other item disabled, its picture shown.
    data.Set(16003, 0x1212, 12);
    screen->RedeemSelectedMarker(0);
    // The entry taken stays enabled and the other is disabled, so no second marker can be chosen.
    EXPECT_EQ(screen->GetDatum(0)->enabled, 1);
    EXPECT_EQ(screen->GetDatum(1)->enabled, 0);
    ASSERT_NE(screen->GetChosenSlot(), 0);
    EXPECT_EQ(FEStreamedImage::GetRecord(screen->GetChosenSlot())->wanted, 0x1212u);
    screen->Finish();
    EXPECT_EQ(screen->GetDatumCount(), 0);
    // The slot number has to be copied before the screen is destroyed by the clear below. Its load
    // was never completed, so the slot waits in kClosing instead of being freed at once.
    const int pinnedSlot = screen->GetPinnedSlot();
    screens.clear();
    EXPECT_EQ(FEStreamedImage::GetState(pinnedSlot), FEStreamedImage::kClosing) << "released, load in flight";
}

// The first part moves the highlight and accepts, with a small flow under a root manager catching
// the choice. The second part gives one car real slider figures and checks the six bars that are
// drawn.
TEST_F(HubArrivalScreens, TheRewardCarScreenMovesBetweenItsTwoCarsAndChoosesTheHighlightedOne) {
    FEManager root;
    auto* chooser = new Chooser(&root);
    root.SetChild(chooser);
    root.StartChild();
    auto* screen = Open<FEHubChallengeCarRewardScreen>(FEHubChallengeCarRewardScreen::kPackage);
    screen->SetCar(0, nullptr, 100, 0, 0x4444u);
    screen->SetCar(1, nullptr, 104, 0, 0);
    screen->Fill();
    EXPECT_EQ(screen->GetHighlight(), 0);
    // Up at the first car is the edge case: the highlight must stay at 0 and not wrap to the
    // second car.
    screen->NotificationMessage(FEHubChallengeCarRewardScreen::kUp, nullptr, 0, nullptr);
    EXPECT_EQ(screen->GetHighlight(), 0);
    screen->NotificationMessage(FEHubChallengeCarRewardScreen::kDown, nullptr, 0, nullptr);
    EXPECT_EQ(screen->GetHighlight(), 1);
    screen->NotificationMessage(FEHubChallengeCarRewardScreen::kDown, nullptr, 0, nullptr);
    EXPECT_EQ(screen->GetHighlight(), 1) << "down at the second car only sounds";
    screen->NotificationMessage(FEHubChallengeCarRewardScreen::kAccept, nullptr, 0, nullptr);
    EXPECT_EQ(chooser->chosen, std::vector<int>{1 * 100 + 14});

    // Each car's three sliders drawn as bars 1-3 and 4-6: the level shown
    // from 1, the bar its share of a level (0 to 0.25) of its backing,
    // starting where the backing starts; a value that is no number draws
    // none, and a car without figures the sliders' least place.
    const char* p = FEHubChallengeCarRewardScreen::kPackage;
    auto* stats = new DALVehicleCommands::GetSliderStats(int32_t(-1), 0);
    // The fraction is a place within a level, where 0.25 is a full bar. On a backing 200 wide,
    // 0.25 gives 200, 0.125 gives 100 and NaN gives 0. The levels 0, 2 and 3 are shown as 1, 3 and
    // 4.
    const DALSliderPosition positions[3] = {{0, 0.25f}, {2, 0.125f}, {3, std::nanf("")}};
    for (int s = 0; s < 3; ++s) {
        stats->mSliders[s].label = 0x700u + uint32_t(s);
        stats->mSliders[s].position = positions[s];
    }
    screen->SetCar(0, stats, 100, 0, 0);
    // The backings get their size before Fill, because each bar takes its width and left edge from
    // its backing at the moment it is drawn.
    for (int n = 1; n <= 6; ++n) {
        FEObject* backing = FEngFindObject(p, FEHashNumbered("STATS_BACKING_%d", n));
        FEngSetWidth(backing, 200.0f);
        FEngSetLeft(backing, 40.0f);
    }
    screen->Fill();
    struct Bar {
        int n;
        float width;
        const char* level;
    };
    // Bar 4 belongs to the car without figures: 4 of 200 is a share of 0.02, or a value of 0.005
    // within the range up to 0.25.
    for (const Bar& b : {Bar{1, 200.0f, "1"}, Bar{2, 100.0f, "3"}, Bar{3, 0.0f, "4"}, Bar{4, 4.0f, "1"}}) {
        const FEObject* bar = FEngFindObject(p, FEHashNumbered("STATS_BAR_%d", b.n));
        EXPECT_NEAR(FEngGetWidth(bar), b.width, 0.01f) << b.n;
        EXPECT_NEAR(FEngGetLeft(bar), 40.0f, 0.01f) << b.n;
        EXPECT_EQ(screentest::TextOf(FEngFindObject(p, FEHashNumbered("STATS_LEVEL_%d", b.n))), b.level) << b.n;
    }
    screens.clear();
    // The chooser is taken from the root before the root, a local object, is destroyed.
    root.SetChild(nullptr);
    EventSys::PumpGeneralQueue();
}

// Steps the bar by hand instead of by time. With a maximum of 1000 the expected fill rises by 50 a
// step and reaches the score of 600 on step 12, but the crown changes only on step 13.
TEST_F(HubArrivalScreens, TheBarStepsAFiftiethOfItsMaximumAndShowsTheEndOnTheStepAfterReachingTheScore) {
    using screentest::ScriptOf;
    using screentest::Shown;
    FEHubScreen* screen = Open<FEHubScreen>(FEHubStateManager::kHubPackage);
    FEHubBarWidget& bar = *screen->GetBar();
    bar.Set({600, 500, 1000, 3});
    EXPECT_EQ(ScriptOf(Find(FEHubBarWidget::kNoCrown)), "SHOW");
    EXPECT_TRUE(Shown(Find(FEHubBarWidget::kBar1)));
    EXPECT_TRUE(Shown(Find(FEHubBarWidget::kBar2)));
    for (int step = 1; step <= 12; ++step) {
        bar.Step();
        EXPECT_EQ(bar.GetCurrent(), 50 * step);
        EXPECT_FALSE(bar.IsDone());
    }
    bar.Step();
    EXPECT_TRUE(bar.IsDone());
    EXPECT_EQ(ScriptOf(Find(FEHubBarWidget::kNoCrown)), "HIDE");
    EXPECT_EQ(ScriptOf(Find(FEHubBarWidget::kWonCrown)), "APPEAR");

    // No score: both bars hidden, the end (no crown) shown at once. A second
    // mark at the maximum is no second mark.
    bar.Set({0, 1000, 1000, 0});
    // A second mark equal to the maximum is dropped to 0, so its marker and the second bar stay
    // hidden.
    EXPECT_EQ(bar.GetSecondMark(), 0);
    EXPECT_FALSE(Shown(Find(FEHubBarWidget::kBar1)));
    EXPECT_FALSE(Shown(Find(FEHubBarWidget::kBar2)));
    EXPECT_FALSE(Shown(Find(FEHubBarWidget::kSecondMarker)));
    bar.Step();
    EXPECT_TRUE(bar.IsDone());
    EXPECT_EQ(ScriptOf(Find(FEHubBarWidget::kNoCrown)), "SHOW");
    // A maximum of 0 fills nothing and still ends.
    bar.Set({0, 0, 0, 0});
    bar.Step();
    EXPECT_TRUE(bar.IsDone());
}

// Takes two damaged cars through the forced repair, the first with a free marker and the second
// with cash. It checks which marker count drops, what is paid and where the highlight goes.
TEST_F(HubArrivalScreens, RepairingATotalledCarWithAFreeMarkerUsesATotalRepair) {
    data.Set(6005, 100);
    // Two repair counts are stored, 2 under 6017 and 1 under 6018. Only the one under 6018 may
    // fall when the totalled car is repaired, which shows that a total repair was used.
    data.Set(6017, 2, 0);
    data.Set(6018, 1, 0);
    data.Set(6021, 3, 100, 0); // the grip car totalled
    data.Set(6022, 800, 100);
    data.Set(6021, 1, 101, 0);
    data.Set(6022, 50, 101);
    // Leaves only the first two cars in the hub, so the repair list has exactly two rows.
    cars.cars[2] = cars.cars[3] = cars.cars[4] = -1;
    FEHubStateManager* hub = Enter();
    hub->ShowSubState(kRepairComingUp);
    auto* screen = Open<FeForcedCarRepairScreen>(FeForcedCarRepairScreen::kPackage);
    hub->OnActivate();
    ASSERT_EQ(hub->GetSubState(), kRepair);
    ASSERT_EQ(hub->GetRepairRows().size(), 2u);
    EXPECT_FALSE(hub->GetRepairRows()[0].cashRepairPossible); // 800 > 100
    EXPECT_TRUE(hub->GetRepairRows()[0].freeRepairPossible);
    // Cash is refused for the totalled car; the free repair takes a total
    // repair marker and repairs the car.
    hub->OnButtonPressed5();
    EXPECT_EQ(data.Get(6021, 100, 0), 3);
    // Item 0 is the totalled car and 14 the button for the free repair. Afterwards its damage is
    // 0, and the highlight moves on to the car still damaged.
    hub->OnItemChosen(0, 14);
    EXPECT_EQ(data.Get(6018, 0), 0);
    EXPECT_EQ(data.Get(6017, 0), 2);
    EXPECT_EQ(data.Get(6021, 100, 0), 0);
    EXPECT_EQ(hooks.restored, 1);
    EXPECT_EQ(screen->GetHighlight(), 1);
    // The second car by cash.
    screen->NotificationMessage(FeForcedCarRepairScreen::kDown, nullptr, 0, nullptr);
    hub->OnButtonPressed5();
    // The 100 held less the cost of 50. The free repair before it cost nothing, so the online
    // reports hold this one payment only.
    EXPECT_EQ(data.Get(6005), 50);
    EXPECT_EQ(data.sent, std::vector<int>{-50});
    EXPECT_EQ(data.Get(6021, 101, 0), 0);
    EXPECT_EQ(screen->GetHighlight(), 1);
    parent.PushChild(nullptr, 0);
}

// A totalled car, damage 3, is stored as 2 under id 6020 in the online layout, and two of its
// three bars are filled.
TEST_F(HubArrivalScreens, TheOnlineLayoutShowsAndStoresATotalledCarAsDamaged) {
    FEHubScreen* screen = Open<FEHubScreen>(FEHubStateManager::kHubPackage);
    screen->SetOnlineLayout(true);
    data.Set(6017, 4, 0);
    screen->UpdateDamageDisplay(3, 0);
    EXPECT_EQ(data.Get(6020, 0), 2);
    const char* expected[3] = {"FILLED", "FILLED", "UNFILLED"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(screentest::ScriptOf(
                      FEngFindObject(FEHubStateManager::kHubPackage,
                                     FEHashUpper(("DAMAGE_BAR_" + std::to_string(4 + i)).c_str()))),
                  expected[i]);
}

} // namespace
