/*
 * Exercises the screen treatment in two ways: through its state as the clocks move, and through
 * the parameters and draw calls it hands to the graphics device. The first group sets the real and
 * simulation clocks by hand, loads small vaults of looks, calls the update methods and compares
 * fields with values worked out on paper. The second group runs the composite on a test device and
 * reads back its call log and the effect's parameters. The treatment, the game flow, the clocks,
 * the event actions and the render options are shared state, so tests set what they depend on and
 * put much of it back afterwards.
 */
#include "render/post/VisualTreatment.h"

#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/Timer.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/sim/GameState.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "render/effects/EffectParameters.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/frame/FramePasses.h"
#include "render/frame/RenderTargets.h"
#include "render/lighting/LightContext.h"
#include "render/resources/Views.h"
#include "render/tests/PlatformTestSupport.h"
#include "world/WorldRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace render {
namespace {

namespace gfx = platform::gfx;

// One look in the units of the vault: four curve points, then the factor on the curve, its length
// in seconds and the lowest heat level at which it runs. The first seven floats go into the fixed
// layout and the weight into an attribute of its own.
struct Look {
    float p[4];
    float scale, duration, threshold;
    float weight;
};

// A vault of looks for the ramps (index 0-3) and targets (4, 5) given.
std::unique_ptr<Attrib::Test::LoadedVault> LoadLooks(const std::map<int, Look>& looks) {
    using Attrib::Test::VaultWriter;
    // The class and its weight attribute have to be defined before collections are added to it.
    // The callers load the vault before they create the treatment and hold the returned pointer to
    // the end of the test.
    const uint32_t cls = VisualLook::kClassKey;
    VaultWriter w("looktest");
    w.AddClass(cls, VisualLook::kLayoutSize);
    w.Define(cls, VisualLook::kWeightKey, Attrib::StringToKey("QZ::Reflection::Float"), 4);
    for (const auto& [index, look] : looks) {
        // Indices 4 and 5 become target keys 0 and 1, so a look given as 4 belongs to targets[0].
        const uint32_t key =
            index < 4 ? IVisualTreatment::kRampKeys[index] : IVisualTreatment::kTargetKeys[index - 4];
        w.AddCollection(cls, key);
        // The order of these floats has to match the layout of VisualLook, because they are copied
        // in as raw bytes from offset 0.
        const float layout[7] = {look.p[0],  look.p[1],     look.p[2],     look.p[3],
                                 look.scale, look.duration, look.threshold};
        w.SetLayoutBytes(cls, key, 0, layout, sizeof layout);
        w.Set(cls, key, VisualLook::kWeightKey, look.weight);
    }
    return std::make_unique<Attrib::Test::LoadedVault>("looktest", w.Build());
}

// Sets both clocks to absolute times, not steps. The counters are reset first, so the simulation
// advance counts from zero, and the real ticks are assigned last. A second is 4000 ticks and the
// 0.5 rounds to the nearest one: 5.5 s gives 22000.
void SetSeconds(float real, float sim) {
    ResetTimeCounters();
    Sim::AdvanceTime(sim);
    RealTimeTicks = uint32_t(real * 4000.0f + 0.5f);
}

// The treatment is a single global object, so it is released on both sides of a test. A test
// therefore starts without one and has to create it, after loading any vault it needs.
class VisualTreatmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReleaseVisualTreatment();
        SetSeconds(0.0f, 0.0f);
    }
    void TearDown() override {
        ReleaseVisualTreatment();
        // The crash test takes the shared game flow into a race, which must not carry over into
        // the next test.
        TheGameFlowManager().Reset();
        SetSeconds(0.0f, 0.0f);
    }
};

TEST_F(VisualTreatmentTest, ItStartsAtRestWithTheChosenInitialValues) {
    EXPECT_EQ(IVisualTreatment::Get(), nullptr);
    CreateVisualTreatment();
    auto* t = static_cast<IVisualTreatmentPlat*>(IVisualTreatment::Get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mode, 0u);
    EXPECT_EQ(t->lookBrightness, 1.0f);
    // A level of -1 stands for no heat seen yet, which is why the first level that arrives starts
    // no ramp.
    EXPECT_EQ(t->lastHeatLevel, -1.0f);
    EXPECT_EQ(t->blurSpeed, 0.0f);
    EXPECT_EQ(t->blurExtra, 0.0f);
    const float expected[11] = {0.1f, 0.1f, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(expected, expected + 11, t->GetGradientFilter()));
    // The eStartLighting step: reset, then mode 2.
    t->lookAmount = 3.0f;
    // The reset puts the mode back to 0, so the mode has to be set after it. The look amount was
    // made 3 beforehand to show that it is really cleared.
    ResetVisualTreatment();
    SetVisualTreatmentMode(2);
    EXPECT_EQ(VisualTreatmentMode(), 2);
    EXPECT_EQ(t->lookAmount, 0.0f);
}

