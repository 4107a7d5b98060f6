// The steering wheel's forces on the recording kit: the idle spring, the
// steering spring and constant force, the road's and the engine's
// vibrations, the damper, a drag race's rumble, the game device's reset and
// wheel model, and bad car values kept within the kit's ranges.
#include "input/GameDevice.h"
#include "input/SteeringWheel.h"
#include "input/WheelFeedback.h"
#include "input/tests/InputTestKit.h"
#include "platform/wheel/RecordingWheelKit.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using platform::wheel::RecordingWheelKit;

class ScriptedCar final : public WheelFeedbackSource {
public:
    // The frame is handed over even when present is false; the return value alone says whether
    // there is a car.
    bool Read(WheelFeedbackFrame& out) override {
        out = frame;
        return present;
    }
    float GetTime() override { return time; }
    int GetPlayerPort() override { return port; }
    WheelFeedbackFrame frame;
    int port = -1;
    bool present = true;
    float time = 0.0f;
};

class WheelForces : public ::testing::Test {
protected:
    // The wheel is connected before the kit is initialised, and the calls are cleared after that
    // so that nothing from the initialisation shows up in a test's list.
    void SetUp() override {
        kit.SetConnected(0, true);
        SetSteeringWheelKitBackend(&kit);
        InitSteeringWheelKit();
        SetForceFeedbackStrength(1.0f);
        kit.ClearCalls();
        // A car rolling straight at 12 m/s with both front wheels down.
        car.frame.speed = 12.0f;
        car.frame.frontContact[0] = car.frame.frontContact[1] = true;
        car.frame.amount = 0.5f;
    }
    // The shutdown comes while the kit is still installed, since the kit is a member and dies with
    // the fixture. The strength is global and some tests change it, hence the return to 1.
    void TearDown() override {
        ShutdownSteeringWheelKit();
        SetSteeringWheelKitBackend(nullptr);
        SetForceFeedbackStrength(1.0f);
    }
    // The calls of one frame's forces.
    std::vector<RecordingWheelKit::Call> Frame() {
        kit.ClearCalls();
        device.UpdateForces();
        return kit.Calls();
    }
    // The result points into calls. For a temporary, as in Find(Frame(), ...), it is good only to
    // the end of that full expression; keep the list in a variable to use the result for longer.
    static const RecordingWheelKit::Call* Find(const std::vector<RecordingWheelKit::Call>& calls,
                                               const std::string& op) {
        for (const auto& c : calls)
            if (c.op == op) return &c;
        return nullptr;
    }
    static bool Plays(const std::vector<RecordingWheelKit::Call>& calls) {
        for (const auto& c : calls)
            if (c.op.rfind("Play", 0) == 0) return true;
        return false;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // device goes before the service, and the service before the car it refers to.
    RecordingWheelKit kit;
    ScriptedCar car;
    WheelFeedbackService::Scoped installed{car};
    SteeringWheelDevice device{0};
};

TEST_F(WheelForces, TheIdleSpringFollowsTheStrengthOption) {
    // The magnitudes expected here fit value * 9000 / 255 with the fraction cut off: 220 gives
    // 7764.7, hence 7764, and a strength of 0.3 makes it 2329.4, hence 2329.
    EXPECT_EQ(int(ForceScale(220.0f)), 7764);
    for (const auto& c : {std::pair{1.0f, 7764}, std::pair{0.3f, 2329}}) {
        SetForceFeedbackStrength(c.first);
        car.present = false; // no car to feel
        const auto calls = Frame();
        // The exact count proves that nothing else plays: three effects are stopped, then the
        // spring starts with no offset and the same strength in both remaining arguments.
        ASSERT_EQ(calls.size(), 5u);
        EXPECT_EQ(calls[0].op, "StopConstantForce");
        EXPECT_EQ(calls[1].op, "StopSurfaceEffect");
        EXPECT_EQ(calls[2].op, "StopDamper");
        EXPECT_EQ(calls[3].op, "RestoreFirst");
        EXPECT_EQ(calls[4].op, "PlaySpring");
        EXPECT_EQ(calls[4].args[0], 0);
        EXPECT_EQ(calls[4].args[1], c.second);
        EXPECT_EQ(calls[4].args[2], c.second);
    }
    // Paused input idles too; a wheel on no channel gets nothing.
    car.present = true;
    car.frame.inputPaused = true;
    EXPECT_EQ(Find(Frame(), "RestoreFirst") != nullptr, true);
    SteeringWheelDevice other(1);
    kit.ClearCalls();
    other.UpdateForces();
    EXPECT_TRUE(kit.Calls().empty());
}

TEST_F(WheelForces, SteeringSpringAndConstantForce) {
    // Spring mode: the offset leans to the side by amount over range.
    car.frame.springMode = true;
    car.frame.side = 1.0f;
    car.frame.range = 1.0f;
    auto calls = Frame();
    const auto* spring = Find(calls, "PlaySpring");
    ASSERT_NE(spring, nullptr);
    // An amount of 0.5 over a range of 1 is half of the 10000 limit.
    EXPECT_EQ(spring->args[0], 5000);
    EXPECT_EQ(spring->args[1], 7764);
    EXPECT_EQ(spring->args[2], 7764); // full speed factor
    EXPECT_EQ(Find(calls, "PlayConstantForce"), nullptr);

    // The constant force from the front wheels' forces, at 270 degrees.
    car.frame.springMode = false;
    car.frame.frontForce[0] = car.frame.frontForce[1] = -1500.0f; // T = 0.2
    // The first row is 40 * 9000 / 255 = 1411.7. The second is 62.9 on the same 255 scale, so the
    // extra is worth 22.9. In the third the side is only 0.02 beyond the amount, yet the force is
    // down to 0.6 * 1411.7 = 847; at 0.1 beyond, it is gone. The constant force is still played
    // then, with magnitude 0, while the spring is stopped in both of these rows.
    const struct {
        float side, amount;
        int magnitude;
        bool spring;
    } cases[] = {
        {0.0f, 0.5f, 1411, true},  // within the feel: spring, no extra
        {0.2f, 0.5f, 2220, true},  // extra 0.2 / 0.48
        {0.52f, 0.5f, 847, false}, // past the feel: scaled down by 0.6
        {0.6f, 0.5f, 0, false},    // far past it: nothing left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        car.frame.side = c.side;
        car.frame.amount = c.amount;
        calls = Frame();
        const auto* force = Find(calls, "PlayConstantForce");
        ASSERT_NE(force, nullptr);
        EXPECT_EQ(force->args[0], c.magnitude);
        EXPECT_EQ(force->args[1], 270);
        EXPECT_EQ(Find(calls, "PlaySpring") != nullptr, c.spring);
        EXPECT_EQ(Find(calls, "StopSpring") != nullptr, !c.spring);
    }
    // The force pulls against the wheels' forces: positive ones push the
    // other way.
    car.frame.side = 0.0f;
    car.frame.frontForce[0] = car.frame.frontForce[1] = 1500.0f;
    calls = Frame();
    ASSERT_NE(Find(calls, "PlayConstantForce"), nullptr);
    EXPECT_EQ(Find(calls, "PlayConstantForce")->args[0], -1411);
    // The kit's mode query 2 holds the constant force back.
    kit.SetModeAnswer(true);
    EXPECT_EQ(Find(Frame(), "PlayConstantForce"), nullptr);
    // QueryMode gives 0 in both cases where the constant force is held back, by the kit's answer
    // or by a block on the channel, and 2 when neither applies.
    EXPECT_EQ(device.QueryMode(), 0);
    kit.SetModeAnswer(false);
    EXPECT_EQ(device.QueryMode(), 2);
    kit.SetConstantForceBlocked(0, true);
    EXPECT_EQ(device.QueryMode(), 0);
}

TEST_F(WheelForces, StandingStillOnlyDampsAndInTheAirNothingPlays) {
    car.frame.speed = 0.0f;
    auto calls = Frame();
    EXPECT_EQ(Find(calls, "PlaySpring"), nullptr);
    EXPECT_EQ(Find(calls, "PlayConstantForce"), nullptr);
    ASSERT_NE(Find(calls, "PlayDamper"), nullptr);
    // The damper's strength at a standstill is 50 on the 255 scale: 50 * 9000 / 255 = 1764.7.
    EXPECT_EQ(Find(calls, "PlayDamper")->args[0], 1764);
    EXPECT_NE(Find(calls, "StopSpring"), nullptr);

    car.frame.speed = 12.0f;
    car.frame.frontContact[0] = car.frame.frontContact[1] = false;
    calls = Frame();
    EXPECT_FALSE(Plays(calls));
    // One stop for each of the four effects; Count covers this frame alone because Frame clears
    // the list first.
    EXPECT_EQ(kit.Count("StopSpring") + kit.Count("StopConstantForce") + kit.Count("StopSurfaceEffect") +
                  kit.Count("StopDamper"),
              4);
}

TEST_F(WheelForces, VibrationsPlayAndStopAfterTheirLastStart) {
    WheelSurfaceFeel& s = car.frame.surface[0];
    s.present = true;
    s.threshold = 0.5f;
    s.scale = 0.5f;
    s.effectKind = 2;
    s.base = 175;
    s.period = 40;
    car.frame.surfaceSpeed[0] = 0.8f;
    auto calls = Frame();
    const auto* effect = Find(calls, "PlaySurfaceEffect");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->args[0], 2);
    // The strength comes from base, 175 * 9000 / 255 = 6176.4, and the period is passed on
    // unchanged.
    EXPECT_EQ(effect->args[1], 6176);
    EXPECT_EQ(effect->args[2], 40);
    EXPECT_EQ(effect->args[3], -1);
    // Restarted every frame it keeps playing; 0.3 s after the last start it
    // stops.
    car.time = 0.5f;
    EXPECT_EQ(Find(Frame(), "StopSurfaceEffect"), nullptr);
    // A speed of 0.1 is below the threshold of 0.5, so the effect is not started again. The last
    // start was at 0.5 s: 0.7 is 0.2 s later and inside the hold, 0.81 is 0.31 s later and past
    // it.
    car.frame.surfaceSpeed[0] = 0.1f;
    car.time = 0.7f;
    EXPECT_EQ(Find(Frame(), "StopSurfaceEffect"), nullptr);
    EXPECT_TRUE(device.IsVibrating());
    car.time = 0.81f;
    EXPECT_NE(Find(Frame(), "StopSurfaceEffect"), nullptr);
    EXPECT_FALSE(device.IsVibrating());

