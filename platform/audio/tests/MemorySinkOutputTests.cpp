#include "platform/audio/AudioOutputs.h"
#include "platform/audio/MemorySinkOutput.h"
#include "platform/audio/SdlAudioOutput.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace platform::audio;
using platform::BackendKind;
using platform::Backends;

namespace {

constexpr uint32_t kRingFrames = 1024;

class MemorySink : public ::testing::Test {
protected:
    // Opens the sink, makes a stereo 48 kHz ring whose frame f holds
    // {f, -f} and starts it.
    void Start(MemorySinkOutput& sink) {
        ASSERT_TRUE(sink.Open());
        ASSERT_TRUE(sink.CreateRing(MakeWaveFormat(2, 48000), kRingFrames));
        void* first;
        void* second;
        uint32_t firstBytes, secondBytes;
        // A lock across the end of the ring comes in two pieces.
        ASSERT_TRUE(sink.Lock(kRingFrames * 4 - 8, 16, &first, &firstBytes, &second, &secondBytes));
        EXPECT_EQ(firstBytes, 8u);
        EXPECT_EQ(secondBytes, 8u);
        ASSERT_TRUE(sink.Lock(0, kRingFrames * 4, &first, &firstBytes, &second, &secondBytes));
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16u, 0u);
        auto* samples = static_cast<int16_t*>(first);
        for (uint32_t f = 0; f < kRingFrames; ++f) {
            samples[f * 2] = int16_t(f);
            samples[f * 2 + 1] = int16_t(-int32_t(f));
        }
        sink.Unlock();
        ASSERT_TRUE(sink.Play());
    }
    // Frame i of the capture is ring frame (i + offset) mod the ring.
    static void ExpectRingOrder(const std::vector<int16_t>& captured, size_t from, size_t to,
                                uint32_t offset) {
        for (size_t i = from; i < to; ++i)
            ASSERT_EQ(captured[i * 2], int16_t((i + offset) % kRingFrames)) << i;
    }

    platform::sys::testing::ManualClockScope scope;
};

TEST_F(MemorySink, ConsumesAtTheOutputRateWithTheWriteCursorOneBlockAhead) {
    MemorySinkOutput sink;
    Start(sink);
    uint32_t play, write;
    ASSERT_TRUE(sink.GetPosition(&play, &write));
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 480u * 4);
    scope.clock().AdvanceMs(10);
    ASSERT_TRUE(sink.GetPosition(&play, &write));
    EXPECT_EQ(play, 480u * 4);
    EXPECT_EQ(write, 960u * 4);
    scope.clock().AdvanceMs(990);
    EXPECT_EQ(sink.FramesPlayed(), 48000u);
    const std::vector<int16_t> captured = sink.Captured();
    ASSERT_EQ(captured.size(), 96000u);
    ExpectRingOrder(captured, 0, 48000, 0);
}

TEST_F(MemorySink, StalledCursorsStandStillThenTheDeviceCatchesUp) {
    MemorySinkOutput sink;
    Start(sink);
    scope.clock().AdvanceMs(10);
    sink.SetStalled(true);
    scope.clock().AdvanceMs(20);
    uint32_t play, write;
    ASSERT_TRUE(sink.GetPosition(&play, &write));
    EXPECT_EQ(play, 480u * 4);
    EXPECT_EQ(sink.FramesPlayed(), 480u);
    sink.SetStalled(false);
    EXPECT_EQ(sink.FramesPlayed(), 1440u);
    ExpectRingOrder(sink.Captured(), 0, 1440, 0);
}

TEST_F(MemorySink, ACursorJumpSkipsFramesWithoutPlayingThem) {
    MemorySinkOutput sink;
    Start(sink);
    scope.clock().AdvanceMs(1); // 48 frames
    sink.JumpCursor(100);
    uint32_t play, write;
    ASSERT_TRUE(sink.GetPosition(&play, &write));
    EXPECT_EQ(play, 148u * 4);
    scope.clock().AdvanceMs(1);
    const std::vector<int16_t> captured = sink.Captured();
    ASSERT_EQ(captured.size() / 2, 96u);
    ExpectRingOrder(captured, 0, 48, 0);
    ExpectRingOrder(captured, 48, 96, 100);
}