TEST_F(VisualTreatmentTest, WorldFadeFollowsTheBlurSpeed) {
    CreateVisualTreatment();
    auto* t = static_cast<IVisualTreatmentPlat*>(IVisualTreatment::Get());
    // The expected references fit a line that falls by 3 for each unit of speed between 10 and 30:
    // 180 at 10, 150 at 20, 120 at 30. Outside that range the value stays at its end, and at 30
    // the fade is already off.
    struct Case {
        float speed;
        bool fade;
        int32_t reference;
    } cases[] = {{0, true, 180}, {10, true, 180}, {20, true, 150}, {30, false, 120}, {45, false, 120}};
    for (const Case& c : cases) {
        t->SetBlur(c.speed, 0.0f);
        const WorldFade f = t->GetWorldFade();
        EXPECT_EQ(f.fade, c.fade) << c.speed;
        EXPECT_EQ(f.alphaReference, c.reference) << c.speed;
    }
}

TEST_F(VisualTreatmentTest, TheCrashFadeStartsAfterTwoAndAQuarterSecondsInARace) {
    GameFlowManager& flow = TheGameFlowManager();
    flow.SetPendingTrack("TEST", 0);
    flow.BootIntoRace();
    // The number of steps is bounded, so a flow that never reaches the race fails at the assertion
    // below instead of hanging the run.
    for (int i = 0; i < 8 && flow.GetState() != kGameFlowState_Racing; ++i)
        flow.Service();
    ASSERT_EQ(flow.GetState(), kGameFlowState_Racing);
    CreateVisualTreatment();
    IVisualTreatment& t = *IVisualTreatment::Get();
    const eView& view = GetView(1);
    t.EnableCrashTreatment(true);
    std::map<int, float> seen;
    // Steps of 10 ticks are 2.5 ms of real time, and the treatment is updated at each of them as
    // in a run of frames. At 4000 ticks a second, 9000 is 2.25 s, where the fade begins; 10000 is
    // 2.5 s, half way; 11000 is 2.75 s, where it is complete and stays.
    for (int ticks = 0; ticks <= 12000; ticks += 10) {
        RealTimeTicks = uint32_t(ticks);
        t.Update(view);
        if (ticks % 1000 == 0) seen[ticks] = t.crashFade;
    }
    EXPECT_EQ(seen[8000], 0.0f);
    EXPECT_NEAR(seen[9000], 0.0f, 0.01f);
    EXPECT_NEAR(seen[10000], 0.5f, 0.01f);
    EXPECT_EQ(seen[11000], 1.0f);
    EXPECT_EQ(seen[12000], 1.0f);
    // Off: everything cleared at once.
    t.EnableCrashTreatment(false);
    EXPECT_EQ(t.crashActive[0], 0);
    EXPECT_EQ(t.crashFade, 0.0f);
    // Outside a race the treatment does not stay active.
    t.EnableCrashTreatment(true);
    // Resetting the flow leaves the race while the treatment is still switched on, so it is the
    // next update that has to drop it.
    flow.Reset();
    t.Update(view);
    EXPECT_EQ(t.crashActive[0], 0);
}

