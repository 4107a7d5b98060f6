// The engine and drivetrain controllers of a player's car: the words they
// write into their mixer connections and the shaping of a gear change, the
// judder and the gas stab.
#include "attrib/tests/support/VaultWriter.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/tests/support/LogNodes.h"
#include "game/sim/SimClock.h"
#include "gameplay/AttribRead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace sound_test {
namespace {

constexpr uint32_t kSoundClass = 0xD7A1F001u;
constexpr uint32_t kFloatType = Attrib::StringToKey("QZ::Reflection::Float");

// The drivetrain sound attributes: constant curves (up-shift 1.5, down-shift
// 0.5 for the engine speed), shift timings, durations, the judder's
// parameters and its minimum load.
std::unique_ptr<Attrib::Test::LoadedVault> SoundAttributes() {
    using namespace DrivetrainSoundLayout;
    Attrib::VaultWriter w("drivetrain");
    w.AddClass(kSoundClass, 356);
    w.Define(kSoundClass, kShiftDurationsKey, kFloatType, 4, true);
    w.Define(kSoundClass, kJudderMinimumLoadKey, kFloatType, 4, true);
    w.AddCollection(kSoundClass, 1);
    auto constant = [&](uint32_t at, float v) {
        w.SetLayout(kSoundClass, 1, at + 8, v);
        w.SetLayout(kSoundClass, 1, at + 12, v);
    };
    constant(kUpshiftCurves, 1.5f);
    constant(kDownshiftCurves, 0.5f);
    const float judder[5] = {4.0f, 12.0f, 0.5f, 1.0f, 0.3f};
    w.SetLayoutBytes(kSoundClass, 1, kJudderParameters, judder, sizeof judder);
    const float durations[2] = {0.2f, 0.3f};
    w.SetArray(kSoundClass, 1, kShiftDurationsKey, 4, 2, durations);
    const float minimumLoad = 0.5f;
    w.SetArray(kSoundClass, 1, kJudderMinimumLoadKey, 4, 1, &minimumLoad);
    return std::make_unique<Attrib::Test::LoadedVault>("drivetrain", w.Build());
}

// The engine object of the test asks for the engine controller.
AudioMemBase* EngineObject(int) {
    return new ("test") LogNode(FindSoundClassRecord("SFXObj_Engine"), "engine", {1});
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSoundClasses();
        ResetTimeCounters();
        SFXCTL_Drivetrain::ResetSharedMemory();
        manager.SetIndex(2);
        state = static_cast<QZXCar*>(manager.CreateState(0));
        state->Init(1u << 10);
        engine = dynamic_cast<SFXCTL_Engine*>(state->FindController(1));
        drivetrain = dynamic_cast<SFXCTL_Drivetrain*>(state->FindController(17));
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(drivetrain, nullptr);
        for (int i = 0; i < 2; ++i) {
            io[i].SetInputBlock(inputs[i]);
        }
        engine->mMixIO = &io[0];
        drivetrain->mMixIO = &io[1];
        car.reset(QZX_CarState::Create(nullptr, 0, 0x9001, 0, nullptr));
        car->engineMixData = new Attrib::Instance(kSoundClass, 1);
        car->idleRpm = 1000.0f;
        car->maxRpm = 8000.0f;
        state->Attach(car.get());
    }
    void TearDown() override {
        state->Detach();
        car.reset();
        manager.Shutdown();
        ClearSoundClassLists();
        ResetTimeCounters();
    }
    // Moves the simulation clock on and runs one update of both controllers.
    void Step(float seconds = 1.0f / 60.0f) {
        Sim::AdvanceTime(seconds);
        UpdateSimTimeCounters();
        state->Update(seconds);
    }
    int32_t* EngineWords() { return inputs[0]; }
    int32_t* DrivetrainWords() { return inputs[1]; }

    std::unique_ptr<Attrib::Test::LoadedVault> vault = SoundAttributes();
    ScopedSoundClassCreate engineObject{"SFXObj_Engine", EngineObject};
    CSTATEMGR_PlayerCar manager;
    QZXCar* state = nullptr;
    SFXCTL_Engine* engine = nullptr;
    SFXCTL_Drivetrain* drivetrain = nullptr;
    std::unique_ptr<QZX_CarState> car;
    Zandrel::DMixIO io[2];
    int32_t inputs[2][Zandrel::kMixInputs] = {};
};

TEST_F(ControllerTest, SpeedBandsEngineSpeedAndTheEnginesPosition) {
    car->velocity = Vector3{70.0f / 2.23699f, 0.0f, 0.0f};
    car->engineRatioMean = 0.0f;
    car->performance = 70.0f / 0.95f;
    car->transform.m[3][0] = 5.0f;
    Step();
    const int32_t* w = EngineWords();
    const int32_t bands[7] = {32767, 32767, 32767, 32767, 22936, 16383, 11468};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(w[i], bands[i]) << i;
    EXPECT_FLOAT_EQ(engine->mSplicerRpm, 1000.0f);
    EXPECT_EQ(w[10], 0); // at 95 % of the top speed
    // The driving camera's views move the engine 2 m ahead of the car.
    EXPECT_FLOAT_EQ(engine->mPosition[0], 5.2f);
    state->mCameraView = 0;
    car->engineRatioMean = 1.0f;
    Step();
    EXPECT_FLOAT_EQ(engine->mSplicerRpm, 10000.0f);
    EXPECT_FLOAT_EQ(engine->mRealRpm, 8000.0f);
    EXPECT_EQ(w[7], 32767);
    EXPECT_EQ(w[11], 32767);
    EXPECT_FLOAT_EQ(engine->mPosition[0], 7.0f);
    // The car position controller follows the engine's position.
    const auto* position = dynamic_cast<const SFXCTL_3DObjPos*>(state->FindController(3));
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->mSource, engine->mPosition);
}

