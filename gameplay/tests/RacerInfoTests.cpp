// The racer: its per-step measurements over a scripted vehicle, its resets,
// its named timer, its finish reason and its route distance.
#include "gameplay/GCareer.h"
#include "gameplay/ShadowCarRecords.h"
#include "gameplay/Timeline.h"
#include "gameplay/tests/RaceRig.h"

using namespace RaceRig;

namespace {

// Adds nothing to RaceFixture; it gives these tests their own suite name, while the tests further
// down use RaceFixture directly.
class Racer : public RaceFixture {};

// One update of dt seconds at a forward speed, the clock moved first.
void Drive(GRacerInfo& racer, Car& car, float speed, float dt) {
    // The speed goes on the z axis alone, so a step of dt seconds covers speed * dt metres. The
    // clock has to move before Update, because the marks below are compared with the race time as
    // it stands at the end of the step.
    car.velocity = {0, 0, speed};
    Sim::AdvanceTime(dt);
    racer.Update(dt);
}

// Speeds are in metres per second while the band limits are in miles per hour: 70 mph is about
// 31.3 m/s and 150 mph about 67.1 m/s. The speeds are picked to fall on either side of those two
// limits.
TEST_F(Racer, SeventyToOneFiftyKeepsTheLongerRun) {
    UseRace(0);
    GRacerInfo& r = AddRacer(1);
    Car& car = mVehicles.cars.begin()->second;
    r.state = kRacerStateRacing;
    for (float v : {30.0f, 40.0f, 50.0f, 60.0f, 70.0f})
        Drive(r, car, v, 1.0f);
    // 30 m/s is still below the band, the run opens on the step at 40 and closes on the step at
    // 70, so it spans the three one-second steps to 50, 60 and 70.
    EXPECT_FLOAT_EQ(r.time70To150, 3.0f);
    EXPECT_FLOAT_EQ(r.results.topSpeed, 70.0f);
    // Down below 70 mph, then a two-second run: the three seconds stay.
    for (float v : {20.0f, 40.0f, 50.0f, 70.0f})
        Drive(r, car, v, 1.0f);
    // The second run opens at 40 and closes at 70 two steps later. Two seconds is the quicker
    // time, yet the stored value is the longer one.
    EXPECT_FLOAT_EQ(r.time70To150, 3.0f);
    // The band ends at 2 because the last speed, 70 m/s, lies above 150 mph.
    EXPECT_EQ(r.speedBand, 2);
}

// The racer is never put into the racing state here, so the marks must be taken from race type 16
// and the distance driven alone. The race timer is started by hand, as no StartRace call does it.
TEST_F(Racer, DistanceMarksTakeTheRaceTimeWhenReached) {
    UseRace(16);
    GRacerInfo& r = AddRacer(1);
    Car& car = mVehicles.cars.begin()->second;
    r.raceTimer.Reset(0.0f);
    r.raceTimer.Start();
    // Pairs a distance with a pointer to the member that stores its time, so one loop can check
    // three different fields.
    struct Mark {
        float distance;
        float GRacerInfo::*time;
    };
    const Mark marks[] = {{GRacerInfo::kMark60Ft, &GRacerInfo::time60Ft},
                          {GRacerInfo::kMarkEighthMile, &GRacerInfo::timeEighthMile},
                          {GRacerInfo::kMarkQuarterMile, &GRacerInfo::timeQuarterMile}};
    for (const Mark& m : marks) {
        // Just short of the mark, then onto it.
        const float before = m.distance - r.distanceDriven - 0.001f;
        Drive(r, car, before, 1.0f);
        EXPECT_EQ(r.*m.time, 0.0f) << m.distance;
        // This covers the missing 0.001 m and 0.25 m more, so rounding in the summed distance
        // cannot leave the racer short of the mark.
        Drive(r, car, 0.001f + 0.25f, 1.0f);
        // The stored time is the race time at the end of the step that reached the mark; it is not
        // interpolated back to the exact crossing.
        EXPECT_FLOAT_EQ(r.*m.time, r.GetRaceTime()) << m.distance;
    }
    const float quarter = r.timeQuarterMile;
    Drive(r, car, 30.0f, 1.0f);
    EXPECT_EQ(r.timeQuarterMile, quarter); // set once
}

// The race clock runs from the first step, but the state decides whether a speed counts. 50 m/s is
// about 112 mph and would pass both limits, yet it leaves no trace before the racing state is set.
TEST_F(Racer, ZeroToSixtyOnlyWhileRacing) {
    UseRace(0);
    GRacerInfo& r = AddRacer(1);
    Car& car = mVehicles.cars.begin()->second;
    r.raceTimer.Start();
    Drive(r, car, 50.0f, 1.0f); // state 1: neither top speed nor marks
    EXPECT_EQ(r.results.topSpeed, 0.0f);
    EXPECT_EQ(r.time0To60, 0.0f);
    r.state = kRacerStateRacing;
    Drive(r, car, 30.0f, 1.0f);
    // 30 m/s is about 67 mph, enough for the 60 mark but not the 100 mark. The time is 2 s and not
    // 1 s because the step taken before the racing state also ran on the race clock.
    EXPECT_FLOAT_EQ(r.time0To60, 2.0f);
    EXPECT_EQ(r.time0To100, 0.0f);
    Drive(r, car, 45.0f, 1.0f);
    // 45 m/s is about 100.7 mph, just over the limit, and is reached on the third one-second step.
    EXPECT_FLOAT_EQ(r.time0To100, 3.0f);
}

// Rolling 0.36 m before the start counts as a false start in race types 16 and 21, while 0.35 m
// does not. Types 22 and 0 let the racer roll, even 5 m in the last case.
TEST_F(Racer, RollingBeforeADragStartIsAFalseStart) {
    struct Case {
        int type;
        float rolled;
        bool falseStart;
    } cases[] = {
        {16, 0.36f, true}, {21, 0.36f, true}, {16, 0.35f, false}, {22, 0.36f, false}, {0, 5.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case gets a new race status so that flags and results from the previous one cannot
        // leak in. mRace must be pointed at the new instance before UseRace and AddRacer are
        // called.
        GRaceStatus::DestroyInstance();
        mRace = GRaceStatus::CreateInstance();
        UseRace(c.type);
        GRacerInfo& r = AddRacer(1);
        // mOpponents owns the opponent and the racer gets a plain pointer, so the object has to
        // stay in the list while the racer may use it.
        mOpponents.push_back(std::make_unique<GOpponent>(GOpponent::kLocal | GOpponent::kArtificial, 9));
        r.opponent = mOpponents.back().get();
        r.distanceDriven = c.rolled;
        // Throws away what the setup posted, so that the count below covers StartRace alone.
        Drain();
        r.StartRace();
        // Expected in every case: a false start still marks the racer as started, and the finish
        // notice comes in addition to that.
        EXPECT_TRUE(r.TestFlags(kRacerStarted));
        const auto finished = OfKind(Drain(), Hermes::MNotifyRacerFinished::kKind.GetValue());
        ASSERT_EQ(finished.size(), c.falseStart ? 1u : 0u);
        if (c.falseStart) {
            EXPECT_EQ(finished[0].port, Hermes::Ports::kGameplay.GetValue());
            EXPECT_EQ(finished[0].words[1], 0x40Au);
        }
    }
}

// Every field first gets a value that differs from its reset value, so a field the reset skips
// will show. ResetRaceData must clear the race results but keep identity and setup; ResetAll then
// clears those too.
TEST_F(Racer, ResetsKeepWhatTheyShould) {
    UseRace(0);
    GRacerInfo& r = AddRacer(1);
    r.SetHandicap(1.0f);
    r.SetHandicap(1.0f);
    // SetHandicap adds to the handicap: two calls with 1.0 give 2.0.
    EXPECT_FLOAT_EQ(r.handicap, 2.0f);
    r.group = 1;
    r.placeChange = 2;
    r.speedRatingFactor = 0.5f;
    r.nextGoal = 77;
    // Three flags go in and just kRacerCountdownDisabled may come out of the per-race reset; the
    // totalled and started flags belong to the race that ended.
    r.flags = kRacerCountdownDisabled | kRacerTotalled | kRacerStarted;
    r.results.finishReason = kCrossedLine;
    r.results.points = 5;
    r.completion = 42;
    r.completionTimes[42] = 9;
    r.trapPlaces[3] = 2;
    r.place = 3;
    r.state = kRacerStateRacing;
    r.wreckSideDirection = {1, 0, 0};
    std::strcpy(r.name, "Racer");

    r.ResetRaceData();
    EXPECT_EQ(r.flags, static_cast<uint32_t>(kRacerCountdownDisabled));
    EXPECT_EQ(r.results.finishReason, 0u);
    EXPECT_EQ(r.results.points, 0.0f);
    // Lap times reset to -1 and not to 0, and trap places likewise, so code reading them must not
    // take 0 as the unset value.
    EXPECT_EQ(r.results.bestLapTime, -1.0f);
    EXPECT_EQ(r.lastLapTime, -1.0f);
    EXPECT_EQ(r.trapPlaces[3], -1);
    EXPECT_EQ(r.completion, 0.0f);
    EXPECT_EQ(r.completionTimes[42], 0.0f);
    EXPECT_EQ(r.place, 0);
    EXPECT_EQ(r.state, kRacerStateReset);
    // The direction was set to the x axis above; the reset turns it to z, so it never becomes a
    // zero vector.
    EXPECT_EQ(r.wreckSideDirection.z, 1.0f);
    // Kept by the per-race reset.
    EXPECT_FLOAT_EQ(r.handicap, 2.0f);
    EXPECT_EQ(r.group, 1);
    EXPECT_EQ(r.placeChange, 2);
    EXPECT_EQ(r.speedRatingFactor, 0.5f);
    EXPECT_EQ(r.nextGoal, 77u);
    EXPECT_STREQ(r.name, "Racer");
    EXPECT_EQ(r.index, 0);
    EXPECT_NE(r.simable, nullptr);
    EXPECT_EQ(mVehicles.cars.begin()->second.inputBlock, 0);

    // After this the racer is unbound: index is -1 and it has no simable. The rating factor goes
    // back to 1 where the other numbers go to 0.
    r.ResetAll();
    EXPECT_EQ(r.index, -1);
    EXPECT_EQ(r.simable, nullptr);
    EXPECT_EQ(r.handicap, 0.0f);
    EXPECT_EQ(r.group, 0);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.speedRatingFactor, 1.0f);
    EXPECT_EQ(r.nextGoal, 0u);
    EXPECT_STREQ(r.name, "");
}

// A racer has a single timer slot. Setting it again under the same name restarts it, while another
// name is refused as long as it runs.
TEST_F(Racer, NamedTimerFiresOnceUnderItsStoredName) {
    UseRace(0);
    GRacerInfo& r = AddRacer(1);
    EXPECT_TRUE(r.SetTimer("lap", 2.0f));
    EXPECT_TRUE(r.SetTimer("lap", 5.0f)); // same name: restarted with 5 s
    EXPECT_FALSE(r.SetTimer("other", 1.0f));
    // Four seconds pass in silence. Had the first setting of 2 s still counted, the timer would
    // have fired on the second update.
    for (int i = 0; i < 4; ++i)
        r.Update(1.0f);
    EXPECT_TRUE(OfKind(Drain(), Hermes::MNotifyRacerTimer::kKind.GetValue()).empty());
    r.Update(1.0f);
    auto fired = OfKind(Drain(), Hermes::MNotifyRacerTimer::kKind.GetValue());
    ASSERT_EQ(fired.size(), 1u);
    // The message carries the address of the name and not its characters, so the string it points
    // to must still be alive when the message is read.
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(fired[0].words[0])), "lap");
    // Ten more seconds without a message show that the timer does not repeat. The slot is free
    // again, which is why the long name below is accepted.
    for (int i = 0; i < 10; ++i)
        r.Update(1.0f);
    EXPECT_TRUE(OfKind(Drain(), Hermes::MNotifyRacerTimer::kKind.GetValue()).empty());

    // A 25-character name is kept as its first 19 and answers only to them.
    const char* longName = "abcdefghijklmnopqrstuvwxy";
    EXPECT_TRUE(r.SetTimer(longName, 1.0f));
    EXPECT_STREQ(r.elapsedTimer.name, "abcdefghijklmnopqrs");
    // The given name is compared in full with the stored, shortened one, so the very string passed
    // to SetTimer does not stop the timer.
    r.KillTimer(longName);
    EXPECT_TRUE(r.elapsedTimer.active);
    r.KillTimer("abcdefghijklmnopqrs");
    EXPECT_FALSE(r.elapsedTimer.active);
}

