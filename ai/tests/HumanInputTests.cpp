// The human driver's input: queued actions become the car's controls, shaped
// by dead zones, the handbrake, automatic reverse, gear shifts, the drag
// start and the vehicle's lock mask; the player's options come from the
// settings through the data access.
#include "ai/AIVehicleHumanInput.h"
#include "ai/tests/support/HumanCar.h"
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/SimSystem.h"
#include "input/ActionQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

namespace {

// The control record, answering the transmission from the human input.
class Controls : public AIInput {
public:
    // Keeps a reference to the human input, which must therefore outlive this record.
    Controls(UCOM::Object* owner, const AIVehicleHumanInput& human) : AIInput(owner), mHuman(human) {}
    ~Controls() override = default;
    // Hands over the record's own flag as well, because that flag is the answer while the computer
    // drives.
    bool IsAutomaticTransmission() const override { return mHuman.AnswerAutomaticTransmission(mAutomatic); }

private:
    const AIVehicleHumanInput& mHuman;
};

using Actions = std::initializer_list<std::pair<int, float>>;

// Drives the input object directly, without simulation frames: one FetchInput is one step. Work
// the driver does later in its own step, such as ApplyLockMask, happens only where a test calls
// it.
class HumanInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::Shutdown();
        EventSys::InitQueues();
        ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
        car.player = &player;
        // The car and the gearbox each fill two of the links. The resetable is not linked here; it
        // is tied to the car by its constructor.
        human.SetLinks({&controls, &car, &car, &gearbox, &gearbox, &chassis});
        human.FetchInput(); // binds the queue to the player's device
    }
    void TearDown() override {
        Sim::Shutdown();
        EventSys::InitQueues();
    }

    // Queues without fetching, for tests that need to act or look between the two.
    void Queue(int id, float value) {
        ActionQueue& queue = human.GetQueue();
        ASSERT_TRUE(queue.Enqueue({id, queue.GetDeviceIndex(), value}, false));
    }
    // All the actions arrive in a single fetch. Pedals and steering that are not named keep the
    // value they had, so an empty step repeats the held input.
    void Step(Actions actions) {
        for (const auto& [id, value] : actions)
            Queue(id, value);
        human.FetchInput();
    }
    void Manual() { data.options[HumanDriverData::kTransmission] = 1; }

    // Declaration order matters: the fakes come before the scopes that install them, and the car
    // before the parts built on it. Destruction runs in reverse, so each user goes before what it
    // uses.
    HumanTest::Data data;
    HumanTest::Cameras cameras;
    HumanTest::Cinematics cinematics;
    HumanDriverDataService::Scoped dataScope{data};
    AI::DataAccessService::Scoped dataAccessScope{data};
    HumanDriverCamerasService::Scoped camerasScope{cameras};
    HumanDriverCinematicsService::Scoped cinematicsScope{cinematics};
    HumanTest::Player player;
    HumanTest::Car car;
    HumanTest::Gearbox gearbox{&car};
    HumanTest::Chassis chassis{&car};
    HumanTest::Resetable resetable{&car};
    AIVehicleHumanInput human;
    // Comes after human, whose reference it takes; human learns of this record only through
    // SetLinks in SetUp.
    Controls controls{&car, human};
};

TEST_F(HumanInputTest, PedalsPassTheirDeadZonesAndAHeldHandbrakeReleasesTheBrake) {
    struct Case {
        float in, out;
    };
    car.speed = 5.0f; // rolling: the brake hold stays out of it
    // Above 0.95 counts as full and 0.04 as nothing. 0.95 itself passes unchanged, so the upper
    // limit is exclusive.
    for (const Case c : {Case{0.96f, 1.0f}, Case{0.04f, 0.0f}, Case{0.5f, 0.5f}, Case{0.95f, 0.95f}}) {
        Step({{GAMEACTION_GAS, c.in}, {GAMEACTION_BRAKE, c.in}});
        EXPECT_FLOAT_EQ(controls.GetGas(), c.out) << c.in;
        EXPECT_FLOAT_EQ(controls.GetBrake(), c.out) << c.in;
        EXPECT_FLOAT_EQ(human.GetGasInput(), c.out) << "the held input itself changes";
    }
    // The handbrake clears the brake written to the car, not the held brake input.
    Step({{GAMEACTION_BRAKE, 1.0f}, {GAMEACTION_HANDBRAKE, 0.7f}});
    EXPECT_FLOAT_EQ(controls.GetHandbrake(), 0.7f);
    EXPECT_FLOAT_EQ(controls.GetBrake(), 0.0f);
    // The brake is not queued again, so the 1.0 below can only come from the held input.
    Step({{GAMEACTION_HANDBRAKE, 0.0f}});
    EXPECT_FLOAT_EQ(controls.GetBrake(), 1.0f) << "the brake input is held across steps";
}

