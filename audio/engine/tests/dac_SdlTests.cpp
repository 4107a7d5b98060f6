#include "audio/engine/tests/dac_TestFixture.h"
#include "platform/audio/SdlAudioOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace xj::audio::core;
using namespace audio_test;

namespace {

class DacOverSdl : public DacFixture {};

// The same stereo tone through the memory sink (manual clock) and through
// SDL's disk driver (real time): the file holds the tone the sink captured.
TEST_F(DacOverSdl, TheDiskDriverFileHoldsTheToneTheMemorySinkCaptures) {
    const float zero[6] = {};
    script.ramp = true;
    BuildWithSource(platform::audio::MemorySinkConfig(), zero);
    Event(EVENT_START);
    Step(60);
    const std::vector<int16_t> captured = sink->Captured();
    TearDown();

    const std::string path =
        (std::filesystem::temp_directory_path() / ("tarmac-sdl-disk-" + std::to_string(::getpid()) + ".raw"))
            .string();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    platform::sys::Clock* manual = platform::sys::SetClock(nullptr);
    {
        platform::audio::SdlAudioOutput sdl;
        CountingAllocator realAllocator;
        System* s = System::CreateInstance(&realAllocator, 0x20000);
        ASSERT_NE(s, nullptr);
        Dac::SetOutput(&sdl);
        SourceScript tone;
        tone.channels = 6;
        tone.ramp = true;
        TestSourceParams params{&tone};
        VoiceEntry entries[] = {{&params, TestSourceDescriptor(), 6}, {nullptr, Dac::GetDescriptor(), 0}};
        PlugIn** instances = nullptr;
        s->Lock();
        ASSERT_NE(Voice::Create(255, 2, entries, &instances, s), nullptr);
        // Real time on a busy machine: write far ahead so late wake-ups never
        // let the device overtake the writer.
        static_cast<Dac*>(instances[1])->mLatencyTarget = 200.0f;
        instances[1]->HandleEvent(EVENT_START, nullptr);
        s->Unlock();
        const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
        while (sdl.FramesPlayed() < 48000 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(sdl.FramesPlayed(), 48000u);
        System::DestroyInstance();
        EXPECT_EQ(realAllocator.Live(), 0u);
    }
    platform::sys::SetClock(manual);
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");

    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    std::vector<int16_t> file(bytes.size() / 2);
    std::memcpy(file.data(), bytes.data(), file.size() * 2);

    // A stretch of 2048 frames of the captured tone, past the fade-in, must
    // appear in the file as it is.
    const size_t frames = captured.size() / 2;
    ASSERT_GT(frames, 6000u);
    const size_t from = frames - 2048;
    size_t match = 0;
    bool found = false;
    for (size_t f = 0; !found && f + 2048 <= file.size() / 2; ++f) {
        if (file[f * 2] != captured[from * 2]) continue;
        found = std::memcmp(&file[f * 2], &captured[from * 2], 2048 * 4) == 0;
        match = f;
    }
    EXPECT_TRUE(found) << "file frames " << file.size() / 2 << ", last tried " << match;
    SetUp();
}

} // namespace