// The second call must leave the stored reason alone and post nothing, so listeners get a single
// finish notice for the racer.
TEST_F(Racer, OnlyTheFirstFinishReasonCounts) {
    UseRace(0);
    GRacerInfo& r = AddRacer(1);
    r.SetFinishReason(kCrossedLine);
    r.SetFinishReason(kKnockedOut);
    EXPECT_EQ(r.results.finishReason, static_cast<uint32_t>(kCrossedLine));
    const auto finished = OfKind(Drain(), Hermes::MNotifyRacerFinished::kKind.GetValue());
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].port, Hermes::Ports::kOnlineHub.GetValue());
    EXPECT_EQ(finished[0].words[1], 6u);
}

// The order is fixed: player exit, race exit, race enter, player enter. The player's exit carries
// the old state, 1, and the player's enter the new one, 8.
TEST_F(Racer, StateChangesPostExitThenEnter) {
    UseRace(0);
    GRacerInfo& r = AddRacer(1);
    r.SetState(kRacerStateReset); // unchanged: nothing
    EXPECT_TRUE(Drain().empty());
    r.SetState(kRacerStateRacing);
    const auto heard = Drain();
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].kind, Hermes::MPlayerStateExit::kKind.GetValue());
    EXPECT_EQ(heard[0].words[1], 1u);
    EXPECT_EQ(heard[1].kind, Hermes::MRaceStateExit::kKind.GetValue());
    EXPECT_EQ(heard[2].kind, Hermes::MRaceStateEnter::kKind.GetValue());
    EXPECT_EQ(heard[3].kind, Hermes::MPlayerStateEnter::kKind.GetValue());
    EXPECT_EQ(heard[3].words[1], 8u);
}