TEST_F(VisualTreatmentTest, ARisingHeatLevelRestartsTheRampsAndALowOneCancelsThem) {
    // Ramp 0 on real time, ramps 1 and 2 on simulation time; ramp 1 needs a
    // heat of 2 or more.
    const auto vault = LoadLooks({{0, {{0, 0, 1, 1}, 2.0f, 4.0f, 0.0f, 1.0f}},
                                  {1, {{1, 1, 1, 1}, 1.0f, 4.0f, 2.0f, 1.0f}},
                                  {2, {{0, 1, 1, 1}, 1.0f, 4.0f, 0.0f, 1.0f}}});
    CreateVisualTreatment();
    IVisualTreatment& t = *IVisualTreatment::Get();
    // The clocks differ so that a start time tells which of them a ramp took. They are also not
    // zero, because a start time of 0 means that the ramp is not running.
    SetSeconds(10.0f, 20.0f);
    t.UpdateLooks(1.7f); // the first level seen starts nothing
    // The level is cut to a whole number, not rounded: 1.7 counts as 1.
    EXPECT_EQ(t.lastHeatLevel, 1.0f);
    EXPECT_EQ(t.ramps[0].startTime, 0.0f);
    // 2.2 counts as 2, which is above the stored 1 and also meets the threshold of ramp 1, so all
    // three ramps start.
    t.UpdateLooks(2.2f);
    EXPECT_EQ(t.ramps[0].startTime, 10.0f);
    EXPECT_EQ(t.ramps[0].useSimClock, 0);
    EXPECT_EQ(t.ramps[1].startTime, 20.0f);
    EXPECT_EQ(t.ramps[2].startTime, 20.0f);
    EXPECT_EQ(t.lookAmount, 1.0f); // ramp 1 at its start: scale × p0
    SetSeconds(12.0f, 22.0f);      // half way
    // Both clocks are 2 s past their starts and the durations are 4 s, so the curves are read at
    // 0.5.
    t.UpdateLooks(2.0f);           // the same level: nothing restarts
    EXPECT_EQ(t.ramps[0].startTime, 10.0f);
    // The results fit the cubic Bezier weights 1/8, 3/8, 3/8, 1/8. Points (0, 1, 1, 1) give 7/8,
    // and (0, 0, 1, 1) give 1/2, which the scale of 2 turns into a brightness of 1.
    EXPECT_FLOAT_EQ(t.heatLook, 0.875f);               // curve(0.5) of (0, 1, 1, 1)
    EXPECT_NEAR(t.lookBrightness, 2.0f * 0.5f, 1e-5f); // curve(0.5) of (0, 0, 1, 1), × 2
    t.UpdateLooks(1.0f);                               // below ramp 1's threshold: it stops
    EXPECT_EQ(t.ramps[1].startTime, 0.0f);
    // Ramp 0 has a threshold of 0, so the lower level leaves it running.
    EXPECT_EQ(t.ramps[0].startTime, 10.0f);
    SetSeconds(20.0f, 30.0f);
    t.UpdateLooks(1.0f); // past the duration the ramp holds scale × p3
    EXPECT_FLOAT_EQ(t.heatLook, 1.0f);
    // Ramp 1 was stopped, so it adds nothing here, whereas a ramp that ran to its end keeps its
    // last value.
    EXPECT_EQ(t.lookAmount, 0.0f);
    t.UpdateLooks(0.0f); // a falling level restarts nothing
    EXPECT_EQ(t.ramps[1].startTime, 0.0f);
}

