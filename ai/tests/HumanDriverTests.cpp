// The human driver behaviour on a car: its interfaces and input-player list
// entry, the simulation fetching its input every step, the lock mask seen by
// the chassis, handing the car to the computer and back, and its race facts.
#include "ai/AIFactories.h"
#include "ai/AIVehicleHuman.h"
#include "ai/IRacer.h"
#include "ai/tests/DriverTestRig.h"
#include "ai/tests/support/HumanCar.h"
#include "game/events/EventSys.h"
#include "game/sim/SimSystem.h"
#include "input/ActionQueue.h"

#include <gtest/gtest.h>

#include <memory>

namespace DriverTest {
namespace {

// A player's car whose lock mask a test sets.
class PlayerCar : public TestCar {
public:
    PlayerCar() : TestCar(DRIVER_HUMAN) {}
    IPlayer* GetPlayer() const override { return player; }
    // Follows the player pointer, so a car built without assigning one answers as not
    // player-driven.
    bool IsPlayer() const override { return player != nullptr; }
    uint8_t GetLockMask() const override { return lockMask; }

    IPlayer* player = nullptr;
    uint8_t lockMask = 0;
};

// Runs the driver inside a real simulation. The car owns the driver; human is only a view into it
// and must not be used after the car or its AI behaviour has gone.
class HumanDriverTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // Closes whatever simulation an earlier test left, so that Init starts from nothing.
        Sim::Shutdown();
        ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
        car = std::make_unique<PlayerCar>();
        car->player = &player;
        // The cast gives null if the loaded behaviour is of another class, and the assertion below
        // then stops the set-up.
        human = dynamic_cast<AIVehicleHuman*>(car->LoadDriver("AIVehicleHuman"));
        ASSERT_NE(human, nullptr);
    }
    void TearDown() override {
        // The car and its driver go first, while the simulation they were created in still exists.
        car.reset();
        Sim::Shutdown();
        // Events a test left unprocessed must not reach the next test.
        EventSys::InitQueues();
        Fixture::TearDown();
    }

    // Queues actions for the next step and runs one simulation frame of one
    // step: the players' input, then the AI and physics lists.
    void Step(std::initializer_list<std::pair<int, float>> actions) {
        // Actions carry the device index the queue is bound to at this moment, so a test runs one
        // empty step before its first real input.
        ActionQueue& queue = human->GetHumanInput().GetQueue();
        // A failed assertion in here leaves only Step, not the test that called it.
        for (const auto& [id, value] : actions)
            ASSERT_TRUE(queue.Enqueue({id, queue.GetDeviceIndex(), value}, false));
        Sim::RunFrame(1, Sim::kStepTime, Sim::kStepTime);
        // Runs after the frame has fetched the input, so the driver's own step sees this step's
        // controls and can still override them, as the lock mask does.
        Fixture::Tick(Sim::kStepTime);
    }

    HumanTest::Data data;
    HumanDriverDataService::Scoped dataScope{data};
    AI::DataAccessService::Scoped dataAccessScope{data};
    HumanTest::Player player;
    std::unique_ptr<PlayerCar> car;
    AIVehicleHuman* human = nullptr;
};

TEST_F(HumanDriverTest, IsTheCarsInputPlayerHumanDriverAndRacerUntilUnloaded) {
    EXPECT_EQ(car->Find<IHumanAI>(), static_cast<IHumanAI*>(human));
    EXPECT_EQ(car->Find<IInputPlayer>(), static_cast<IInputPlayer*>(human));
    EXPECT_EQ(car->Find<IInput>(), static_cast<IInput*>(human));
    EXPECT_NE(car->Find<IRacer>(), nullptr);
    EXPECT_EQ(car->GetInPriorityOrder(0), static_cast<Behavior*>(human));
    ASSERT_EQ(IInputPlayer::Listable::Count(), 1u);
    EXPECT_EQ(IInputPlayer::Listable::Get(0), static_cast<IInputPlayer*>(human));
    EXPECT_FLOAT_EQ(human->GetSkill(), 1.0f);
    EXPECT_FLOAT_EQ(human->GetSkillBase(), 1.0f);
    EXPECT_TRUE(human->IsPlayerControlled());

    // From here on only the car and the player list are asked, since human belongs to the unloaded
    // behaviour.
    car->UnloadBehavior(BEHAVIOR_MECHANIC_AI);
    EXPECT_EQ(car->Find<IHumanAI>(), nullptr);
    EXPECT_EQ(car->Find<IInputPlayer>(), nullptr);
    EXPECT_EQ(IInputPlayer::Listable::Count(), 0u);
}