// Distances run from node to node along the lap. When the end node has a smaller distance than the
// start node, the segment crosses the lap line, so one lap length is added to the end and the
// result is brought back below a lap.
TEST_F(Racer, RouteDistanceCrossesTheLapLine) {
    UseRace(6, 0x100); // laps
    GRacerInfo& r = AddRacer(1);
    mRace->lapLength = 1000.0f;
    mRace->nodeDistances = {{1, 900.0f}, {2, 100.0f}, {3, 300.0f}};
    // Segment 12 ends at node 9, which has no entry in the node distances, so its lookup must fail
    // although the segment itself exists.
    mWorld.segments = {{10, {1, 2}}, {11, {2, 3}}, {12, {1, 9}}};
    struct Case {
        uint16_t segment;
        float fraction;
        bool reverse;
        bool found;
        float distance;
    } cases[] = {
        {10, 0.25f, false, true, 950.0f}, // 900 + 0.25 * (100 + 1000 - 900)
        {10, 0.75f, false, true, 50.0f},  // past the line, reduced by the lap
        {11, 0.5f, false, true, 200.0f},
        {11, 0.5f, true, true, 700.0f}, // reversed: 300 -> 100 crosses the line, 800 long
        {12, 0.5f, false, false, 0.0f}, // an end off the route
        {99, 0.5f, false, false, 0.0f}, // unknown segment
    };
    for (const Case& c : cases) {
        float d = -1.0f;
        EXPECT_EQ(r.GetRouteDistance(d, c.segment, c.fraction, c.reverse), c.found) << c.segment;
        if (c.found) {
            EXPECT_NEAR(d, c.distance, 0.01f) << c.segment;
        }
    }
    // The road-position form: low 15 bits segment, top bit direction.
    float d = 0.0f;
    // Segment 11 reversed runs from 300 to 100 over the lap line, 800 long. 65535 is the far end
    // of the segment: 300 + 800 = 1100, less one lap of 1000, gives 100.
    ASSERT_TRUE(r.GetRouteDistanceOfRoadPosition(d, 0x8000 | 11, 65535));
    EXPECT_NEAR(d, 100.0f, 0.01f);
}