TEST_F(VisualTreatmentTest, TheFlashTakesItsLookDurationAndModesHoldTheLooks) {
    {
        // No vault is loaded in this block, so a flash has no look to take a duration from and
        // depends on its argument alone.
        CreateVisualTreatment();
        IVisualTreatment& t = *IVisualTreatment::Get();
        t.TriggerFlash(0.0f); // no look, no duration: nothing
        EXPECT_EQ(t.ramps[3].startTime, 0.0f);
        SetSeconds(5.0f, 0.0f);
        t.TriggerFlash(0.5f);
        EXPECT_EQ(t.ramps[3].startTime, 5.0f);
        EXPECT_EQ(t.ramps[3].duration, 0.5f);
        EXPECT_EQ(t.ramps[3].oneShot, 1);
        // The treatment is made anew below, once the vault with the looks is loaded.
        ReleaseVisualTreatment();
    }
    const auto vault = LoadLooks(
        {{3, {{1, 1, 1, 1}, 3.0f, 0.25f, 0.0f, 1.0f}}, {4, {{0, 0, 1, 1}, 1.0f, 1.0f, 0.0f, 0.5f}}});
    CreateVisualTreatment();
    IVisualTreatment& t = *IVisualTreatment::Get();
    SetSeconds(5.0f, 0.0f);
    t.TriggerFlash(0.0f);
    // An argument of 0 selects the look's own duration, while the 0.5 above was used as given.
    EXPECT_EQ(t.ramps[3].duration, 0.25f);
    t.UpdateLooks(0.0f);
    // The flash is at its start, so the brightness is scale × p0, 3 × 1.
    EXPECT_FLOAT_EQ(t.lookBrightness, 3.0f);
    SetSeconds(5.5f, 0.0f);
    // Half a second has passed against a duration of 0.25 s. Unlike the heat ramps, which hold
    // their last value, a one-shot ramp clears its start time.
    t.UpdateLooks(0.0f); // one shot: over
    EXPECT_EQ(t.ramps[3].startTime, 0.0f);

    // Target 0 follows the game state's flag, weighted into the look amount.
    struct Flagged final : IGameState {
        // The object is not handed to the treatment anywhere: that it exists is enough for the
        // update to find it.
        bool Flag() const override { return true; }
    } game;
    const eView& view = GetView(1);
    SetSeconds(6.0f, 1.0f);
    t.Update(view);
    EXPECT_EQ(t.targets[0].target, 1.0f);
    // The start is 1, not 6, so targets run on the simulation clock.
    EXPECT_EQ(t.targets[0].startTime, 1.0f);
    SetSeconds(6.0f, 1.5f);
    t.Update(view);
    // Real time stood still while the simulation moved 0.5 s of a 1 s duration, and the curve (0,
    // 0, 1, 1) gives 0.5 there. The look's weight of 0.5 then makes the look amount 0.25.
    EXPECT_FLOAT_EQ(t.stateLook, 0.5f);
    EXPECT_FLOAT_EQ(t.lookAmount, 0.25f);
    // Mode 2 holds the looks at 0 until a reset.
    t.mode = 2;
    t.Update(view);
    EXPECT_EQ(t.stateLook, 0.0f);
    EXPECT_EQ(t.lookAmount, 0.0f);
    EXPECT_EQ(t.lookBrightness, 0.0f);
    t.Reset();
    EXPECT_EQ(t.mode, 0u);
    EXPECT_EQ(t.lookBrightness, 1.0f);
    EXPECT_EQ(t.targets[0].target, 0.0f);
}

// The events flash and reset the treatment; a restart action installed
// before still runs; the game flow resets when a track has loaded and holds
// the looks while it unloads. Nothing happens before the treatment exists.
TEST_F(VisualTreatmentTest, EventsAndTheGameFlowReachTheTreatment) {
    const std::map<int, Look> looks = {{3, {{1, 1, 1, 1}, 1, 0.25f, 0, 0}}};
    auto vault = LoadLooks(looks);
    // The action is a lambda without captures, so the counter has to be static for it to be
    // reached.
    static int restartsHeard;
    restartsHeard = 0;
    // This is set before the callers are installed, so the count shows that their own restart
    // action passes the event on to the one it found.
    ERestartRace::SetAction([](ERestartRace&) { ++restartsHeard; });
    GameFlowManager flow;
    InstallVisualTreatmentCallers(flow);
    InstallVisualTreatmentCallers(flow); // installing again does not run the actions twice

    ENISScreenFlash::Post(0.5f);
    ERestartRace::Post();
    // Posting only queues an event; the actions run when the queue is pumped. Neither event has a
    // treatment to act on yet, but the restart is still counted.
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(restartsHeard, 1);

    CreateVisualTreatment();
    IVisualTreatment& t = *IVisualTreatment::Get();
    SetSeconds(2.0f, 0.0f);
    ENISScreenFlash::Post(0.5f);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(t.ramps[3].duration, 0.5f);
    EXPECT_EQ(t.ramps[3].startTime, 2.0f);
    EXPECT_EQ(t.ramps[3].oneShot, 1);
    ECameraPhotoFinish::Post();
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(t.ramps[3].duration, 0.25f); // the look's duration

    // A mode other than 0 makes the reset visible.
    t.mode = 1;
    ERestartRace::Post();
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(restartsHeard, 2);
    EXPECT_EQ(t.mode, 0u);
    EXPECT_EQ(t.ramps[3].startTime, 0.0f);

    flow.SetPendingTrack("TEST", 0);
    flow.BootIntoRace();
    // Set after the boot call, so the return to 0 has to come from the steps that load the track.
    t.mode = 1;
    for (int i = 0; i < 8 && flow.GetState() != kGameFlowState_Racing; ++i)
        flow.Service();
    ASSERT_EQ(flow.GetState(), kGameFlowState_Racing);
    EXPECT_EQ(t.mode, 0u);
    t.lookAmount = 0.5f;
    // Quitting takes effect at the next service step, and that step also puts the treatment into
    // mode 2.
    flow.QuitRace();
    flow.Service();
    ASSERT_EQ(flow.GetState(), kGameFlowState_UnloadingTrack);
    EXPECT_EQ(t.mode, 2u);
    EXPECT_EQ(t.lookAmount, 0.0f);

    t.EnableCrashTreatment(false);
    EnableCrashVisualTreatment(true);
    EXPECT_EQ(t.crashActive[0], 1);
    EnableCrashVisualTreatment(false);
    EXPECT_EQ(t.crashActive[0], 0);
    // The actions are global and would outlive this test, so they are removed.
    ENISScreenFlash::SetAction(nullptr);
    ECameraPhotoFinish::SetAction(nullptr);
    ERestartRace::SetAction(nullptr);
}

