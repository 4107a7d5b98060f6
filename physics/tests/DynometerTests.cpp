// The rolling-road programme: each test kind's path, the figures it
// measures, the results it posts and the shared test kind after a run.
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "physics/vehicle/Dynometer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Physics::DynoProgramme;
// One frame at 60 Hz. The time tolerances below are multiples of it, so 2.5f * kDt allows about 42
// ms.
constexpr float kDt = 1.0f / 60.0f;
// Metres per second in one mph. The held speed checked later is 102 * 0.44703 = 45.59706, so
// changing a digit here breaks that check.
constexpr float kMph = 0.44703f;

// A car on rollers: constant acceleration under full throttle in gear, up
// to its top speed; the brake decelerates it. The engine revs in neutral.
class RollerCar final : public Physics::IDynoCar {
public:
    float GetSpeed() const override { return speed; }
    // Counts direct speed writes, so a test can tell a forced jump from ordinary acceleration.
    // Stop() zeroes the speed without being counted.
    void SetSpeed(float s) override {
        speed = s;
        ++speedSets;
    }
    float GetRPM() const override { return rpm; }
    int GetGear() const override { return gear; }
    void Shift(int g) override { gear = g; }
    void SetGas(float v) override { gas = v; }
    void SetBrake(float v) override { brake = v; }
    void ClearSteeringAndHandbrake() override { ++controlClears; }
    void ResetInput() override {}
    void SetHold(bool on) override { hold = on; }
    void PlaceAtStart() override { ++placements; }
    void Stop() override { speed = 0.0f; }
    float GetLaunchRPM() const override { return launchRPM; }
    float GetTopSpeedRating() const override { return rating; }

    // Revs rise only in neutral (gear 1) or on hold, and nothing lowers them. At 0.75 gas they
    // gain 75 a frame, so 800 passes the default launch figure of 3000 on the 30th frame. The 7000
    // cap makes a higher launch figure unreachable.
    void Advance(float dt) {
        if (gear == 1 || hold) rpm = std::min(rpm + gas * 6000.0f * dt, 7000.0f);
        float a = -brake * 10.0f;
        if (gear >= 2 && !hold) a += gas * acceleration;
        // The clamp keeps braking from turning into reverse and pins a car at full throttle to
        // exactly topMph, which allows the tight top speed tolerances.
        speed = std::clamp(speed + a * dt, 0.0f, topMph * kMph);
    }

    float speed = 0.0f, rpm = 800.0f, gas = 0.0f, brake = 0.0f;
    int gear = 1;
    bool hold = false;
    // `rating` is only what the car reports to the programme; `topMph` is what limits its motion.
    // Tests set them apart to show which one a result came from.
    float launchRPM = 3000.0f, rating = 0.0f, topMph = 180.0f, acceleration = 5.0f;
    int speedSets = 0, controlClears = 0, placements = 0;
};

class Results {
public:
    Results() {
        // The handler is bound to `this`, so the object must stay where it is until the destructor
        // unsubscribes it.
        mId = Hermes::Handler::Subscribe(
            Hermes::Handler::ForMember<Results, &Results::Hear>(this, Hermes::MDynoResults::kKind),
            Hermes::Ports::kDyno);
    }
    ~Results() { Hermes::Handler::Unsubscribe(mId); }
    void Hear(const Hermes::Message& m) {
        // A fatal assertion returns from Hear at once, so a message of any other size is neither
        // copied nor recorded.
        ASSERT_EQ(m.GetSize(), 52u);
        Hermes::MDynoResults r;
        std::memcpy(static_cast<void*>(&r), &m, sizeof r);
        heard.push_back(r);
    }
    std::vector<Hermes::MDynoResults> heard;

private:
    uint32_t mId = 0;
};

class Dyno : public ::testing::Test {
protected:
    // The settings are shared beyond one test, and a run changes them, so they are reset both
    // before and after.
    void SetUp() override { Physics::GetDynoSettings() = Physics::DynoSettings{}; }
    void TearDown() override { Physics::GetDynoSettings() = Physics::DynoSettings{}; }

    // Steps until the programme is back at set-up (one pass) or `limit`
    // seconds pass; returns the states in the order entered.
    std::vector<int> RunPass(float limit = 120.0f) {
        // The path starts with the current state, not always set-up: a caller that has already
        // stepped into acceleration gets a path beginning there.
        std::vector<int> path{dyno.GetState()};
        for (int i = 0; i < int(limit / kDt); ++i) {
            // The programme steps first and the car moves afterwards, so controls act in the same
            // frame but the resulting speed is seen one frame later.
            dyno.Step(car, now, kDt);
            car.Advance(kDt);
            now += kDt;
            if (dyno.GetState() != path.back()) path.push_back(dyno.GetState());
            // The pass begins in set-up as well, so the size check is needed to stop only on the
            // return to it.
            if (path.size() > 1 && dyno.GetState() == DynoProgramme::kSetup) break;
        }
        // Pumped even when the time limit ends the loop, so a check that nothing was posted is not
        // fooled by a message still in the queue.
        EventSys::PumpGeneralQueue();
        return path;
    }

