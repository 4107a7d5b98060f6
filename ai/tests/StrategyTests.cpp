// Strategies choose and switch tactics by score, the racer assessment
// judges relation records, the tactics' own tests, and the mistake
// containers' rolls, choice and collision rule.
#include "ai/AIFactories.h"
#include "ai/AIStrategy.h"
#include "ai/tests/DriverTestRig.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace DriverTest {
namespace {

using StrategyTest = Fixture;

// A tactic whose score a test sets, counting its calls.
class FakeTactic final : public AITactic {
public:
    // The log is held by pointer, so the string must outlive the tactic. The score is a public
    // field, which lets a test change it between two updates.
    FakeTactic(AIStrategy* s, float score, std::string* log, char name)
        : AITactic(s, nullptr), score(score), log(log), name(name) {}
    float Score() override { return score; }
    // Each logged call adds a letter for the call and one for the tactic, so "BaUa" reads as Begin
    // and then Update of a. Score leaves no mark, so the log shows who ran and not who was asked.
    void Begin() override { *log += std::string("B") + name; }
    void End() override { *log += std::string("E") + name; }
    void Update(float) override { *log += std::string("U") + name; }
    const char* Name() const override { return "FakeTactic"; }
    float score;
    std::string* log;
    char name;
};

// Opens the protected tactic list so a test can fill a strategy with tactics of its own, in an
// order it controls, with no car or driver behind it.
class OpenStrategy final : public AIStrategy {
public:
    OpenStrategy() : AIStrategy(nullptr, nullptr) {}
    void Add(AITactic* t) { mTactics.PushBack(t); }
};

TEST(Strategy, RunsTheBestTacticAboveZeroTiesToTheFirstAndEndsOnlyOnASwitch) {
    std::string log;
    OpenStrategy s;
    auto* a = new FakeTactic(&s, 0.5f, &log, 'a');
    auto* b = new FakeTactic(&s, 0.5f, &log, 'b');
    s.Add(a);
    s.Add(b);
    // Both score 0.5, so only the order of the Add calls decides, and a wins.
    s.Update(0.1f);
    EXPECT_EQ(log, "BaUa"); // equal scores: the one created first
    b->score = 0.7f;
    s.Update(0.1f);
    // The switch happens within one update: a is ended before b begins, and b already gets its
    // Update in that same call.
    EXPECT_EQ(log, "BaUaEaBbUb");
    // Nothing above 0: no tactic runs and the last one gets no End.
    a->score = b->score = 0.0f;
    s.Update(0.1f);
    EXPECT_EQ(s.GetCurrentTactic(), nullptr);
    // The unchanged log shows that neither End nor Update reached b, although it is no longer the
    // current tactic.
    EXPECT_EQ(log, "BaUaEaBbUb");
}

TEST_F(StrategyTest, TheFamiliesMakeBothStrategiesAndContainersWithTheirPartsInOrder) {
    TestCar car;
    AIVehicle* driver = car.LoadDriver("AIVehicleRacecar");
    ASSERT_NE(driver, nullptr);
    AIStrategyParams params{&car, driver};
    // Create looks the family up by name and hands back a raw pointer, which the unique_ptr takes
    // over. The same params serve both strategies.
    std::unique_ptr<AIStrategy> grip(AI::Create<AIStrategyFactory>("AIGripStrategy", &params));
    std::unique_ptr<AIStrategy> drag(AI::Create<AIStrategyFactory>("AIDragStrategy", &params));
    ASSERT_TRUE(grip && drag);
    ASSERT_EQ(grip->GetTacticCount(), 4u);
    // The order matters beyond ties: other tests here fetch the pass tactic at index 1 and the
    // block tactic at index 3 and cast them to their types.
    const char* names[] = {"AIRaceTactic", "AIPassTactic", "AIDraftTactic", "AIBlockTactic"};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_STREQ(grip->GetTactic(i)->Name(), names[i]);
    ASSERT_EQ(drag->GetTacticCount(), 1u);
    EXPECT_STREQ(drag->GetTactic(0)->Name(), "AIDragTactic");
    // Outside a race only the race tactic scores.
    grip->Update(1.0f / 60.0f);
    ASSERT_NE(grip->GetCurrentTactic(), nullptr);
    EXPECT_STREQ(grip->GetCurrentTactic()->Name(), "AIRaceTactic");

    AIMistakeContainerParams mp{driver};
    std::unique_ptr<AIMistakeContainer> mistakes(
        AI::Create<AIMistakeContainerFactory>("AIGripMistakeContainer", &mp));
    std::unique_ptr<AIMistakeContainer> staging(
        AI::Create<AIMistakeContainerFactory>("AIDragMistakeContainer", &mp));
    ASSERT_TRUE(mistakes && staging);
    ASSERT_EQ(mistakes->GetMistakeCount(), 4u);
    // As with the tactics, later tests rely on these places: index 2 is cast to the back bumping
    // mistake, and index 3 is the one enabled from the start.
    const char codes[] = {'L', 'S', 'B', 'T'};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(mistakes->GetMistake(i)->Code(), codes[i]);
    ASSERT_EQ(staging->GetMistakeCount(), 1u);
    EXPECT_EQ(staging->GetMistake(0)->Code(), 'M');
    EXPECT_EQ(mistakes->GetMistake(3)->enabled, 1); // brake too much is enabled at creation
    EXPECT_EQ(mistakes->GetMistake(0)->enabled, 0);
}

TEST(RaceTactic, WanderStaysInTheCorridorReflectingAtItsEdges) {
    // f and the result are fractions of the corridor, width is in metres and r is the random draw.
    // The 4 m and 100 m rows fit a push of (2r - 1) * 2 m / width: r 0.75 over 100 m gives 0.5 * 2
    // / 100 = 0.01. A value over an edge is folded back, so 0.9 + 0.5 = 1.4 becomes 2 - 1.4 = 0.6.
    struct Case {
        float f, width, r, expected;
    } cases[] = {
        {0.5f, 4.0f, 0.5f, 0.5f}, // no push
        {0.5f, 4.0f, 1.0f, 1.0f}, // 2 m of a 4 m corridor
        {0.9f, 4.0f, 1.0f, 0.6f}, // reflected at the high edge
        {0.1f, 4.0f, 0.0f, 0.4f}, // reflected at the low edge
        {0.5f, 0.2f, 1.0f, 0.5f}, // a narrow corridor counts as 1 m: push 1, reflected
        {0.0f, 100.0f, 0.75f, 0.01f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AIRaceTactic::Wander(c.f, c.width, c.r), c.expected, 1e-5f) << c.f << " " << c.width;
}

// ---- racer assessment ------------------------------------------------------------------

AIRacerRelation Record(float gap, float ownSpeed, float otherSpeed) {
    // The base record is a car in line with the driver: its span lies astride 0 and there are 3 m
    // of room on both sides. A positive gap puts it ahead and a negative one behind. Each case
    // changes only the fields it is about.
    AIRacerRelation r;
    r.own.halfLength = r.other.halfLength = 2.0f;
    r.own.speed = ownSpeed;
    r.other.speed = otherSpeed;
    r.other.position = Vector3{0.0f, 0.0f, gap};
    r.gap = gap;
    r.roomLow = r.roomHigh = 3.0f;
    r.spanLow = -1.0f;
    r.spanHigh = 1.0f;
    r.windowStart = 0.5f;
    r.windowEnd = 2.0f;
    r.contactTime = 1.0f;
    return r;
}

TEST_F(StrategyTest, TheAssessmentFollowsPassesOrLeavesEachRacer) {
    TestCar car;
    AIVehicle* driver = car.LoadDriver("AIVehicleRacecar");
    ASSERT_NE(driver, nullptr);
    driver->SetGainD(2.0f);
    driver->SetGainC(1.0f);
    struct Case {
        const char* what;
        AIRacerRelation r;
        // As the rows show, 0 leaves the racer alone, 1 follows it, 2 goes by on the low side and
        // 3 on the high side.
        int decision;
    };
    Case cases[] = {
        {"ahead and faster", Record(10.0f, 20.0f, 22.0f), 0},
        {"no room either side",
         [] {
             auto r = Record(10.0f, 30.0f, 20.0f);
             // One metre is too little on either side, where the base record's 3 m is enough, so a
             // driver closing at 10 m/s has to follow.
             r.roomLow = r.roomHigh = 1.0f;
             return r;
         }(),
         1},
        {"room low, the car to the high side",
         [] {
             auto r = Record(10.0f, 30.0f, 20.0f);
             // Both sides have room here. The span now runs from 0.5 to 1, which puts the car to
             // the high side, so the low side is chosen.
             r.spanLow = 0.5f;
             return r;
         }(),
         2},
        {"room high only",
         [] {
             auto r = Record(10.0f, 30.0f, 20.0f);
             r.roomLow = 1.0f;
             return r;
         }(),
         3},
        {"a pass hardly faster turns into following",
         [] {
             // Same room as the row above, which gives 3. Only the driver's speed differs, 20
             // instead of 30 m/s against a car at 20, and that alone turns the pass into
             // following.
             auto r = Record(10.0f, 20.0f, 20.0f);
             r.roomLow = 1.0f;
             return r;
         }(),
         1},
        {"behind", Record(-10.0f, 20.0f, 20.0f), 0},
        {"alongside to the low side",
         [] {
             auto r = Record(0.0f, 20.0f, 20.0f);
             // A gap of 0 means side by side. The other car sits 2 m to the low side, so the
             // driver is sent to the high side, and the next row mirrors this.
             r.other.position = Vector3{-2.0f, 0.0f, 0.0f};
             return r;
         }(),
         3},
        {"alongside to the high side",
         [] {
             auto r = Record(0.0f, 20.0f, 20.0f);
             r.other.position = Vector3{2.0f, 0.0f, 0.0f};
             return r;
         }(),
         2},
    };
    // The loop must take the cases by reference: AssessRacer writes its decision, weight and
    // window into the record, and the checks after the loop read them back by index.
    for (Case& c : cases) {
        AITacticSupport::AssessRacer(*driver, c.r);
        EXPECT_EQ(c.r.decision, c.decision) << c.what;
        // Following counts in full even when the driver is not closing, as in the row with both
        // cars at 20 m/s.
        if (c.decision == 1) {
            EXPECT_FLOAT_EQ(c.r.weight, 1.0f) << c.what;
        }
    }
    // Straight ahead, the record counts in full while the driver closes on
    // the car and not at all while the car draws away.
    EXPECT_FLOAT_EQ(cases[2].r.weight, 1.0f);
    EXPECT_FLOAT_EQ(cases[3].r.weight, 1.0f);
    // Case 0 is the car at 22 m/s ahead of a driver at 20, so the gap grows by 2 m/s and the
    // record has no say.
    EXPECT_FLOAT_EQ(cases[0].r.weight, 0.0f);
    // Alongside, the window is cut to 0.4 s past its start.
    AIRacerRelation side = cases[6].r;
    // The window started at 0.5 s, so it now ends at 0.5 + 0.4 = 0.9 s instead of the 2 s the
    // record came with.
    EXPECT_FLOAT_EQ(side.windowEnd, 0.9f);
    // A record not met lately keeps a decision only while ahead, fading.
    AIRacerRelation stale = Record(-10.0f, 20.0f, 20.0f);
    // The record arrives with a pass already decided, but its gap of -10 puts the car behind. The
    // decision is therefore dropped, while part of the weight remains.
    stale.decision = 2;
    stale.age = 0.1f;
    stale.fade = 0.2f;
    AITacticSupport::AssessRacer(*driver, stale);
    EXPECT_EQ(stale.decision, 0);
    EXPECT_FLOAT_EQ(stale.weight, 0.6f);
}

// ---- mistakes --------------------------------------------------------------------------

class FakeMistake final : public AIMistake {
public:
    FakeMistake(float chance, float score, std::string* log, char code)
        : AIMistake(nullptr, false), chance(chance), score(score), log(log), code(code) {}
    float Chance() const override { return chance; }
    // Unlike the fake tactic, this one logs its scoring too, so a missing S in the log shows that
    // the container did not ask that mistake at all.
    float Score(float) override {
        *log += std::string("S") + code;
        return score;
    }
    void Begin() override { *log += std::string("B") + code; }
    void End() override { *log += std::string("E") + code; }
    char Code() const override { return code; }
    float chance, score;
    std::string* log;
    char code;
};

// Replaces the container's own test for whether mistakes are possible with a switch, so rolling
// and choosing can be tested without a driver.
class OpenContainer final : public AIMistakeContainer {
public:
    OpenContainer() : AIMistakeContainer(nullptr) {}
    bool CanMakeMistakes() const override { return can; }
    void Add(AIMistake* m) { mMistakes.PushBack(m); }
    bool can = true;
};

TEST_F(StrategyTest, ContainersRollChancesKeepTheRunningMistakeAndStopOnACollision) {
    std::string log;
    OpenContainer c;
    // A chance of 0 never passes a roll and a chance of 1 always does, which makes the random roll
    // predictable. The one that never passes has the higher score, so it would win if the
    // container ignored the enabled flag.
    auto* never = new FakeMistake(0.0f, 1.0f, &log, 'n');
    auto* sure = new FakeMistake(1.0f, 0.5f, &log, 's');
    c.Add(never);
    c.Add(sure);
    // No mistakes possible: no roll, no score.
    c.can = false;
    c.Update(0.1f);
    EXPECT_EQ(log, "");
    EXPECT_EQ(sure->enabled, 0);
    c.can = true;
    c.Update(0.1f);
    EXPECT_EQ(never->enabled, 0);
    EXPECT_EQ(sure->enabled, 1);
    EXPECT_EQ(c.current, sure);
    // There is no "Sn": only enabled mistakes are scored, so the 1.0 of the other one never
    // competes with this 0.5.
    EXPECT_EQ(log, "SsBs");
    // The first roll also sets the time of the next one, between 5 and just under 7 seconds ahead.
    const float firstRoll = c.nextRollTime - Sim::GetTime();
    EXPECT_GE(firstRoll, 5.0f);
    EXPECT_LT(firstRoll, 7.0f);
    // The next roll keeps the running mistake enabled even when its chance fails.
    sure->chance = 0.0f;
    // Makes the next roll due at once rather than waiting out those seconds.
    c.nextRollTime = Sim::GetTime();
    c.Update(0.1f);
    EXPECT_EQ(sure->enabled, 1);
    EXPECT_EQ(c.current, sure);
    // A collision ends it, clears its flag and delays the roll by a second.
    log.clear();
    c.OnCollision(Sim::GetTime());
    // End comes exactly once and nothing else is logged, so the collision neither scores nor
    // starts another mistake.
    EXPECT_EQ(log, "Es");
    EXPECT_EQ(c.current, nullptr);
    EXPECT_EQ(sure->enabled, 0);
    EXPECT_FLOAT_EQ(c.nextRollTime, Sim::GetTime() + 1.0f);
    c.Update(0.1f);
    // The collision cleared the flag and put the next roll a second away, so this update has no
    // enabled mistake to choose from.
    EXPECT_EQ(c.current, nullptr); // nothing enabled scores
}

class Cinematic final : public AI::ICinematicStatus {
public:
    bool IsCinematicRunning() override { return true; }
};

TEST_F(StrategyTest, GripMistakesWaitForTheCinematicAndBrakingTooMuchNeverRuns) {
    TestCar car;
    AIVehicle* driver = car.LoadDriver("AIVehicleRacecar");
    ASSERT_NE(driver, nullptr);
    AIMistakeContainerParams mp{driver};
    std::unique_ptr<AIMistakeContainer> c(
        AI::Create<AIMistakeContainerFactory>("AIGripMistakeContainer", &mp));
    ASSERT_TRUE(c);
    {
        // The status object is declared before its scoped installation, so it is destroyed after
        // it. The service never points at a dead object, and closing the block removes the
        // cinematic before the next check.
        Cinematic cinematic;
        AI::CinematicService::Scoped installed(cinematic);
        EXPECT_FALSE(c->CanMakeMistakes());
    }
    EXPECT_TRUE(c->CanMakeMistakes());
    // A car held by force rules out the grip mistakes, while the staging mistake in the next test
    // starts with the car held and staged.
    car.forceStopped = true;
    EXPECT_FALSE(c->CanMakeMistakes());
    car.forceStopped = false;
    // 600 updates of 1/60 s cover 10 s, longer than the longest wait between rolls seen in the
    // container test above.
    for (int i = 0; i < 600; ++i) {
        Tick();
        c->Update(1.0f / 60.0f);
        EXPECT_EQ(c->current, nullptr);
    }
    // This mistake starts out enabled, so finding 0 here means that a roll has taken place and
    // cleared it.
    EXPECT_EQ(c->GetMistake(3)->enabled, 0); // tuning gives no chance
}

TEST_F(StrategyTest, TheStagingMistakeRunsWhileStagedAndRestoresTheStagingValue) {
    TestCar car;
    AIVehicle* driver = car.LoadDriver("AIVehicleRacecar");
    ASSERT_NE(driver, nullptr);
    AIMistakeContainerParams mp{driver};
    std::unique_ptr<AIMistakeContainer> c(
        AI::Create<AIMistakeContainerFactory>("AIDragMistakeContainer", &mp));
    ASSERT_TRUE(c);
    car.forceStopped = true;
    car.staged = true;
    EXPECT_TRUE(c->CanMakeMistakes());
    c->Update(0.1f);
    ASSERT_NE(c->current, nullptr);
    EXPECT_EQ(c->current->Code(), 'M');
    // 0.4 is a marker: it differs from the 1 that ending the mistake writes, so the checks below
    // can tell whether End ran.
    driver->SetStagingValue(0.4f);
    car.staged = false;
    car.forceStopped = false;
    c->Update(0.1f);
    EXPECT_EQ(c->current, nullptr);
    // Nothing scoring ends no mistake: the value stays.
    EXPECT_FLOAT_EQ(driver->GetStagingValue(), 0.4f);
    // Staging the car again makes the mistake current once more, which the collision needs: with
    // nothing running there would be nothing to end.
    car.staged = true;
    c->Update(0.1f);
    ASSERT_NE(c->current, nullptr);
    driver->SetStagingValue(0.4f);
    // A collision ends it: the value is back to 1.
    c->OnCollision(Sim::GetTime());
    EXPECT_FLOAT_EQ(driver->GetStagingValue(), 1.0f);
}

TEST_F(StrategyTest, ABlockIsNotTriedWithinTenSecondsOfTheLastOne) {
    TestCar car, follower;
    AIVehicle* driver = car.LoadDriver("AIVehicleRacecar");
    AIVehicle* other = follower.LoadDriver("AIVehicleRacecar");
    ASSERT_TRUE(driver && other);
    ScriptedRace race;
    AI::RaceStatusService::Scoped installed(race);
    // The driver's path: one node across the road at its position.
    PathRing& ring = *driver->GetPathRing();
    ring.Clear();
    PathNode node;
    // All the low bounds are -5 and all the high ones 5, so the road, the corridor and the racing
    // line span the same 10 m about x 0.
    node.minOffset = node.roadMin = node.lineLow = -5.0f;
    node.maxOffset = node.roadMax = node.lineHigh = 5.0f;
    ring.Append(node);
    // The follower 10 m behind and 3 m to the side, 5 m/s faster.
    follower.Body()->position = Vector3{3.0f, 0.0f, -10.0f};
    follower.Body()->velocity = Vector3{0.0f, 0.0f, 25.0f};
    // The car's reported speed is set apart from its body's velocity. The two must agree here, and
    // the relation record below repeats the same 25 m/s.
    follower.speed = 25.0f;
    car.speed = 20.0f;
    // The record comes from the solver heap, and the Clear at the end of the test is given the
    // same heap.
    AIRacerRelation* r = driver->GetTrafficList()->Add(AIVehicle::GetSolverHeap());
    ASSERT_NE(r, nullptr);
    r->own.halfLength = r->other.halfLength = 2.0f;
    r->own.halfWidth = 1.0f;
    r->own.speed = 20.0f;
    r->other.speed = 25.0f;
    r->other.vehicle = other;
    r->other.position = follower.Body()->position;
    r->gap = -10.0f;
    r->windowStart = 0.5f;

    AIStrategyParams sp{&car, driver};
    std::unique_ptr<AIStrategy> grip(AI::Create<AIStrategyFactory>("AIGripStrategy", &sp));
    auto* block = dynamic_cast<AIBlockTactic*>(grip->GetTactic(3));
    ASSERT_NE(block, nullptr);
    // With the next roll 100 s away, the willingness set by hand below cannot be changed by chance
    // while the scores are compared.
    block->rollTime = Sim::GetTime() + 100.0f; // no roll in this test
    block->willing = true;
    EXPECT_FLOAT_EQ(block->Score(), 1.0f);
    // 5 s since the last block is inside the ten second pause, and the 10.5 s tried next is just
    // outside it. Nothing else changes between the two.
    block->lastBlockEnd = Sim::GetTime() - 5.0f;
    EXPECT_FLOAT_EQ(block->Score(), 0.0f);
    block->lastBlockEnd = Sim::GetTime() - 10.5f;
    EXPECT_FLOAT_EQ(block->Score(), 1.0f);
    // Too fast a closer is let by.
    r->other.speed = 50.0f;
    // The pause is over, so the speed alone decides: the follower now closes at 50 - 20 = 30 m/s
    // instead of 5.
    EXPECT_FLOAT_EQ(block->Score(), 0.0f);
    driver->GetTrafficList()->Clear(AIVehicle::GetSolverHeap());
}

TEST_F(StrategyTest, AboveSeventyFiveMphCloseBehindACarTheDraftTacticRuns) {
    TestCar car, leader;
    AIVehicle* driver = car.LoadDriver("AIVehicleRacecar");
    AIVehicle* ahead = leader.LoadDriver("AIVehicleRacecar");
    ASSERT_TRUE(driver && ahead);
    ScriptedRace race;
    AI::RaceStatusService::Scoped installed(race);
    leader.Body()->position = Vector3{0.0f, 0.0f, 10.0f};
    leader.speed = 34.0f;
    AIRacerRelation* r = driver->GetTrafficList()->Add(AIVehicle::GetSolverHeap());
    ASSERT_NE(r, nullptr);
    r->own.halfLength = r->other.halfLength = 2.0f;
    r->other.vehicle = ahead;
    r->other.position = leader.Body()->position;
    r->gap = 10.0f;
    AIStrategyParams sp{&car, driver};
    std::unique_ptr<AIStrategy> grip(AI::Create<AIStrategyFactory>("AIGripStrategy", &sp));
    ASSERT_TRUE(grip);
    // 75 mph is about 33.5 m/s, so 35 m/s is above it and 33 m/s below. Against the leader's 34
    // m/s, 35 closes at 1 m/s, which still allows a draft, and 40 closes at 6, which does not.
    struct Case {
        float speed, gap;
        const char* tactic;
    } cases[] = {
        {35.0f, 10.0f, "AIDraftTactic"},
        {33.0f, 10.0f, "AIRaceTactic"}, // below 75 mph
        {35.0f, 16.0f, "AIRaceTactic"}, // too far behind
        {40.0f, 10.0f, "AIRaceTactic"}, // closing too fast to tuck in
    };
    for (const Case& c : cases) {
        car.speed = c.speed;
        // Only the record's gap moves and the leader's body stays at 10 m, so the third row shows
        // that the distance is judged by the record.
        r->gap = c.gap;
        grip->Update(1.0f / 60.0f);
        ASSERT_NE(grip->GetCurrentTactic(), nullptr);
        EXPECT_STREQ(grip->GetCurrentTactic()->Name(), c.tactic) << c.speed << " " << c.gap;
    }
    driver->GetTrafficList()->Clear(AIVehicle::GetSolverHeap());
}

// One node across a 10 m road at the origin, the corridor the road.
void OneNodeRing(AIVehicle* driver) {
    PathRing& ring = *driver->GetPathRing();
    // Emptying the ring first makes the new node number 0. It also drops any target a tactic left
    // on the old node, so a test can call this once per case.
    ring.Clear();
    PathNode node;
    node.minOffset = node.roadMin = node.lineLow = -5.0f;
    node.maxOffset = node.roadMax = node.lineHigh = 5.0f;
    ring.Append(node);
}

TEST_F(StrategyTest, TheDragTacticRunsInTheRacingStatesAndItsWanderFadesOverTheLastTenthOfTheRace) {
    TestCar car;
    AIVehicle* driver = car.LoadDriver("AIVehicleRacecar");
    ASSERT_NE(driver, nullptr);
    ScriptedRace race;
    AI::RaceStatusService::Scoped installed(race);
    // The car's address serves as an opaque racer handle: here it is only the value stored in the
    // racers map and the key of the completion map.
    GRacerInfo* racer = reinterpret_cast<GRacerInfo*>(&car);
    race.racers[&car] = racer;
    OneNodeRing(driver);
    AIStrategyParams sp{&car, driver};
    std::unique_ptr<AIStrategy> drag(AI::Create<AIStrategyFactory>("AIDragStrategy", &sp));
    ASSERT_TRUE(drag);
    auto* tactic = dynamic_cast<AIDragTactic*>(drag->GetTactic(0));
    ASSERT_NE(tactic, nullptr);

    // It runs only while the racer is in a racing state and not staged.
    struct State {
        int racerState;
        bool staged;
        float score;
    } states[] = {{4, false, 0.0f}, {5, false, 1.0f}, {9, false, 1.0f}, {10, false, 0.0f}, {7, true, 0.0f}};
    for (const State& s : states) {
        race.racerState = s.racerState;
        car.staged = s.staged;
        // The flag is first set to the opposite of what the row expects, so the check below passes
        // only if Score itself wrote it.
        driver->SetPendingFlag(!s.score);
        EXPECT_FLOAT_EQ(tactic->Score(), s.score) << s.racerState << " " << s.staged;
        if (!s.staged) {
            EXPECT_EQ(driver->GetPendingFlag(), s.score > 0.0f) << s.racerState;
        }
    }
    car.staged = false;

    // Begin holds the car's lane (the middle here) and takes the gearbox
    // to hand.
    tactic->Begin();
    // The car is at x 0 on a road from -5 to 5, which makes its lane (0 + 5) / 10 = 0.5 as a
    // fraction of the width.
    EXPECT_FLOAT_EQ(tactic->lane, 0.5f);
    EXPECT_FLOAT_EQ(driver->GetGainE(), 0.5f);

    // Past 90 % of the race the wander is blended out, gone at the finish.
    car.speed = 30.0f;
    // From 90 % on, the wander of 0.1 is scaled by (100 - completion) / 10. At 95 that leaves
    // 0.05, so the result is 0.5 + 0.05 = 0.55. At 120 the factor is held at 0 and the lane is not
    // overshot to the other side.
    struct Case {
        float completion;
        float gain, smoothing;
    } cases[] = {{90.0f, 0.6f, 0.01f}, {95.0f, 0.55f, 0.01f}, {100.0f, 0.5f, 0.01f}, {120.0f, 0.5f, 0.01f}};
    for (const Case& k : cases) {
        race.completion[racer] = k.completion;
        // Lane, wander and drift time are set again for each row, so no row depends on what the
        // update before it left behind.
        tactic->lane = 0.5f;
        tactic->wander = 0.1f;
        tactic->driftTime = 0.0f;
        tactic->Update(0.0f);
        EXPECT_NEAR(driver->GetGainE(), k.gain, 1e-5f) << k.completion;
        EXPECT_FLOAT_EQ(driver->GetSmoothing(), k.smoothing) << k.completion;
        EXPECT_TRUE(driver->GetPendingFlag());
    }
    // Before that it wanders at most 0.15 about the lane.
    race.completion[racer] = 50.0f;
    for (int i = 0; i < 200; ++i) {
        tactic->driftTime = 0.0f;
        tactic->Update(0.05f);
        // The bound is a fraction of the road's width, 0.15 of 10 m being 1.5 m, with a hair added
        // for float rounding.
        EXPECT_LE(std::fabs(driver->GetGainE() - tactic->lane), 0.15f + 1e-6f) << i;
        EXPECT_FLOAT_EQ(driver->GetSmoothing(), 1.0f);
    }
    // Slow, it keeps its lane exactly.
    car.speed = 10.0f;
    // The loop above may have left some wander behind, yet at 10 m/s none of it may reach the
    // steering position.
    tactic->Update(0.05f);
    EXPECT_FLOAT_EQ(driver->GetGainE(), tactic->lane);
}

TEST_F(StrategyTest, APassWithNoRoomBesideTheCarEndsAtOnce) {
    TestCar car, slower;
    AIVehicle* driver = car.LoadDriver("AIVehicleRacecar");
    AIVehicle* other = slower.LoadDriver("AIVehicleRacecar");
    ASSERT_TRUE(driver && other);
    ScriptedRace race;
    AI::RaceStatusService::Scoped installed(race);
    AIStrategyParams sp{&car, driver};
    std::unique_ptr<AIStrategy> grip(AI::Create<AIStrategyFactory>("AIGripStrategy", &sp));
    auto* pass = dynamic_cast<AIPassTactic*>(grip->GetTactic(1));
    ASSERT_NE(pass, nullptr);
    // The road runs along +z, its lateral axis +x, 10 m wide about x 0.
    struct Case {
        const char* what;
        bool high;
        float otherX;
        bool finished;
    } cases[] = {
        {"high side, 2.5 m beyond the car is past the bound's metre", true, 2.0f, true},
        {"high side with room", true, -1.0f, false},
        {"low side, 2.5 m beyond the car is past the bound's metre", false, -2.0f, true},
        {"low side with room", false, 1.0f, false},
    };
    // The path aims 2.5 m beside the other car and must stay 1 m inside the road's edge at 5 m.
    // With the car at x 2 that is 2 + 2.5 = 4.5, past the limit of 4, so the pass ends. With it at
    // -1 the aim is 1.5 and the pass goes on.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        OneNodeRing(driver);
        slower.Body()->position = Vector3{k.otherX, 0.0f, 8.0f};
        // Score is not called here, so the car to pass, the side and the road's direction are
        // filled in by hand, and this has to come before Begin.
        pass->passed = other;
        pass->highSide = k.high;
        pass->straight = Vector2{0.0f, 1.0f};
        pass->Begin();
        pass->Update(1.0f / 60.0f);
        EXPECT_EQ(pass->finished, k.finished);
        const PathNode& node = driver->GetPathRing()->Node(0);
        if (!k.finished) {
            // The first node is pulled toward 2.5 m beside the other car.
            EXPECT_FLOAT_EQ(node.targetOffset, k.otherX + (k.high ? 2.5f : -2.5f));
            // A target offset alone would not show a pull on the path, so the weight has to be
            // above 0 as well.
            EXPECT_GT(node.targetWeight, 0.0f);
        }
    }
}

TEST_F(StrategyTest, BackBumpingTakesTheNearestCarDirectlyAheadWithinReach) {
    TestCar car, leader;
    AIVehicle* driver = car.LoadDriver("AIVehicleRacecar");
    AIVehicle* ahead = leader.LoadDriver("AIVehicleRacecar");
    ASSERT_TRUE(driver && ahead);
    AIMistakeContainerParams mp{driver};
    std::unique_ptr<AIMistakeContainer> c(
        AI::Create<AIMistakeContainerFactory>("AIGripMistakeContainer", &mp));
    ASSERT_TRUE(c);
    auto* bump = dynamic_cast<AIBackBumpingMistake*>(c->GetMistake(2));
    ASSERT_NE(bump, nullptr);
    AIRacerRelation* r = driver->GetTrafficList()->Add(AIVehicle::GetSolverHeap());
    ASSERT_NE(r, nullptr);
    r->other.vehicle = ahead;
    struct Case {
        const char* what;
        // The sideways reach grows with distance: 1.6 m is too much at a gap of 5 m, while 1.8 m
        // is still accepted at 9 m. The span must also lie astride 0, so 0.2 to 1 counts as wholly
        // to one side.
        float gap, across, spanLow, spanHigh, sinceLast;
        float score;
    } cases[] = {
        {"directly ahead, in line", 5.0f, 0.3f, -1.0f, 1.0f, 5.0f, 1.0f},
        {"ahead, beside the line by more than the reach allows", 5.0f, 1.6f, -1.0f, 1.0f, 5.0f, 0.0f},
        {"farther allows more to the side", 9.0f, 1.8f, -1.0f, 1.0f, 5.0f, 1.0f},
        {"beyond 10 m", 10.5f, 0.0f, -1.0f, 1.0f, 5.0f, 0.0f},
        {"ahead but wholly to one side", 5.0f, 0.3f, 0.2f, 1.0f, 5.0f, 0.0f},
        {"within 2 s of the last episode", 5.0f, 0.3f, -1.0f, 1.0f, 1.5f, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        r->gap = k.gap;
        r->spanLow = k.spanLow;
        r->spanHigh = k.spanHigh;
        // The body is moved along with the record's gap, as the sideways distance of each row
        // exists only in the body's position.
        leader.Body()->position = Vector3{k.across, 0.0f, k.gap};
        bump->lastEnd = Sim::GetTime() - k.sinceLast;
        EXPECT_FLOAT_EQ(bump->Score(1.0f / 60.0f), k.score);
        if (k.score > 0.0f) {
            // The target is checked only for rows that score, since a refused row says nothing
            // about it.
            EXPECT_EQ(bump->target, ahead);
        }
    }
    driver->GetTrafficList()->Clear(AIVehicle::GetSolverHeap());
}

} // namespace
} // namespace DriverTest
