// Pause reasons: their categories, the three actions and when they run,
// the loading screen's reasons, and the route from the renderer.
#include "audio/game/AudioStartup.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/SFXObj_Music.h"
#include "audio/game/objects/MediaObjects.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "game/sim/SimSystem.h"
#include "gameplay/GameplayServices.h"
#include "render/device/RenderServices.h"
#include "render/world/ViewOverlay.h"

namespace sound_test {
namespace {

// Tests of the pause words and of the actions they trigger. The actions are seen through the rig's
// log, so a test calls Take to drop earlier entries before it compares new ones.
class PauseTest : public SoundSystemTest {
protected:
    // Loads the front end so that the music and stream objects can be found, then empties the log
    // of what loading wrote.
    void StartInFrontEnd() {
        Start();
        ReloadAudioAttributes();
        LoadFrontEnd();
        Take();
    }
    // Gives null when no object has the id, since the cast keeps a null pointer. Callers assert on
    // it before using its fields.
    static SFXObj_Music* Music() {
        return static_cast<SFXObj_Music*>(QZXSound::FindObjectById(kMusicObjectId));
    }
    static SFXObj_NISStream* Stream() {
        return static_cast<SFXObj_NISStream*>(QZXSound::FindObjectById(kNISStreamObjectId));
    }
};

TEST_F(PauseTest, EachReasonPausesItsCategoriesAndRepeatsChangeNothing) {
    // Indexed by reason number, with one bit for each category the reason pauses. Reasons 2 and 15
    // pause none, while 0, 16 and 17 pause all 32 bits.
    const uint32_t masks[kPauseReasonCount] = {
        0xFFFFFFFF, 0x3F, 0,    0x1C, 0xB8,       0xBC,       0x478, 0x100, 0x200,  0x32, 0x38, 0x3F,
        0x1,        0x7F, 0x38, 0,    0xFFFFFFFF, 0xFFFFFFFF, 0x38,  0x838, 0x107F, 0xB8, 0x7C, 0x2000,
    };
    Start();
    Take();
    for (int r = 0; r < kPauseReasonCount; ++r) {
        SCOPED_TRACE(r);
        ClearSoundPauseReasons();
        // With reason 12 (mask 0x1) already on, the test can tell a union from a replacement. For
        // r = 3 the reasons become 0x1008, the categories 0x1C | 0x1 = 0x1D, and the previous
        // words hold 0x1000 and 0x1.
        SetSoundPauseReason(true, 12, "HUDLoaded"); // something else already active
        SetSoundPauseReason(true, r, "test");
        // A copy, so the repeated call below can be compared with the state before it.
        const AudioPauseWords after = TheAudioPause;
        EXPECT_EQ(after.reasons, (1u << 12) | (1u << r));
        EXPECT_EQ(after.categories, masks[r] | masks[12]);
        // For r = 12 the second call is itself a repeat, so the previous words still show the
        // empty state from before the first call.
        EXPECT_EQ(after.previousReasons, r == 12 ? 0u : 1u << 12);
        EXPECT_EQ(after.previousCategories, r == 12 ? 0u : masks[12]);
        // Setting it again changes no word.
        SetSoundPauseReason(true, r, "test");
        EXPECT_EQ(TheAudioPause.reasons, after.reasons);
        EXPECT_EQ(TheAudioPause.previousReasons, after.previousReasons);
        EXPECT_EQ(TheAudioPause.previousCategories, after.previousCategories);
        // Nine reasons freeze audio time. Reason 12 is on in every pass, so the passes that expect
        // false also show that it does not freeze time by itself.
        const bool frozen =
            r == 0 || r == 1 || r == 3 || r == 4 || r == 5 || r == 11 || r == 14 || r == 16 || r == 17;
        EXPECT_EQ(IsAudioTimeFrozen(), frozen);
    }
    // Clearing one that is clear changes nothing either.
    ClearSoundPauseReasons();
    SetSoundPauseReason(false, 3, "test");
    EXPECT_EQ(TheAudioPause.reasons, 0u);
    EXPECT_EQ(TheAudioPause.previousCategories, 0u);
    // A reason outside the table is refused.
    SetSoundPauseReason(true, 24, "test");
    // Valid reasons run from 0 to 23, so 24 and -1 test both edges just outside the table.
    SetSoundPauseReason(true, -1, "test");
    EXPECT_EQ(TheAudioPause.reasons, 0u);
    // Without a stream manager nothing is acted on.
    SetSoundPauseReason(true, 1, "test");
    // The log was last emptied before the loop, so this covers every change made above, not just
    // the last one.
    EXPECT_TRUE(Take().empty());
}

TEST_F(PauseTest, MusicResumesOnlyWhenBothSharersClearAndOnlyIfPaused) {
    StartInFrontEnd();
    ASSERT_NE(Music(), nullptr);
    ASSERT_NE(Stream(), nullptr);
    SetSoundPauseReason(true, 1, "EPause");
    EXPECT_EQ(Take(), (Log{"music pause -1 1", "speech paused"}));
    EXPECT_NE(Music()->mFlags & kMusicPausedFlag, 0u);
    EXPECT_EQ(Stream()->mPitch, 0.0f);
    // Reasons 1 and 11 share the mask 0x3F. Clearing 1 while 11 holds leaves the categories
    // unchanged, so nothing resumes until 11 clears too.
    SetSoundPauseReason(true, 11, "FEMovieStateManager()");
    SetSoundPauseReason(false, 1, "FEManager::HandleUnpauseRequest()");
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Stream()->mPitch, 0.0f);
    SetSoundPauseReason(false, 11, "~FEMovieStateManager()");
    EXPECT_EQ(Take(), (Log{"music pause -1 0", "speech free"}));
    EXPECT_EQ(Music()->mFlags & kMusicPausedFlag, 0u);
    EXPECT_EQ(Stream()->mPitch, 1.0f);