TEST_F(VisualTreatmentTest, ThePlayerOfAViewIsTheFirstInListOrder) {
    struct ViewPlayer final : IPlayer {
        ViewPlayer(int v) : IPlayer(nullptr, true), view(v) {}
        int GetViewIndex() const override { return view; }
        int view;
    };
    // Players are found without being passed in, so this also needs that no other test leaves one
    // alive.
    EXPECT_EQ(FindPlayerForView(1), nullptr);
    ViewPlayer a(2), b(1), c(1);
    // Both b and c report view 1, and b wins because it was constructed first.
    EXPECT_EQ(FindPlayerForView(1), &b);
    EXPECT_EQ(FindPlayerForView(2), &a);
    EXPECT_EQ(FindPlayerForView(3), nullptr);
}

class CompositeTest : public PlatformTest {};

// The technique the composite starts for each state of the looks and the
// bloom option; the quad is drawn with 76-byte vertices. The plain
// treatment of an unfaded scene is the scene itself: it is copied onto the
// back buffer, with no clear and no pass.
TEST_F(CompositeTest, TheTechniqueFollowsTheBloomOptionAndTheLooks) {
    MakeSystem(DesktopScript());
    ASSERT_TRUE(StartDevice());
    CreateVisualTreatment();
    auto& t = static_cast<IVisualTreatmentPlat&>(*IVisualTreatment::Get());
    gfx::ITexture* scene = SceneCopyTexture();
    ASSERT_NE(scene, nullptr);
    // With bloom on, any one of the three values selects the enhanced technique. With bloom off
    // only the fade alpha counts, so the last case is a plain copy in spite of its heat and state
    // looks.
    struct Case {
        uint32_t bloom;
        float fadeAlpha, heat, state;
        const char* technique; // "" for the copy
    } cases[] = {
        {1, 0, 0, 0, "visualtreatment"},
        {1, 0.5f, 0, 0, "visualtreatment_enchanced"},
        {1, 0, 0.1f, 0, "visualtreatment_enchanced"},
        {1, 0, 0, 0.1f, "visualtreatment_enchanced"},
        {0, 0, 0, 0, ""},
        {0, 0.5f, 0, 0, "visualtreatment_simple_enhanced"},
        {0, 0, 0.1f, 0.1f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.technique);
        RenderPlatform::Options().bloom = c.bloom;
        t.fadeColour[3] = c.fadeAlpha;
        t.heatLook = c.heat;
        t.stateLook = c.state;
        // The log is emptied for each case, so the counts below belong to one composite.
        device->ClearLog();
        t.Composite(1, scene, nullptr, scene);
        EndCurrentEffect();
        const auto& log = device->Log();
        // Takes the last word of the entry as the technique name. It stays empty when no technique
        // begins, which is what the copy cases expect.
        std::string begun;
        int copies = 0, draws = 0;
        for (const std::string& entry : log) {
            if (entry.rfind("BeginTechnique ", 0) == 0) begun = entry.substr(entry.rfind(' ') + 1);
            if (entry.rfind("StretchRect ", 0) == 0) ++copies;
            if (entry.rfind("DrawPrimitiveUP ", 0) == 0) ++draws;
        }
        EXPECT_EQ(begun, c.technique);
        EXPECT_EQ(device->BoundRenderTarget(), GetRenderTarget(kTargetBackBuffer)->colour);
        EXPECT_EQ(RenderStateCache[gfx::kRsZEnable], 1u);
        const bool cleared = std::find(log.begin(), log.end(), "Clear 1 00000000 1 0") != log.end();
        if (*c.technique == '\0') {
            EXPECT_EQ(copies, 1);
            EXPECT_FALSE(cleared);
            EXPECT_EQ(draws, 0);
            continue;
        }
        EXPECT_EQ(copies, 0);
        EXPECT_TRUE(cleared);
        // Four corners of 19 floats each: three for the position and eight pairs of texture
        // coordinates, 19 × 4 = 76 bytes.
        ASSERT_EQ(device->LastUserVertices().size(), 4u * 76u);
        float first[19];
        std::memcpy(first, device->LastUserVertices().data(), sizeof first);
        EXPECT_EQ(first[0], -1.0f);
        EXPECT_EQ(first[1], 1.0f);
        // Pair n starts at float 3 + 2n, so the last one, pair 7, takes floats 17 and 18. All
        // eight have to repeat the first.
        for (int pair = 1; pair < 8; ++pair) {
            EXPECT_EQ(first[3 + pair * 2], first[3]);
            EXPECT_EQ(first[4 + pair * 2], first[4]);
        }
    }
}

