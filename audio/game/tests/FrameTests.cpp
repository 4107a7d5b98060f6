// The audio frame: its steps in order, what skips a frame, and the time the
// state managers and the dynamic mixer are given.
#include "audio/game/PauseReasons.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/tests/support/LogNodes.h"
#include "audio/game/tests/support/SoundTestRig.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sound_test {
namespace {

// The mixer's update count as the common node sees it in its update and
// in its processing.
std::vector<int>* gMixerUpdates = nullptr;

class CountingNode : public LogNode {
public:
    using LogNode::LogNode;
    void Update(float dt) override {
        Note();
        LogNode::Update(dt);
    }
    void Process() override {
        Note();
        LogNode::Process();
    }

private:
    void Note() {
        if (gMixerUpdates != nullptr && QZXSound::Get() != nullptr)
            gMixerUpdates->push_back(QZXSound::Get()->mMixer.Updates() - gMixerBase);
    }

public:
    static inline int gMixerBase = 0;
};

AudioMemBase* CreateCommonLogNode(int) {
    return new ("test") CountingNode(FindSoundClassRecord("SFX_Common"), "node");
}

class FrameTest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        NodeLog = &log;
        gMixerUpdates = &mixerUpdates;
    }
    void TearDown() override {
        SoundSystemTest::TearDown();
        NodeLog = nullptr;
        gMixerUpdates = nullptr;
    }
    std::vector<int> mixerUpdates;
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
        mixerUpdates.clear();
        CountingNode::gMixerBase = QZXSound::Get()->mMixer.Updates();
        Frame(0.05f);
        frame = log;
        std::this_thread::yield();
    }
    EXPECT_EQ(frame, (Log{"asker init", "cinematic car actors", "speech 0.05", "node update 0.05", "node post",
                          "node process", "music flow"}));
    // The mixer ran once, between the managers' updates and their processing.
    EXPECT_EQ(mixerUpdates, (std::vector<int>{0, 1}));

    // With reasons 5 and 16 active: the speech requests first, managers
    // frozen, the mixer four times.
    SetSoundPauseReason(true, 5, "test");
    SetSoundPauseReason(true, 16, "PauseAllSystems");
    Take();
    mixerUpdates.clear();
    CountingNode::gMixerBase = QZXSound::Get()->mMixer.Updates();
    Frame(0.05f);
    EXPECT_EQ(Take(), (Log{"speech requests", "cinematic car actors", "speech 0.05", "node update 0", "node post",
                           "node process", "music flow"}));
    EXPECT_EQ(mixerUpdates, (std::vector<int>{0, 4}));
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
    const int mixerBefore = QZXSound::Get()->mMixer.Updates();
    Take();
    Frame(0.05f);
    const Log frame = Take();
    EXPECT_NE(std::find(frame.begin(), frame.end(), "node update 0"), frame.end());
    EXPECT_EQ(QZXSound::Get()->mMixer.Updates(), mixerBefore + 1);
    // The shared node clock still runs.
    EXPECT_FLOAT_EQ(AudioFrameTime, 0.05f);
}

} // namespace
} // namespace sound_test