// One 1000 m route in two legs, and a single segment that covers it all, so the fraction along the
// segment is also the fraction of the race completed.
TEST_F(Racer, ProgressAlongAPointToPointRoute) {
    UseRace(0, 0, 1000.0f);
    GRacerInfo& r = AddRacer(1);
    Car& car = mVehicles.cars.begin()->second;
    car.driver = true;
    car.onRoad = true;
    mRace->raceLength = 1000.0f;
    mRace->firstLapLength = 1000.0f;
    mRace->lapLength = 1000.0f;
    mRace->numLegs = 2;
    mRace->legs[0] = 400.0f;
    mRace->legs[1] = 600.0f;
    mRace->keepsNodeDistances = true;
    mRace->nodeDistances = {{1, 0.0f}, {2, 1000.0f}};
    mWorld.segments = {{5, {1, 2}}};
    car.segmentWord = 5;
    car.positionWord = 45874; // 0.7 of the segment: 700 m
    r.Update(0.1f);
    // At 700 m the racer has passed the first leg, which ends at 400. The next checkpoint is the
    // end of the second at 400 + 600 = 1000, leaving 300 m.
    EXPECT_NEAR(r.distanceToCheckpoint, 300.0f, 0.1f);
    EXPECT_NEAR(r.completion, 70.0f, 0.01f);
    EXPECT_NEAR(r.bestCompletion, 70.0f, 0.01f);
    EXPECT_EQ(r.offRoute, 0);
    EXPECT_EQ(r.completionTimes[70], r.GetRaceTime());
    // Off the road: the snapshot stays and the racer is off route.
    car.lateralOffset = -1.5f;
    r.Update(0.1f);
    EXPECT_EQ(r.offRoute, 1);
    // A car without a driver component is skipped by the route check and
    // the progress: both keep what they had.
    car.driver = false;
    // The car is back on the road and at the very end of the segment, so an update that did not
    // skip it would clear offRoute and raise completion to about 100.
    car.lateralOffset = 0.0f;
    car.positionWord = 65535;
    r.Update(0.1f);
    EXPECT_EQ(r.offRoute, 1);
    EXPECT_NEAR(r.completion, 70.0f, 0.01f);
}

