// The engine sound object: which side of a car is heard from where, the
// delay of its echo, the rpm range its recordings share, the player's
// firing filter, and the rev limiter with its effect; limiter tuning from
// data that would divide by a span of none or overflow a count.
#include "attrib/tests/support/VaultWriter.h"
#include "audio/codecs/tools/HarvelDataWriter.h"
#include "audio/engine/modules/Vrisk.h"
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/game/AudioListeners.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/objects/EngineSound.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "audio/game/writers/CarAudioWriter.h"
#include "audio/game/writers/TrackDataWriter.h"
#include "render/handoff/RenderPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace sound_test {
namespace {

using CarAudioWriter::EngineSound;

// A car record bound to an engine sound set of the vault.
struct Car {
    explicit Car(uint32_t set, const std::string& engineBank, const std::string& exhaustBank) {
        record.reset(QZX_CarState::Create(nullptr, 0, 0x7701, 0, nullptr));
        record->engineSoundSet = new Attrib::Instance(CarAudioWriter::kEngineSoundSetClass, set);
        record->engineBankB =
            new Attrib::Instance(CarAudioWriter::kEngineBankClass, Attrib::StringToKey(engineBank.c_str()));
        record->engineBankA =
            new Attrib::Instance(CarAudioWriter::kEngineBankClass, Attrib::StringToKey(exhaustBank.c_str()));
    }
    std::unique_ptr<QZX_CarState> record;
};

std::unique_ptr<Attrib::Test::LoadedVault> SoundVault(const EngineSound& s) {
    Attrib::VaultWriter w("enginesound");
    CarAudioWriter::DefineClasses(w);
    CarAudioWriter::AddEngineSound(w, s);
    return std::make_unique<Attrib::Test::LoadedVault>("enginesound", w.Build());
}

EngineSound Sound() {
    EngineSound s;
    s.name = "testengine";
    s.engineBank = "ENG_TEST.trk";
    s.exhaustBank = "EXH_TEST.trk";
    return s;
}

// A state of the manager with the engine object, attached to the car.
struct State {
    State(int manager, QZX_CarState* car) {
        mgr = manager == kMgrPlayerCar ? static_cast<CSTATEMGR_Base*>(&player) : &ai;
        mgr->SetIndex(uint32_t(manager));
        state = static_cast<QZXCar*>(mgr->CreateState(0));
        state->Init(1u << 10);
        engine = dynamic_cast<SFXObj_Engine*>(state->FindObject(10));
        state->Attach(car);
    }
    ~State() {
        state->Detach();
        mgr->Shutdown();
    }
    CSTATEMGR_PlayerCar player;
    CSTATEMGR_AICar ai;
    CSTATEMGR_Base* mgr;
    QZXCar* state = nullptr;
    SFXObj_Engine* engine = nullptr;
};

class EngineSides : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSoundClasses();
        ResetAudioListeners();
    }
    void TearDown() override {
        ClearSoundClassLists();
        ResetAudioListeners();
    }
    std::unique_ptr<Attrib::Test::LoadedVault> vault = SoundVault(Sound());
};

TEST_F(EngineSides, TheSideFacingTheListenerDominatesWithin40Metres) {
    Car car(Attrib::StringToKey("testengine"), "ENG_TEST.trk", "EXH_TEST.trk");
    car.record->transform = Matrix4Identity(); // heading +x
    struct Case {
        int manager;
        int view;
        float listener[3];
        float d;
        float exhaust, engine;
    } cases[] = {
        // An AI car with the listener 10 m straight ahead, then 1 m behind.
        {kMgrAICar, 9, {10.0f, 0.0f, 0.0f}, 10.0f, 0.5125f, 0.8375f},
        {kMgrAICar, 9, {-1.0f, 0.0f, 0.0f}, 1.0f, 1.0f, 0.35f},
        // Beyond 40 m nothing is weighed.
        {kMgrAICar, 9, {50.0f, 0.0f, 0.0f}, 50.0f, 1.0f, 0.35f},
        // The player's own views 0 and 1 hear both sides whole.
        {kMgrPlayerCar, 0, {10.0f, 0.0f, 0.0f}, 10.0f, 1.0f, 1.0f},
        {kMgrPlayerCar, 1, {-1.0f, 0.0f, 0.0f}, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.manager << " view " << c.view << " d " << c.d);
        State s(c.manager, car.record.get());
        ASSERT_NE(s.engine, nullptr);
        s.state->mCameraView = c.view;
        AudioListeners[0].cameraPosition = Vector3{c.listener[0], c.listener[1], c.listener[2]};
        EngineSideSettings engine, exhaust;
        s.engine->SideSettings(c.d, engine, exhaust);
        EXPECT_NEAR(exhaust.factor, c.exhaust, 1e-5f);
        EXPECT_NEAR(engine.factor, c.engine, 1e-5f);
    }
}

