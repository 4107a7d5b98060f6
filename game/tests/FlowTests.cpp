/*
 * Drives game flow, pause requests, game mode flags and deferred callbacks, mostly by running
 * whole frames. Flow calls such as LoadFrontEnd and QuitRace ask for a change that later frames
 * carry out, so the tests run frames until the flow settles and compare the states and the hooks
 * logged on the way. The pause tests start from such a settled race, because an unforced request
 * is refused outside one. This state is shared by the process, so the fixture resets the flow,
 * startup options, pause counts and frame hooks before each test.
 */
#include "files/ResourceFile.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/GameMode.h"
#include "game/flow/Pause.h"
#include "game/main/Frame.h"
#include "game/main/StartupOptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gLog;

// The user pointer must be a zero-terminated string; the tests pass the hook's own name.
void Log(void* user) {
    gLog.push_back(static_cast<const char*>(user));
}

class FlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        TheGameFlowManager().Reset();
        ResetStartupOptions();
        ResetPauseRequests();
        ClearFrameHooks();
        gLog.clear();
    }
    void TearDown() override {
        TheGameFlowManager().Reset();
        ResetPauseRequests();
    }
    // Runs frames until the flow settles; returns the states it passed through.
    std::vector<int> Settle() {
        std::vector<int> states;
        // The limit of 16 frames turns a flow that never settles into a failed comparison instead
        // of a hang. The state is read after each frame, so the list has one entry per frame.
        for (int i = 0; i < 16 && !TheGameFlowManager().IsSettled(); ++i) {
            RunFrame(uint32_t(16) << 16);
            states.push_back(TheGameFlowManager().GetState());
        }
        return states;
    }
};

TEST_F(FlowTest, FrontEndToRaceAndBackCallsEachHookOnceInOrder) {
    GameFlowManager& flow = TheGameFlowManager();
    // Two entries share EnterFrontEnd, which pins that hooks of one moment run in the order they
    // were added. Each name is also passed as the user pointer, so the log tells which hook ran.
    const struct {
        GameFlowHook moment;
        const char* name;
    } hooks[] = {
        {GameFlowHook::EnterFrontEnd, "car loader front-end mode"},
        {GameFlowHook::EnterFrontEnd, "front-end audio"},
        {GameFlowHook::LeaveFrontEnd, "front-end shutdown"},
        {GameFlowHook::LoadRegion, "region"},
        {GameFlowHook::LoadTrack, "track"},
        {GameFlowHook::TrackLoaded, "track loaded"},
        {GameFlowHook::UnloadTrack, "track unload"},
        {GameFlowHook::UnloadRegion, "region unload"},
        {GameFlowHook::DemoScreen, "marketing"},
        {GameFlowHook::Restart, "restart"},
    };
    for (const auto& h : hooks)
        ASSERT_TRUE(flow.AddHook(h.moment, h.name, Log, const_cast<char*>(h.name)));

    flow.LoadFrontEnd();
    EXPECT_EQ(Settle(), (std::vector<int>{1, 3}));
    EXPECT_EQ(gLog, (std::vector<std::string>{"car loader front-end mode", "front-end audio"}));

    gLog.clear();
    flow.SetPendingTrack("L2RA", 0xC0FFEE);
    flow.UnloadFrontEnd();
    // The request has only set the pending state so far; the frames run by Settle carry it out.
    EXPECT_EQ(flow.GetPendingState(), kGameFlowState_UnloadingFrontEnd);
    // The last state, 6, is the racing state, which is checked by name after the restart below.
    EXPECT_EQ(Settle(), (std::vector<int>{2, 4, 5, 6}));
    EXPECT_EQ(gLog, (std::vector<std::string>{"front-end shutdown", "region", "track", "track loaded"}));
    EXPECT_EQ(flow.CurrentRegion(), 0xC0FFEEu);
    EXPECT_EQ(flow.TrackBundleName(), "TRACKS\\STREAML2RA.BUN");

    gLog.clear();
    // Takes effect at once: the hook is logged without a frame being run, and the flow stays in
    // the race.
    flow.RestartRace();
    EXPECT_EQ(gLog, (std::vector<std::string>{"restart"}));
    EXPECT_EQ(flow.GetState(), kGameFlowState_Racing);

    gLog.clear();
    flow.QuitRace();
    // After unloading, the flow goes on by itself through 1 and 3, the same states that
    // LoadFrontEnd passed through.
    EXPECT_EQ(Settle(), (std::vector<int>{7, 8, 1, 3}));
    EXPECT_EQ(gLog, (std::vector<std::string>{"track unload", "region unload", "car loader front-end mode",
                                              "front-end audio"}));

    // The demonstration shows its marketing screen instead of the front end.
    flow.UnloadFrontEnd();
    // Gets back into a race, without naming a track again, as the starting point for the
    // demonstration case.
    Settle();
    gLog.clear();
    flow.demoDisc = true;
    flow.QuitRace();
    EXPECT_EQ(Settle(), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(gLog, (std::vector<std::string>{"track unload", "region unload", "marketing"}));
}

TEST_F(FlowTest, OnlyPlainTrackNamesBecomeTrackPaths) {
    GameFlowManager& flow = TheGameFlowManager();
    ASSERT_TRUE(flow.SetPendingTrack("L2RA", 7));
    // The longest name that still fits. The fixed text has 17 characters and the terminating zero
    // takes one more, so a buffer of N bytes leaves N - 18 for the name.
    const std::string longest(kTrackBundleNameSize - 1 - std::strlen("TRACKS\\STREAM.BUN"), 'A');
    char path[kTrackBundleNameSize];
    ASSERT_TRUE(MakeTrackBundleName(longest.c_str(), path, sizeof path));
    EXPECT_EQ(std::string(path), "TRACKS\\STREAM" + longest + ".BUN");
    const std::string tooLong = longest + "A";
    // One example for each reason to refuse: an empty name, dots, either path separator, a drive
    // colon, the control characters 0x09 and 0x7F, and one character too many.
    const char* refused[] = {"", "..", "A..B", "A\\B", "A/B", "C:X", "A\tB", "A\x7f", tooLong.c_str()};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(MakeTrackBundleName(name, path, sizeof path));
        // A refusal leaves an empty string, not the path from the previous call or a name cut
        // short.
        EXPECT_STREQ(path, "");
        EXPECT_FALSE(flow.SetPendingTrack(name, 9));
    }
    EXPECT_FALSE(flow.SetPendingTrack(nullptr, 9));
    // A refused name leaves the pending race as it was.
    EXPECT_EQ(flow.TrackBundleName(), "TRACKS\\STREAML2RA.BUN");
    flow.BootIntoRace();
    Settle();
    // 7 came with the accepted name and 9 with the refused ones, so a 9 here would mean that a
    // refused call had still changed the region.
    EXPECT_EQ(flow.CurrentRegion(), 7u);
}