// The distance is measured from where the front came up to where the car is now. Only the first
// finished wheelie counts.
TEST_F(Racer, WheelieMeasuresDistanceWhileTheFrontIsUp) {
    UseRace(19);
    GRacerInfo& r = AddRacer(1);
    Car& car = mVehicles.cars.begin()->second;
    car.player = true;
    r.state = kRacerStateRacing;
    car.frontUp = true;
    car.forward = {0, 0.1f, 0.995f};
    r.Update(0.1f); // starts, sent at once
    auto heard = Log();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, Hermes::MWheelieStart::kKind.GetValue());
    // 50 m lies below the 76.2 m limit and 80 m above it, so the flasher for passing it belongs to
    // the second of these updates.
    car.position = {0, 0, 50.0f};
    r.Update(0.1f);
    car.position = {0, 0, 80.0f};
    r.Update(0.1f);
    EXPECT_FLOAT_EQ(r.results.wheelieDistance, 80.0f);
    car.frontUp = false;
    r.Update(0.1f);
    EXPECT_EQ(r.inWheelie, 0);
    EXPECT_EQ(r.wheelieDone, 1);
    heard = Drain();
    EXPECT_EQ(OfKind(heard, Hermes::MWheelieEnd::kKind.GetValue()).size(), 1u);
    // One flasher past 76.2 m and one with the distance at the end.
    EXPECT_EQ(OfKind(heard, kFlasherKind).size(), 2u);
    // After a completed wheelie, a new one adds nothing.
    car.frontUp = true;
    r.Update(0.1f);
    // A further 10 m with the front up, which would show in the result if the second wheelie were
    // measured or added.
    car.position = {0, 0, 90.0f};
    r.Update(0.1f);
    EXPECT_FLOAT_EQ(r.results.wheelieDistance, 80.0f);
}

// The damage sets the totalled flag and the forced stop at once, before any update. After the next
// update there must be exactly one finish notice and one notice of the destroyed vehicle.
TEST_F(Racer, TotalledAIFinishesThroughTheWreckSequence) {
    UseRace(6);
    GRacerInfo& r = AddRacer(1);
    mOpponents.push_back(std::make_unique<GOpponent>(GOpponent::kLocal | GOpponent::kArtificial, 9));
    r.opponent = mOpponents.back().get();
    mRace->ApplyRacerDamage(r.simable, 3.0f);
    EXPECT_TRUE(r.TestFlags(kRacerTotalled));
    EXPECT_EQ(mVehicles.cars.begin()->second.forceStopMode, 1);
    r.Update(0.1f);
    const auto heard = Drain();
    const auto finished = OfKind(heard, Hermes::MNotifyRacerFinished::kKind.GetValue());
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].words[1], 0x2Au);
    EXPECT_EQ(OfKind(heard, Hermes::MNotifyVehicleDestroyed::kKind.GetValue()).size(), 1u);
}

