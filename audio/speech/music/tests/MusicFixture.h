#pragma once
// The music library over a real audio core System, frames run by the test,
// on a manual clock. The service thread sleeps on that clock: Advance moves
// it and waits for every pass that falls due, so passes come exactly every
// 50 ms of library time. Both allocators count, and the teardown checks
// that everything came back.
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/tests/core_TestPlugIns.h"
#include "audio/speech/music/Wayreave.h"
#include "audio/speech/music/WayreaveInternal.h"
#include "audio/speech/music/WayreavePlayer.h"
#include "audio/speech/music/writers/MusicWriters.h"
#include "audio/speech/music/tests/support/TestPlugIns.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

namespace music_test {

using audio_test::CountingAllocator;
using namespace xj::audio::core;

constexpr WayreaveHandle kMap0 = 0x11000000u; // group 0, first map of the group
constexpr WayreaveHandle kStream0 = kMap0 | 1u;
constexpr char kPath[] = "SOUND\\WYData\\Track.mus";

inline std::vector<std::pair<uint32_t, int32_t>>& NodeReports() {
    static std::vector<std::pair<uint32_t, int32_t>> reports;
    return reports;
}
inline std::vector<std::vector<int32_t>>& CustomReports() {
    static std::vector<std::vector<int32_t>> reports;
    return reports;
}
inline void RecordNode(WayreaveHandle map, int32_t node) {
    NodeReports().emplace_back(map, node);
}
inline void RecordCustom(int32_t mask, int32_t b, int32_t a) {
    CustomReports().push_back({mask, b, a});
}

// Waits (real time, bounded) until the predicate holds.
template <class F> bool Eventually(F&& f) {
    const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
    while (!f()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A node that plays segment `segment` (0-based) on stream slot 0 with node
// `control` as its control node.
inline NodeSpec Playable(int16_t segment, std::vector<Branch> branches = {}, uint16_t control = 0) {
    NodeSpec n;
    n.kind = int16_t(segment + 1);
    n.controlNode = control;
    n.branches = std::move(branches);
    return n;
}
inline NodeSpec Decision(std::vector<Branch> branches, uint8_t tag = 0) {
    NodeSpec n;
    n.kind = 0;
    n.tag = tag;
    n.branches = std::move(branches);
    return n;
}

// The data block for a map's segments: one mono 48 kHz stream sample per
// segment, as long as the segment.
inline std::vector<uint8_t> DataFor(const MapSpec& spec) {
    std::vector<StreamSegment> segments;
    for (const SegmentSpec& s : spec.segments)
        segments.push_back({s.position, StreamSampleHeader(s.lengthMs * 48u)});
    return WriteStreamData(segments);
}

class MusicFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NodeReports().clear();
        CustomReports().clear();
        StartAudioCore(true);
        StartLibrary();
    }
    void TearDown() override {
        StopLibrary();
        StopAudioCore();
    }

    // With `registry` the test fills the registry itself.
    void StartAudioCore(bool scriptedPlayer, void (*registry)(System*) = nullptr) {
        SetScriptedPlayerState(&player);
        system = System::CreateInstance(&coreAllocator, 0x20000);
        ASSERT_NE(system, nullptr);
        system->SetSampleRate(48000.0f);
        system->mCpuBudget = 100.0f;
        if (registry)
            registry(system);
        else
            RegisterMusicPlugIns(system, scriptedPlayer);
        context = FrameContext::Create(system);
        ASSERT_NE(context, nullptr);
        // The plug-ins' temporary memory, which the output plug-in would
        // attach.
        FrameScratch::Attach(system);
    }
    void StopAudioCore() {
        if (context) FrameContext::Destroy(context);
        context = nullptr;
        if (system) System::DestroyInstance();
        system = nullptr;
        EXPECT_EQ(coreAllocator.Live(), 0u) << "audio-core blocks left";
        FrameScratch::Attach(nullptr);
        SetScriptedPlayerState(nullptr);
    }
    void StartLibrary() {
        WAYR_setallocator(&libraryAllocator, 16);
        ASSERT_EQ(WAYR_vectortoxjfilesystem(nullptr), WAYR_OK);
        ASSERT_EQ(WAYR_vectortoxjaudiocore(), WAYR_OK);
        WAYR_setcallbacks(RecordNode, nullptr, RecordCustom);
        elapsed = 0;
        ASSERT_TRUE(Eventually([] { return gWayreave.mTaskLoops.load() >= 1; }));
        ASSERT_TRUE(clock.AwaitWaiters(1));
        loopsAtStart = gWayreave.mTaskLoops.load() - 1;
    }
    void StopLibrary() {
        WAYR_destroy(kWayreaveAllStreams);
        EXPECT_EQ(WAYR_shutdown(), 1);
        EXPECT_EQ(gWayreave.mTaskThreads.load(), 0) << "the service thread is still running";
        // Blocks the audio thread could still read are freed at its next frame.
        if (system) system->Process();
        EXPECT_EQ(libraryAllocator.Live(), 0u) << "library blocks left";
        WAYR_setcallbacks(nullptr, nullptr, nullptr);
        WayreaveResetRandom();
    }

    // Moves the clock on, waiting for every task pass that falls due.
    void Advance(uint32_t ms) {
        while (ms) {
            const uint32_t toPass = 50 - elapsed % 50;
            const uint32_t step = ms < toPass ? ms : toPass;
            clock.clock().AdvanceMs(step);
            elapsed += step;
            ms -= step;
            if (elapsed % 50 == 0) {
                const uint32_t expected = loopsAtStart + 1 + elapsed / 50;
                ASSERT_TRUE(Eventually([&] { return gWayreave.mTaskLoops.load() >= expected; }));
                ASSERT_TRUE(clock.AwaitWaiters(waiters));
            }
        }
    }
    // To the next task pass.
    void Task(int passes = 1) {
        for (int i = 0; i < passes; ++i)
            Advance(50 - elapsed % 50);
    }

    // One audio frame: the commands and timers, then the mix.
    void Frame(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            system->Process();
            mix.mEngineTime = system->mTime;
            mix.mVoiceList = system->mVoiceList;
            mix.mSampleRate = system->mSampleRate;
            mix.mVoiceCount = system->mVoiceCount;
            MixVoices(context, &mix);
            system->AdvanceTime();
        }
    }