TEST_F(HumanDriverTest, TheSimulationFetchesTheQueuedInputEveryStep) {
    Step({}); // binds the queue to the player's device
    Step({{GAMEACTION_GAS, 0.97f}, {GAMEACTION_STEERRIGHT, 0.5f}});
    // 0.97 lies above the pedal's upper dead zone at 0.95, so it reads as fully pressed.
    EXPECT_FLOAT_EQ(human->GetGas(), 1.0f);
    EXPECT_FLOAT_EQ(human->GetSteering(), 0.5f);
    EXPECT_TRUE(human->GetHumanInput().GetQueue().IsEmpty());

    // Disabled input is flushed and writes nothing.
    static_cast<IInputPlayer*>(human)->SetInputDisabled(true);
    // Gas is still 1 from the step before. If this release got through it would read 0, so the
    // unchanged 1 shows that the action was dropped.
    Step({{GAMEACTION_GAS, 0.0f}});
    EXPECT_FLOAT_EQ(human->GetGas(), 1.0f);
    EXPECT_TRUE(human->IsInputDisabled());
    static_cast<IInputPlayer*>(human)->EnableInput();
    // The same release, queued again after enabling, now arrives; the dropped one is not replayed.
    Step({{GAMEACTION_GAS, 0.0f}});
    EXPECT_EQ(human->GetGas(), 0.0f);
}

TEST_F(HumanDriverTest, TheChassisReadsTheLockMasksBrakes) {
    struct Case {
        uint8_t mask;
        float brake;
    };
    // 0x05 combines 0x01, which alone brakes fully, with 0x04, which alone brakes half. It gives
    // 0.5, so the half brake wins when both are set.
    for (const Case c : {Case{0x01, 1.0f}, Case{0x05, 0.5f}, Case{0x10, 1.0f}, Case{0x04, 0.5f}}) {
        // A step at full gas without the mask comes first, so the zero gas checked below is the
        // mask's doing and not left from the previous case.
        car->lockMask = 0;
        Step({{GAMEACTION_GAS, 1.0f}});
        car->lockMask = c.mask;
        Step({{GAMEACTION_GAS, 1.0f}});
        // The driver's step ran after the input: this is what the chassis
        // reads in the step.
        EXPECT_FLOAT_EQ(human->GetBrake(), c.brake) << int(c.mask);
        EXPECT_EQ(human->GetGas(), 0.0f);
    }
}