TEST_F(FlowTest, TrackUnloadClearsBootToRaceUnlessKept) {
    GameFlowManager& flow = TheGameFlowManager();
    for (bool keep : {false, true}) {
        TheBootToRace.active = true;
        TheBootToRace.keep = keep;
        flow.SetPendingTrack("X", 0);
        flow.BootIntoRace();
        // Booting starts at 4 and skips the front-end states 1, 3 and 2. The second pass gives the
        // same list although it starts from the front end.
        EXPECT_EQ(Settle(), (std::vector<int>{4, 5, 6}));
        flow.QuitRace();
        Settle();
        // Leaving the race clears active unless keep is set, so after each pass active equals
        // keep.
        EXPECT_EQ(TheBootToRace.active, keep);
    }
}

TEST_F(FlowTest, PauseRequestsTable) {
    // Racing, offline: unforced requests are allowed while nothing is paused.
    TheGameFlowManager().SetPendingTrack("X", 0);
    TheGameFlowManager().BootIntoRace();
    Settle();
    struct Case {
        const char* ops; // F forced, U unforced, R release, A apply (end of frame)
        int active;
        int pending;
        const char* answers; // results of F/U in order
    };
    // "FARF" traced: the request is pending, the apply makes it active, and the release brings
    // active back to 0. With nothing active, the last request has to wait again, which leaves 0
    // active and 1 pending. In "FAF" one pause is still active, so the second request goes
    // straight to the active count.
    const Case cases[] = {
        {"F", 0, 1, "1"},      // waits for the frame's end
        {"FA", 1, 0, "1"},     //
        {"FFA", 2, 0, "11"},   //
        {"FFAR", 1, 0, "11"},  // one release leaves it paused
        {"FFARR", 0, 0, "11"}, // the second unpauses
        {"FRA", 0, 0, "1"},    // a request and a release in one frame never pause
        {"FAU", 1, 0, "10"},   // paused: an unforced request is refused
        {"FAF", 2, 0, "11"},   // a forced one counts at once
        {"RRR", 0, 0, ""},     // releases with nothing active stay at 0
        {"UA", 1, 0, "1"},     //
        {"FARF", 0, 1, "11"},  //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ops);
        // Clears the pause counts only. The race started above goes on, and the unforced requests
        // in the table depend on it.
        ResetPauseRequests();
        std::string answers;
        for (const char* op = c.ops; *op; ++op) {
            switch (*op) {
            case 'F':
                answers += RequestPause(true) ? '1' : '0';
                break;
            case 'U':
                answers += RequestPause(false) ? '1' : '0';
                break;
            case 'R':
                ReleasePause();
                break;
            case 'A':
                ApplyPendingPauses();
                break;
            }
        }
        EXPECT_EQ(ActivePauseRequests(), c.active);
        EXPECT_EQ(PendingPauseRequests(), c.pending);
        // A pending request isn't a pause yet; only the active count decides.
        EXPECT_EQ(IsPauseRequested(), c.active > 0);
        EXPECT_EQ(answers, c.answers);
    }
    // The frame folds pending requests in after the hand-off.
    ResetPauseRequests();
    RequestPause(true);
    // ApplyPendingPauses isn't called here, so the frame itself has to do it.
    RunFrame(uint32_t(16) << 16);
    EXPECT_TRUE(IsPauseRequested());
}