TEST_F(HumanInputTest, SteeringIsRightMinusLeftAndQueuedValuesThatAreNotNumbersCountAsNone) {
    car.speed = 5.0f; // rolling: the brake hold stays out of it
    // Right minus left: 0.4 - 1.0 = -0.6.
    Step({{GAMEACTION_STEERLEFT, 1.0f}, {GAMEACTION_STEERRIGHT, 0.4f}});
    EXPECT_FLOAT_EQ(controls.GetSteering(), -0.6f);
    // Without a planned path the assists leave the steering as it is.
    car.steeringAid = 1;
    car.raceMode = IVehicle::RACE_MODE_SPEED;
    // With nothing queued, the steering is worked out again from the held inputs, this time with
    // the aid on and in a speed race.
    Step({});
    EXPECT_FLOAT_EQ(controls.GetSteering(), -0.6f);

    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    Step({{GAMEACTION_STEERLEFT, kNaN},
          {GAMEACTION_STEERRIGHT, kInf},
          {GAMEACTION_GAS, -kInf},
          {GAMEACTION_BRAKE, kNaN}});
    // Steering stood at -0.6 before, so 0 shows that an unusable value replaces the held one with
    // none instead of being skipped.
    EXPECT_EQ(controls.GetSteering(), 0.0f);
    EXPECT_EQ(controls.GetGas(), 0.0f);
    EXPECT_EQ(controls.GetBrake(), 0.0f);
    // The real steering of the first step has not counted as first input either; the wait is for
    // the pedals.
    EXPECT_FALSE(human.IsFirstInputSeen());
}

TEST_F(HumanInputTest, TheOversteerButtonGrowsWithSpeedAndTakesTheSteeringsSign) {
    struct Case {
        float speed, steerRight, oversteer;
    };
    // The cases fit 0.5 + |speed| / 200, capped at 1: 50 gives 0.75, and both -100 and 150 give 1.
    // Without steering to the right the sign is negative, so zero steering gives -0.5.
    for (const Case c : {Case{0.0f, 1.0f, 0.5f}, Case{50.0f, 1.0f, 0.75f}, Case{-100.0f, 1.0f, 1.0f},
                         Case{150.0f, 1.0f, 1.0f}, Case{0.0f, 0.0f, -0.5f}}) {
        car.speed = c.speed;
        Step({{GAMEACTION_OVERSTEER, 1.0f}, {GAMEACTION_STEERRIGHT, c.steerRight}});
        EXPECT_FLOAT_EQ(controls.GetOversteer(), c.oversteer) << c.speed << " " << c.steerRight;
    }
    // The oversteer directions add to it; without the button only they count.
    Step({{GAMEACTION_OVERSTEER, 0.0f}, {GAMEACTION_OVERSTEERRIGHT, 0.3f}, {GAMEACTION_OVERSTEERLEFT, 0.1f}});
    // 0.3 right minus 0.1 left. The released button adds nothing, not even the 0.5 it gives at
    // rest.
    EXPECT_FLOAT_EQ(controls.GetOversteer(), 0.2f);
}

TEST_F(HumanInputTest, CameraInputs) {
    Step({{CAMERAACTION_PULLBACK, 0.8f}});
    EXPECT_TRUE(human.IsPullingBack());
    // Each press flips the state, so the same value queued again turns it off.
    Step({{CAMERAACTION_PULLBACK, 0.8f}});
    EXPECT_FALSE(human.IsPullingBack()) << "a second press clears it";
    Step({{CAMERAACTION_LOOKBACK, 1.0f}, {CAMERAACTION_ROT_LEFT, 0.25f}});
    EXPECT_TRUE(human.IsLookingBack());
    EXPECT_FLOAT_EQ(human.GetCameraRotation(), -0.25f);
    // Rotation is not held across steps: if the 0.25 to the left still counted, the result would
    // be 0.25 and not 0.5.
    Step({{CAMERAACTION_ROT_RIGHT, 0.5f}, {CAMERAACTION_CHANGE, 1.0f}});
    EXPECT_FLOAT_EQ(human.GetCameraRotation(), 0.5f);
    EXPECT_EQ(data.cameraChanges, 1);
    EXPECT_FALSE(human.HasCameraInput());
    human.ClearInput();
    EXPECT_FALSE(human.IsLookingBack());
    EXPECT_EQ(human.GetCameraRotation(), 0.0f);
}