// Indices and counts are checked by the racer itself, so callers may pass values out of range:
// they are ignored and nothing is written outside the tables.
TEST_F(Racer, BoundedTablesRefuseIndicesOutside) {
    UseRace(0);
    GRacerInfo& r = AddRacer(1);
    r.RecordSpeedTrap(16, 50.0f);
    r.RecordSpeedTrap(-1, 50.0f);
    EXPECT_EQ(r.trapCount, 0);
    r.RecordSpeedTrap(15, 50.0f);
    r.RecordSpeedTrap(15, 60.0f);
    // The second reading at trap 15 does not raise the count, which stands for different traps and
    // not for readings.
    EXPECT_EQ(r.trapCount, 1);
    for (int i = 0; i < 17; ++i)
        r.AddBonusLogEntry(static_cast<float>(i));
    // Seventeen entries are offered. The count stops at the log's size, and entry 15 keeps its own
    // value instead of being overwritten by a later one.
    EXPECT_EQ(r.bonusCount, GRacerInfo::kBonusLogSize);
    EXPECT_EQ(r.bonusLog[15], 15.0f);
    r.AddPoints(-5.0f);
    // Points never drop below zero: 0 - 5 is held at 0.
    EXPECT_EQ(r.results.points, 0.0f);
    // A finished 100 % has no entry: the 99 % reading stays.
    r.raceTimer.Reset(50.0f);
    // The table index is the completion with its fraction cut off, so 99.5 lands in entry 99 and
    // takes the timer's 50 s.
    r.completion = 99.5f;
    r.Update(0.1f);
    EXPECT_EQ(r.completionTimes[99], 50.0f);
    r.raceTimer.Reset(60.0f);
    r.completion = 100.0f;
    r.Update(0.1f);
    EXPECT_EQ(r.completionTimes[99], 50.0f);
}

} // namespace

namespace {

// The computer driver sits in slot 0 and the local player in slot 1. Both are started, but only
// slot 1 may reach the ghost calls.
TEST_F(RaceFixture, StartRaceRunsOnceForALocalPlayer) {
    // The overrides note the slot and start nothing, so the calls can be counted without real
    // timelines.
    struct Ghosts : ScriptedWorld {
        std::vector<int> recording, playing;
        void StartRecording(int slot) override { recording.push_back(slot); }
        void StartGhosts(int slot) override { playing.push_back(slot); }
    } ghosts;
    RaceWorldService::Scoped installed(ghosts);
    UseRace(6);
    AddRacer(1);
    GRacerInfo& human = AddRacer(2, true);
    human.StartRace();
    mRace->Slot(0).StartRace();
    EXPECT_EQ(ghosts.recording, std::vector<int>{1});
    EXPECT_EQ(ghosts.playing, std::vector<int>{1});
    Step(2.0f);
    // A second start must neither reset the race clock, still at 2 s, nor begin another recording.
    human.StartRace(); // started already: the clocks run on
    EXPECT_FLOAT_EQ(human.GetRaceTime(), 2.0f);
    EXPECT_EQ(human.results.lapsCompleted, 0);
    EXPECT_EQ(ghosts.recording.size(), 1u);
    // A new lap after more than a second records the lap time.
    human.NotifyLapStarted(2);
    EXPECT_FLOAT_EQ(human.lastLapTime, 2.0f);
    EXPECT_FLOAT_EQ(human.results.bestLapTime, 2.0f);
    EXPECT_EQ(human.results.lapsCompleted, 1);
}

} // namespace