// The blur parameters read the blur speed; the bloom scale takes the
// cinematics' override over the time of day's.
TEST_F(CompositeTest, BlurAndBloomParameters) {
    MakeSystem(DesktopScript());
    ASSERT_TRUE(StartDevice());
    CreateVisualTreatment();
    auto& t = static_cast<IVisualTreatmentPlat&>(*IVisualTreatment::Get());
    RenderPlatform::Options().bloom = 1;
    t.lookAmount = 2.0f;
    t.SetBlur(25.0f, 0.75f);
    eEffect* effect = GetEffect(EEFFECT_VISUAL_TREATMENT);
    // Reads a parameter back from the runtime effect through its slot. The buffer starts at zero,
    // and for single floats the tests look at element 0 alone.
    auto value = [effect](uint32_t n) {
        float v[4] = {};
        effect->RuntimeEffect()->GetValue(effect->Slot(n).handle, v, sizeof v);
        return std::vector<float>(v, v + 4);
    };
    GetTimeOfDayLighting()->BloomScale() = 0.6f;
    t.Composite(1, SceneCopyTexture(), nullptr, SceneCopyTexture());
    EndCurrentEffect();
    EXPECT_EQ(value(EffectParam::cvBlurParams), (std::vector<float>{0.2f, 1.0f, 0.75f, 0.0f}));
    EXPECT_EQ(value(EffectParam::cfBloomScale)[0], 0.6f);
    // The time of day still says 0.6, so reading 2 shows that the override wins.
    BloomScaleOverride = 2.0f;
    t.Composite(1, SceneCopyTexture(), nullptr, SceneCopyTexture());
    EndCurrentEffect();
    EXPECT_EQ(value(EffectParam::cfBloomScale)[0], 2.0f);
    // Both scales are shared state. An override left at 2 would go on winning over the time of day
    // in later composites.
    BloomScaleOverride = -1.0f;
    GetTimeOfDayLighting()->BloomScale() = 1.0f;
}

// The full composite applies the fog snapshot of the frame; the simple one
// leaves the fog parameters alone.
TEST_F(CompositeTest, TheFullCompositeAppliesTheFogSnapshot) {
    MakeSystem(DesktopScript());
    ASSERT_TRUE(StartDevice());
    CreateVisualTreatment();
    IVisualTreatment& t = *IVisualTreatment::Get();
    eEffect* effect = GetEffect(EEFFECT_VISUAL_TREATMENT);
    auto value = [effect](uint32_t n) {
        float v[4] = {};
        effect->RuntimeEffect()->GetValue(effect->Slot(n).handle, v, sizeof v);
        return std::vector<float>(v, v + 4);
    };
    const WorldFogSettingsRecord saved = WorldFogSettings();
    WorldFogSettings() = WorldFogSettingsRecord{{100.0f, 300.0f, 0.5f, 0.25f, 0, 0}, 0x00FF8000u};
    // The composite reads the snapshot, not the settings, so a change has no effect until it is
    // refreshed.
    RefreshFogSnapshot();
    const float marker[4] = {-9, -9, -9, -9};

    RenderPlatform::Options().bloom = 0;
    // The marker is a value the fog would not produce, so finding it afterwards shows that nothing
    // was written.
    effect->SetVector(EffectParam::cvFogValue, marker);
    t.Composite(1, SceneCopyTexture(), nullptr, SceneCopyTexture());
    EndCurrentEffect();
    EXPECT_EQ(value(EffectParam::cvFogValue)[0], -9.0f);

    RenderPlatform::Options().bloom = 1;
    t.Composite(1, SceneCopyTexture(), nullptr, SceneCopyTexture());
    EndCurrentEffect();
    // The fog runs from 100 to 300: the first value is the end and the second is 1 / (300 - 100).
    EXPECT_EQ(value(EffectParam::cvFogValue), (std::vector<float>{300.0f, 1.0f / 200.0f, 0.5f, 0.25f}));
    // The lowest byte of the packed colour comes first: 00, then 80 as 128/255, then FF as 1. The
    // last component is 1 although the top byte is 0.
    EXPECT_EQ(value(EffectParam::cvFogColour), (std::vector<float>{0.0f, 128.0f / 255.0f, 1.0f, 1.0f}));
    EXPECT_EQ(value(EffectParam::cfFogEnable)[0], 1.0f);
    // The snapshot is refreshed after the settings are restored, or it would keep this test's fog.
    WorldFogSettings() = saved;
    RefreshFogSnapshot();
}

