/*
 * Takes the SDL output through one full life under SDL's dummy driver, then checks what
 * OpenAudioOutput gives for a headless, a working and a failing backend. The first test keeps the
 * calls in order: open, try formats, create the ring, lock, play, close. Both tests pick the
 * driver through SDL_AUDIODRIVER, which belongs to the whole process, so each sets it before
 * opening a device.
 */
#include "platform/audio/AudioOutputs.h"
#include "platform/audio/MemorySinkOutput.h"
#include "platform/audio/SdlAudioOutput.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

using namespace platform::audio;

namespace {

TEST(SdlAudioOutput, PlaysTheRingUnderTheDummyDriver) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    SdlAudioOutput out;
    ASSERT_TRUE(out.Open());
    OutputCaps caps{};
    ASSERT_TRUE(out.GetCaps(&caps));
    for (uint16_t channels : {1, 2, 4, 6})
        EXPECT_TRUE(out.TryFormat(MakeWaveFormat(channels, 44100))) << channels;
    EXPECT_FALSE(out.TryFormat(MakeWaveFormat(8, 44100)));
    const uint32_t frames = 24064;
    ASSERT_TRUE(out.CreateRing(MakeWaveFormat(2, 48000), frames));
    void* first;
    void* second;
    uint32_t firstBytes, secondBytes;
    ASSERT_TRUE(out.Lock(0, frames * 4, &first, &firstBytes, &second, &secondBytes));
    // A stereo 16-bit frame takes 4 bytes, so the ring is 24064 * 4 = 96256 bytes; a lock from
    // offset 0 never crosses its end and comes in one piece.
    EXPECT_EQ(firstBytes, frames * 4);
    out.Unlock();
    uint32_t play, write;
    ASSERT_TRUE(out.GetPosition(&play, &write));
    EXPECT_EQ(play, 0u);
    EXPECT_GT(write, play);
    ASSERT_TRUE(out.Play());
    // Playback moves on in real time, so the test polls for the first frames and gives up at the
    // deadline instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
    while (out.FramesPlayed() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(out.FramesPlayed(), 0u);
    ASSERT_TRUE(out.GetPosition(&play, &write));
    EXPECT_EQ(play % 4, 0u);
    out.Close();
    EXPECT_FALSE(out.GetPosition(&play, &write));
}

} // namespace

namespace {

// The program's output at start-up: the backends' device opened, or none
// with one warning that says why.
TEST(AudioOutputs, OpeningGivesTheBackendsDeviceOrAWarning) {
    platform::Backends backends;
    std::string warning;
    backends.kind = platform::BackendKind::Headless;
    std::unique_ptr<IAudioOutput> sink = OpenAudioOutput(backends, warning);
    ASSERT_NE(sink, nullptr);
    EXPECT_NE(dynamic_cast<MemorySinkOutput*>(sink.get()), nullptr);
    EXPECT_TRUE(warning.empty());

    backends.kind = platform::BackendKind::Linux;
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::unique_ptr<IAudioOutput> device = OpenAudioOutput(backends, warning);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(dynamic_cast<SdlAudioOutput*>(device.get()), nullptr);
    // SDL reads the driver name when its audio starts, so the dummy device goes before the name
    // changes.
    device.reset();

    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(OpenAudioOutput(backends, warning), nullptr);
    EXPECT_NE(warning.find("no sound device ("), std::string::npos) << warning;
    EXPECT_NE(warning.find("runs without sound"), std::string::npos) << warning;
    EXPECT_EQ(warning.find('\n'), std::string::npos) << "one line";
    ::unsetenv("SDL_AUDIODRIVER");
}

} // namespace
