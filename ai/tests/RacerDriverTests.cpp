/*
 * Loads the racer driver into a scripted car and checks how it answers to the race around it:
 * skill, tuning, heat, offences, goals, insurance claims, the reverse timer, contact rules and
 * kinematic driving. The driver is handed no race; it reads the status installed through
 * AI::RaceStatusService::Scoped, so a test changes fields of its ScriptedRace and then calls the
 * driver again. The race is declared before the Scoped object and so outlives the installation.
 * Several tests first check what happens with no status installed. Later tests add a gearbox or a
 * contact log to the car before the driver looks for it.
 */
#include "ai/AIFactories.h"
#include "ai/AIGoal.h"
#include "ai/AITarget.h"
#include "ai/AIVehicleRacecar.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "ai/tests/DriverTestRig.h"
#include "ai/tests/support/HumanCar.h"
#include "game/sim/SimClock.h"
#include "physics/vehicle/RBVehicle.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace DriverTest {
namespace {

class RacerFixture : public Fixture {
protected:
    // The cast is unchecked, so the class name in the string and the type in the cast must be
    // changed together.
    AIVehicleRacecar* LoadRacer(TestCar& car) {
        return static_cast<AIVehicleRacecar*>(car.LoadDriver("AIVehicleRacecar"));
    }
    // The record is only an address to hand over and compare. A plain int lies behind it, so no
    // field of GRacerInfo may be read through this pointer.
    GRacerInfo* Record() { return reinterpret_cast<GRacerInfo*>(&mRecordStorage); }