TEST_F(FlowTest, UnforcedPauseNeedsARaceOfflineAndTheInstalledCheck) {
    EXPECT_FALSE(RequestPause(false)); // not racing
    TheGameFlowManager().SetPendingTrack("X", 0);
    TheGameFlowManager().BootIntoRace();
    Settle();
    // The race is running by now, so the online query alone causes the next refusal.
    SetOnlineGameQuery([] { return true; });
    EXPECT_FALSE(RequestPause(false));
    // Takes the query away again, so the refusal below can come only from the installed check.
    SetOnlineGameQuery(nullptr);
    {
        // Overrides a single check and inherits the others: one failing check is enough to refuse.
        struct Refusing final : NullPauseChecks {
            bool NotPostRace() override { return false; }
        } refusing;
        // Installed until the end of the block. The request after it is granted, which shows that
        // the check is gone by then.
        PauseChecksService::Scoped installed(refusing);
        EXPECT_FALSE(RequestPause(false));
        // A refused request must not stay pending, or the end of the frame would pause the game
        // after all.
        EXPECT_EQ(PendingPauseRequests(), 0);
    }
    EXPECT_TRUE(RequestPause(false));
}

std::string gAdapters;

TEST_F(FlowTest, GameModeFlagsPickTheFirstModeAndItsAdapter) {
    // Each callback logs its own tag with + for on and - for off, so the string shows the order of
    // the calls as well as their values.
    static const GameModeAdapters adapters{{
        [](bool on) { gAdapters += on ? "+off " : "-off "; },
        [](bool on) { gAdapters += on ? "+on " : "-on "; },
        [](bool on) { gAdapters += on ? "+dis " : "-dis "; },
    }};
    SetGameModeAdapters(&adapters);
    struct Case {
        uint32_t flags;
        bool online;
        bool disconnected;
        const char* calls;
    };
    // Flags 1, 2 and 4 pick the first, second and third adapter. 6 has both 2 and 4 set: the
    // second adapter wins, yet the disconnected query is still true because it follows the 4. The
    // two adapters not picked are switched off before the picked one is switched on, and 0 calls
    // none.
    const Case cases[] = {
        {1, false, false, "-on -dis +off "},
        {2, true, false, "-off -dis +on "},
        {6, true, true, "-off -dis +on "},
        {4, true, true, "-off -on +dis "},
        {0, false, false, ""},
    };
    for (const Case& c : cases) {
        gAdapters.clear();
        SetGameModeFlags(c.flags);
        EXPECT_EQ(IsOnlineGameMode(), c.online) << c.flags;
        EXPECT_EQ(IsDisconnectedGameMode(), c.disconnected) << c.flags;
        EXPECT_EQ(gAdapters, c.calls) << c.flags;
    }
    // The fixture doesn't reset the adapters or the flags, so the test puts them back itself.
    SetGameModeAdapters(nullptr);
    SetGameModeFlags(0);
    // The data-access predicate is a different one.
    EXPECT_FALSE(IsOnlineGame());
}

std::vector<int> gCalls;

TEST_F(FlowTest, TheFrameServicesDeferredCallbacks) {
    // Not cleared by the fixture, unlike gLog.
    gCalls.clear();
    QueueDeferredCallback([](void*) { gCalls.push_back(1); }, nullptr);
    EXPECT_TRUE(gCalls.empty()) << "never inside the caller";
    RunFrame(uint32_t(16) << 16);
    EXPECT_EQ(gCalls, (std::vector<int>{1}));
    RunFrame(uint32_t(16) << 16);
    EXPECT_EQ(gCalls, (std::vector<int>{1})) << "run once";
}

} // namespace