TEST(EngineDelay, TheEchoGrowsFrom10To100MetresIn20MillisecondSteps) {
    const std::pair<float, float> cases[] = {{5.0f, 0.0f},    {10.0f, 0.0f},   {50.0f, 0.06f},
                                             {100.0f, 0.16f}, {400.0f, 0.16f}, {std::nanf(""), 0.0f}};
    for (auto [d, t] : cases)
        EXPECT_NEAR(SFXObj_Engine::DelayTime(d), t, 1e-6f) << d;
}

// The whole sound system: the object's voices, its banks through the bank
// loader and its rev effect through the sound-object runtime.
class EngineSoundTest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        previous = RenderPlatform::GetOption(31);
        RenderPlatform::SetOption(31, 1);
    }
    void TearDown() override {
        state.reset();
        car.reset();
        SoundSystemTest::TearDown();
        RenderPlatform::SetOption(31, previous);
    }
    // Track data whose recordings cover [lo, hi]; with `granular`, a
    // granular source heard at every engine speed.
    static std::vector<uint8_t> Track(float lo, float hi, bool granular = false) {
        using namespace TrackDataWriter;
        TrackData d;
        d.inputs.push_back({0, {{lo, hi}, {-1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 6.0f}, {0.0f, 1.0f}}});
        if (granular) {
            audio_tool::HarvelSpec spec = audio_tool::MakeHarvelFixture(8, 400, 16, 6);
            spec.minRpm = lo;
            spec.maxRpm = hi;
            d.sources.push_back({kHVL, 0, 3000.0f, audio_tool::WriteHarvelData(spec)});
            d.sourceValues = 1;
            Zone zone;
            zone.pairs.push_back({{0, 9, -2.0f, 1.0f, 0.5f}, {0, 8, 100000.0f, 1.0f, 0.5f}});
            d.zones.push_back(zone);
        }
        return TrackDataWriter::Write(d);
    }
    // A race started, then a player car with the engine object attached and
    // its banks loaded.
    void Begin(const EngineSound& sound, float engineLo, float engineHi, float exhaustLo, float exhaustHi,
               bool granular = false) {
        vault = SoundVault(sound);
        Write("sound/Engine/" + sound.engineBank, Track(engineLo, engineHi, granular));
        Write("sound/Engine/" + sound.exhaustBank, Track(exhaustLo, exhaustHi, granular));
        Start();
        ReloadAudioAttributes();
        LoadTrack();
        StartRaceAudio();
        Frame();
        car = std::make_unique<Car>(Attrib::StringToKey(sound.name.c_str()), sound.engineBank,
                                    sound.exhaustBank);
        state = std::make_unique<State>(kMgrPlayerCar, car->record.get());
        ASSERT_NE(state->engine, nullptr);
        // The banks load on the file system's thread: frames run until they
        // are in (bounded by time, not by frames, which a loaded machine runs
        // faster than the files come).
        const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
        while (!state->engine->IsStarted() && std::chrono::steady_clock::now() < deadline) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(state->engine->IsStarted());
    }
    int previous = 0;
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
    std::unique_ptr<Car> car;
    std::unique_ptr<State> state;
};

TEST_F(EngineSoundTest, TheRecordingsSharedRangeAndThePlayersFiringFilter) {
    Begin(Sound(), 1000.0f, 8000.0f, 1200.0f, 7500.0f);
    SFXObj_Engine& e = *state->engine;
    ASSERT_TRUE(e.HasAllVoices());
    // From 1200 + 1 at n = 0 to 7500 - 2 at n = 1.
    EXPECT_FLOAT_EQ(e.mRpmSpan * 0.0f + e.mRpmFloor, 1201.0f);
    EXPECT_FLOAT_EQ(e.mRpmSpan * 1.0f + e.mRpmFloor, 7498.0f);
    // Eight cylinders at 6,000 rpm fire at 400 Hz.
    ASSERT_NE(e.mController, nullptr);
    e.mController->mEngineSpeed = (6000.0f - e.mRpmFloor) / e.mRpmSpan;
    e.Process();
    EXPECT_NEAR(e.Rpm(), 6000.0f, 0.01f);
    WaitForAudioFrames(3);
    float firing = 0.0f;
    ASSERT_TRUE(e.Voice(SFXObj_Engine::kEngineVoice)
                    .At(SFXObj_Engine::kFiringFilter)
                    ->GetParameterFloat(xj::audio::core::PeakingIir2::ATTRIBUTE_SETFREQUENCY, &firing));
    EXPECT_NEAR(firing, 400.0f, 0.01f);
    // Detached it is silent and lets its track data go.
    state->state->Detach();
    EXPECT_FALSE(e.IsStarted());
    EXPECT_FALSE(e.mEngineTrack.IsBound());
}