    int mRecordStorage = 0;
};

TEST_F(RacerFixture, SkillFollowsTheRace) {
    struct Row {
        const char* what;
        bool race;
        int playMode;
        bool parameters;
        int difficulty;
        bool topSkill;
        bool fullSkill;
        float skill;
    };
    // The quick rows add 0.2, hold the sum to 1 and halve it: easy is (0.15 + 0.2) * 0.5 = 0.175.
    // They also pin the difficulty bands, with 33 still easy, 34 already medium and 67 hard. The
    // full-skill flag gives 1.0, above the 0.5 that halving leaves at most, so it goes round that
    // step.
    const Row rows[] = {
        {"no race", false, 0, true, 50, false, false, 0.0f},
        {"quick, easy", true, 0, true, 33, false, false, (0.15f + 0.2f) * 0.5f},
        {"quick, medium", true, 0, true, 50, false, false, 0.3f},
        {"quick, hard", true, 0, true, 67, false, false, 0.5f},
        {"quick, hard, top skill", true, 0, true, 90, true, false, 0.5f}, // 1.2 held to 1, halved
        {"quick, medium, top skill", true, 0, true, 34, true, false, 0.3f},
        {"full-skill flag", true, 0, true, 0, false, true, 1.0f},
        {"quick, no parameters", true, 0, false, 90, true, false, 0.15f},
        {"other play mode", true, 1, true, 90, false, false, 0.1f},
    };
    TestCar car;
    AIVehicleRacecar* racer = LoadRacer(car);
    ScriptedRace race;
    AI::RaceStatusService::Scoped installed(race);
    // One racer serves all rows, so ComputeSkill must replace the skill of the row before. Each
    // row sets all six race fields for the same reason: nothing may carry over.
    for (const Row& r : rows) {
        race.exists = r.race;
        race.playMode = r.playMode;
        race.parameters = r.parameters;
        race.difficulty = r.difficulty;
        race.topSkill = r.topSkill;
        race.fullSkill = r.fullSkill;
        racer->ComputeSkill();
        EXPECT_FLOAT_EQ(racer->GetSkill(), r.skill) << r.what;
    }
    EXPECT_EQ(racer->GetSkillBase(), 1.0f);
    // The last row left a skill of 0.1. Adding 0.95 to that gives 1.05, just past the upper end,
    // and -2 goes far below the lower one.
    racer->SetSkillOffset(0.95f);
    EXPECT_EQ(racer->GetClampedSkill(), 1.0f);
    racer->SetSkillOffset(-2.0f);
    EXPECT_EQ(racer->GetClampedSkill(), 0.0f);
}

TEST_F(RacerFixture, CareerSkillFollowsTheRatingAndTheShift) {
    struct Row {
        bool hasRating;
        float rating;
        float largest;
        float shift;
        float derived; // before the computer car's step
    };
    // Tables over [0, 1]: {0.7, 0.9, 1.0} for a positive shift, {0.5, 0.2,
    // 0.2} for a negative one, read at the shift's size.
    const Row rows[] = {
        {true, 60.0f, 0.0f, 0.0f, 0.6f},
        {false, 0.0f, 40.0f, 0.0f, 0.4f},
        {true, 50.0f, 0.0f, 0.5f, 0.5f + 0.9f * 0.5f},
        {true, 50.0f, 0.0f, -0.5f, 0.5f - 0.2f * 0.5f},
        {true, 250.0f, 0.0f, 1.0f, 1.0f},
    };
    TestCar car;
    AIVehicleRacecar* racer = LoadRacer(car);
    ScriptedRace race;
    // This play mode takes the skill from the rating; the difficulty bands of the quick race play
    // no part in the expected values.
    race.playMode = 3;
    AI::RaceStatusService::Scoped installed(race);
    racer->SetRacerRecord(Record());
    for (const Row& r : rows) {
        race.hasRating = r.hasRating;
        race.rating = r.rating;
        race.largestRating = r.largest;
        race.skillShift = r.shift;
        racer->ComputeSkill();
        // The derived skill goes through the same step and halving as in a quick race. A rating of
        // 60 gives 0.6, then 0.8, then 0.4; the positive shift gives 0.95, then 1.15 held to 1,
        // then 0.5.
        EXPECT_NEAR(racer->GetSkill(), std::min(r.derived + 0.2f, 1.0f) * 0.5f, 1e-6f)
            << r.rating << " " << r.shift;
    }
}

TEST_F(RacerFixture, TheRacerRecordChoosesTheTuningColumns) {
    TestCar car;
    AIVehicleRacecar* racer = LoadRacer(car);
    ScriptedRace race;
    race.raceMode = 1; // row 0
    // The columns and the detached flag are set before the record is given, because the tuning is
    // checked straight after SetRacerRecord with no other call in between.
    race.tuningColumn = 0;
    race.tuningColumn2 = 0;
    race.detached = true;
    AI::RaceStatusService::Scoped installed(race);
    racer->SetRacerRecord(Record());
    EXPECT_EQ(racer->GetRacerRecord(), Record());
    EXPECT_EQ(racer->GetTuningColumn(), 0);
    EXPECT_EQ(racer->GetTuningA().GetCollectionKey(), AIVehicle::kTuningA[0][0]);
    EXPECT_EQ(racer->GetTuningB().GetCollectionKey(), AIVehicle::kTuningB[0][0]);
    // An opponent that asks for it takes the car out of avoidance.
    EXPECT_FALSE(racer->IsAvoidable());

    // A column out of range from the record is held to the table.
    race.tuningColumn = 7;
    // ComputeSkill reads the column again, so the same record can move the car to other tuning.
    // Here 7 becomes 2, the last column.
    racer->ComputeSkill();
    EXPECT_EQ(racer->GetTuningColumn(), 2);
}

TEST_F(RacerFixture, HeatIsCappedAndRemembersChangesOffRace) {
    TestCar car;
    AIVehicleRacecar* racer = LoadRacer(car);
    EXPECT_EQ(racer->GetHeat(), 1.0f);
    racer->SetHeat(7.0f);
    EXPECT_EQ(racer->GetHeat(), 5.0f);
    // The heat did move, from 1 to 5, but a change is remembered as off-race only when a race
    // status can say that no race is on.
    EXPECT_FALSE(racer->HasHeatChangedOffRace()); // no race status at all

    ScriptedRace race;
    race.state = 0; // roaming
    AI::RaceStatusService::Scoped installed(race);
    racer->SetHeat(2.0f);
    EXPECT_TRUE(racer->HasHeatChangedOffRace());
    EXPECT_FALSE(racer->IsRacingUnderRules());
    race.state = 1;
    racer->SetHeat(3.0f);
    EXPECT_TRUE(racer->IsRacingUnderRules());
    race.pursuit = true;
    // The heat is already 3. It is set again so that a SetHeat lies between the change in the race
    // and the check, as in the steps above.
    racer->SetHeat(3.0f);
    EXPECT_FALSE(racer->IsRacingUnderRules());
}

TEST_F(RacerFixture, OffencesCountOnlyWhereTheRaceAllows) {
    TestCar car;
    AIVehicleRacecar* racer = LoadRacer(car);
    racer->AddOffenceA(1);
    EXPECT_EQ(racer->GetOffenceA(), 0); // no race status
    ScriptedRace race;
    AI::RaceStatusService::Scoped installed(race);
    struct Row {
        int state;
        bool parameters;
        bool allows;
        bool counts;
    };
    // Roaming (state 0) counts offences whatever the other fields say. In state 1 both the
    // parameters and their permission are needed, and the last two rows differ only in the
    // parameters.
    for (const Row& r : {Row{0, false, false, true}, Row{1, true, false, false}, Row{1, true, true, true},
                         Row{1, false, true, false}}) {
        // Without clearing, the 2 and 3 counted in the first row would still stand in the second,
        // which expects 0.
        racer->ClearOffences();
        race.state = r.state;
        race.parameters = r.parameters;
        race.offencesCount = r.allows;
        // The two amounts differ so that a mix-up of the counters would show.
        racer->AddOffenceA(2);
        racer->AddOffenceB(3);
        EXPECT_EQ(racer->GetOffenceA(), r.counts ? 2 : 0) << r.state << r.parameters << r.allows;
        EXPECT_EQ(racer->GetOffenceB(), r.counts ? 3 : 0) << r.state << r.parameters << r.allows;
    }
}

TEST_F(RacerFixture, StartRacePlacesTheCarAndRaisesTheHeat) {
    TestCar car;
    AIVehicleRacecar* racer = LoadRacer(car);
    EXPECT_EQ(racer->GetGoalKey(), AI::ClassKey("AIGoalRacer"));
    ASSERT_NE(racer->GetGoal(), nullptr);
    // Without a road under the car the race cannot be attempted yet.
    EXPECT_EQ(racer->GetGoal()->GetCurrentAction(), nullptr);
    // The car is put to sleep first, so that the active state checked below can only come from
    // StartRace.
    car.activity = IVehicle::STATE_INACTIVE;
    car.SetLockMask(0x05);
    racer->StartReverseTimer(3.0f); // no gearbox: nothing
    EXPECT_FALSE(racer->IsReverseTimerRunning());
    RacerStartRecord start{Vector3{10.0f, 0.0f, 20.0f}, 15.0f, Vector3{0.0f, 0.0f, 1.0f}, 0.5f};
    racer->StartRace(start);
    EXPECT_EQ(car.activity, IVehicle::STATE_ACTIVE);
    EXPECT_EQ(car.places, 1);
    EXPECT_EQ(car.Body()->position.x, 10.0f);
    EXPECT_EQ(car.speed, 15.0f);
    EXPECT_EQ(racer->GetHeat(), 1.0f);
    // Starting drops the goal that loading had set, and the key falls back to its default.
    // SetRaceState is what chooses a goal, as the next test shows.
    EXPECT_EQ(racer->GetGoalKey(), UCrc32());
}

TEST_F(RacerFixture, RaceStatesChooseTheGoalAndRaceMode) {
    TestCar car;
    AIVehicleRacecar* racer = LoadRacer(car);
    for (int mode : {0, 1, 2, 3}) {
        racer->SetRaceState(mode);
        EXPECT_EQ(car.raceMode, mode);
        EXPECT_EQ(racer->GetGoalKey(), AI::ClassKey(mode == 2 ? "AIGoalStopShort" : "AIGoalRacer")) << mode;
    }
    // The target is made valid first; otherwise its being invalid after the reset would prove
    // nothing.
    racer->GetTarget()->SetPoint(Vector3{}, Vector3{0.0f, 0.0f, 1.0f});
    racer->ResetRaceState();
    EXPECT_EQ(car.raceMode, 0);
    EXPECT_EQ(racer->GetGoalKey(), AI::ClassKey("AIGoalRacer"));
    EXPECT_FALSE(racer->GetTarget()->IsValid());
    // No road network: the navigator stays invalid and the path empty.
    EXPECT_FALSE(racer->GetRoadNav()->IsValid());
    EXPECT_EQ(racer->GetPathRing()->GetCount(), 0);
    // On a road the reset places it at the car, on the lane nearest it.
    RoadNetTest::LoadedNetwork road(RoadNetTest::Straight(Vector3{0.0f, 0.0f, -100.0f}, 4, 50.0f), 20.0f);
    // The car is moved before the reset, which takes the navigator's place from the body. The road
    // starts at z = -100 in pieces of 50 m, so z = 10 lies in the third, segment 2.
    car.Body()->position = Vector3{1.0f, 0.0f, 10.0f};
    racer->ResetRaceState();
    const WRoadNav& nav = *racer->GetRoadNav();
    ASSERT_TRUE(nav.IsValid());
    EXPECT_EQ(nav.segment, 2);
    EXPECT_NEAR(nav.position.z, 10.0f, 1e-3f);
    EXPECT_EQ(nav.pathMode, WRoadNav::kPathRoad);
}

TEST_F(RacerFixture, RammingTrafficCountsAnInsuranceClaim) {
    struct Row {
        const char* what;
        bool traffic;
        float impulse;
        float ownSpeed; // towards the other car
        float otherSpeed;
        bool claim;
    };
    // A claim needs three things at once: the other car is traffic, the impulse is high enough (5
    // is, 3 is not), and the closing speed passes 2.777778. The third row fails on the last, since
    // 5 - 3 = 2.
    const Row rows[] = {
        {"traffic rammed", true, 5.0f, 5.0f, 0.0f, true},
        {"traffic, slow closing", true, 5.0f, 2.0f, 0.0f, false},
        {"traffic ahead pulling away", true, 5.0f, 5.0f, 3.0f, false},
        {"traffic, light touch", true, 3.0f, 8.0f, 0.0f, false},
        {"a racer rammed", false, 5.0f, 8.0f, 0.0f, false},
    };
    ScriptedRace race;
    AI::RaceStatusService::Scoped installed(race);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The race outlives the rows, so its count starts again here. The cars are new in each
        // row, and the last claim time with them, starting at -1.
        race.claims = 0;
        TestCar own;
        AIVehicleRacecar* racer = LoadRacer(own);
        racer->SetRacerRecord(Record());
        TestCar other(r.traffic ? DRIVER_TRAFFIC : DRIVER_RACER);
        other.LoadDriver(r.traffic ? "AIVehicleEmpty" : "AIVehicleRacecar");
        // Declared after the other car, the mark is destroyed before the car it points to.
        std::unique_ptr<TrafficMark> mark = r.traffic ? std::make_unique<TrafficMark>(&other) : nullptr;
        // This car is the first party, moving along +z into the other; the
        // normal points from the other towards it.
        own.Body()->velocity = Vector3{0.0f, 0.0f, r.ownSpeed};
        other.Body()->velocity = Vector3{0.0f, 0.0f, r.otherSpeed};
        Sim::Collision::Info info{};
        info.normal[2] = -1.0f;
        info.impulse = r.impulse;
        info.firstOwner = ISimable::HandleValue(own.GetInstanceHandle());
        info.secondOwner = ISimable::HandleValue(other.GetInstanceHandle());
        // The clock moves on so that the time of a hit differs from both 0, the date of a hit that
        // is no ram, and -1, the time of no claim.
        Fixture::Tick(3.0f);
        const float now = Sim::GetTime();
        static_cast<ICause*>(racer)->OnCollision(info, &own, &other);
        EXPECT_EQ(race.claims, r.claim ? 1 : 0);
        EXPECT_EQ(racer->GetLastClaimTime(), r.claim ? now : -1.0f);
        // The hit car is stamped with this cause; a hit that is no ram dates
        // from time 0.
        EXPECT_EQ(other.cause, static_cast<ICause*>(racer)->GetInstanceHandle());
        // A ram depends on closing speed alone, a claim on more. The light touch closes at 8, so
        // it stamps the current time and yet makes no claim.
        const bool rammed = r.ownSpeed - r.otherSpeed > 2.777778f;
        EXPECT_EQ(other.causeTime, rammed ? now : 0.0f);
    }
}