    // Music that is not paused is not resumed.
    SetSoundPauseReason(true, 1, "EPause");
    // Drops the flag by hand to act as music that was never paused. Speech is still freed, but no
    // music resume is logged.
    Music()->mFlags &= ~kMusicPausedFlag;
    Take();
    SetSoundPauseReason(false, 1, "movie_done");
    EXPECT_EQ(Take(), (Log{"speech free"}));

    // Reasons with no categories change the reason word only.
    for (int r : {2, 15}) {
        // Reason 2 stays set when 15 is added, so the second pass checks that both together still
        // give no categories.
        SetSoundPauseReason(true, r, "test");
        EXPECT_EQ(TheAudioPause.categories, 0u);
    }
    EXPECT_TRUE(Take().empty());
}

TEST_F(PauseTest, EverythingReasonsSetTheWholeCategoryWord) {
    StartInFrontEnd();
    for (int r : {0, 16, 17}) {
        SCOPED_TRACE(r);
        SetSoundPauseReason(true, r, "test");
        EXPECT_EQ(TheAudioPause.categories, 0xFFFFFFFFu);
        EXPECT_EQ(Take(), (Log{"music pause -1 1", "speech paused"}));
        SetSoundPauseReason(false, r, "test");
        EXPECT_EQ(TheAudioPause.categories, 0u);
        // Drops the resume entries, so the next reason's comparison sees only its own pause.
        Take();
    }
}

TEST_F(PauseTest, AFrontEndLoadClearsTheReasonsUnlessReason17IsActive) {
    StartInFrontEnd();
    SetSoundPauseReason(true, 1, "EPause");
    UnloadFrontEndAudio();
    LoadFrontEnd();
    EXPECT_EQ(TheAudioPause.reasons, 0u);
    EXPECT_EQ(TheAudioPause.categories, 0u);
    EXPECT_EQ(TheAudioPause.previousCategories, 0u);

    SetSoundPauseReason(true, 1, "EPause");
    SetSoundPauseReason(true, 17, "test");
    UnloadFrontEndAudio();
    LoadFrontEnd();
    // With reason 17 active the load clears nothing, so reason 1 survives as well and the word is
    // 0x20002.
    EXPECT_EQ(TheAudioPause.reasons, (1u << 1) | (1u << 17));
}

TEST_F(PauseTest, LoadingScreensSetAndClearTheirReasons) {
    Start();
    struct Case {
        int kind;
        bool reason20First;
        uint32_t reasons;
    } cases[] = {
        {0, false, 1u << 20}, {1, false, 1u << 20}, {2, false, 1u << 22}, {5, false, 1u << 20},
        {6, false, 1u << 14}, {9, false, 1u << 14}, {6, true, 1u << 20},  {2, true, (1u << 20) | (1u << 22)},
        {-1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ClearSoundPauseReasons();
        // Kind 0 is used here simply as a way to turn reason 20 on first.
        if (c.reason20First) SetLoadingScreenSoundPause(0);
        SetLoadingScreenSoundPause(c.kind);
        EXPECT_EQ(TheAudioPause.reasons, c.reasons);
        // An unrelated reason that must survive, showing that the clear removes the loading
        // screens' reasons and not the whole word.
        SetSoundPauseReason(true, 12, "HUDLoaded");
        ClearLoadingScreenSoundPause();
        EXPECT_EQ(TheAudioPause.reasons, 1u << 12);
    }
}

TEST_F(PauseTest, LostFocusArrivesThroughTheRenderersService) {
    render::SoundPausesService::Scoped installed(SoundPausesForRenderer());
    render::SoundPauses& renderer = render::SoundPausesService::Get();
    // The service is installed before the sound system starts, so the renderer can ask this
    // question early and gets false until Start has run.
    EXPECT_FALSE(renderer.ManagerExists());
    Start();
    EXPECT_TRUE(renderer.ManagerExists());
    renderer.SetPauseReason(true, kPauseReasonLostFocus, "LostFocus");
    EXPECT_TRUE(IsSoundPauseReasonActive(kPauseReasonLostFocus));
    renderer.SetPauseReason(false, kPauseReasonLostFocus, "LostFocus");
    EXPECT_FALSE(IsSoundPauseReasonActive(kPauseReasonLostFocus));
}

TEST_F(PauseTest, TheProgramsWiringRoutesFramesLoadingScreensAndTheRenderer) {
    Start();
    InstallGameAudio();
    // Takes the wiring out again, whatever the checks below find.
    struct Unwire {
        // The hooks and actions are global and would reach later tests. A destructor also runs
        // when a failed ASSERT returns from the test early.
        ~Unwire() {
            SetInitHook(InitStep::Audio, nullptr);
            SetFrameHook(FrameStep::Audio, nullptr);
            render::SoundPausesService::Install(nullptr);
            ELoadingScreenOn::SetAction(nullptr);
            ELoadingScreenOff::SetImmediate(nullptr);
            SetInitHook(InitStep::GlobalBundles, nullptr);
            TheGameFlowManager().Reset();
            Sim::SetHook(Sim::HOOK_SOUND_UPDATE, nullptr);
            ECommitAudioAssets::SetAction(nullptr);
        }
    } unwire;
    EXPECT_EQ(&render::SoundPausesService::Get(), &SoundPausesForRenderer());
    // Setting a hook returns the one it replaces, so the test reads it by swapping in null and
    // then puts it back.
    const InitHook startUp = SetInitHook(InitStep::Audio, nullptr);
    EXPECT_NE(startUp, nullptr);
    SetInitHook(InitStep::Audio, startUp);

    // The frame's audio slot runs the sound system's update with the frame time.
    const FrameHook frame = SetFrameHook(FrameStep::Audio, nullptr);
    // An ASSERT rather than an EXPECT, because the hook is called directly below and a null one
    // would crash.
    ASSERT_NE(frame, nullptr);
    SetFrameHook(FrameStep::Audio, frame);
    FrameContext context;
    context.frameSeconds = 0.25f;
    frame(context);
    EXPECT_EQ(AudioFrameTime, 0.25f);

    // A loading screen of kind 2 holds reason 22 until it goes.
    ClearSoundPauseReasons();
    ELoadingScreenOn on(2, 0);
    on.Process();
    EXPECT_EQ(TheAudioPause.reasons, 1u << 22);
    // Constructing the event is enough to clear the reason, with no Process call, unlike the
    // loading screen's On event above.
    ELoadingScreenOff off(2);
    EXPECT_EQ(TheAudioPause.reasons, 0u);

    // The audio attributes come with the global bundles' step.
    const InitHook globals = SetInitHook(InitStep::GlobalBundles, nullptr);
    ASSERT_NE(globals, nullptr);
    SetInitHook(InitStep::GlobalBundles, globals);
    GameStartup startup;
    EXPECT_TRUE(globals(startup));
    EXPECT_NE(QZXSound::Get()->mRootCollection, nullptr);
    // The game flow loads and unloads the front end's audio; the load's
    // completion comes once the bank queue has drained.
    GameFlowManager& flow = TheGameFlowManager();
    flow.LoadFrontEnd();
    flow.Service();
    EXPECT_EQ(QZXSound::Get()->mAudioMode, kAudioModeFrontEnd);
    // Bounded to 20 frames, so a load that never completes fails the check below instead of
    // hanging the test.
    for (int i = 0; i < 20 && !FrontEndAudioLoaded(); ++i)
        Frame();
    EXPECT_TRUE(FrontEndAudioLoaded());
    flow.Service();
    flow.UnloadFrontEnd();
    flow.Service();
    EXPECT_EQ(QZXSound::Get()->mStreamManager, nullptr);
    // The assets' commit opens the cars' connections.
    EXPECT_NE(ECommitAudioAssets::GetAction(), nullptr);
}

// The gameplay world the program installs tells the renderer the rain
// gameplay sets (none with the current race cleared).
TEST(GameplayAudioWorld, TheRainGameplaySetsReachesTheRenderer) {
    InstallGameplayAudio();
    struct Uninstall {
        ~Uninstall() {
            GameplayWorldService::Install(nullptr);
            render::SetRainAmount(-1.0f);
        }
    } uninstall;
    // Starts from -1, so the 0 read back below can only have come through the installed world.
    render::SetRainAmount(-1.0f);
    GameplayWorldService::Get().SetRainAmount(0.0f);
    EXPECT_EQ(render::RainAmount(), 0.0f);
    GameplayWorldService::Get().SetRainAmount(-1.0f);
    EXPECT_EQ(render::RainAmount(), -1.0f);
}

TEST_F(PauseTest, NothingHappensWithThePauseSwitchOff) {
    Start();
    // Turned off after Start, so the call below is refused because of the switch and leaves even
    // the reason word untouched.
    TheAudioPause.pauseSwitch = 0;
    SetSoundPauseReason(true, 1, "EPause");
    EXPECT_EQ(TheAudioPause.reasons, 0u);
}

} // namespace
} // namespace sound_test
