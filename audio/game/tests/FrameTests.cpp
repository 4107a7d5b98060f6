// The audio frame: its steps in order, what skips a frame, and the time the
// state managers and the dynamic mixer are given.
#include "audio/game/PauseReasons.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/tests/LogNodes.h"
#include "audio/game/tests/SoundTestRig.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sound_test {
namespace {

AudioMemBase* CreateCommonLogNode(int) {
    return new ("test") LogNode(FindSoundClassRecord("SFX_Common"), "node");
}

class FrameTest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        NodeLog = &log;
    }
    void TearDown() override {
        SoundSystemTest::TearDown();
        NodeLog = nullptr;
    }
    // Front end loaded, with the Main state's common object logging.
    void StartInFrontEnd() {
        Start();
        ReloadAudioAttributes();
        LoadFrontEnd();
        Take();
    }
    ScopedSoundClassCreate common{"SFX_Common", CreateCommonLogNode};
};

TEST_F(FrameTest, StepsRunInOrder) {
    StartInFrontEnd();
    // A bank the loader delivers shows where its service runs.
    Write("sound/Global/order.dat", {1, 2, 3});
    LogNode asker(FindSoundClassRecord("SFX_Common"), "asker");
    asker.RequestAssets("order.dat", 9, 5, kBankTypeData, -1, 0);
    // The read completes on the file layer's own time: frames run until it has.
    std::vector<std::string> frame;
    const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
    while (std::find(frame.begin(), frame.end(), "asker init") == frame.end()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the bank never loads";
        Take();
        Frame(0.05f);
        frame = log;
        std::this_thread::yield();
    }
    EXPECT_EQ(frame, (Log{"asker init", "listeners", "rev actors", "speech 0.05", "frontend 0",
                          "node update 0.05", "node post", "mixer view 40", "mixer 0.05", "node process",
                          "common 0", "music flow", "cars ready"}));

    // With reasons 5 and 16 active: the speech requests first, managers
    // frozen, the mixer four times.
    SetSoundPauseReason(true, 5, "test");
    SetSoundPauseReason(true, 16, "PauseAllSystems");
    Take();
    Frame(0.05f);
    EXPECT_EQ(Take(), (Log{"speech requests", "listeners", "rev actors", "speech 0.05", "frontend 0",
                           "node update 0", "node post", "mixer view 40", "mixer 0.05", "mixer 0.05",
                           "mixer 1", "mixer 0.05", "node process", "common 0", "music flow", "cars ready"}));
}

TEST_F(FrameTest, NegativeTimeAndSkippedFramesDoNothing) {
    Start();
    ReloadAudioAttributes();
    bool loaded = false;
    LoadFrontEndAudio([](void* u) { *static_cast<bool*>(u) = true; }, &loaded);
    Take();
    // The two frames after a front-end load do nothing, not even the banks.
    Frame(0.05f);
    Frame(0.05f);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(loaded);
    Frame(0.05f);
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(Take().empty());
    Frame(-0.01f);
    EXPECT_TRUE(Take().empty());

    UnloadFrontEndAudio();
    LoadTrack();
    StartRaceAudio();
    Take();
    Frame(0.05f); // the frame after StartRaceAudio is skipped
    EXPECT_TRUE(Take().empty());
    Frame(0.05f);
    EXPECT_FALSE(Take().empty());
    StartRaceAudio(); // and after a restart
    Take();
    Frame(0.05f);
    EXPECT_TRUE(Take().empty());
}

TEST_F(FrameTest, PauseMenuFreezesTheManagersButNotTheMixer) {
    StartInFrontEnd();
    SetSoundPauseReason(true, 1, "FEManager::HandlePauseRequest::PAUSE_MENU");
    EXPECT_TRUE(IsAudioTimeFrozen());
    Take();
    Frame(0.05f);
    const Log frame = Take();
    EXPECT_NE(std::find(frame.begin(), frame.end(), "node update 0"), frame.end());
    EXPECT_NE(std::find(frame.begin(), frame.end(), "mixer 0.05"), frame.end());
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "mixer 0.05"), 1);
    // The shared node clock still runs.
    EXPECT_FLOAT_EQ(AudioFrameTime, 0.05f);
}

} // namespace
} // namespace sound_test