namespace {

// Stands in for the race conditions, with both answers set by the test case.
class GhostConditions final : public ShadowRaceConditions {
public:
    bool IsRecordingAllowed() override { return allowed; }
    bool IsPracticeRace() override { return practice; }
    bool allowed = true;
    bool practice = true;
};

class GhostTelemetry final : public CareerServices {
public:
    void LogTelemetry(int category, int code, const char* text) override {
        // Joins category, code and text with slashes, so an expected event can be written as one
        // string such as 4/44/4.
        events.push_back(std::to_string(category) + "/" + std::to_string(code) + "/" + text);
    }
    std::vector<std::string> events;
};

// Recording and playback are decided apart. Recording needs a local player, no direct boot into a
// race and permission; playback needs the same player and boot conditions but a practice race in
// place of permission.
TEST_F(RaceFixture, GhostTimelinesRecordAndPlayForTheLocalPlayer) {
    const struct {
        const char* what;
        bool human, boot, practice, allowed;
        bool records, plays;
    } cases[] = {
        {"a local player in a practice race", true, false, true, true, true, true},
        {"recording not allowed", true, false, true, false, false, true},
        {"not a practice race: no ghosts", true, false, false, true, true, false},
        {"a computer driver", false, false, true, true, false, false},
        {"started straight into a race", true, true, true, true, false, false},
    };
    UseRace(6);
    // Goes up with each case, so every racer is added with a car number of its own.
    uintptr_t car = 10;
    for (const auto& c : cases) {
        GhostConditions conditions;
        conditions.practice = c.practice;
        conditions.allowed = c.allowed;
        ShadowRaceConditionsService::Scoped conditionsInstalled(conditions);
        GhostTelemetry telemetry;
        CareerServicesService::Scoped telemetryInstalled(telemetry);
        ShadowCarRecords& records = ShadowCarRecords::Create();
        records.SetGhostSourceChoice(21);
        records.ResizeShadows(1);
        // A zero-filled recording with just its count written. The count goes in at byte 4 by
        // memcpy, since the buffer holds plain bytes.
        std::vector<uint8_t> ghost(GhostRecording::kSize);
        const uint32_t count = 48;
        std::memcpy(&ghost[4], &count, 4);
        ASSERT_TRUE(records.SetShadowData(ghost.data(), ghost.size(), 0));
        mWorld.boot = c.boot;

        GRacerInfo& racer = AddRacer(car++, c.human);
        // The three calls are made in every case, so it is the racer that has to turn down the
        // ones that do not apply.
        racer.SpawnGhosts();
        racer.StartRecording();
        racer.StartGhosts();
        if (c.records) {
            ASSERT_NE(racer.recordTimeline, nullptr) << c.what;
            EXPECT_EQ(racer.recordTimeline->GetTarget(), records.GetCurrent()) << c.what;
            EXPECT_EQ(racer.recordTimeline->GetState(), Timeline::kRecording) << c.what;
        } else {
            EXPECT_EQ(racer.recordTimeline, nullptr) << c.what;
        }
        if (c.plays) {
            ASSERT_NE(racer.playbackTimeline, nullptr) << c.what;
            // Playback drives shadow 0, which was loaded above, while recording writes to the
            // current record, so the two timelines never share a target.
            EXPECT_EQ(racer.playbackTimeline->GetTarget(), records.GetShadow(0)) << c.what;
            EXPECT_EQ(racer.playbackTimeline->GetState(), Timeline::kPlaying) << c.what;
            // Spawning and starting each log the ghost source (choice 21 is 4).
            EXPECT_EQ(telemetry.events, (std::vector<std::string>{"4/44/4", "4/44/4"})) << c.what;
            racer.StopGhosts();
            EXPECT_EQ(racer.playbackTimeline->GetState(), Timeline::kStopped) << c.what;
        } else {
            EXPECT_EQ(racer.playbackTimeline, nullptr) << c.what;
            EXPECT_TRUE(telemetry.events.empty()) << c.what;
        }
        // The race's clean-up releases and deletes both timelines.
        GameplayRaceWorld gameplayWorld;
        {
            // Cleanup runs with the gameplay world installed in place of the scripted one, and the
            // inner scope puts the scripted one back afterwards.
            RaceWorldService::Scoped installed(gameplayWorld);
            mRace->Cleanup();
        }
        EXPECT_EQ(racer.recordTimeline, nullptr) << c.what;
        EXPECT_EQ(racer.playbackTimeline, nullptr) << c.what;
        // The timelines point at objects owned by the records, so the clean-up comes first, then
        // the racers, and the records are destroyed last.
        mRace->ClearRacers();
        ShadowCarRecords::Destroy();
    }
}

} // namespace