TEST_F(HumanDriverTest, HandingTheCarToTheComputerAndBack) {
    EventSys::Queue& general = *EventSys::GetQueue(EventSys::kGeneralQueue);
    // Counts are compared with a starting value because set-up may already have queued events.
    const uint32_t before = general.GetEventCount();
    human->SetAIControl(true);
    human->SetAIControl(true);
    EXPECT_EQ(general.GetEventCount(), before + 1) << "the second call changes nothing";
    EXPECT_TRUE(human->IsAIControlled());
    EXPECT_FALSE(human->IsPlayerControlled());
    EXPECT_EQ(human->GetGoalKey(), AI::ClassKey("AIGoalRacer"));
    ASSERT_NE(human->GetRoadNav(), nullptr);
    EXPECT_EQ(human->GetRoadNav()->GetNavMode(), WRoadNav::kNavRacer);

    // The computer's transmission flag answers while it drives.
    human->SetAutomaticTransmission(false);
    EXPECT_FALSE(human->IsAutomaticTransmission());
    EXPECT_FALSE(human->UsesClutch());
    // Its controls stay: the player's input is recorded only.
    human->SetGas(0.2f);
    Step({{GAMEACTION_GAS, 1.0f}});
    EXPECT_FLOAT_EQ(human->GetHumanInput().GetGasInput(), 1.0f);
    EXPECT_FLOAT_EQ(human->GetGas(), 0.2f);

    human->SetAuxFlag(true);
    // Counted afresh, because the step above ran a simulation frame and the queue may have changed
    // since.
    const uint32_t beforeOff = general.GetEventCount();
    human->SetAIControl(false);
    EXPECT_EQ(general.GetEventCount(), beforeOff + 1);
    EXPECT_EQ(human->GetRoadNav()->GetNavMode(), WRoadNav::kNavHuman);
    EXPECT_FALSE(human->GetAuxFlag());
    // The computer's flag was set to false above, so a true answer shows that this flag is no
    // longer consulted.
    EXPECT_TRUE(human->IsAutomaticTransmission()) << "the player's options again";
}

TEST_F(HumanDriverTest, RaceFactsAndReferencePoint) {
    // The wait before the first input, until a new race state starts it again.
    for (int i = 0; i < 6; ++i)
        Fixture::Tick(4.0f); // the racer's AI steps every other tick
    // The AI runs in three of the six ticks, so at least 12 s of waiting add up.
    EXPECT_GT(human->GetHumanInput().GetIdleTime(), 10.0f);
    // Binds the queue; without it the brake below would carry the index of an unbound queue.
    Step({});
    Step({{GAMEACTION_BRAKE, 1.0f}});
    EXPECT_TRUE(human->IsSlowStarter());
    // Moved away from 1 so that the value read after SetRaceState shows a real reset.
    human->SetGainA(0.3f);
    static_cast<IRacer*>(human)->SetRaceState(IVehicle::RACE_MODE_GRIP);
    EXPECT_FALSE(human->IsSlowStarter());
    EXPECT_EQ(human->GetHumanInput().GetIdleTime(), 0.0f);
    EXPECT_FLOAT_EQ(human->GetGainA(), 1.0f);
    EXPECT_FLOAT_EQ(human->GetGainB(), 1.0f);

    // Resting without throttle, the speed plan rests too.
    Step({{GAMEACTION_GAS, 0.0f}, {GAMEACTION_BRAKE, 0.0f}});
    EXPECT_EQ(human->GetSpeedFactor(), 0.0f);
    // Only the speed changes. The pedals stay released, so the factor returns to 1 because the car
    // is moving.
    car->speed = 20.0f;
    Step({});
    EXPECT_EQ(human->GetSpeedFactor(), 1.0f);
    EXPECT_FALSE(human->IsWrongWay()) << "no road network, no race route";

    human->SetReferencePoint(Vector3{1.0f, 2.0f, 3.0f}, 7.5f);
    EXPECT_EQ(human->GetReferencePoint()->y, 2.0f);
    EXPECT_FLOAT_EQ(human->GetReferenceValue(), 7.5f);
    human->ClearReferenceValue();
    EXPECT_EQ(human->GetReferenceValue(), 0.0f);
    human->ComputeRaceLineSpeeds();
    EXPECT_TRUE(human->GetRaceLineSpeeds()->empty()) << "no race line loaded";
}

