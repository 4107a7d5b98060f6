/*
 * Checks start-up, from the program's entry down to the data files it needs. The fixture makes an
 * empty data folder and puts a recording hook on each step, and the tests fill the folder with
 * bundles built in memory and run InitGame. Steps that get through add their name to gSteps, and
 * the first failure ends the run with a text in the startup's error. Further tests cover the
 * platform settings, the single-instance check on a manual clock and a render thread that does not
 * start. Hooks, vaults and the flow manager are global, so each test has to put them back.
 */
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "attrib/Vault.h"
#include "attrib/VaultChunks.h"
#include "attrib/tests/support/VaultChunkWriter.h"
#include "attrib/tests/support/VaultWriter.h"
#include "files/bFile.h"
#include "files/tests/support/BundleWriter.h"
#include "game/flow/GameFlowManager.h"
#include "game/main/GameMain.h"
#include "game/main/StartupOptions.h"
#include "platform/Backends.h"
#include "platform/fs/Root.h"
#include "platform/settings/MemorySettingsStore.h"
#include "platform/sys/Process.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Holds the steps whose hook ran, in order. A step that fails over its files is not in it, so the
// last entry names the last step done and not the one that failed.
std::vector<std::string> gSteps;

using BundleTest::Bytes;

// Attribute keys of the start-up vaults.
constexpr uint32_t kGlobalClass = 0x1000D001u;
constexpr uint32_t kFrontEndClass = 0x1000D002u;
constexpr uint32_t kGlobalCollection = 0x3000E001u;
constexpr uint32_t kFrontEndCollection = 0x3000E002u;
// Both classes define this same attribute, so class and collection alone tell the two bundles
// apart.
constexpr uint32_t kValue = 0x2000F001u;