    // The engine's buzz.
    car.frame.hasEngine = car.frame.engineBuzz = true;
    // The list is reassigned inside the argument, so effect points into the new one and not into
    // the list just replaced. The buzz is 150 on the 255 scale: 5294.1.
    effect = Find(calls = Frame(), "PlaySurfaceEffect");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->args[0], 0);
    EXPECT_EQ(effect->args[1], 5294);
    EXPECT_EQ(effect->args[2], 100);
}

TEST_F(WheelForces, ADragRacesRumble) {
    car.frame.raceMode = 1;
    car.frame.staged = true;
    car.frame.hasEngine = true;
    car.frame.engineSpeed = 3500.0f;
    car.frame.engineSpeedLimit = 7000.0f;
    auto calls = Frame();
    auto effect = Find(calls, "PlaySurfaceEffect");
    ASSERT_NE(effect, nullptr);
    // Half of the engine's speed limit (3500 / 7000) gives 50 on the 255 scale.
    EXPECT_EQ(effect->args[1], 1764);
    EXPECT_EQ(effect->args[2], 60);
    // Launched: by the rear wheels' skid, only while the race runs.
    car.frame.staged = false;
    EXPECT_EQ(Find(Frame(), "PlaySurfaceEffect"), nullptr);
    car.frame.raceActive = true;
    // More skid does not always mean more force: 0.75 gives 155, while 2.0 gives 150.
    const struct {
        float skid;
        int magnitude;
    } cases[] = {
        {0.2f, int(ForceScale(55.0f))}, {0.75f, int(ForceScale(155.0f))}, {2.0f, int(ForceScale(150.0f))}};
    for (const auto& c : cases) {
        car.frame.rearSkid[0] = car.frame.rearSkid[1] = c.skid;
        calls = Frame();
        effect = Find(calls, "PlaySurfaceEffect");
        ASSERT_NE(effect, nullptr) << c.skid;
        EXPECT_EQ(effect->args[1], c.magnitude) << c.skid;
    }
}