// The track's banks go (the track is left) while a car's engine plays a
// granular source from them: the engine lets go and its voices stop before
// the bytes are freed, so the granular player never reads a freed bank.
TEST_F(EngineSoundTest, AGranularSourceStopsBeforeItsBankGoes) {
    Begin(Sound(), 1000.0f, 8000.0f, 1000.0f, 8000.0f, true);
    SFXObj_Engine& e = *state->engine;
    e.mController->mEngineSpeed = 0.5f;
    for (int i = 0; i < 4; ++i) {
        e.Process();
        Frame();
    }
    WaitForAudioFrames(3);
    ASSERT_NE(e.mEngineTrack.Slot(0).voice, nullptr);
    UnloadTrackAudio(0);
    EXPECT_EQ(e.mEngineTrack.Slot(0).voice, nullptr);
    EXPECT_FALSE(e.mEngineTrack.IsBound());
    WaitForAudioFrames(3);
    // The engine goes on without its tracks, silent.
    e.Process();
    WaitForAudioFrames(3);
}

// Counts the "FX_REV" instances the sound-object runtime makes.
int gRevs = 0;
void CountRev(VriskInstance*, void*, void*) {
    ++gRevs;
}

TEST_F(EngineSoundTest, TheLimiterCutsOnlyAboveItsThresholdAndFiresTheRevEffect) {
    Begin(Sound(), 1000.0f, 8000.0f, 1000.0f, 8000.0f);
    // A module with the class "FX_REV" and a constructor that counts.
    std::vector<uint8_t> image = VriskModuleImage(27158, {}, {{2890, "FX_REV"}});
    ASSERT_EQ(Vrisk::RegisterModule(image.data(), uint32_t(image.size())), 0);
    VriskHandle rev;
    Vrisk::InitHandle(&rev);
    const VriskLookupRecord record{"FX_REV", 27158, 2890};
    ASSERT_EQ(Vrisk::ResolveClassHandle(&rev, &record), 0);
    VriskCallbackNode node{};
    node.callback.constructor = &CountRev;
    ASSERT_EQ(Vrisk::SubscribeEvent(&rev, &node), 0);
    gRevs = 0;
    SFXObj_Engine& e = *state->engine;
    AudioFrameTime = 1.0f / 60.0f;
    // At the threshold nothing happens.
    float n = 0.99f, load = 1.0f, throttle = 1.0f;
    e.RevLimiter(n, load, throttle);
    EXPECT_EQ(n, 0.99f);
    EXPECT_EQ(gRevs, 0);
    // Above it: one effect, and within the cut the speed dips.
    float lowest = 1.0f;
    for (int i = 0; i < 4; ++i) {
        n = 1.0f;
        load = throttle = 1.0f;
        e.RevLimiter(n, load, throttle);
        lowest = std::fmin(lowest, n);
    }
    EXPECT_EQ(gRevs, 1);
    EXPECT_LT(lowest, 1.0f);
    EXPECT_GE(lowest, 1.0f - 0.15f - 1e-6f);
    EXPECT_NE(e.mRevEffect, nullptr);
    // Held at the limiter, cut follows cut.
    for (int i = 0; i < 60; ++i) {
        n = 1.0f;
        e.RevLimiter(n, load, throttle);
    }
    EXPECT_GT(gRevs, 3);
    Vrisk::UnsubscribeEvent(&rev, &node);
    state.reset();
    Vrisk::UnregisterModule(image.data());
}

TEST_F(EngineSoundTest, LimiterTuningNeverLeavesACutWithoutASpanOrACountOutOfRange) {
    EngineSound s = Sound();
    // Equal and reversed lengths, huge counts and randomness, a depth that
    // is not a number.
    s.tuning.minimumCut = 4;
    s.tuning.maximumCut = 2000000000;
    s.tuning.minimumCycle = 3;
    s.tuning.maximumCycle = 3;
    s.tuning.cutRandomness = 1e30f;
    s.tuning.maximumDepth = std::numeric_limits<float>::quiet_NaN();
    s.tuning.longCutChance = 0.0f;
    Begin(s, 1000.0f, 8000.0f, 1000.0f, 8000.0f);
    SFXObj_Engine& e = *state->engine;
    AudioFrameTime = 1.0f / 60.0f;
    for (int i = 0; i < 240; ++i) {
        float n = 1.0f, load = 1.0f, throttle = 1.0f;
        e.RevLimiter(n, load, throttle);
        ASSERT_TRUE(std::isfinite(n)) << i;
        ASSERT_GE(e.mCutFrames, 1);
        ASSERT_GT(e.mCycleFrames, e.mCutFrames);
    }
}

} // namespace
} // namespace sound_test