TEST_F(HumanInputTest, GearActions) {
    // A manual gearbox changes gear directly; an automatic one would go through its tiptronic and
    // leave other traces.
    Manual();
    struct Case {
        // Gears count from reverse at 0 and neutral at 1, so first gear is 2 and fourth is 5.
        int gear;
        int action;
        // How far the button is pressed; it must exceed 1e-6 to count as a shift.
        float value;
        // A staged car refuses the shift. A force-stopped one may go from neutral into first but
        // no higher.
        bool staged, forceStopped;
        int expected;
    };
    const Case cases[] = {
        {2, GAMEACTION_SHIFTUP, 1.0f, false, false, 3},
        {3, GAMEACTION_SHIFTDOWN, 1.0f, false, false, 2},
        {7, GAMEACTION_SHIFTUP, 1.0f, false, false, 7},   // top gear
        {0, GAMEACTION_SHIFTDOWN, 1.0f, false, false, 0}, // nothing below reverse
        {1, GAMEACTION_SHIFTUP, 1.0f, true, false, 1},    // staged at the line
        {1, GAMEACTION_SHIFTUP, 1.0f, false, true, 2},    // held: first gear only
        {2, GAMEACTION_SHIFTUP, 1.0f, false, true, 2},
        {2, GAMEACTION_SHIFTFOURTH, 1.0f, false, false, 5},
        {2, GAMEACTION_SHIFTSIXTH, 1e-6f, false, false, 2}, // at the threshold
        {4, GAMEACTION_SHIFTNEUTRAL, 0.5f, false, false, 1},
        {4, GAMEACTION_SHIFTREVERSE, 0.5f, false, false, 0},
    };
    for (const Case& c : cases) {
        // Gear and both flags are set anew for each case, so no case depends on the one before.
        gearbox.gear = c.gear;
        car.staged = c.staged;
        car.forceStopped = c.forceStopped;
        Step({{c.action, c.value}});
        EXPECT_EQ(gearbox.gear, c.expected) << "from " << c.gear << " action " << c.action;
    }
    EXPECT_TRUE(gearbox.tiptronicShifts.empty()) << "a manual gearbox shifts directly";
}

TEST_F(HumanInputTest, AnAutomaticGearboxShiftsThroughItsTiptronicAndAnnouncesUpshifts) {
    // The handler captures nothing and can reach only a static counter. It is zeroed separately
    // below because a static keeps its value if the test is run again.
    static int heard = 0;
    heard = 0;
    // The subscription outlives the test unless the id is given back at the end.
    const uint32_t id = Hermes::SubscribeFunction([](const Hermes::Message&) { ++heard; },
                                                  Hermes::Kinds::kMShiftedUp, Hermes::PortKey(0x4B505784u));
    gearbox.gear = 3;
    Step({{GAMEACTION_SHIFTUP, 1.0f}});
    Step({{GAMEACTION_SHIFTDOWN, 1.0f}});
    // Each entry is the gear asked for: up from 3 asks for 4, then down from there asks for 3.
    EXPECT_EQ(gearbox.tiptronicShifts, (std::vector<int>{4, 3}));
    gearbox.gear = 0;
    // The brake stays pressed because releasing it would let the automatic leave reverse by itself
    // and hide what the shift did.
    Step({{GAMEACTION_SHIFTDOWN, 1.0f}, {GAMEACTION_GAS, 0.0f}, {GAMEACTION_BRAKE, 1.0f}});
    EXPECT_EQ(gearbox.gear, 0) << "an automatic in reverse takes no shift down";
    // Messages wait in the queue, so the handler has not run before this.
    EventSys::GetQueue(EventSys::kGeneralQueue)->Process();
    EXPECT_EQ(heard, 1) << "only the upshift is announced";
    Hermes::Unsubscribe(id);
}