// The gradient filter reaches the effect when its technique begins; depth
// of field comes from the view's camera when it has one.
TEST_F(CompositeTest, GradientAndDepthOfFieldParameters) {
    MakeSystem(DesktopScript());
    ASSERT_TRUE(StartDevice());
    CreateVisualTreatment();
    IVisualTreatment& t = *IVisualTreatment::Get();
    eEffect* effect = GetEffect(EEFFECT_VISUAL_TREATMENT);
    auto value = [effect](uint32_t n) {
        float v[4] = {};
        effect->RuntimeEffect()->GetValue(effect->Slot(n).handle, v, sizeof v);
        return std::vector<float>(v, v + 4);
    };
    // Mostly distinct numbers let the parameters be traced to their places: elements 5 to 7 form
    // the first colour, 8 to 10 the second, and element 2 ends up last in the gradient parameters.
    const float g[11] = {5, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    t.SetGradientFilter(g);
    // Starting the technique is enough to send the filter; no composite runs here.
    effect->Start(0, "visualtreatment", 0);
    EndCurrentEffect();
    EXPECT_EQ(value(EffectParam::cvGradientParams), (std::vector<float>{3, 4, 0, 2}));
    EXPECT_EQ(value(EffectParam::cvGradientColour), (std::vector<float>{5, 6, 7, 0}));
    EXPECT_EQ(value(EffectParam::cvGradientColourE), (std::vector<float>{8, 9, 10, 0}));
    EXPECT_EQ(value(EffectParam::cvScreenRez),
              (std::vector<float>{float(RenderPlatform::ScreenWidth()), float(RenderPlatform::ScreenHeight()),
                                  0.01f, 0}));

    struct Focused final : ViewCameras {
        void EyeAndForward(const void*, float eye[3], float forward[3]) override {
            for (int i = 0; i < 3; ++i)
                eye[i] = forward[i] = 0.0f;
        }
        const void* MoverCamera(const CameraMoverNode*) override { return nullptr; }
        void DeleteMover(CameraMoverNode*) override {}
        const void* NewViewCamera() override { return this; }
        void Lens(const void* camera, CameraLens& out) override {
            // The base fills in the lens first and the depth of field is then replaced. The other
            // way round, the base could overwrite these values.
            ViewCameras::Lens(camera, out);
            const float dof[4] = {12.0f, 3.0f, 0.1f, 0.75f};
            std::copy(dof, dof + 4, out.depthOfField);
        }
    } cameras;
    // Declared after the cameras, so it is destroyed before them and the service does not keep a
    // pointer to an object that is gone.
    ViewCamerasService::Scoped installed(cameras);
    const float marker[4] = {-9, -9, -9, -9};
    effect->SetVector(EffectParam::cvDepthOfFieldParams, marker);
    SetDepthOfFieldParameters(3, *effect); // no camera: nothing
    EXPECT_EQ(value(EffectParam::cvDepthOfFieldParams)[0], -9.0f);
    GetView(3).camera = &cameras;
    SetDepthOfFieldParameters(3, *effect);
    // The view outlives this local camera, so the pointer is cleared before the test ends.
    GetView(3).camera = nullptr;
    // The first and third lens values arrive doubled, 12 as 24 and 0.1 as 0.2, and the other two
    // unchanged.
    EXPECT_EQ(value(EffectParam::cvDepthOfFieldParams), (std::vector<float>{24.0f, 3.0f, 0.2f, 0.75f}));
}

} // namespace
} // namespace render
