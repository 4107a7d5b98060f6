// The trackside crowd per frame: the environment manager's update with 512
// crowd emitters, 100 grandstands and two listeners (the five nearest
// emitters chosen, the grandstands within reach followed, the crowd states'
// emitters played through recording stand-in module classes), and one step
// of the crowd's clustering (5,000 spectators in clusters of 10).
//
// Beside it, the loudspeaker reverb's choice of the four nearest of 200
// speakers for a moving listener (us_per_choice, allocations_per_choice).
//
// Counters: us_per_frame and allocations_per_frame (operator new and the
// sound-object runtime's allocations after warm-up: 0 expected). A new
// clustering, once one has converged, is started outside the timing.
#include "audio/game/AudioListeners.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/tests/support/EffectRecorder.h"
#include "audio/game/world/EnvironmentSounds.h"
#include "audio/game/world/PositionedReverb.h"
#include "bench/support/CountedNew.h"
#include "core/Hash.h"
#include "game/hermes/ScriptMessages.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

struct Spectators : CrowdScenery {
    void ForEach(uint32_t typeKey, void (*take)(void*, const float[3]), void* user) override {
        if (typeKey != StringHash("CrowdCharacter")) return;
        for (const Vector3& p : points) {
            const float at[3] = {p.x, p.y, p.z};
            take(user, at);
        }
    }
    std::vector<Vector3> points;
};

double MicrosecondsPer(std::chrono::steady_clock::duration elapsed, benchmark::IterationCount frames) {
    const double us = std::chrono::duration<double, std::micro>(elapsed).count();
    return frames > 0 ? us / double(frames) : 0.0;
}

void EnvironmentFrame(benchmark::State& state) {
    RegisterSoundClasses();
    const std::vector<sound_test::EffectRecorder::Class> classes = {{"FX_Stands", 3507, 32257, 8},
                                                                    {"FX_Track", 3507, 13584, 8}};
    sound_test::EffectRecorder recorder(classes);
    recorder.keepNotes = false;
    Spectators scenery;
    for (int i = 0; i < 5000; ++i)
        scenery.points.push_back(Vector3{float(i % 100) * 7.0f, float(i / 100) * 9.0f, float(i % 3)});
    CrowdScenery* previous = InstallCrowdScenery(&scenery);
    // The measured manager: its emitters and grandstands placed directly.
    CSTATEMGR_Enviro manager;
    manager.SetIndex(5);
    manager.Start(5);
    for (int i = 0; i < 512; ++i)
        manager.mEmitters.PushBack(EmitterRecord{
            {std::fmod(float(i) * 37.0f, 2000.0f), float(i % 50) * 11.0f, 0.0f}, kCrowdEmitter});
    for (int i = 0; i < 100; ++i)
        manager.mGrandstands.PushBack(EmitterRecord{{float(i) * 20.0f, 30.0f, 0.0f}, kGrandstandEmitter});
    // The clustering manager: a build of its spectators, stepped once a frame.
    CSTATEMGR_Enviro clustering;
    clustering.SetIndex(5);
    Hermes::MNotifyCrowdInit init;
    clustering.OnCrowdInit(init);
    AudioListenerCount = 2;
    const float dt = 1.0f / 60.0f;
    auto frame = [&](int n) {
        const float x = std::fmod(float(n) * 0.5f, 2000.0f);
        AudioListeners[0].carPosition = Vector3{x, 40.0f, 0.0f};
        AudioListeners[1].carPosition = Vector3{2000.0f - x, 200.0f, 0.0f};
        manager.Update(dt);
        clustering.BuildStep();
    };
    for (int warm = 0; warm < 200; ++warm)
        frame(warm);
    uint64_t news = CountedAllocations();
    int blocks = recorder.liveBlocks;
    uint64_t restartNews = 0;
    int n = 200;
    std::chrono::steady_clock::duration timed{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame(n++);
        benchmark::ClobberMemory();
        timed += std::chrono::steady_clock::now() - start;
        if ((clustering.mBuildFlags & CSTATEMGR_Enviro::kBuilding) == 0) {
            const uint64_t before = CountedAllocations();
            clustering.OnCrowdInit(init);
            // A new build's first pass grows its lists: not a steady frame.
            for (int i = 0; i < 60; ++i)
                clustering.BuildStep();
            restartNews += CountedAllocations() - before;
        }
    }
    state.counters["us_per_frame"] = MicrosecondsPer(timed, state.iterations());
    state.counters["allocations_per_frame"] =
        double(CountedAllocations() - news - restartNews + uint64_t(recorder.liveBlocks - blocks)) /
        double(state.iterations());
    manager.Shutdown();
    clustering.Shutdown();
    InstallCrowdScenery(previous);
    ResetAudioListeners();
    ClearSoundClassLists();
}
BENCHMARK(EnvironmentFrame)->Unit(benchmark::kMicrosecond);

void NearestFourSpeakers(benchmark::State& state) {
    SFXObj_PositionedReverb reverb;
    // The 200 speakers placed directly.
    for (int n = 0; n < 200; ++n)
        reverb.mSpeakers.PushBack(
            SpeakerEntry{{std::fmod(float(n) * 53.0f, 1500.0f), float(n % 20) * 13.0f, 3.0f}, 1, 0.0f});
    int n = 0;
    auto choose = [&]() {
        const float listener[3] = {std::fmod(float(n++) * 0.7f, 1500.0f), 100.0f, 0.0f};
        reverb.ChooseNearest(listener);
    };
    for (int warm = 0; warm < 100; ++warm)
        choose();
    const uint64_t news = CountedAllocations();
    std::chrono::steady_clock::duration timed{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        choose();
        benchmark::ClobberMemory();
        timed += std::chrono::steady_clock::now() - start;
    }
    state.counters["us_per_choice"] = MicrosecondsPer(timed, state.iterations());
    state.counters["allocations_per_choice"] =
        double(CountedAllocations() - news) / double(state.iterations());
}
BENCHMARK(NearestFourSpeakers)->Unit(benchmark::kMicrosecond);

} // namespace