// Stop, release and second press must be seen in separate steps. The first press only brakes, so a
// driver who stops and keeps braking does not start to roll backwards.
TEST_F(HumanInputTest, AutomaticReverseAfterStoppingReleasingAndBrakingAgain) {
    gearbox.gear = 2;
    car.speed = 0.0f;
    Step({{GAMEACTION_BRAKE, 1.0f}}); // the stop
    EXPECT_EQ(gearbox.gear, 2);
    Step({{GAMEACTION_BRAKE, 0.0f}}); // released
    EXPECT_EQ(gearbox.gear, 2);
    Step({{GAMEACTION_BRAKE, 1.0f}}); // pressed again
    EXPECT_EQ(gearbox.gear, 0);
    // In reverse the pedals swap roles: a brake input of 1 arrives as gas 1 and brake 0.
    EXPECT_FLOAT_EQ(controls.GetGas(), 1.0f) << "the brake pedal drives backwards";
    EXPECT_FLOAT_EQ(controls.GetBrake(), 0.0f);
    car.speed = -3.0f;
    Step({{GAMEACTION_BRAKE, 0.2f}, {GAMEACTION_GAS, 0.6f}});
    EXPECT_EQ(gearbox.gear, 2) << "throttle slower than 5 m/s backwards: first gear";
    // The swap ends in the same step as the shift, so the 0.6 of throttle arrives as gas.
    EXPECT_FLOAT_EQ(controls.GetGas(), 0.6f);
    // Faster backwards the gearbox stays in reverse, and letting go of the
    // brake above -5 m/s goes forward again.
    gearbox.gear = 0;
    car.speed = -6.0f;
    // Both pedals are released, yet at -6 the gear stays. The next step changes only the speed, to
    // -4, and first gear follows.
    Step({{GAMEACTION_GAS, 0.0f}, {GAMEACTION_BRAKE, 0.0f}});
    EXPECT_EQ(gearbox.gear, 0);
    car.speed = -4.0f;
    Step({});
    EXPECT_EQ(gearbox.gear, 2);
}

TEST_F(HumanInputTest, CoastingToRestArmsReverseForTheFirstPress) {
    gearbox.gear = 2;
    // Inside the coasting range. Passing through it without pedals stands in for the stop and
    // release that the press would otherwise need.
    car.speed = 0.6f;
    Step({}); // coasting between 0.8 and 0.5 m/s without pedals
    car.speed = 0.0f;
    Step({{GAMEACTION_BRAKE, 1.0f}});
    EXPECT_EQ(gearbox.gear, 0) << "after coasting to rest the first press engages reverse";

    Manual();
    gearbox.gear = 2;
    // Holds the full release and press sequence that puts an automatic into reverse.
    for (float brake : {0.0f, 1.0f, 0.0f, 1.0f})
        Step({{GAMEACTION_BRAKE, brake}});
    EXPECT_EQ(gearbox.gear, 2) << "a manual gearbox never reverses by itself";
    // The pedals are not swapped either, so the brake input still brakes.
    EXPECT_FLOAT_EQ(controls.GetBrake(), 1.0f);
}

TEST_F(HumanInputTest, TheDragStartEngagesFirstGearOnceAndHoldsManualShiftsBriefly) {
    Manual();
    car.raceMode = IVehicle::RACE_MODE_DRAG;
    gearbox.gear = 1;
    // The race timer is passed by address; 2.9 lies before the start window, 3.2 inside it and 3.5
    // past its end.
    float timer = 2.9f;
    human.AutoFirstGear(1.0f / 60.0f, &timer);
    EXPECT_EQ(gearbox.gear, 1);
    timer = 3.2f;
    human.AutoFirstGear(1.0f / 60.0f, &timer);
    EXPECT_EQ(gearbox.gear, 2);
    Step({{GAMEACTION_SHIFTUP, 1.0f}});
    EXPECT_EQ(gearbox.gear, 2) << "refused right after the automatic shift";
    // 31 steps of 1/60 s are about 0.52 s, long enough for the refusal of manual shifts to run
    // out. The timer itself stays at 3.2.
    for (int i = 0; i < 31; ++i)
        human.AutoFirstGear(1.0f / 60.0f, &timer);
    Step({{GAMEACTION_SHIFTUP, 1.0f}});
    EXPECT_EQ(gearbox.gear, 3);
    // Once per race: back in neutral inside the window nothing happens.
    gearbox.gear = 1;
    // The timer is still inside the window and the gearbox back in neutral, so only the record of
    // the earlier start prevents another.
    human.AutoFirstGear(1.0f / 60.0f, &timer);
    EXPECT_EQ(gearbox.gear, 1);
    // Held at the line, the start is armed again.
    car.forceStopped = true;
    // Being held clears that record, which makes the two checks below meaningful: the start is
    // armed and only the missing timer or the closed window stops it.
    human.AutoFirstGear(1.0f / 60.0f, &timer);
    EXPECT_FALSE(human.IsAutoFirstGearDone());
    car.forceStopped = false;
    human.AutoFirstGear(1.0f / 60.0f, nullptr);
    EXPECT_EQ(gearbox.gear, 1) << "no race record, no start";
    timer = 3.5f;
    human.AutoFirstGear(1.0f / 60.0f, &timer);
    EXPECT_EQ(gearbox.gear, 1) << "the window ends before 3.5 s";
}

