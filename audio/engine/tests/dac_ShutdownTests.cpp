#include "audio/engine/plugins/SubMix.h"
#include "audio/engine/tests/dac_TestFixture.h"

#include "core/Mutex.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

using namespace xj::audio::core;
using namespace audio_test;

namespace {

class DacShutdown : public DacFixture {};

// Destroying the master voice runs on the audio thread itself: the thread
// leaves its loop right after that frame's commands and gives back the
// thread mutex; the frame context is gone without the thread touching it.
TEST_F(DacShutdown, DestroyingTheMasterVoiceEndsTheAudioThread) {
    const float values[6] = {0.25f};
    BuildWithSource(platform::audio::MemorySinkConfig(), values);
    Event(EVENT_START);
    Step(10);
    system->Lock();
    ASSERT_TRUE(Voice::Destroy(master));
    system->Unlock();
    master = nullptr;
    const uint32_t wakeUps = Dac::GetWakeUpCount();
    scope.clock().AdvanceMs(10);
    // Blocks until the thread has ended.
    EXPECT_EQ(system->GetThreadMutex()->Lock(platform::sys::kInfinite), 1);
    system->GetThreadMutex()->Unlock();
    EXPECT_FALSE(Dac::IsRunning());
    EXPECT_FALSE(Dac::IsStarted());
    EXPECT_EQ(Dac::GetWakeUpCount(), wakeUps);
    EXPECT_EQ(system->GetThreadSlot()->GetHandle(), nullptr);
    EXPECT_EQ(system->mVoiceCount, 0u);
    EXPECT_FALSE(sink->IsOpen());
}

// A second output plug-in would race the first for the frames: refused.
TEST_F(DacShutdown, OnlyOneOutputRuns) {
    const float values[6] = {};
    BuildWithSource(platform::audio::MemorySinkConfig(), values);
    VoiceEntry entry = {nullptr, Dac::GetDescriptor(), 0};
    system->Lock();
    EXPECT_EQ(Voice::Create(254, 1, &entry, nullptr, system), nullptr);
    system->Unlock();
    EXPECT_TRUE(Dac::IsRunning());
    Step();
}

class FailedVoice : public MixFixture {};

// A SubMix queues its registration when created; when a later plug-in of
// the same voice fails, the registration must not take effect.
TEST_F(FailedVoice, AQueuedSubMixRegistrationGoesWithTheVoice) {
    SubMixParams name{"Bus"};
    ProbeParams fails;
    fails.failCreate = true;
    const size_t live = allocator.Live();
    EXPECT_EQ(MakeVoice(10, {{&name, SubMix::GetDescriptor(), 2}, {&fails, ProbeDescriptor(), 2}}), nullptr);
    EXPECT_EQ(allocator.Live(), live);
    Frame();
    EXPECT_EQ(SubMix::FindByName("Bus"), nullptr);
    // The same voice without the failing plug-in registers.
    ASSERT_NE(MakeVoice(10, {{&name, SubMix::GetDescriptor(), 2}}), nullptr);
    Frame();
    EXPECT_NE(SubMix::FindByName("Bus"), nullptr);
}

} // namespace