TEST_F(ControllerTest, AStationaryCarInAHighGearJuddersUntilTheLoadDrops) {
    car->lastGear = 4;
    car->engineRatioMean = 0.05f;
    car->driveFigure = 0.8f;
    car->engineFigureMean = 1.0f;
    Step();
    EXPECT_NE(engine->mFlags & SFXCTL_Engine::kJudder, 0u);
    bool halfCycle = false;
    for (int i = 0; i < 30; ++i) {
        Step();
        halfCycle = halfCycle || (engine->mFlags & SFXCTL_Engine::kJudderHalfCycle) != 0;
    }
    EXPECT_TRUE(halfCycle);
    EXPECT_GE(engine->mEngineSpeed, 0.05f); // the judder only ever lifts the revs
    car->driveFigure = 0.4f;                // below the minimum load
    Step();
    EXPECT_EQ(engine->mFlags & SFXCTL_Engine::kJudder, 0u);
    EXPECT_EQ(engine->mOscillation, 0.0f);
    // In second gear nothing starts.
    car->lastGear = 3;
    car->driveFigure = 0.8f;
    Step();
    EXPECT_EQ(engine->mFlags & SFXCTL_Engine::kJudder, 0u);
}

TEST_F(ControllerTest, AnUpShiftPulsesItsWordsAndADownShiftFollowsItsCurveFully) {
    car->lastGear = 3;
    car->engineRatioMean = 0.6f;
    car->engineFigureMean = 0.8f;
    Step();
    int32_t* w = DrivetrainWords();
    EXPECT_EQ(w[3], 0);
    car->transmissionWord = 2; // an up-shift under way
    Step();
    EXPECT_EQ(w[3], 32767);
    EXPECT_EQ(w[0], 32767);
    EXPECT_NE(drivetrain->mFlags & SFXCTL_Drivetrain::kShiftStarted, 0u);
    EXPECT_FLOAT_EQ(drivetrain->mDuration, 0.2f);
    // Held while the shift runs; the start pulse stays until the drivetrain
    // object has seen it.
    Step(0.1f);
    EXPECT_EQ(w[0], 32767);
    EXPECT_EQ(w[3], 32767);
    drivetrain->mFlags &= ~SFXCTL_Drivetrain::kShiftStarted;
    Step(0.15f);
    EXPECT_EQ(w[2], 32767); // the end pulse
    EXPECT_EQ(w[0], 0);
    drivetrain->mFlags &= ~SFXCTL_Drivetrain::kShiftFinished;
    car->transmissionWord = 0;
    Step();
    EXPECT_EQ(w[2] | w[3], 0);

    // A down-shift: weight 1, so the engine speed is down-shift curve 0 of it.
    car->engineRatioMean = 0.6f;
    car->transmissionWord = 3;
    Step();
    EXPECT_EQ(w[5], 32767);
    EXPECT_EQ(w[1], 32767);
    Step();
    EXPECT_FLOAT_EQ(engine->mEngineSpeed, 0.3f);
}

TEST_F(ControllerTest, IdleGasStabReverseAndBoost) {
    car->velocity = Vector3{};
    Step();
    Step(6.0f);
    EXPECT_EQ(EngineWords()[12], 32767); // idle for more than 5 s
    car->engineFigureMean = 0.5f;
    Step();
    EXPECT_EQ(EngineWords()[12], 0);
    EXPECT_EQ(EngineWords()[13], 32767);
    // A stab of the pedal from 0 to full at speed: a one-update pulse.
    car->velocity = Vector3{10.0f, 0.0f, 0.0f};
    car->throttle = 0.0f;
    Step(2.0f);
    car->throttle = 1.0f;
    Step();
    EXPECT_NE(drivetrain->mFlags & SFXCTL_Drivetrain::kGasStab, 0u);
    Step();
    EXPECT_EQ(drivetrain->mFlags & SFXCTL_Drivetrain::kGasStab, 0u);
    car->lastGear = 0;
    car->transmissionD = 0.5f;
    Step();
    EXPECT_NE(drivetrain->mFlags & SFXCTL_Drivetrain::kReverse, 0u);
    EXPECT_NE(drivetrain->mFlags & SFXCTL_Drivetrain::kBoost, 0u);
    EXPECT_FLOAT_EQ(drivetrain->mBoostLevel, 512.0f);
    EXPECT_NE(drivetrain->mFlags & SFXCTL_Drivetrain::kGearFell, 0u);
    car->transmissionD = 0.0f;
    Step();
    EXPECT_EQ(drivetrain->mFlags & SFXCTL_Drivetrain::kBoost, 0u);
    // Without a car the engine's words read 0.
    state->mCar = nullptr;
    EngineWords()[3] = 5;
    engine->Update(0.0f);
    EXPECT_EQ(EngineWords()[3], 0);
    state->mCar = car.get();
}

} // namespace
} // namespace sound_test