TEST_F(HumanInputTest, ResetOnlyWhenSlowAllowedAndDrivenByThePlayer) {
    struct Case {
        float speed;
        bool blocked, forceStopped, ai;
        int resets;
    };
    // The size of the speed counts, not its sign: 0.5 and -0.5 allow a reset and 1.5 does not. The
    // last three cases each add a single obstacle to a speed that would pass.
    for (const Case c : {Case{1.5f, false, false, false, 0}, Case{0.5f, false, false, false, 1},
                         Case{-0.5f, false, false, false, 1}, Case{0.5f, true, false, false, 0},
                         Case{0.5f, false, true, false, 0}, Case{0.5f, false, false, true, 0}}) {
        // The counters belong to the fixture and would add up over the cases.
        resetable.resets = cameras.returns = 0;
        car.speed = c.speed;
        cameras.blocked = c.blocked;
        car.forceStopped = c.forceStopped;
        human.SetAIControlFlag(c.ai);
        Step({{GAMEACTION_RESET, 1.0f}});
        EXPECT_EQ(resetable.resets, c.resets) << c.speed << c.blocked << c.forceStopped << c.ai;
        EXPECT_EQ(cameras.returns, c.resets) << "the cameras go back to driving after a reset";
    }
}

TEST_F(HumanInputTest, LockMaskBrakesInOrderAndStopsTheBody) {
    HumanTest::Body body(&car);
    body.velocity = Vector3{1.0f, 2.0f, 3.0f};
    body.spin = Vector3{0.5f, 0.0f, 0.0f};
    car.body = &body;
    struct Case {
        uint8_t mask;
        float brake;
    };
    // 0x01 and 0x10 brake fully, but adding 0x04 to either lowers the brake to 0.5. 0x02 leaves
    // the brake at 0 and still cuts gas and steering.
    for (const Case c :
         {Case{0x01, 1.0f}, Case{0x10, 1.0f}, Case{0x05, 0.5f}, Case{0x14, 0.5f}, Case{0x02, 0.0f}}) {
        car.lockMask = 0;
        // Gives the car full gas and left steering without a mask, so that the zeros below come
        // from the mask.
        Step({{GAMEACTION_GAS, 1.0f}, {GAMEACTION_STEERLEFT, 1.0f}});
        car.lockMask = c.mask;
        Queue(GAMEACTION_GAS, 1.0f);
        // The fetch empties the queue even while the car is locked, so presses made under the lock
        // are not played back afterwards.
        human.FetchInput(); // the player's input step
        EXPECT_TRUE(human.GetQueue().IsEmpty());
        human.ApplyLockMask(); // the driver's step, before the chassis reads
        EXPECT_FLOAT_EQ(controls.GetBrake(), c.brake) << int(c.mask);
        EXPECT_EQ(controls.GetGas(), 0.0f);
        EXPECT_EQ(controls.GetSteering(), 0.0f);
    }
    // Checked once after all the cases, so this shows that the body was stopped but not by which
    // mask.
    EXPECT_EQ(body.velocity.x, 0.0f);
    EXPECT_EQ(body.spin.x, 0.0f);
}

TEST_F(HumanInputTest, ComputerControlAndCinematicsAndDisabledInputWriteNothing) {
    human.SetAIControlFlag(true);
    // A marker unlike the queued 1.0, which would show if the player's gas reached the record.
    controls.SetGas(0.3f);
    Step({{GAMEACTION_GAS, 1.0f}, {GAMEACTION_HANDBRAKE, 1.0f}});
    EXPECT_FLOAT_EQ(human.GetGasInput(), 1.0f) << "held inputs are still recorded";
    EXPECT_FLOAT_EQ(controls.GetGas(), 0.3f);
    EXPECT_EQ(controls.GetHandbrake(), 0.0f);
    human.SetAIControlFlag(false);

    cinematics.takesCar = true;
    Step({{GAMEACTION_GAS, 1.0f}});
    EXPECT_EQ(controls.GetGas(), 0.0f);
    // Unlike under the computer's control, the gas queued during a cinematic does not reach the
    // held input either.
    EXPECT_EQ(human.GetGasInput(), 0.0f);
    cinematics.takesCar = false;

    human.SetInputDisabled(true);
    EXPECT_FALSE(human.GetQueue().IsEnabled());
    // A disabled queue still accepts the action; it is the fetch that throws it away.
    Queue(GAMEACTION_GAS, 1.0f);
    human.FetchInput();
    EXPECT_TRUE(human.GetQueue().IsEmpty());
    EXPECT_EQ(controls.GetGas(), 0.0f);
    human.SetInputDisabled(false);
    EXPECT_TRUE(human.IsInputDisabled() == false && human.GetQueue().IsEnabled());
}

