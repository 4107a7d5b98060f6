#pragma once
// A System with a master voice ending in the Dac over a memory sink, on a
// manual clock: each Step moves the clock 10 ms and waits until the audio
// thread has run its wake-up and sleeps again, so frame counts are exact.
#include "audio/engine/core/Dac.h"
#include "audio/engine/tests/core_TestPlugIns.h"
#include "platform/audio/MemorySinkOutput.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace audio_test {

class DacFixture : public ::testing::Test {
protected:
    void SetUp() override {
        system = System::CreateInstance(&allocator, 0x20000);
        ASSERT_NE(system, nullptr);
        system->mCpuBudget = 100.0f;
    }
    void TearDown() override {
        // The audio thread sleeps on the manual clock: keep the time moving
        // until the orderly end has waited for it.
        auto done = platform::sys::testing::Async([] { System::DestroyInstance(); });
        const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the audio thread does not end";
            scope.clock().AdvanceMs(10);
        }
        sink.reset();
        EXPECT_EQ(allocator.Live(), 0u);
    }

    // Builds the master voice: the given plug-ins, then the Dac.
    void Build(const platform::audio::MemorySinkConfig& config, std::vector<VoiceEntry> entries,
               bool withDevice = true) {
        sink = std::make_unique<platform::audio::MemorySinkOutput>(config);
        Dac::SetOutput(withDevice ? sink.get() : nullptr);
        entries.push_back({nullptr, Dac::GetDescriptor(), 0});
        PlugIn** instances = nullptr;
        system->Lock();
        master = Voice::Create(255, uint8_t(entries.size()), entries.data(), &instances, system);
        system->Unlock();
        ASSERT_NE(master, nullptr);
        master->SetName("VODU Mastering Voice");
        dac = static_cast<Dac*>(instances[entries.size() - 1]);
        WaitForWakeUps(1);
    }

    // A six-channel source of constant values before the Dac.
    void BuildWithSource(const platform::audio::MemorySinkConfig& config, const float values[6],
                         bool withDevice = true) {
        script.channels = 6;
        for (int c = 0; c < 6; ++c)
            script.values[c] = values[c];
        sourceParams.script = &script;
        Build(config, {{&sourceParams, TestSourceDescriptor(), 6}}, withDevice);
    }

    void WaitForWakeUps(uint32_t count) {
        const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
        while (Dac::GetWakeUpCount() < count) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the audio thread does not wake";
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ASSERT_TRUE(scope.AwaitWaiters(1));
    }

    void Step(int times = 1) {
        for (int i = 0; i < times; ++i) {
            const uint32_t before = Dac::GetWakeUpCount();
            scope.clock().AdvanceMs(10);
            WaitForWakeUps(before + 1);
        }
    }

    void Event(int32_t index, void* params = nullptr) {
        system->Lock();
        dac->HandleEvent(index, params);
        system->Unlock();
    }
    void SetMode(float mode) {
        SetModeParams p{mode};
        Event(EVENT_SETMODE, &p);
    }
    void SetRate(float rate) {
        SetSampleRateParams p{rate};
        Event(EVENT_SETSAMPLERATE, &p);
    }

    platform::sys::testing::ManualClockScope scope;
    CountingAllocator allocator;
    System* system = nullptr;
    std::unique_ptr<platform::audio::MemorySinkOutput> sink;
    Voice* master = nullptr;
    Dac* dac = nullptr;
    SourceScript script;
    TestSourceParams sourceParams;
};

} // namespace audio_test