TEST_F(RacerFixture, TheReverseTimerBacksTheCarUpThenPutsItInFirst) {
    TestCar car;
    HumanTest::Gearbox gearbox(&car); // keeps the gear it is shifted to
    AIVehicleRacecar* racer = LoadRacer(car);
    // The timer does nothing while the driver has no gearbox, so this call must come before
    // StartReverseTimer.
    racer->ResetState(); // fetches the gearbox
    racer->StartReverseTimer(0.5f);
    EXPECT_EQ(gearbox.gear, 0);
    EXPECT_TRUE(racer->IsReverseTimerRunning());
    // Set here so that the end of the timer has something to clear.
    racer->SetHardTurn(true);
    for (int i = 0; i < 20; ++i)
        Fixture::Tick(); // a third of a second
    EXPECT_TRUE(racer->IsReverseTimerRunning());
    EXPECT_EQ(gearbox.gear, 0);
    // With the 20 ticks before, this makes 32, or 0.53 s. The two ticks beyond the half second
    // leave room for a driver that steps every other tick.
    for (int i = 0; i < 12; ++i)
        Fixture::Tick();
    EXPECT_FALSE(racer->IsReverseTimerRunning());
    EXPECT_EQ(racer->GetReverseTimer(), 0.0f);
    EXPECT_FALSE(racer->IsHardTurn());
    EXPECT_EQ(gearbox.gear, 2);

    // Started while in reverse it goes forward again.
    gearbox.gear = 0;
    racer->StartReverseTimer(1.0f);
    EXPECT_EQ(gearbox.gear, 2);
}