TEST_F(HumanInputTest, TheQueueFollowsThePlayer) {
    EXPECT_EQ(human.GetQueue().GetDeviceIndex(), 0);
    EXPECT_STREQ(human.GetQueue().GetName(), "InputPlayer");
    ASSERT_FALSE(data.configAsks.empty());
    EXPECT_EQ(data.configAsks.back(), (std::pair<int, int>{1, 0}));
    data.defaultControls = true;
    // A new port takes effect at the next fetch, which rebinds the queue and asks for the
    // configuration again. The second number of the pair follows defaultControls.
    player.port = 3;
    Step({});
    EXPECT_EQ(human.GetQueue().GetDeviceIndex(), 3);
    EXPECT_EQ(data.configAsks.back(), (std::pair<int, int>{1, 1}));

    Sim::SetPaused(true);
    // The queue's enabled state changes in the fetch and not at the moment of pausing.
    Step({});
    EXPECT_FALSE(human.GetQueue().IsEnabled());
    Sim::SetPaused(false);

    // Without a settings record the queue is unbound and nothing is written.
    player.settings = nullptr;
    // A marker that must survive: with the settings gone, the fetch unbinds the queue and leaves
    // the controls as they are.
    controls.SetGas(0.25f);
    Queue(GAMEACTION_GAS, 1.0f);
    human.FetchInput();
    EXPECT_EQ(human.GetQueue().GetDeviceIndex(), -1);
    EXPECT_FLOAT_EQ(controls.GetGas(), 0.25f);
    // Having no player at all gives the same unbound index as a player without settings.
    car.player = nullptr;
    human.FetchInput();
    EXPECT_EQ(human.GetQueue().GetDeviceIndex(), -1);
}

TEST_F(HumanInputTest, OptionsComeFromThePlayersSettings) {
    struct Case {
        int transmission;
        bool automatic, clutch;
    };
    // 0 is automatic, 1 manual and 2 manual with clutch. 3 lies beyond these and falls back to
    // automatic.
    for (const Case c :
         {Case{0, true, false}, Case{1, false, false}, Case{2, false, true}, Case{3, true, false}}) {
        data.options[HumanDriverData::kTransmission] = c.transmission;
        EXPECT_EQ(controls.IsAutomaticTransmission(), c.automatic) << c.transmission;
        EXPECT_EQ(human.AnswerUsesClutch(), c.clutch) << c.transmission;
    }
    // The three aids get different values, so an answer read from the wrong option would show.
    data.options[HumanDriverData::kTractionControl] = 2;
    data.options[HumanDriverData::kStabilityControl] = 1;
    data.options[HumanDriverData::kAntiLockBrakes] = 3;
    data.items[AI::kInputProfileItem] = 2;
    EXPECT_EQ(human.AnswerTractionControl(), 2);
    EXPECT_EQ(human.AnswerStabilityControl(), 1);
    EXPECT_EQ(human.AnswerAntiLockBrakes(), 3);
    EXPECT_EQ(human.AnswerInputProfile(), 2);
    EXPECT_EQ(data.reads.back(), (std::pair<int32_t, int32_t>{5042, 2})) << "read for the player's index";

    // The computer driving: its own transmission flag, no clutch.
    human.SetAIControlFlag(true);
    // The player's option was left at 3, which answers automatic, so the false below comes from
    // the record's own flag.
    controls.SetAutomaticTransmission(false);
    EXPECT_FALSE(controls.IsAutomaticTransmission());
    EXPECT_FALSE(human.AnswerUsesClutch());
    human.SetAIControlFlag(false);

    // Without settings, or with nothing readable: the defaults.
    HumanDriverDataService::Install(nullptr);
    AI::DataAccessService::Install(nullptr);
    // The record's flag is still false, so true is the default and not that flag.
    EXPECT_TRUE(controls.IsAutomaticTransmission());
    EXPECT_EQ(human.AnswerTractionControl(), 0);
    EXPECT_EQ(human.AnswerInputProfile(), 0);
    // The data sources come back with their stored values, but without settings the answers must
    // still be the defaults.
    player.settings = nullptr;
    HumanDriverDataService::Install(&data);
    AI::DataAccessService::Install(&data);
    EXPECT_TRUE(controls.IsAutomaticTransmission());
    EXPECT_FALSE(human.AnswerUsesClutch());
    EXPECT_EQ(human.AnswerAntiLockBrakes(), 0);
    EXPECT_EQ(human.AnswerInputProfile(), 0);
}