TEST_F(HumanDriverTest, ResetClearsTheInputAndTheDebugSwitchHandsNewCarsToTheComputer) {
    Step({});
    Step({{GAMEACTION_GAS, 1.0f}, {CAMERAACTION_LOOKBACK, 1.0f}});
    human->Reset();
    EXPECT_EQ(human->GetGas(), 0.0f);
    EXPECT_FALSE(human->IsLookingBack());

    // Destroys the old car first. The assignment below would build the new one while the old still
    // existed.
    car.reset();
    gAIDrivesPlayerCars = true;
    car = std::make_unique<PlayerCar>();
    human = dynamic_cast<AIVehicleHuman*>(car->LoadDriver("AIVehicleHuman"));
    // The switch is global and is put back before the assertion, which may leave the test;
    // otherwise later tests would get computer-driven cars.
    gAIDrivesPlayerCars = false;
    ASSERT_NE(human, nullptr);
    EXPECT_TRUE(human->IsAIControlled());
}

} // namespace
} // namespace DriverTest

namespace DriverTest {
namespace {

// Path nodes 10 m apart along +z, their corridor from -2 to 4 m across.
void FillRing(PathRing& ring, float low, float high) {
    ring.Clear();
    // Eight nodes are two more than the driver shifts, so the last two show where the shift ends.
    for (int i = 0; i < 8; ++i) {
        PathNode node;
        node.baseZ = 10.0f * float(i);
        node.lineLow = low;
        node.lineHigh = high;
        ASSERT_TRUE(ring.Append(node));
    }
}

TEST_F(HumanDriverTest, ThePathRingFollowsThePlayersPlaceAcrossTheRaceLine) {
    struct Row {
        const char* what;
        float carX;
        float low, high;
        bool follows;
        // The car's place between low (0) and high (1), clamped: x = 1 gives (1 + 2) / 6 = 0.5,
        // while x = 10 gives 2 and is cut to 1.
        float t;
    };
    const Row rows[] = {
        {"in the middle", 1.0f, -2.0f, 4.0f, true, 0.5f},
        {"beyond the high side", 10.0f, -2.0f, 4.0f, true, 1.0f},
        {"beyond the low side", -9.0f, -2.0f, 4.0f, true, 0.0f},
        {"a corridor without width", 1.0f, 3.0f, 3.0f, false, 0.0f},
    };
    constexpr float dt = 0.5f;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        PathRing& ring = *human->GetPathRing();
        FillRing(ring, r.low, r.high);
        // Neither 0.3 nor 0.02 is an expected result, so a write and a missing write can be told
        // apart.
        human->SetGainE(0.3f);
        human->SetSmoothing(0.02f);
        human->FollowPlayersLine(Vector3{r.carX, 0.0f, 5.0f}, dt);
        // With low equal to high the place across would be a division by zero, so gain, smoothing
        // and offsets must stay as they were.
        if (!r.follows) {
            EXPECT_EQ(human->GetGainE(), 0.3f);
            EXPECT_EQ(human->GetSmoothing(), 0.02f);
            for (int i = 0; i < ring.GetCount(); ++i)
                EXPECT_EQ(ring.GetPathNode(i)->offset, 0.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(human->GetGainE(), r.t);
        EXPECT_EQ(human->GetSmoothing(), 1.0f);
        const float wanted = r.low + r.t * (r.high - r.low);
        for (int i = 0; i < ring.GetCount(); ++i) {
            // The shift grows with the node's index. In the middle row wanted is -2 + 0.5 * 6 = 1,
            // so node 5 moves 0.5 * 0.09 * 5 = 0.225, while node 0 and nodes 6 and 7 stay at 0.
            const float expected = i < 6 ? dt * 0.09f * float(i) * wanted : 0.0f;
            EXPECT_FLOAT_EQ(ring.GetPathNode(i)->offset, expected) << "node " << i;
        }
    }
    // An empty ring: nothing to follow.
    human->GetPathRing()->Clear();
    human->SetGainE(0.3f);
    human->FollowPlayersLine(Vector3{1.0f, 0.0f, 5.0f}, dt);
    EXPECT_EQ(human->GetGainE(), 0.3f);
}

} // namespace
} // namespace DriverTest