// The rigid-body vehicle's contact rules as the driver sets them.
class ContactLog : public IRBVehicle {
public:
    // Nothing hands the log to the driver. Its tie to the car is the owner given here, so it has
    // to be built before the driver is loaded and sets its first goal.
    explicit ContactLog(UCOM::Object* owner) : IRBVehicle(owner) {}
    ~ContactLog() override = default;
    void SetPositionAfterStep(const Vector3&) override {}
    void SetContactMass(float) override {}
    void SetContactCenterOffset(const Vector3&) override {}
    void EnableVehicleContacts(bool) override {}
    bool AreVehicleContactsEnabled() const override { return true; }
    void SetRaceContactRule(bool) override {}
    // Only the latest call is kept, so a test must check the key and the seconds before the next
    // call replaces them.
    void DisableCollisions(uint32_t key, float seconds) override {
        offKey = key;
        offSeconds = seconds;
    }
    uint32_t GetCollisionsOffKey() const override { return offKey; }
    void SetContactSpecs(unsigned index, const Attrib::Instance& specs) override {
        // Indices are appended as they come, so the log also holds the order in which the driver
        // sets them.
        specIndices.push_back(index);
        specCollections.push_back(specs.GetCollectionKey());
    }
    const Attrib::Instance& GetContactSpecs(unsigned) const override { return none; }