TEST_F(HumanInputTest, TheDefaultDrivingConfigurationIsConfigOne) {
    NullHumanDriverData none;
    EXPECT_EQ(none.GetControlConfigKey(*player.settings, 1, true), 0xFB4FDD40u);
    EXPECT_EQ(none.GetControlConfigKey(*player.settings, 0, false), 0u);
}

TEST_F(HumanInputTest, NitrousNeedsItFittedAndAnnouncesItsStart) {
    EventSys::Queue& simulation = *EventSys::GetQueue(EventSys::kSimulationQueue);
    // Taken before the first press, so the refused presses are covered by the final count too.
    const uint32_t before = simulation.GetEventCount();
    Step({{GAMEACTION_NOS, 1.0f}});
    EXPECT_FALSE(controls.IsNitrousOn()) << "not fitted: the item cannot be read";
    data.items[HumanDriverData::kItemNitrousFitted] = 1;
    Step({{GAMEACTION_NOS, 0.1f}});
    EXPECT_FALSE(controls.IsNitrousOn()) << "at the threshold";
    Step({{GAMEACTION_NOS, 1.0f}});
    EXPECT_TRUE(controls.IsNitrousOn());
    // Nitrous is not held like the pedals: a step without the action switches it off, which makes
    // the next press a new start.
    Step({});
    EXPECT_FALSE(controls.IsNitrousOn()) << "nitrous lasts while the button is pressed in that step";
    Step({{GAMEACTION_NOS, 1.0f}});
    // Two starts give two events; the press without nitrous fitted and the one at 0.1 add none.
    EXPECT_EQ(simulation.GetEventCount(), before + 2) << "each start is announced";
}

TEST_F(HumanInputTest, GameBreakerClutchAndActionsThatAreNotTheDrivers) {
    Step({{GAMEACTION_GAMEBREAKER, 1.0f}});
    EXPECT_EQ(player.breakers, 0) << "the item reads 0";
    data.items[HumanDriverData::kItemGameBreaker] = 1;
    Step({{GAMEACTION_GAMEBREAKER, 1.0f}});
    EXPECT_EQ(player.breakers, 1);

    // The two actions go different ways: the clutch into the control record, the kick straight to
    // the gearbox.
    Step({{GAMEACTION_CLUTCH, 0.4f}, {GAMEACTION_CLUTCH_KICK, 0.9f}});
    EXPECT_FLOAT_EQ(controls.GetClutch(), 0.4f);
    EXPECT_EQ(gearbox.kicks, (std::vector<float>{0.9f}));

    // Ids outside the table are dropped.
    Step({{GAMEACTION_JUMP, 1.0f}, {FRONTENDACTION_ACCEPT, 1.0f}, {0, 1.0f}});
    EXPECT_EQ(controls.GetGas(), 0.0f);
    // Dropped actions are still taken out of the queue and do not block later ones.
    EXPECT_TRUE(human.GetQueue().IsEmpty());
}

TEST_F(HumanInputTest, ASlotCarTakesItsOwnThrottleAndNoSteering) {
    Step({{GAMEACTION_GAS_SLOTCAR, 1.0f},
          {GAMEACTION_STEERLEFT, 1.0f},
          {GAMEACTION_TURNLEFT, 1.0f},
          {GAMEACTION_TURNRIGHT, 1.0f}});
    EXPECT_EQ(controls.GetGas(), 0.0f) << "an ordinary chassis ignores the slot-car throttle";
    EXPECT_FLOAT_EQ(controls.GetSteering(), -1.0f);
    // Turns are passed to the chassis in the order queued, with true for left and false for right.
    EXPECT_EQ(chassis.turns, (std::vector<bool>{true, false}));
    chassis.slotCar = true;
    // The ordinary gas has no effect here, and the slot-car throttle of 1.0 queued before the
    // switch is not carried over.
    Step({{GAMEACTION_GAS, 0.5f}});
    EXPECT_EQ(controls.GetGas(), 0.0f);
    Step({{GAMEACTION_GAS_SLOTCAR, 0.5f}});
    EXPECT_FLOAT_EQ(controls.GetGas(), 0.5f);
    // The left steering of the first step was never released, so 0 shows that a slot car ignores
    // held steering too.
    EXPECT_EQ(controls.GetSteering(), 0.0f);
}

