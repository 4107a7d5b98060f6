// How a racer finishes: the finish rule of the race type, the score, the
// extrapolated finish of a car still driving, the split gap, staging and the
// start record; and what the race status does with the finished racers:
// the start grid, the statistics handed to the event, turn indicators.
#include "gameplay/GEvent.h"
#include "gameplay/tests/RaceRig.h"

#include <cstdio>

using namespace RaceRig;

namespace {

class RacerFinish : public RaceFixture {
protected:
    // A racer on car n driven by a local computer opponent.
    GRacerInfo& AddLocalAI(uintptr_t n) {
        GRacerInfo& r = AddRacer(n);
        mOpponents.push_back(
            std::make_unique<GOpponent>(GOpponent::kLocal | GOpponent::kArtificial, 200 + n));
        r.opponent = mOpponents.back().get();
        return r;
    }
};

TEST_F(RacerFinish, FinishRuleOfTheRaceType) {
    struct Case {
        int type;
        float damage;
        float bestLap;
        int multiplayer;
        uint32_t expected;
    };
    const Case cases[] = {
        {12, 0.0f, -1.0f, 0, kOutOfRace},   // lap race without a lap time: out
        {12, 0.0f, 61.0f, 0, kCrossedLine}, // with one: crossed the line
        {0, 3.0f, -1.0f, 0, kTotalled},     // a totalled car never crosses the line
        {16, 3.0f, -1.0f, 0, kTotalled},    {23, 3.0f, -1.0f, 0, kTotalled},
        {3, 3.0f, -1.0f, 0, kCrossedLine},  // speed races keep the reason
        {0, 2.99f, -1.0f, 0, kCrossedLine}, // not totalled yet
        {0, 3.0f, -1.0f, 1, kCrossedLine},  // no rule with several players
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        mRace->ClearRacers();
        UseRace(c.type);
        mWorld.values[3037] = c.multiplayer;
        GRacerInfo& r = AddLocalAI(1);
        r.opponent->SetDamage(c.damage);
        r.results.bestLapTime = c.bestLap;
        r.results.points = 50.0f;
        r.raceTimer.Reset(80.0f);
        r.FinishRace(static_cast<int>(kCrossedLine));
        EXPECT_EQ(r.results.finishReason, c.expected);
        if (c.expected == kTotalled || c.expected == kOutOfRace) {
            // Out of the race: no time, no score.
            EXPECT_FLOAT_EQ(r.GetRaceTime(), 0.0f);
            EXPECT_FLOAT_EQ(r.results.score, 0.0f);
        }
        if (c.expected == kCrossedLine) {
            EXPECT_FLOAT_EQ(r.completion, 100.0f);
        }
    }
}

TEST_F(RacerFinish, ScoreFollowsTheRaceKind) {
    struct Case {
        int type;
        float expected;
    };
    const Case cases[] = {{19, 12.0f}, {9, 30.0f}, {23, 30.0f}, {12, 61.0f}, {3, 55.0f}, {0, 80.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        mRace->ClearRacers();
        UseRace(c.type);
        GRacerInfo& r = AddRacer(1);
        r.results.wheelieDistance = 12.0f;
        r.results.points = 30.0f;
        r.results.bestLapTime = 61.0f;
        r.results.speedScore = 55.0f;
        r.raceTimer.Reset(80.0f);
        r.ComputeScore();
        EXPECT_FLOAT_EQ(r.results.score, c.expected);
    }
}

TEST_F(RacerFinish, FinishingStopsTheCarAndRecordsHowItEnded) {
    UseRace(12);
    GRacerInfo& r = AddLocalAI(1);
    Car& car = mVehicles.cars.begin()->second;
    car.velocity = {0, 0, -4};
    car.speedValue = -4.0f;
    r.results.bestLapTime = 61.0f;
    r.raceTimer.Start();
    r.SetTimer("lap", 2.0f);
    Step(5.0f);
    r.FinishRace(static_cast<int>(kCrossedLine));
    EXPECT_TRUE(car.aiControl); // a car over the line drives on by itself
    EXPECT_FALSE(r.raceTimer.IsRunning());
    EXPECT_FLOAT_EQ(r.GetRaceTime(), 5.0f);
    EXPECT_FALSE(r.elapsedTimer.active);
    EXPECT_FLOAT_EQ(r.finishSpeed, 4.0f);
    EXPECT_EQ(r.finishedReversing, 1);
    EXPECT_FLOAT_EQ(r.results.score, 61.0f);

    // Any other end forces the car to stop.
    GRacerInfo& other = AddLocalAI(2);
    other.FinishRace(static_cast<int>(kKnockedOut));
    EXPECT_EQ(mVehicles.Find(ScriptedVehicles::Handle(2))->forceStopMode, 1);
    EXPECT_EQ(other.results.finishReason, kKnockedOut);
}

TEST_F(RacerFinish, ExtrapolatedFinishEstimatesFromProgressOrTargetTime) {
    UseRace(0);
    struct Case {
        float completion;
        float raceTime;
        float humanTime; // 0: no human over the line
        float low, high;
    };
    const Case cases[] = {
        {5.0f, 40.0f, 0.0f, 97.5f, 102.5f},    // target time 100, spread 5 %
        {50.0f, 30.0f, 0.0f, 58.5f, 61.5f},    // 30 s at half way: 60 s, spread 5 %
        {99.0f, 99.0f, 0.0f, 99.5f, 100.5f},   // spread shrinks to the 1 % left
        {5.0f, 40.0f, 200.0f, 200.0f, 202.5f}, // never ahead of the human's time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.completion);
        mRace->ClearRacers();
        if (c.humanTime > 0.0f) {
            GRacerInfo& human = AddRacer(9, true);
            human.results.finishReason = kCrossedLine;
            human.raceTimer.Reset(c.humanTime);
        }
        GRacerInfo& r = AddLocalAI(1);
        r.opponent->SetTargetTime(100.0f);
        r.completion = c.completion;
        r.raceTimer.Reset(c.raceTime);
        Drain();
        r.ExtrapolateFinish();
        EXPECT_GE(r.GetRaceTime(), c.low);
        EXPECT_LT(r.GetRaceTime(), c.high);
        EXPECT_EQ(r.results.finishReason, kCrossedLine);
        const auto finished = OfKind(Drain(), Hermes::MNotifyRacerFinished::kKind.GetValue());
        ASSERT_EQ(finished.size(), 2u); // the finish reason, then the extrapolated finish
        EXPECT_EQ(finished[1].port, Hermes::Ports::kGameplay);
    }

    // A finished, remote or opponent-less racer is left alone.
    mRace->ClearRacers();
    GRacerInfo& done = AddLocalAI(1);
    done.results.finishReason = kKnockedOut;
    GRacerInfo& bare = AddRacer(2);
    Drain();
    done.ExtrapolateFinish();
    bare.ExtrapolateFinish();
    EXPECT_EQ(bare.results.finishReason, 0u);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(RacerFinish, SplitGapUsesDistanceWhenCloseAndTheTableOtherwise) {
    UseRace(0);
    mRace->lapLength = 1000.0f;
    GRacerInfo& a = AddRacer(1);
    GRacerInfo& b = AddRacer(2);
    Car& rear = *mVehicles.Find(ScriptedVehicles::Handle(2));
    for (int i = 0; i < GRacerInfo::kCompletionSlots; ++i) {
        a.completionTimes[i] = static_cast<float>(i);
        b.completionTimes[i] = static_cast<float>(i) * 1.5f;
    }
    struct Case {
        float ca, cb;
        bool chassis;
        float speed;
        bool ok;
        float gap;
    };
    const Case cases[] = {
        {51.0f, 50.0f, true, 20.0f, true, 10.0f / 30.0f}, // slow cars count as 30 m/s
        {51.0f, 50.0f, true, 50.0f, true, 0.2f},
        {51.0f, 50.0f, false, 0.0f, false, 0.0f},   // the rear car has no chassis
        {60.0f, 50.0f, false, 0.0f, true, 25.0f},   // far apart: the table at 50 %
        {100.0f, 100.0f, false, 0.0f, true, 49.5f}, // both done: the last entry
        {0.5f, 50.0f, true, 50.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ca);
        a.completion = c.ca;
        b.completion = c.cb;
        rear.hasChassis = c.chassis;
        rear.chassisSpeed = c.speed;
        float gap = -1.0f;
        EXPECT_EQ(GRacerInfo::GetSplitGap(&a, &b, gap), c.ok);
        if (c.ok) {
            EXPECT_FLOAT_EQ(gap, c.gap);
        }
    }
    float gap = 0.0f;
    EXPECT_FALSE(GRacerInfo::GetSplitGap(&a, nullptr, gap));
}

TEST_F(RacerFinish, StagingLaunchAndStartRecordActOnTheCar) {
    UseRace(16);
    GRacerInfo& r = AddRacer(1, true);
    Car& car = mVehicles.cars.begin()->second;

    r.EnterStaging();
    EXPECT_TRUE(car.staging);
    r.SetStaging(true); // the race does not re-place staged cars: the hold switch
    EXPECT_TRUE(car.hold);
    const int launches = GRacerInfo::launchCount;
    car.hasLaunchValue = true;
    car.launchValue = 0.95f;
    r.ExitStaging();
    EXPECT_EQ(GRacerInfo::launchCount, launches);
    EXPECT_FALSE(car.staging);
    car.launchValue = 0.96f;
    r.ExitStaging();
    EXPECT_EQ(GRacerInfo::launchCount, launches + 1);
    r.Launch();
    EXPECT_EQ(car.launches, 1);

    car.position = {1, 2, 3};
    car.forward = {1, 0, 0};
    car.velocity = {0, 0, 0};
    car.hasPursuit = true;
    car.pursuitLevel = 0.7f;
    r.SaveStartPosition();
    EXPECT_EQ(r.startPosition.z, 3.0f);
    EXPECT_EQ(r.startDirection.x, 1.0f);
    EXPECT_FLOAT_EQ(r.startSpeed, 0.0f);
    EXPECT_FLOAT_EQ(r.savedPursuitLevel, 0.7f);
    EXPECT_FLOAT_EQ(car.pursuitLevel, 0.0f);

    // Collisions come back only for a racer whose opponent allows them.
    r.DisableCollisions();
    EXPECT_FALSE(car.bodyCollisions);
    r.opponent->SetNoCollisions(true);
    r.EnableCollisions();
    EXPECT_FALSE(car.bodyCollisions);
    r.opponent->SetNoCollisions(false);
    r.EnableCollisions();
    EXPECT_TRUE(car.bodyCollisions);

    // Back to the start record; a local racer back to its last road place.
    r.ResetToStartPosition();
    EXPECT_EQ(car.warpedTo.z, 3.0f);
    r.lastRoadPosition = {5, 0, 5};
    r.ResetToSavedPosition();
    EXPECT_EQ(car.warpedTo.x, 5.0f);
    EXPECT_FALSE(r.IsReady());

    // Without its car nothing is touched.
    mVehicles.cars.clear();
    r.SaveStartPosition();
    r.Launch();
    r.SetStaging(false);
    EXPECT_EQ(r.startPosition.z, 0.0f);
}

TEST_F(RacerFinish, GridInRowsOfTwoBehindTheStart) {
    mRace->handicap = 2.0f;
    for (uintptr_t n = 1; n <= 6; ++n) {
        GRacerInfo& r = AddLocalAI(n);
        mRace->opponentKeys.push_back(r.opponent->GetKey());
    }
    mRace->PlaceGrid(nullptr);
    struct Expect {
        uintptr_t car;
        Vector3 at;
    };
    const Expect expected[] = {{1, {-6, 0, 0}}, {2, {6, 0, 0}}, {3, {-6, 0, -8}}, {6, {6, 0, -16}}};
    for (const Expect& e : expected) {
        const Car& car = *mVehicles.Find(ScriptedVehicles::Handle(e.car));
        EXPECT_FLOAT_EQ(car.warpedTo.x, e.at.x) << e.car;
        EXPECT_FLOAT_EQ(car.warpedTo.z, e.at.z) << e.car;
        EXPECT_FLOAT_EQ(car.warpedFacing.z, 1.0f);
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(mRace->Slot(i).handicap, 2.0f);
    EXPECT_EQ(mRace->opponentSetupActive, 0);
}

// The statistics go to the event: each racer's race bonus is the reward's
// bonus (the points of a points race), and its result is stored under its
// opponent for the current heat.
TEST_F(RacerFinish, StatisticsGoToTheEventUnderEachOpponent) {
    Hermes::SubscribeFunction(Record, Hermes::MNotifyPlayerRanking::kKind, Hermes::Ports::kGameplay);
    UseRace(9);
    GRacerInfo& human = AddRacer(1, true);
    human.opponent->SetPlayerNumber(1);
    GRacerInfo& ai = AddLocalAI(2);
    AddRacer(3); // no opponent: nothing is stored for it
    human.place = 2;
    human.group = 1;
    human.results.points = 120.0f;
    ai.place = 1;
    ai.results.points = 500.0f;
    ai.results.finishReason = kCrossedLine;
    ai.raceTimer.Reset(90.0f);
    Drain();

    mRace->CalculateStatistics();
    EXPECT_EQ(human.raceBonus, 120);
    EXPECT_EQ(ai.raceBonus, 500);
    const auto rankings = OfKind(Drain(), Hermes::MNotifyPlayerRanking::kKind.GetValue());
    ASSERT_EQ(rankings.size(), 1u);
    EXPECT_EQ(rankings[0].words, (std::vector<uint32_t>{1, 2}));

    // Without an event nothing is stored; with one, under each entrant.
    mRace->StoreStatistics();
    GEvent* event = GEvent::Create();
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(event->AddEntrant(human.opponent));
    ASSERT_TRUE(event->AddEntrant(ai.opponent));
    event->SetHeatCount(1);
    event->SetHeat(0);
    mRace->StoreStatistics();
    const GHeatResult* h = event->GetRacerHeatResult(human.opponent, 0);
    const GHeatResult* a = event->GetRacerHeatResult(ai.opponent, 0);
    ASSERT_TRUE(h != nullptr && a != nullptr);
    EXPECT_EQ(h->playerNumber, 1);
    EXPECT_EQ(h->group, 1);
    EXPECT_EQ(h->place, 2);
    EXPECT_EQ(a->playerNumber, -1);
    EXPECT_EQ(a->finishReason, kCrossedLine);
    EXPECT_FLOAT_EQ(a->raceTime, 90.0f);
    GEvent::Destroy();
}

std::vector<int>& Indicators() {
    static std::vector<int> log;
    return log;
}

TEST_F(RacerFinish, TurnIndicatorsOnlyForRacersThatExist) {
    Indicators().clear();
    ETurnIndicatorOn::SetAction([](ETurnIndicatorOn& e) { Indicators().push_back(e.mHud); });
    ETurnIndicatorOff::SetAction([](ETurnIndicatorOff& e) { Indicators().push_back(-10 - e.mHud); });
    AddRacer(1).simable = ScriptedVehicles::Handle(1);
    mVehicles.cars.begin()->second.playerNumber = 0;
    mRace->ShowTurnIndicator(0, nullptr);
    mRace->ShowTurnIndicator(5, nullptr);
    mRace->HideTurnIndicator(-1);
    mRace->HideTurnIndicator(1);
    mRace->HideTurnIndicator(0);
    Drain();
    EXPECT_EQ(Indicators(), (std::vector<int>{0, -10}));
    ETurnIndicatorOn::SetAction(nullptr);
    ETurnIndicatorOff::SetAction(nullptr);
}

TEST_F(RacerFinish, TotalledCarIsStoppedAndPosedBesideTheRoad) {
    UseRace(0);
    GRacerInfo& r = AddRacer(1, true);
    Car& car = mVehicles.cars.begin()->second;
    car.playerNumber = 0;
    car.position = {3, 1, 0};
    mWorld.roadNear = true;
    mWorld.roadPoint = {0, 1, 0};
    r.Totalled();
    EXPECT_TRUE(r.TestFlags(kRacerTotalled));
    EXPECT_EQ(mWorld.totalledAnims, (std::vector<int>{0}));
    EXPECT_EQ(car.inputBlock, 1);
    EXPECT_EQ(car.forceStopMode, 1);
    EXPECT_TRUE(r.wreckTimer.IsRunning());
    EXPECT_FLOAT_EQ(r.wreckRoadPoint.y, 1.0f);
    // Towards the car is +x; a quarter turn about the vertical gives +z.
    EXPECT_FLOAT_EQ(r.wreckSideDirection.x, 0.0f);
    EXPECT_FLOAT_EQ(r.wreckSideDirection.z, 1.0f);

    // A finished racer is not totalled again.
    GRacerInfo& done = AddLocalAI(2);
    done.results.finishReason = kCrossedLine;
    done.Totalled();
    EXPECT_FALSE(done.TestFlags(kRacerTotalled));
}

// A language table whose racer names are the label's number modulo a
// count, or no table at all.
class NameTable : public ScriptedWorld {
public:
    int distinct = 0; // 0: no table
    std::map<uint32_t, std::string> names;
    NameTable() {
        for (int i = 0; i < 162; ++i) {
            char label[32];
            std::snprintf(label, sizeof label, "RACERNAME_%03d", i);
            labels[StringHash(label)] = i;
        }
    }
    const char* GetLanguageText(uint32_t key) override {
        auto it = labels.find(key);
        if (distinct == 0 || it == labels.end()) return "";
        text = "Racer " + std::to_string(it->second % distinct);
        return text.c_str();
    }

private:
    std::map<uint32_t, int> labels;
    std::string text;
};

TEST_F(RacerFinish, RandomNamesDifferFromTheOtherRacers) {
    NameTable table;
    RaceWorldService::Scoped installed{table};
    GRacerInfo& a = AddRacer(1);
    GRacerInfo& b = AddRacer(2);
    GRacerInfo& c = AddRacer(3);
    std::snprintf(a.name, sizeof a.name, "Racer 0");
    std::snprintf(b.name, sizeof b.name, "Racer 1");
    table.distinct = 3;
    c.AssignRandomName();
    EXPECT_STREQ(c.name, "Racer 2");

    // A table with a single name cannot avoid a clash: the draw stands.
    table.distinct = 1;
    c.AssignRandomName();
    EXPECT_STREQ(c.name, "Racer 0");

    // Without the table: debug names counting 1..15 and round again.
    table.distinct = 0;
    int last = 0;
    for (int i = 0; i < 16; ++i) {
        c.AssignRandomName();
        int n = 0;
        ASSERT_EQ(std::sscanf(c.name, "debug racer %d", &n), 1) << c.name;
        if (last != 0) {
            EXPECT_EQ(n, last % 15 + 1);
        }
        last = n;
    }
}

TEST_F(RacerFinish, SectorTargetsComeFromTheRouteEstimate) {
    GRacerInfo& r = AddRacer(1);
    r.referenceLapTime = 5.0f;
    r.ComputeSectorTargetTimes(); // no race: the references are cleared
    EXPECT_FLOAT_EQ(r.referenceLapTime, 0.0f);
    UseRace(9);
    mVehicles.routeTimes = true;
    r.ComputeSectorTargetTimes();
    EXPECT_FLOAT_EQ(r.referenceFirstLapTime, 70.0f);
    EXPECT_FLOAT_EQ(r.referenceLapTime, 60.0f);
    EXPECT_FLOAT_EQ(r.sectorTargetTimes[0], 10.0f);
    EXPECT_FLOAT_EQ(r.sectorTargetTimes[3], 13.0f); // the racer keeps four
    EXPECT_FLOAT_EQ(r.GetSectorDynamicTargetTimeBaseOne(4), 13.0f);
}

} // namespace