// A bundle holding one vault with a class and one collection of it.
Bytes VaultBundle(const char* name, uint32_t classKey, uint32_t collectionKey, int32_t value) {
    // The calls build on each other: the class comes first, then its attribute, then a collection
    // of the class, then that collection's value.
    Attrib::Test::VaultWriter w(name);
    w.AddClass(classKey, 0);
    w.Define(classKey, kValue, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.AddCollection(classKey, collectionKey);
    w.Set(classKey, collectionKey, kValue, value);
    const Attrib::Test::VaultImage image = w.Build();
    // The name decides more than a label: start-up looks for "frontend.vlt", so a bundle built
    // under another name does not count as the front-end one, whatever classes it holds.
    return BundleTest::BundleWriter()
        .Chunk(Attrib::kVaultDataChunkId,
               Attrib::Test::VaultChunkPayload(std::string(name) + ".bin", image.mBin))
        .Chunk(Attrib::kVaultDirectoryChunkId,
               Attrib::Test::VaultChunkPayload(std::string(name) + ".vlt", image.mVlt))
        .Finish();
}
// 11 here and 22 in the front-end bundle differ from each other and from the -1 that ValueOf
// returns when nothing is found, so a mix-up shows.
Bytes GlobalBundle() {
    return VaultBundle("global", kGlobalClass, kGlobalCollection, 11);
}
Bytes FrontEndBundle() {
    return VaultBundle("frontend", kFrontEndClass, kFrontEndCollection, 22);
}

// Returns -1 for a missing collection and for a missing attribute alike, so a test can ask for
// data that may not be loaded.
int32_t ValueOf(uint32_t classKey, uint32_t collectionKey) {
    const Attrib::Collection* c = Attrib::FindCollection(classKey, collectionKey);
    if (c == nullptr) return -1;
    const void* p = c->GetAttributePointer(kValue, 0);
    return p != nullptr ? *static_cast<const int32_t*>(p) : -1;
}

// A hook receives the startup but not its own step, so the step's number is built into the
// function as a template argument, giving one function per step.
template <int I> bool RecordInit(GameStartup&) {
    gSteps.push_back(InitStepName(InitStep(I)));
    return true;
}
// Sets one hook for each number from 0 to Count - 1, which relies on the steps being numbered
// without gaps and Count coming last.
template <int... I> void InstallInitRecorders(std::integer_sequence<int, I...>) {
    (SetInitHook(InitStep(I), &RecordInit<I>), ...);
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::path(::testing::TempDir()) /
                  ("startup-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                   "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        gSteps.clear();
        ResetStartupOptions();
        TheGameFlowManager().Reset();
        InstallInitRecorders(std::make_integer_sequence<int, int(InitStep::Count)>{});
        bSetDataFolder(folder_.c_str());
    }
    void TearDown() override {
        // The attribute database outlives a test. The release does nothing when no front-end vault
        // is loaded, so it also suits tests whose start-up stopped early.
        ReleaseFrontEndVault();
        Attrib::Database::Get().CollectGarbage();
        // A hook left behind would go on recording in later tests or, like the one that returns
        // false, stop their start-up.
        ClearInitHooks();
        std::filesystem::remove_all(folder_);
    }
    // Makes an empty file, which is enough for the steps that accept a file without content, such
    // as those for gameplay.bin and the boot textures.
    void MakeFile(const char* relative) {
        const std::filesystem::path p = folder_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    void Write(const char* relative, const Bytes& bytes) {
        const std::filesystem::path p = folder_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::FILE* f = std::fopen(p.c_str(), "wb");
        // A failed ASSERT leaves only this helper, not the test that called it, though the test is
        // still marked as failed.
        ASSERT_NE(f, nullptr);
        // The data pointer of an empty vector may be null, so nothing is written then. The file
        // still exists, with length 0.
        if (!bytes.empty()) {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        }
        std::fclose(f);
    }
    std::filesystem::path folder_;
};

TEST_F(StartupTest, EmptyDataFolderStopsAtTheGlobalBundleByName) {
    platform::fs::Root data(folder_.string());
    CommandLineOptions options;
    // The flag is checked after InitGame has failed, so the option has to take effect before the
    // missing bundle stops start-up.
    options.clearStartupFlag = true;
    GameStartup startup;
    // The startup keeps pointers to these locals, so they must outlive the call. The other tests
    // leave options unset, and start-up runs without them.
    startup.options = &options;
    startup.data = &data;
    EXPECT_FALSE(InitGame(startup));
    EXPECT_EQ(startup.error, "missing data file: GLOBAL\\GLOBAL.BUN");
    // Every step before the bundles ran, in order; none after it.
    const std::vector<std::string> expected = {
        "timers and memory pools",
        "platform settings",
        "data-access layer",
        "build region",
        "disc-emulation device",
        "online layers",
        "input/timing recorder",
        "window",
        "event slot pools",
        "renderer",
        "audio",
    };
    EXPECT_EQ(gSteps, expected);
    EXPECT_FALSE(StartupFlag); // "/n"
}

TEST_F(StartupTest, CompleteDataEntersTheFrontEndOrBootsIntoARace) {
    // The global bundle in its compressed form is accepted in its place.
    Write("global/GLOBAL.LZC", BundleTest::MakeCompressedBundle(GlobalBundle(), 256));
    // The letter case and the slashes differ from the game's own FRONTEND\FRONTEND.BUN, so this
    // also shows that the lookup matches names whatever their case and treats a backslash as a
    // folder separator.
    Write("Frontend/frontend.bun", FrontEndBundle());
    for (const char* f : {"global/gameplay.bin", "global/UNIQUEBOOTTEXTURES.BIN"})
        MakeFile(f);
    platform::fs::Root data(folder_.string());
    GameStartup startup;
    startup.data = &data;
    ASSERT_TRUE(InitGame(startup)) << startup.error;
    EXPECT_EQ(gSteps.size(), size_t(InitStep::Count));
    EXPECT_EQ(gSteps.back(), "game flow");
    // InitGame only requests the next state: it is pending here and not yet entered.
    EXPECT_EQ(TheGameFlowManager().GetPendingState(), kGameFlowState_LoadingFrontEnd);

    // Drops the front-end request of the first run, so that the state found below can only come
    // from the second.
    TheGameFlowManager().Reset();
    TheBootToRace.active = true;
    std::snprintf(TheBootToRace.trackName, sizeof TheBootToRace.trackName, "%s", "L4RB");
    ASSERT_TRUE(InitGame(startup));
    EXPECT_EQ(TheGameFlowManager().GetPendingState(), kGameFlowState_LoadingRegion);
    // The track's name is placed between "TRACKS\STREAM" and ".BUN", so "L4RB" gives
    // STREAML4RB.BUN.
    EXPECT_EQ(TheGameFlowManager().TrackBundleName(), "TRACKS\\STREAML4RB.BUN");
}

TEST_F(StartupTest, BundlesLoadTheirVaultsAndStartUpStopsAtTheNextMissingFile) {
    Write("GLOBAL/GLOBAL.BUN", GlobalBundle());
    // Both bundles are present but gameplay.bin is not, so start-up fails only after both vaults
    // have been loaded.
    Write("FRONTEND/FRONTEND.BUN", FrontEndBundle());
    platform::fs::Root data(folder_.string());
    GameStartup startup;
    startup.data = &data;
    EXPECT_FALSE(InitGame(startup));
    EXPECT_EQ(startup.error, "missing data file: GLOBAL\\GAMEPLAY.BIN");
    EXPECT_EQ(gSteps.back(), "front-end vault");
    // A failed start-up does not undo the steps before it, so the data of both vaults can still be
    // read.
    EXPECT_EQ(ValueOf(kGlobalClass, kGlobalCollection), 11);
    EXPECT_EQ(ValueOf(kFrontEndClass, kFrontEndCollection), 22);

    ReleaseFrontEndVault();
    // A release has to take away three things that are looked up separately: the vault, the data
    // registered for it and the collections it brought in.
    EXPECT_EQ(Attrib::Vault::Find(Attrib::StringToKey("frontend.vlt")), nullptr);
    EXPECT_FALSE(Attrib::IsVaultDataRegistered("frontend.bin"));
    EXPECT_EQ(Attrib::FindCollection(kFrontEndClass, kFrontEndCollection), nullptr);
    EXPECT_EQ(ValueOf(kGlobalClass, kGlobalCollection), 11); // the global data stays
    ReleaseFrontEndVault();                                  // nothing loaded: nothing happens

    // Start-up again loads both afresh.
    gSteps.clear();
    EXPECT_FALSE(InitGame(startup));
    EXPECT_EQ(gSteps.back(), "front-end vault");
    EXPECT_EQ(ValueOf(kFrontEndClass, kFrontEndCollection), 22);
}

TEST_F(StartupTest, MissingOrRefusedBundlesStopStartUpWithTheirName) {
    Bytes damaged = GlobalBundle();
    damaged[damaged.size() - 20] ^= 0x5A; // inside the vault directory
    Bytes damagedFrontEnd = FrontEndBundle();
    damagedFrontEnd[damagedFrontEnd.size() - 20] ^= 0x5A;
    Bytes packed = BundleTest::MakeCompressedBundle(GlobalBundle(), 256);
    // An XOR with a nonzero value always changes the byte, whereas storing a fixed value could
    // leave it as it was.
    packed[packed.size() / 2] ^= 0x5A;
    const Bytes whole = GlobalBundle();
    const Bytes cut(whole.begin(), whole.end() - 3);
    // This bundle is intact and holds the front-end class, but its vault is called "other", so it
    // must be refused for the name and not as damaged.
    const Bytes noFrontEndVault = VaultBundle("other", kFrontEndClass, kFrontEndCollection, 1);
    struct Case {
        const char* what;
        const char* file1;
        Bytes bytes1;
        // Null when the case needs only one file.
        const char* file2;
        Bytes bytes2;
        const char* error;
        // The last step that got through, thus the one before the failure: "audio" comes right
        // before the global bundle and "input" before the front-end one.
        const char* lastStep;
    };
    const Case cases[] = {
        {"damaged vault",
         "GLOBAL/GLOBAL.BUN",
         damaged,
         nullptr,
         {},
         "cannot load GLOBAL\\GLOBAL.BUN: the file is damaged",
         "audio"},
        {"cut chunk",
         "GLOBAL/GLOBAL.BUN",
         cut,
         nullptr,
         {},
         "cannot load GLOBAL\\GLOBAL.BUN: the file is damaged",
         "audio"},
        {"damaged compressed form, named as read",
         "GLOBAL/GLOBAL.LZC",
         packed,
         nullptr,
         {},
         "cannot load GLOBAL\\GLOBAL.LZC: the file is damaged",
         "audio"},
        {"no front-end bundle",
         "GLOBAL/GLOBAL.BUN",
         GlobalBundle(),
         nullptr,
         {},
         "missing data file: FRONTEND\\FRONTEND.BUN",
         "input"},
        {"front-end bundle without its vault", "GLOBAL/GLOBAL.BUN", GlobalBundle(), "FRONTEND/FRONTEND.BUN",
         noFrontEndVault, "cannot load FRONTEND\\FRONTEND.BUN: it holds no frontend.vlt", "input"},
        {"damaged front-end bundle", "GLOBAL/GLOBAL.BUN", GlobalBundle(), "FRONTEND/FRONTEND.BUN",
         damagedFrontEnd, "cannot load FRONTEND\\FRONTEND.BUN: the file is damaged", "input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied so that a bundle from the case before cannot satisfy this one. Write creates the
        // folders again.
        std::filesystem::remove_all(folder_);
        Write(c.file1, c.bytes1);
        if (c.file2 != nullptr) Write(c.file2, c.bytes2);
        platform::fs::Root data(folder_.string());
        GameStartup startup;
        startup.data = &data;
        gSteps.clear();
        EXPECT_FALSE(InitGame(startup));
        EXPECT_EQ(startup.error, c.error);
        EXPECT_EQ(gSteps.back(), c.lastStep);
        // Nothing of a refused front-end bundle stays loaded.
        EXPECT_EQ(Attrib::Vault::Find(Attrib::StringToKey("frontend.vlt")), nullptr);
        // This name belongs to the intact bundle without frontend.vlt, whose data must not stay
        // registered after the refusal.
        EXPECT_FALSE(Attrib::IsVaultDataRegistered("other.bin"));
    }
}

TEST_F(StartupTest, AFailingStepStopsStartUpWithItsName) {
    // An empty file is enough, as start-up stops at the renderer, before it reads any bundle.
    MakeFile("GLOBAL/GLOBAL.BUN");
    // Replaces the recording hook of this one step, so the renderer's name is missing from gSteps
    // and the last entry is the step before it.
    SetInitHook(InitStep::Renderer, [](GameStartup&) { return false; });
    platform::fs::Root data(folder_.string());
    GameStartup startup;
    startup.data = &data;
    EXPECT_FALSE(InitGame(startup));
    EXPECT_EQ(startup.error, "start-up step failed: renderer");
    EXPECT_EQ(gSteps.back(), "event slot pools");
}

} // namespace

namespace {

// Atomic because the check raises it on its own thread while the test watches it.
std::atomic<int> gCounts{0};
std::atomic<int> gRunningUntil{0}; // the other copy is gone from this count on

// Counts its own calls and reports two copies until call number gRunningUntil, then one. With 3
// the answers are 2, 2, 1.
int FakeCount(const char*) {
    return ++gCounts >= gRunningUntil ? 1 : 2;
}

// The game's settings key: its values are read, the installation drive
// among them; a value the key lacks (or a missing key) keeps what was there.
TEST(LoopPlatformSettings, TheGamesKeyGivesItsValuesAndTheInstallationDrive) {
    platform::settings::MemorySettingsStore store;
    PlatformSettings settings;
    // Set beforehand so that a read that finds nothing can be told from one that clears the field.
    settings.cdDrive = "kept";
    ReadPlatformSettings(store, settings);
    EXPECT_EQ(settings.cdDrive, "kept") << "no key";

    const platform::settings::Key key = store.CreateKey(GetSettingsKeyPath());
    ASSERT_NE(key, platform::settings::kNoKey);
    ASSERT_TRUE(store.SetString(key, "Install Dir", "C:\\Games"));
    ASSERT_TRUE(store.SetDword(key, "CacheSize", 64));
    store.CloseKey(key);
    // The same settings object is read into each time, so a value found now and a value kept from
    // earlier stand side by side.
    ReadPlatformSettings(store, settings);
    EXPECT_EQ(settings.installDir, "C:\\Games");
    EXPECT_EQ(settings.cacheSize, 64u);
    EXPECT_EQ(settings.cdDrive, "kept") << "no drive value";

    // Opened with full access because a value is written through it.
    const platform::settings::Key again = store.OpenKey(GetSettingsKeyPath(), platform::settings::Access::Full);
    ASSERT_TRUE(store.SetString(again, "CD Drive", "D"));
    store.CloseKey(again);
    ReadPlatformSettings(store, settings);
    EXPECT_EQ(settings.cdDrive, "D");
}

TEST(LoopSingleInstance, CountsUpToFourTimesOneSecondApart) {
    struct Case {
        int goneAt; // the snapshot at which only this copy runs
        bool expected;
        int snapshots;
    };
    // With goneAt 3 the first two snapshots see another copy and the third does not, so the check
    // succeeds after two waits. 99 is never reached, so it gives up after the fourth snapshot,
    // without waiting again.
    const Case cases[] = {{1, true, 1}, {3, true, 3}, {4, true, 4}, {99, false, 4}};
    platform::sys::SetProcessCountOverride(FakeCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goneAt);
        platform::sys::testing::ManualClockScope scope;
        // Both are set before the thread starts, so that it counts from zero with this case's
        // limit.
        gCounts = 0;
        gRunningUntil = c.goneAt;
        auto result = platform::sys::testing::Async([] { return CheckSingleInstance(kExecutableName, ""); });
        for (int i = 1; i < c.snapshots; ++i) {
            // The clock may move only once the check is waiting on it. Time advanced earlier would
            // not count towards its second, and it would still be asleep afterwards.
            ASSERT_TRUE(scope.AwaitWaiters(1));
            // Not before a full second.
            EXPECT_EQ(scope.AdvanceAndSettle(999), 1) << "woke before its time";
            EXPECT_TRUE(platform::sys::testing::StillRunning(result));
            // Completes the 1000 ms after the 999 above, so this single millisecond is what wakes
            // the check.
            scope.clock().AdvanceMs(1);
            // The next snapshot follows the wake-up (bounded real-time wait).
            const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
            // Before this round there were i snapshots, so a count other than i shows that the
            // next one was taken. The deadline keeps a check that does not wake from hanging the
            // test.
            while (gCounts == i && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        ASSERT_TRUE(platform::sys::testing::Finishes(result));
        EXPECT_EQ(result.get(), c.expected);
        // The result alone would not show a check that took more snapshots than it needed.
        EXPECT_EQ(gCounts, c.snapshots);
    }
    platform::sys::SetProcessCountOverride(nullptr);
}

} // namespace

namespace {

bool gGameStarted = false;

TEST(LoopProgramMain, AnUnstartableRenderThreadEndsTheProgramBeforeTheGame) {
    gGameStarted = false;
    // This is the first start-up step, so the flag would be set as soon as the game began to
    // start. Returning false would then end the start-up right there.
    SetInitHook(InitStep::TimersAndPools, [](GameStartup&) {
        gGameStarted = true;
        return false;
    });
    // Makes the start of the render thread fail until it is called with false, so the fault can be
    // produced on demand.
    RefuseRenderThreadStart(true);
    CommandLineOptions options;
    platform::Backends backends;
    char program[] = "tarmac";
    // Built as main receives it: a writable program name and a closing null pointer after the one
    // argument.
    char* argv[] = {program, nullptr};
    const int code = ProgramMain(1, argv, options, backends);
    RefuseRenderThreadStart(false);
    // Refusal and hook are both taken back before the first check, so a failed ASSERT further down
    // cannot leave them set for other tests.
    SetInitHook(InitStep::TimersAndPools, nullptr);
    EXPECT_NE(code, 0); // a failure, not a clean exit
    EXPECT_FALSE(gGameStarted);
    EXPECT_EQ(GetRenderThreadLink(), nullptr);
    // Nothing is left behind: the next start works.
    ASSERT_TRUE(StartRenderThread());
    EXPECT_NE(GetRenderThreadLink(), nullptr);
    // Stopped here because the thread would otherwise go on running after the test.
    StopRenderThread();
}

} // namespace