TEST_F(HumanInputTest, AFlippedCarIsResetOnlyInAnOnlineGame) {
    chassis.flipped = true;
    human.ResetIfFlippedOnline();
    EXPECT_EQ(resetable.resets, 0) << "offline (the item cannot be read)";
    // Now the item can be read and says no, which must act the same as an item that cannot be
    // read.
    data.items[HumanDriverData::kItemOnlineGame] = 0;
    human.ResetIfFlippedOnline();
    EXPECT_EQ(resetable.resets, 0);
    data.items[HumanDriverData::kItemOnlineGame] = 1;
    human.ResetIfFlippedOnline();
    EXPECT_EQ(resetable.resets, 1);
    // Still online, but upright again: the count must stay at 1.
    chassis.flipped = false;
    human.ResetIfFlippedOnline();
    EXPECT_EQ(resetable.resets, 1);
}

TEST_F(HumanInputTest, TheFirstInputEndsTheIdleTimeAndMarksASlowStarter) {
    // The waits add up to 6 + 5 = 11, since the tiny throttle between them does not end the idle
    // time.
    human.AccumulateIdleTime(6.0f);
    Step({{GAMEACTION_GAS, 0.01f}});
    EXPECT_FALSE(human.IsFirstInputSeen()) << "0.01 is not yet input";
    human.AccumulateIdleTime(5.0f);
    Step({{GAMEACTION_BRAKE, 0.5f}});
    EXPECT_TRUE(human.IsFirstInputSeen());
    EXPECT_TRUE(human.IsSlowStarter());
    human.AccumulateIdleTime(5.0f);
    // Time after the first input is not counted, so this stays at 11 and does not become 16.
    EXPECT_FLOAT_EQ(human.GetIdleTime(), 11.0f);
    // Starts the wait again from zero, so a prompt press no longer marks a slow starter.
    human.RestartFirstInput();
    Step({{GAMEACTION_GAS, 1.0f}});
    EXPECT_TRUE(human.IsFirstInputSeen());
    EXPECT_FALSE(human.IsSlowStarter());
}

} // namespace

namespace {

TEST_F(HumanInputTest, TheBrakeHoldsACarAtRestAndFadesAsItRolls) {
    struct Case {
        int gear;
        float speed, gas, brake;
        float written; // the brake the hold writes; < 0: untouched
    };
    // 0.625 is halfway between the full brake and 0.25. It is reached at 0.25 m/s forwards but
    // only at 0.5 m/s in reverse, where the hold still gives 0.25 at 2 m/s. Forwards it has ended
    // by 0.5 m/s.
    const Case cases[] = {
        {2, 0.0f, 0.0f, 0.0f, 1.0f},  {2, 0.25f, 0.0f, 0.0f, 0.625f}, {2, 0.5f, 0.0f, 0.0f, -1.0f},
        {0, 0.0f, 0.0f, 0.0f, 1.0f},  {0, -0.5f, 0.0f, 0.0f, 0.625f}, {0, -2.0f, 0.0f, 0.0f, 0.25f},
        {1, 0.0f, 0.5f, 0.0f, 1.0f},  {2, 0.0f, 0.5f, 0.0f, -1.0f}, // throttle in gear: the assist path
        {2, 0.0f, 0.0f, 0.3f, -1.0f}, {2, 3.0f, 0.0f, 0.0f, -1.0f},
    };
    for (const Case& c : cases) {
        gearbox.gear = c.gear;
        car.speed = c.speed;
        // A value the hold does not produce, so finding it afterwards means that nothing was
        // written.
        controls.SetBrake(-7.0f);
        human.HoldAndBrakeAssist(c.gas, c.brake, 0.0f);
        if (c.written < 0.0f)
            EXPECT_EQ(controls.GetBrake(), -7.0f) << c.gear << " " << c.speed;
        else
            EXPECT_FLOAT_EQ(controls.GetBrake(), c.written) << c.gear << " " << c.speed;
    }
}

TEST_F(HumanInputTest, SmallSteeringAndNoPathLeaveTheSteeringAsItIs) {
    // Compared exactly, since without a path the value must be passed through and not recomputed.
    for (float steer : {0.0f, 0.13f, -0.13f, 0.5f, -1.0f})
        EXPECT_EQ(human.SteeringAssist(steer), steer);
    // The limit to 1 applies even when no assist has anything to correct.
    EXPECT_EQ(human.SteeringAssist(1.5f), 1.0f);
    // With no path or trail both headings are 0, which a caller reads as no correction.
    EXPECT_EQ(human.HeadingToPath(), 0.0f);
    EXPECT_EQ(human.TrailSideHeading(), 0.0f);
}

} // namespace