    // Neither 99 nor -1 is a value the test expects, so a call that never came cannot pass for one
    // that did.
    uint32_t offKey = 99;
    float offSeconds = -1.0f;
    std::vector<unsigned> specIndices;
    std::vector<uint32_t> specCollections;
    Attrib::Instance none;
};

TEST_F(RacerFixture, GoalsSetTheContactRulesAndKinematicDrivingLeavesTheCarIntangible) {
    struct Case {
        DriverClass driver;
        std::vector<unsigned> indices;
    };
    // The same racer driver is loaded in all three cases. What differs is the driver class of the
    // car, and that decides which contact specs are set and in what order; a ghost gets none.
    for (const Case& c :
         {Case{DRIVER_RACER, {0, 6, 7, 3}}, Case{DRIVER_HUMAN, {6, 7, 0, 3}}, Case{DRIVER_GHOST, {}}}) {
        TestCar car(c.driver);
        ContactLog contacts(&car);
        AIVehicleRacecar* racer = LoadRacer(car); // sets its racing goal
        EXPECT_EQ(contacts.specIndices, c.indices) << c.driver;

        racer->EnterKinematicMode();
        racer->LeaveKinematicMode(false);
        EXPECT_EQ(contacts.offKey, 4u);
        EXPECT_EQ(contacts.offSeconds, 1.0f);
        // Going back to a racing state ends the intangible second early: key 0 with 0 s replaces
        // key 4 with 1 s.
        racer->SetRaceState(IVehicle::RACE_MODE_GRIP);
        EXPECT_EQ(contacts.offKey, 0u);
        EXPECT_EQ(contacts.offSeconds, 0.0f);
    }
}