    int32_t Load(const MapSpec& spec) {
        images.push_back(WriteMap(spec));
        return WAYR_addmapfile(images.back().data(), uint32_t(images.back().size()));
    }

    // A stream with its player and, unless none is given, its data block.
    WayreaveStreamedPlayer* MakeStream(WayreaveHandle handle, const std::vector<uint8_t>* data,
                                       int32_t queueAhead = 2500, int32_t queueLength = 3,
                                       float seconds = 2.0f) {
        EXPECT_GE(WAYR_createstreamtrack(handle, kPath, queueAhead), 0);
        auto* p = static_cast<WayreaveStreamedPlayer*>(WAYR_createstreamimp(handle, queueLength, seconds));
        EXPECT_NE(p, nullptr);
        if (data) {
            blocks.push_back(*data);
            EXPECT_EQ(WAYR_cachestreamdata(handle, blocks.back().data(), int32_t(blocks.back().size())), 0);
        }
        return p;
    }

    // The library's state, read or changed with its lock held.
    struct Locked {
        Locked() { EXPECT_EQ(WAYR_lock("test", kWayreaveWaitForever), 1); }
        ~Locked() { WAYR_unlock(); }
    };
    WayreaveMapState* MapIn(uint32_t slot) { return gWayreave.mMaps[slot]; }
    WayreaveStream* StreamOf(uint32_t mapSlot, uint32_t slot) {
        return gWayreave.mMaps[mapSlot]->mStreams[slot];
    }

    platform::sys::testing::ManualClockScope clock;
    CountingAllocator coreAllocator;
    CountingAllocator libraryAllocator;
    System* system = nullptr;
    FrameContext* context = nullptr;
    MixContext mix{};
    ScriptedPlayerState player;
    uint32_t elapsed = 0;
    uint32_t loopsAtStart = 0;
    int waiters = 1; // threads sleeping on the clock between steps
    std::deque<std::vector<uint8_t>> images;
    std::deque<std::vector<uint8_t>> blocks;
};

} // namespace music_test