TEST_F(MemorySink, SwitchesStandInForDeviceFailures) {
    struct Case {
        const char* what;
        MemorySinkConfig config;
        bool open, stereo, sixChannels, rate22050, ring, play;
    };
    MemorySinkConfig none;
    none.noDevice = true;
    MemorySinkConfig stereoOnly;
    stereoOnly.channelCounts = 1u << 2;
    MemorySinkConfig rates;
    rates.minSampleRate = 32000;
    rates.maxSampleRate = 48000;
    MemorySinkConfig noRing;
    noRing.failRing = true;
    MemorySinkConfig noPlay;
    noPlay.failPlay = true;
    const Case cases[] = {
        {"default", MemorySinkConfig(), true, true, true, true, true, true},
        {"no device", none, false, false, false, false, false, false},
        {"stereo only", stereoOnly, true, true, false, true, true, true},
        {"rate range", rates, true, true, true, false, true, true},
        {"ring fails", noRing, true, true, true, true, false, false},
        {"play fails", noPlay, true, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        MemorySinkOutput sink(c.config);
        EXPECT_EQ(sink.Open(), c.open) << c.what;
        EXPECT_EQ(sink.TryFormat(MakeWaveFormat(2, 48000)), c.stereo) << c.what;
        EXPECT_EQ(sink.TryFormat(MakeWaveFormat(6, 48000)), c.sixChannels) << c.what;
        EXPECT_EQ(sink.TryFormat(MakeWaveFormat(2, 22050)), c.rate22050 && c.open) << c.what;
        EXPECT_EQ(sink.CreateRing(MakeWaveFormat(2, 48000), 256), c.ring) << c.what;
        EXPECT_EQ(sink.Play(), c.play) << c.what;
        sink.Close();
        EXPECT_FALSE(sink.IsOpen());
    }
}

TEST(WaveFormat, PlainForOneAndTwoChannelsExtensibleWithMasksAbove) {
    struct Case {
        uint16_t channels;
        uint16_t tag;
        uint16_t extra;
        uint32_t mask;
    };
    for (const Case c :
         {Case{1, kWaveFormatPcm, 0, 0}, Case{2, kWaveFormatPcm, 0, 0},
          Case{4, kWaveFormatExtensible, 22, 0x33}, Case{6, kWaveFormatExtensible, 22, 0x3F}}) {
        const WaveFormat f = MakeWaveFormat(c.channels, 44100);
        EXPECT_EQ(f.formatTag, c.tag);
        EXPECT_EQ(f.extraSize, c.extra);
        EXPECT_EQ(f.channelMask, c.mask);
        EXPECT_EQ(f.blockAlign, c.channels * 2);
        EXPECT_EQ(f.averageBytesPerSecond, 44100u * c.channels * 2);
        EXPECT_EQ(f.bitsPerSample, 16u);
    }
}

TEST_F(MemorySink, WritesWhatItPlaysToAWavFile) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tarmac-sink-" + std::to_string(::getpid()) + ".wav"))
            .string();
    std::vector<int16_t> captured;
    {
        MemorySinkOutput sink;
        sink.SetWavPath(path);
        // A first ring in another format plays and goes before anything is
        // played from it (the engine settling its format): the file takes
        // the format of the ring that plays into it.
        ASSERT_TRUE(sink.Open());
        ASSERT_TRUE(sink.CreateRing(MakeWaveFormat(1, 22050), kRingFrames));
        ASSERT_TRUE(sink.Play());
        sink.ReleaseRing();
        Start(sink);
        scope.clock().AdvanceMs(50);
        captured = sink.Captured();
        sink.Close();
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    ASSERT_EQ(file.size(), 44u + captured.size() * 2);
    auto u32 = [&](size_t at) {
        return uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    auto u16 = [&](size_t at) { return uint32_t(file[at] | file[at + 1] << 8); };
    EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
    EXPECT_EQ(u32(4), 36u + captured.size() * 2);
    EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u16(20), 1u);
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(u32(40), captured.size() * 2);
    EXPECT_EQ(std::memcmp(file.data() + 44, captured.data(), captured.size() * 2), 0);
}

// A writer like the audio thread: every 2 ms of real time (paced: of the
// sink's time) it fills the ring in 256-frame pieces up to `lead` frames
// past the write cursor, frame n of the sequence holding n + 1 (so a frame
// played before it was written reads 0). It starts only when told, and
// counts the wake-ups that found the write cursor past what it had written.
class SequenceWriter {
public:
    explicit SequenceWriter(MemorySinkOutput& sink, bool paced = false, uint32_t lead = 256)
        : sink_(sink), paced_(paced), lead_(lead) {}
    ~SequenceWriter() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void Start() {
        thread_ = std::thread([this] {
            uint32_t position = 0;
            uint64_t n = 0;
            while (!stop_) {
                uint32_t play = 0, write = 0;
                if (sink_.GetPosition(&play, &write)) {
                    const uint32_t ahead = (position + kRingFrames - write / 4) % kRingFrames;
                    if (n > 0 && ahead > lead_) ++late_;
                    const uint32_t target = (write / 4 + lead_) % kRingFrames;
                    while ((target + kRingFrames - position) % kRingFrames >= 256) {
                        void* first;
                        void* second;
                        uint32_t firstBytes, secondBytes;
                        if (!sink_.Lock(position * 4, 256 * 4, &first, &firstBytes, &second, &secondBytes))
                            break;
                        auto* a = static_cast<int16_t*>(first);
                        auto* b = static_cast<int16_t*>(second);
                        for (uint32_t i = 0; i < 256; ++i, ++n) {
                            int16_t* f = i * 4 < firstBytes ? a + i * 2 : b + (i * 2 - firstBytes / 2);
                            f[0] = f[1] = int16_t(n % 30000 + 1);
                        }
                        sink_.Unlock();
                        position = (position + 256) % kRingFrames;
                    }
                }
                if (paced_ && sink_.PaceWriter(2))
                    ++paced;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            sink_.EndThread();
        });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int Late() const { return late_.load(); }
    // The wake-ups the sink paced so far.
    std::atomic<int> paced{0};

private:
    MemorySinkOutput& sink_;
    const bool paced_;
    const uint32_t lead_;
    std::atomic<int> late_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(MemorySink, AFrameLockedSinkPlaysOnlyWhatTheWriterHasWrittenByTheFramesTime) {
    platform::sys::ManualClock frames;
    MemorySinkConfig config;
    config.clock = &frames;
    MemorySinkOutput sink(config);
    ASSERT_TRUE(sink.FrameLocked());
    ASSERT_TRUE(sink.Open());
    ASSERT_TRUE(sink.CreateRing(MakeWaveFormat(2, 48000), kRingFrames));
    void* first;
    void* second;
    uint32_t firstBytes, secondBytes;
    ASSERT_TRUE(sink.Lock(0, kRingFrames * 4, &first, &firstBytes, &second, &secondBytes));
    std::memset(first, 0, firstBytes);
    ASSERT_TRUE(sink.Play());
    SequenceWriter writer(sink);
    // The writer starts late: the first frame's advance waits for it. The
    // process clock standing still changes nothing.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        writer.Start();
    });
    // One second in 60 frames of a frame's time each (800 frames of sound).
    for (int f = 0; f < 60; ++f)
        ASSERT_TRUE(sink.AdvanceLocked(16666667, platform::sys::testing::kGenerousMs)) << f;
    late.join();
    const std::vector<int16_t> captured = sink.Captured();
    ASSERT_EQ(captured.size(), 2u * 48000u);
    for (size_t i = 0; i < captured.size() / 2; ++i)
        ASSERT_EQ(captured[i * 2], int16_t(i % 30000 + 1))
            << "frame " << i << " played before it was written";
}

// However fast the frames run, a writer paced by the sink wakes by the
// sink's time: its lead over the write cursor (up to 556 frames, at least
// one 256-frame piece more than the 240 of one 10 ms step) never runs out, which a writer sleeping by the
// real clock could not promise (the audio engine then raises its latency).
TEST_F(MemorySink, AFrameLockedSinkPacesItsWriterSoItsLeadNeverRunsOut) {
    platform::sys::ManualClock frames;
    MemorySinkConfig config;
    config.clock = &frames;
    MemorySinkOutput sink(config);
    ASSERT_TRUE(sink.Open());
    ASSERT_TRUE(sink.CreateRing(MakeWaveFormat(2, 24000), kRingFrames));
    ASSERT_TRUE(sink.Play());
    SequenceWriter writer(sink, true, 556);
    writer.Start();
    while (writer.paced.load() == 0)
        std::this_thread::yield();
    for (int f = 0; f < 120; ++f)
        ASSERT_TRUE(sink.AdvanceLocked(16666667, platform::sys::testing::kGenerousMs)) << f;
    writer.Stop();
    EXPECT_EQ(writer.Late(), 0);
    const std::vector<int16_t> captured = sink.Captured();
    ASSERT_EQ(captured.size(), 2u * 48000u);
    for (size_t i = 0; i < captured.size() / 2; ++i)
        ASSERT_EQ(captured[i * 2], int16_t(i % 30000 + 1)) << "frame " << i;
    // A sink playing in real time leaves the writer to sleep by itself.
    MemorySinkOutput free;
    EXPECT_FALSE(free.PaceWriter(1));
}

TEST_F(MemorySink, AFrameLockedSinkWithoutAWriterWaitsNoLongerThanAsked) {
    platform::sys::ManualClock frames;
    MemorySinkConfig config;
    config.clock = &frames;
    MemorySinkOutput sink(config);
    // Not playing: nothing to wait for.
    EXPECT_TRUE(sink.AdvanceLocked(5000000, 1000));
    Start(sink);
    // The ring's 1024 frames were written before Play, not after: a writer
    // that never comes costs the timeout once per call, and time moves on.
    const uint64_t before = frames.NowNs();
    EXPECT_FALSE(sink.AdvanceLocked(20000000, 20));
    EXPECT_EQ(frames.NowNs() - before, 20000000u);
    EXPECT_EQ(sink.FramesPlayed(), 960u);
    // A sink on the current clock is not frame-locked.
    MemorySinkOutput free;
    EXPECT_FALSE(free.FrameLocked());
    EXPECT_FALSE(free.AdvanceLocked(1000000, 10));
}

TEST(AudioOutputs, TheBackendsChooseTheOutput) {
    Backends headless;
    headless.kind = BackendKind::Headless;
    EXPECT_NE(dynamic_cast<MemorySinkOutput*>(CreateAudioOutput(headless).get()), nullptr);
    // With the backends' frame-locked clock the sink plays by it.
    platform::sys::ManualClock frames;
    headless.audioClock = &frames;
    const std::unique_ptr<IAudioOutput> locked = CreateAudioOutput(headless);
    ASSERT_NE(dynamic_cast<MemorySinkOutput*>(locked.get()), nullptr);
    EXPECT_TRUE(static_cast<MemorySinkOutput*>(locked.get())->FrameLocked());
    Backends real;
    real.kind = BackendKind::Linux;
    EXPECT_NE(dynamic_cast<SdlAudioOutput*>(CreateAudioOutput(real).get()), nullptr);
}

} // namespace
