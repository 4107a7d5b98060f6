// Output settings: re-applied when the output-mode option or the audio
// detail changes, with every sound paused meanwhile and the stream players
// reset.
#include "audio/engine/core/Dac.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "render/handoff/RenderOptions.h"

#include <algorithm>

namespace sound_test {
namespace {

using namespace xj::audio::core;

// While this is null, RecordDacEvent only forwards. SetUp points it at the fixture's log last, and
// TearDown clears it first, so shutdown events are not recorded.
Log* gDacLog = nullptr;
// A copy of the Dac's own operations with one handler replaced. It has static storage because the
// plug-in keeps a pointer to it after SetUp returns.
PlugInOperations gRecordingDac;
const PlugInOperations* gRealDac = nullptr;

void RecordDacEvent(PlugIn* p, int32_t index, void* parameters) {
    // The parameters are read as one float for these two events only. An entry holds the index and
    // then the value, as in "dac 2 48000".
    if (gDacLog != nullptr && parameters != nullptr &&
        (index == EVENT_SETMODE || index == EVENT_SETSAMPLERATE))
        gDacLog->push_back("dac " + std::to_string(index) + " " +
                           SpeechRecorder::Num(*static_cast<const float*>(parameters)));
    // Each event still goes on to the real handler, so the Dac changes as it would without the
    // recording.
    gRealDac->mHandleEvent(p, index, parameters);
}

// A stream owner that logs its player resets.
struct LoggingOwner : QZXS_StreamOwner {
    LoggingOwner(Log* l, int s) : log(l), slot(s) {}
    int StreamPlayerIndex() const override { return slot; }
    void ResetStreamPlayer() override { log->push_back("reset " + std::to_string(slot)); }
    Log* log;
    int slot;
};

class OutputTest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        // The option is global, so its old value is kept for TearDown. Starting from 1 makes a
        // later switch to 0 a real change.
        previousDetail = RenderPlatform::GetOption(31);
        RenderPlatform::SetOption(31, 1);
        // The Dac cannot play 5.1.
        sinkConfig.channelCounts = 1u << 2;
        Start();
        ReloadAudioAttributes();
        LoadFrontEnd();
        QZXS_StreamManager* streams = QZXSound::Get()->mStreamManager;
        for (int s = 0; s < QZXS_StreamManager::kSlots; ++s)
            streams->mSlots[s] = new ("test") LoggingOwner(&log, s);
        // Record the events the Dac is sent from now on.
        PlugIn* dac = QZXSound::Get()->mWrapper->mDac;
        // The real table must be stored before the swap below, because RecordDacEvent forwards
        // through this pointer.
        gRealDac = dac->mOperations;
        gRecordingDac = *gRealDac;
        gRecordingDac.mHandleEvent = RecordDacEvent;
        // The lock is held until SetUp returns, so the table and the log pointer change together
        // with respect to the audio system.
        AudioCoreLock lock(GetAudioSystem());
        dac->mOperations = &gRecordingDac;
        gDacLog = &log;
        // Drops what start-up logged, so a test's first Take holds only its own entries.
        Take();
    }
    void TearDown() override {
        gDacLog = nullptr;
        SoundSystemTest::TearDown();
        RenderPlatform::SetOption(31, previousDetail);
    }
    int previousDetail = 0;
};

TEST_F(OutputTest, OptionTwoSelects51WhateverTheDacAnswered) {
    EXPECT_EQ(QZXSound::Get()->mWrapper->m51Supported, 0);
    options.outputMode = 2;
    Frame(0.05f);
    const Log frame = Take();
    // Everything pauses, each stream slot's player is reset twice, the Dac
    // gets the rate and then 5.1, and everything resumes.
    const Log expected = {"music pause -1 1", "speech paused", "reset 0",          "reset 0",    "reset 1",
                          "reset 1",          "reset 2",       "reset 2",          "reset 3",    "reset 3",
                          "dac 2 48000",      "dac 1 3",       "music pause -1 0", "speech free"};
    // Keeps the entries whose order matters here. The "music" prefix also lets "music flow"
    // through, so that entry is removed afterwards.
    Log relevant;
    for (const std::string& e : frame)
        if (e.rfind("music", 0) == 0 || e.rfind("speech p", 0) == 0 || e.rfind("speech f", 0) == 0 ||
            e.rfind("reset", 0) == 0 || e.rfind("dac", 0) == 0)
            relevant.push_back(e);
    relevant.erase(std::remove(relevant.begin(), relevant.end(), "music flow"), relevant.end());
    EXPECT_EQ(relevant, expected);
    EXPECT_FALSE(IsSoundPauseReasonActive(16));
    EXPECT_EQ(QZXSound::Get()->mWrapper->mOutputMode, 2);

    // Settled: the next frame sends nothing.
    Frame(0.05f);
    // rfind with position 0 matches only at the start of the string, so a result of 0 means the
    // entry begins with "dac".
    for (const std::string& e : Take())
        EXPECT_NE(e.rfind("dac", 0), 0u) << e;
}

TEST_F(OutputTest, TheAudioDetailAloneReappliesTheSettings) {
    RenderPlatform::SetOption(31, 0);
    Frame(0.05f);
    Log dac;
    for (const std::string& e : Take())
        if (e.rfind("dac", 0) == 0) dac.push_back(e);
    // Detail 0 lowers the rate to 22050 and sends mode 1, with the output mode option left alone.
    // The rate again goes before the mode.
    EXPECT_EQ(dac, (Log{"dac 2 22050", "dac 1 1"}));
    EXPECT_EQ(QZXSound::Get()->mWrapper->mAudioDetail, 0);
    EXPECT_EQ(AudioQuality(), 0);
}

} // namespace
} // namespace sound_test