// An explosion that went off at a time a test sets.
class TestExplosion : public UCOM::Object, public IExplosion {
public:
    explicit TestExplosion(float t) : UCOM::Object(1), IExplosion(this), time(t) {}
    Vector3 GetPosition() const override { return Vector3{0.0f, 0.0f, 0.0f}; }
    float GetRadius() const override { return 1.0f; }
    uint32_t GetFlags() const override { return kAffectsVehicles; }
    // With no cause of its own, the explosion cannot be the source of the handle that the hit car
    // is stamped with.
    HCAUSE GetCause() const override { return nullptr; }
    float GetExpansionSpeed() const override { return 0.0f; }
    bool HasSecondaryStimulus() const override { return false; }
    float GetEventTime() const override { return time; }
    float time;
};

TEST_F(RacerFixture, WhatTheCauseSetOffStampsWhatItReachesForTwoSeconds) {
    TestCar car;
    AIVehicleRacecar* racer = LoadRacer(car);
    TestCar hit(DRIVER_TRAFFIC);
    Fixture::Tick(5.0f);
    auto* cause = static_cast<ICause*>(racer);
    // Five seconds on, this one is 2.5 s old and leaves no stamp, while the one at 3.0 is exactly
    // 2 s old and still counts.
    TestExplosion old(2.5f);
    cause->OnHit(&old, &hit);
    EXPECT_EQ(hit.cause, nullptr);
    TestExplosion recent(3.0f);
    cause->OnHit(&recent, &hit);
    EXPECT_EQ(hit.cause, cause->GetInstanceHandle());
    // The stamp carries the time of the explosion, not the time at which the hit is told.
    EXPECT_EQ(hit.causeTime, 3.0f);
    cause->OnHit(nullptr, &hit); // nothing to tell
}

TEST_F(RacerFixture, ARacerOffTheWorldDrivesKinematicallyForAtLeastASecond) {
    TestCar car;
    AIVehicleRacecar* racer = LoadRacer(car);
    car.speed = 10.0f;
    car.offWorld = true;
    // The racer steps every other tick; its next step finds it off the world.
    Fixture::Tick();
    Fixture::Tick();
    ASSERT_TRUE(racer->IsKinematic());
    // The second is counted from here, the last moment the car was off the world, and not from
    // when kinematic driving began.
    const float lastWanted = Sim::GetTime();
    car.offWorld = false;
    int ticks = 0;
    // The limit of 600 ticks, ten seconds, turns a racer that never leaves the mode into a failed
    // check instead of an endless loop.
    while (racer->IsKinematic() && ticks < 600) {
        Fixture::Tick();
        ++ticks;
    }
    EXPECT_FALSE(racer->IsKinematic());
    EXPECT_GE(Sim::GetTime() - lastWanted, 1.0f);
    // The tenth of a second above the minimum covers the steps the racer takes only every other
    // tick.
    EXPECT_LT(Sim::GetTime() - lastWanted, 1.1f);
    EXPECT_EQ(car.places, 1);
    EXPECT_EQ(car.activity, IVehicle::STATE_ACTIVE);

    // A car the player drives, or one already finished and out, stays
    // physical off the world.
    ScriptedRace race;
    AI::RaceStatusService::Scoped installed(race);
    racer->SetRacerRecord(Record());
    race.finishReasons = AIVehicleRacecar::kFinishedReason | AIVehicleRacecar::kOutReason;
    car.offWorld = true;
    // NeedsKinematic is asked directly, without a tick, so each answer follows from the race
    // fields as they stand.
    EXPECT_FALSE(racer->NeedsKinematic());
    // Having finished is not enough to stay physical; the car must be out as well.
    race.finishReasons = AIVehicleRacecar::kFinishedReason;
    EXPECT_TRUE(racer->NeedsKinematic());
    // The reasons stay as they were, so it is the online flag alone that turns the answer round.
    race.online = true;
    EXPECT_FALSE(racer->NeedsKinematic());
}

} // namespace
} // namespace DriverTest