    RollerCar car;
    DynoProgramme dyno;
    Results results;
    // Starts above zero, so a figure taken from the clock itself instead of a difference would be
    // 10 s out.
    float now = 10.0f;
};

TEST_F(Dyno, TheFullProgrammeMeasuresEveryFigureAndPostsThemOnce) {
    const float settleStart = now;
    // At 7 m/s² the car passes the quarter mile at about 168 mph. The default 5 m/s² would give
    // only about 142 mph there.
    car.acceleration = 7.0f; // 150 mph within the quarter mile
    EXPECT_EQ(RunPass(), (std::vector<int>{0, 1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(car.placements, 1);
    EXPECT_GT(car.controlClears, 0);
    ASSERT_EQ(results.heard.size(), 1u);
    const Hermes::MDynoResults& r = results.heard[0];
    // Constant 7 m/s² after the launch; braking at 9.9 m/s².
    EXPECT_NEAR(r.Time0To60, 60.0f * kMph / 7.0f, 2.5f * kDt);
    EXPECT_NEAR(r.Time0To100, 100.0f * kMph / 7.0f, 2.5f * kDt);
    EXPECT_NEAR(r.Time70To150, 80.0f * kMph / 7.0f, 2.5f * kDt);
    // From rest, t = sqrt(2 s / a): 402.335 m at 7 m/s² takes about 10.72 s.
    EXPECT_NEAR(r.TimeQuarterMile, std::sqrt(2.0f * 402.335f / 7.0f), 2.5f * kDt);
    EXPECT_NEAR(r.SpeedQuarterMile, r.TimeQuarterMile * 7.0f / kMph, 0.5f);
    EXPECT_NEAR(r.Time60Ft, std::sqrt(2.0f * 18.288f / 7.0f), 2.5f * kDt);
    EXPECT_NEAR(r.TopSpeed, 180.0f, 0.01f);
    const float v60 = 60.0f * kMph, v100 = 100.0f * kMph;
    EXPECT_NEAR(r.Distance60To0, v60 * v60 / (2.0f * 9.9f), 0.5f) << "metres";
    EXPECT_NEAR(r.Time100To0, v100 / 9.9f, 2.5f * kDt);
    // The figures: stopping distances in feet, the rest in metres and mph.
    EXPECT_NEAR(dyno.GetFigure(DynoProgramme::kStopFrom100 + 2), v60 * v60 / (2.0f * 9.9f) * 3.2808f, 2.0f);
    // The stopping slots go down by 20 mph from 100, so + 2 is 60 mph and + 4 is 20 mph. The
    // latter is about 4.04 m, or 13.2 ft.
    EXPECT_NEAR(dyno.GetFigure(DynoProgramme::kStopFrom100 + 4), 20 * kMph * 20 * kMph / 19.8f * 3.2808f,
                1.0f);
    EXPECT_NEAR(dyno.GetFigure(DynoProgramme::kTopSpeedFigure), 180.0f, 0.01f);
    EXPECT_GT(dyno.GetFigure(DynoProgramme::kTimeToTopSpeed), 3.0f);
    // Posting clears the mask but leaves the figures readable, as the checks above rely on.
    EXPECT_EQ(dyno.GetMeasuredMask(), 0u) << "cleared by the post";
    EXPECT_EQ(car.gear, 2);
    EXPECT_EQ(car.speed, 0.0f);
    EXPECT_GT(now - settleStart, 3.0f);
    EXPECT_EQ(Physics::GetDynoSettings().testKind, 4);
    // Nothing measured since: no second post.
    EXPECT_FALSE(dyno.Publish());
}

TEST_F(Dyno, EachSingleRunTakesItsPathAndLeavesTheFullProgrammeBehind) {
    struct Case {
        int kind;
        std::vector<int> path;
    };
    const Case cases[] = {
        {0, {0, 1, 2, 3, 4, 5, 0}},
        {1, {0, 1, 2, 3, 4, 5, 0}},
        {2, {0, 1, 2, 3, 4, 5, 0}},
        {3, {0, 1, 2, 3, 4, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        car = RollerCar{};
        car.rating = 170.0f;
        dyno = DynoProgramme{};
        // Car and programme are replaced for each case, but the subscribed listener stays, so only
        // its list is emptied.
        results.heard.clear();
        Physics::GetDynoSettings() = Physics::DynoSettings{c.kind, true};
        // Settling is skipped: the acceleration starts on the second step.
        dyno.Step(car, now, kDt);
        dyno.Step(car, now + kDt, kDt);
        EXPECT_EQ(dyno.GetState(), DynoProgramme::kAcceleration);
        std::vector<int> path = RunPass();
        // The two steps above already took set-up and settling, so RunPass did not see them.
        path.insert(path.begin(), {0, 1});
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(results.heard.size(), 1u);
        EXPECT_EQ(Physics::GetDynoSettings().testKind, 4);
        EXPECT_FALSE(Physics::GetDynoSettings().testRunning);
        // The next pass settles for three seconds again.
        const float start = now;
        dyno.Step(car, now, kDt);
        // The car is not advanced here, since settling depends on the clock alone; the 10 s bound
        // ends the loop if it never finishes.
        while (dyno.GetState() == DynoProgramme::kSettle && now - start < 10.0f) {
            now += kDt;
            dyno.Step(car, now, kDt);
        }
        EXPECT_NEAR(now - start, 3.0f, 2.5f * kDt);
    }
}

TEST_F(Dyno, ACarBelowAHundredOnlyLeavesTheAccelerationUnderTheQuarterMileKind) {
    for (int kind : {0, 1, 2, 4}) {
        SCOPED_TRACE(kind);
        car = RollerCar{};
        car.topMph = 90.0f;
        dyno = DynoProgramme{};
        Physics::GetDynoSettings().testKind = kind;
        const std::vector<int> path = RunPass(60.0f);
        if (kind == 2) {
            ASSERT_GE(path.size(), 5u);
            EXPECT_EQ(path[4], DynoProgramme::kBraking);
        } else {
            EXPECT_EQ(path.back(), DynoProgramme::kAcceleration);
            // The car is far beyond the 402 m quarter mile by now, so distance alone does not end
            // the acceleration for these kinds.
            EXPECT_GT(dyno.GetDistance(), 1000.0f);
        }
    }
}

TEST_F(Dyno, KindThreeJumpsToTheRatingAndTakesTheTopSpeedOnTheNextFrame) {
    Physics::GetDynoSettings().testKind = 3;
    car.rating = 170.0f;
    car.topMph = 200.0f;
    while (dyno.GetState() != DynoProgramme::kTopSpeed && now < 100.0f) {
        dyno.Step(car, now, kDt);
        car.Advance(kDt);
        now += kDt;
    }
    ASSERT_EQ(dyno.GetState(), DynoProgramme::kTopSpeed);
    EXPECT_EQ(car.speedSets, 1);
    EXPECT_NEAR(dyno.GetFigure(DynoProgramme::kTimeTo20 + 5), 150.0f * kMph / 5.0f, 2.5f * kDt);
    // The first frame is below the rating + 10 it was given; the second
    // is at least the first.
    car.speed = 170.0f * kMph;
    dyno.Step(car, now, kDt);
    EXPECT_EQ(dyno.GetState(), DynoProgramme::kTopSpeed);
    now += kDt;
    dyno.Step(car, now, kDt);
    EXPECT_EQ(dyno.GetState(), DynoProgramme::kBraking);
    EXPECT_NEAR(dyno.GetFigure(DynoProgramme::kTopSpeedFigure), 170.0f, 0.01f);
    // Braking holds the car at 102 mph while it is above 105.
    car.speed = 120.0f * kMph;
    dyno.Step(car, now, kDt);
    EXPECT_FLOAT_EQ(car.speed, 45.59706f);
    EXPECT_TRUE(dyno.IsBraking());
    // A brake of 0.1 slows this car by only 1 m/s², so it drops from 102 to 100 mph in about 0.9
    // s.
    EXPECT_EQ(car.brake, 0.1f) << "above 100 mph";
}

TEST_F(Dyno, ARunThatNeverReachesOneFiftyReportsFiftyForSeventyToOneFifty) {
    car.topMph = 120.0f;
    EXPECT_EQ(RunPass(), (std::vector<int>{0, 1, 2, 3, 4, 5, 0}));
    ASSERT_EQ(results.heard.size(), 1u);
    // 50 is posted in place of the missing time, while the 150 mph figure itself stays at 0.
    EXPECT_EQ(results.heard[0].Time70To150, 50.0f);
    EXPECT_NEAR(results.heard[0].TopSpeed, 120.0f, 0.01f);
    EXPECT_EQ(dyno.GetFigure(DynoProgramme::kTimeTo20 + 5), 0.0f);
}

TEST_F(Dyno, ACarThatNeverRevsOrReportsGarbageStaysUnlaunchedAndFinite) {
    car.launchRPM = 9000.0f;
    EXPECT_EQ(RunPass(30.0f).back(), DynoProgramme::kAcceleration);
    EXPECT_FALSE(dyno.IsLaunched());
    EXPECT_TRUE(car.hold);
    EXPECT_EQ(car.gas, 0.75f);
    EXPECT_EQ(car.gear, 1);

    car = RollerCar{};
    dyno = DynoProgramme{};
    // Every ordered comparison with NaN is false, so no engine speed can count as having reached
    // the launch figure.
    car.launchRPM = std::numeric_limits<float>::quiet_NaN();
    car.rating = std::numeric_limits<float>::infinity();
    EXPECT_EQ(RunPass(30.0f).back(), DynoProgramme::kAcceleration);
    EXPECT_FALSE(dyno.IsLaunched());
    car.speed = std::numeric_limits<float>::quiet_NaN();
    dyno.Step(car, now, kDt);
    // Distance is a running sum, so a single NaN speed added to it would spoil every later value.
    EXPECT_TRUE(std::isfinite(dyno.GetDistance()));
    // The list was not cleared between the two cars, so this covers both runs.
    EXPECT_TRUE(results.heard.empty()) << "nothing measured, nothing posted";
}

} // namespace