TEST_F(WheelForces, BadCarValuesStayWithinTheKitsRanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A strength above 1 enlarges even ordinary forces, so the limits have to hold after the
    // strength is applied.
    SetForceFeedbackStrength(5.0f);
    // Converting NaN, an infinity or 1e30 to int is undefined in C++, so such values must be dealt
    // with before the kit's integer arguments are formed.
    for (float bad : {nan, inf, -inf, 1e30f}) {
        car.frame.speed = bad;
        car.frame.side = bad;
        car.frame.frontForce[0] = bad;
        car.frame.surface[0] = WheelSurfaceFeel{true, bad, 1, bad, 255, 10};
        car.frame.surfaceSpeed[0] = bad;
        car.frame.raceMode = 1;
        car.frame.staged = true;
        car.frame.hasEngine = true;
        car.frame.engineSpeed = bad;
        car.frame.engineSpeedLimit = bad;
        for (const auto& c : Frame()) {
            if (c.op == "PlaySpring") {
                EXPECT_LE(std::abs(c.args[0]), 10000);
                EXPECT_LE(c.args[1], 10000);
                EXPECT_LE(c.args[2], 10000);
            } else if (c.op == "PlayConstantForce") {
                EXPECT_LE(std::abs(c.args[0]), 10000);
            } else if (c.op == "PlayDamper" || c.op == "PlaySurfaceEffect") {
                // The damper has its strength in the first argument; a surface effect has its kind
                // there and the strength second. Neither may be negative, whereas the spring's
                // offset and the constant force have a direction and are checked by absolute
                // value.
                const int m = c.op == "PlayDamper" ? c.args[0] : c.args[1];
                EXPECT_GE(m, 0);
                EXPECT_LE(m, 10000);
            }
        }
    }
    // A NaN strength is refused and the earlier value of 5 stays in force.
    SetForceFeedbackStrength(nan);
    EXPECT_EQ(GetForceFeedbackStrength(), 5.0f);
}

