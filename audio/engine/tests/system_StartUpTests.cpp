/*
 * Starts the engine on a memory sink and compares the last captured frame with samples worked out
 * by hand. StartGame builds the master voice, sets the Dac up through its events and connects a
 * constant source to "Master" by name; the tests then step the device and read LastFrame. The
 * source script is shared with the audio thread, so it is filled before StartGame and left alone
 * until TearDown. The last test checks that the runtime's mutex and the engine lock exclude each
 * other.
 */
#include "audio/engine/modules/Vrisk.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SubMix.h"
#include "audio/engine/tests/dac_TestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace xj::audio::core;
using namespace audio_test;
using platform::audio::MemorySinkConfig;

namespace {

// The game's start-up on the memory sink: the shared lock, the built-ins,
// the master voice (SubMix "Master" with six channels, then the Dac), the
// Dac's events, and one test source voice sending into "Master".
class StartUp : public DacFixture {
protected:
    // Holds the engine lock from before the built-ins are registered until the source is
    // connected, and waits for the audio thread only after letting go. The script is kept by
    // address, so the caller's object must outlive the voice.
    void StartGame(float mode, const SourceScript& source) {
        sink = std::make_unique<platform::audio::MemorySinkOutput>(MemorySinkConfig());
        Dac::SetOutput(sink.get());
        system->UseSharedLock();
        system->Lock();
        system->mCpuBudget = 100.0f;
        PlugInRegistry* registry = system->GetPlugInRegistry();
        system->RegisterBuiltIns();
        PlugInDescriptor* subMix = registry->FindById(MakeFourCC('S', 'u', 'b', '0'));
        PlugInDescriptor* dacDescriptor = registry->FindById(MakeFourCC('D', 'a', 'c', '0'));
        PlugInDescriptor* send = registry->FindById(MakeFourCC('S', 'e', 'n', '0'));
        ASSERT_TRUE(subMix && dacDescriptor && send);
        SubMixParams masterName{"Master"};
        // The order of these entries fixes the order of the instances: index 0 is the sub-mix,
        // index 1 the Dac.
        VoiceEntry masterEntries[] = {{&masterName, subMix, 6}, {nullptr, dacDescriptor, 0}};
        PlugIn** instances = nullptr;
        master = Voice::Create(255, 2, masterEntries, &instances, system);
        ASSERT_NE(master, nullptr);
        master->SetName("VODU Mastering Voice");
        system->SetMasterSubMix(instances[0]);
        dac = static_cast<Dac*>(instances[1]);
        EnumerateModeParams e{3.0f, 0.0f, nullptr};
        dac->HandleEvent(EVENT_ENUMERATEMODE, &e);
        EXPECT_EQ(e.isSupported, 1.0f);
        SetModeParams m{mode};
        dac->HandleEvent(EVENT_SETMODE, &m);
        SetSampleRateParams r{48000.0f};
        dac->HandleEvent(EVENT_SETSAMPLERATE, &r);
        dac->HandleEvent(EVENT_START, nullptr);

        sourceParams.script = &source;
        VoiceEntry sourceEntries[] = {{&sourceParams, TestSourceDescriptor(), source.channels},
                                      {nullptr, send, source.channels}};
        PlugIn** sourceInstances = nullptr;
        ASSERT_NE(Voice::Create(1, 2, sourceEntries, &sourceInstances, system), nullptr);
        Send::ConnectByNameParams connect{"Master"};
        sourceInstances[1]->HandleEvent(Send::EVENT_CONNECTBYNAME, &connect);
        system->Unlock();
        WaitForWakeUps(1);
    }

    // Samples are interleaved, so the last frame is the final two values in mode 1 and the final
    // six in mode 3. At least one frame must have been captured, or the range would begin before
    // the buffer.
    std::vector<int16_t> LastFrame() {
        const std::vector<int16_t> all = sink->Captured();
        const uint32_t channels = sink->CurrentFormat().channels;
        return std::vector<int16_t>(all.end() - channels, all.end());
    }
};

// Expected samples are the mixed value times 32767, rounded: 0.5 * 0.707 gives 11583, 0.5 alone
// gives 16384, and 1.5 clips to 32767.
TEST_F(StartUp, DcSourcesReachTheDeviceThroughMaster) {
    struct Case {
        float mode;
        uint8_t channels;
        float values[6];
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        // Mono reaches the centre of "Master"; stereo takes 0.707 of it.
        {1.0f, 1, {0.5f}, {11583, 11583}},
        // Six channels L, C, R, Ls, Rs, LFE in device order L, R, C, LFE, Ls, Rs.
        {3.0f, 6, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, {3277, 9830, 6553, 19660, 13107, 16384}},
        {3.0f, 6, {0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f}, {0, 0, 0, 0, 0, 16384}},
        {3.0f, 6, {1.5f, 0.0f, -1.5f, 0.0f, 0.0f, 0.0f}, {32767, -32767, 0, 0, 0, 0}},
    };
    // The audio thread reads the script until the System is taken down.
    SourceScript& source = script;
    bool first = true;
    for (const Case& c : cases) {
        if (!first) {
            // The fixture is already set up for the first case. Later cases take the old System
            // down before the script is overwritten.
            TearDown();
            SetUp();
        }
        first = false;
        source = SourceScript();
        source.channels = c.channels;
        for (int i = 0; i < 6; ++i)
            source.values[i] = c.values[i];
        StartGame(c.mode, source);
        Step(25);
        EXPECT_EQ(LastFrame(), c.expected) << "mode " << c.mode << " channels " << int(c.channels);
    }
}

// Left is 0.1414 + 0.1 + 0.15 = 0.3914, or 12825; right is 0.6914, or 22655. The LFE at 0.9 would
// show plainly if it leaked in.
TEST_F(StartUp, StereoFoldsTheFiveOneMixDown) {
    script.channels = 6;
    const float v[6] = {0.1f, 0.2f, 0.3f, 0.15f, 0.25f, 0.9f};
    for (int i = 0; i < 6; ++i)
        script.values[i] = v[i];
    StartGame(1.0f, script);
    Step(25);
    // L + Ls + 0.707 C and R + Rs + 0.707 C, the LFE dropped.
    const float l = (0.707f * v[1] + v[0]) + v[3];
    const float r = (0.707f * v[1] + v[2]) + v[4];
    EXPECT_EQ(LastFrame(),
              (std::vector<int16_t>{int16_t(std::lrintf(l * 32767.0f)), int16_t(std::lrintf(r * 32767.0f))}));
}

TEST_F(StartUp, AThreadHoldingTheRuntimeMutexHoldsTheEngineLock) {
    StartGame(1.0f, script);
    std::atomic<int> stage{0};
    std::thread holder([&] {
        Vrisk::LockMutex();
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
        Vrisk::UnlockMutex();
    });
    while (stage != 1)
        std::this_thread::yield();
    auto locker = platform::sys::testing::Async([&] {
        system->Lock();
        system->Unlock();
        return true;
    });
    // A timeout proves the engine lock is blocked by the other thread. The check does not return
    // on failure, so the holder is still released and joined.
    EXPECT_EQ(locker.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    stage = 2;
    EXPECT_TRUE(platform::sys::testing::Finishes(locker));
    holder.join();
    // Installing it again changes nothing.
    system->UseSharedLock();
    EXPECT_EQ(system->mLockCallback, &Vrisk::LockMutex);
}

} // namespace