TEST_F(WheelForces, TheGameDevicesResetAndWheelModel) {
    GameDevice device0(0);
    kit.ClearCalls();
    device0.GetFeedback()->ResetFeedback();
    const auto& calls = kit.Calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[3].op, "RestoreFirst");
    EXPECT_EQ(calls[4].op, "RestoreSecond");
    EXPECT_EQ(calls[5].op, "PlaySpring");
    // The reset leaves a weak spring of 200, against 7764 for the idle spring at the same strength
    // option.
    EXPECT_EQ(calls[5].args[1], 200);
    EXPECT_EQ(calls[5].args[2], 200);
    GameDevice device1(1); // no wheel on port 1
    kit.ClearCalls();
    device1.GetFeedback()->ResetAll();
    EXPECT_TRUE(kit.Calls().empty());
    EXPECT_EQ(device0.GetWheelModel(), 5); // no controller
}

} // namespace

namespace {

class PlayerWheel : public InputTest::InputWorld {};

TEST_F(PlayerWheel, TheFramesForcesGoToTheLocalPlayersWheel) {
    // The wheel is connected before Start so that it is there when the game device is created.
    wheel.SetConnected(0, true);
    Start();
    ScriptedCar car;
    WheelFeedbackService::Scoped installed{car};
    car.frame.speed = 0.0f;
    car.frame.frontContact[0] = true;
    wheel.ClearCalls();
    UpdatePlayerWheelForces(); // no local player
    EXPECT_TRUE(wheel.Calls().empty());
    car.port = 0;
    UpdatePlayerWheelForces();
    EXPECT_EQ(wheel.Count("PlayDamper"), 1);
    car.port = 3; // no device there
    UpdatePlayerWheelForces();
    // The calls were not cleared after the update for port 0, so a count that is still 1 means
    // that port 3 added none.
    EXPECT_EQ(wheel.Count("PlayDamper"), 1);
}

} // namespace
