// The car's effect sounds per frame: the player car state's wheel and
// induction controllers with its skid (four voices), road-roll and damage
// objects driving recording stand-in module classes; and ten splice sets of
// 15 delayed samples updated per frame (the splicer's own work, without an
// audio core).
//
// Counters: us_per_frame and allocations_per_frame (operator new and the
// sound-object runtime's allocations after warm-up: 0 expected).
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/effects/SurfaceSounds.h"
#include "audio/game/splicer/SpliceManager.h"
#include "audio/game/tests/support/EffectRecorder.h"
#include "audio/game/writers/SpliceBankWriter.h"
#include "bench/support/CountedNew.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The clock is read on entry, so the caller should call this straight after its loop. A run
// without frames gives 0 instead of a division by zero.
double MicrosecondsPer(std::chrono::steady_clock::time_point start, benchmark::IterationCount frames) {
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    return frames > 0 ? elapsed.count() / double(frames) : 0.0;
}

void CarEffectsFrame(benchmark::State& state) {
    RegisterSoundClasses();
    sound_test::EffectRecorder recorder(sound_test::CarEffectClasses());
    recorder.keepNotes = false;
    CSTATEMGR_PlayerCar manager;
    manager.SetIndex(2);
    CSTATE_Base* s = manager.CreateState(0);
    s->Init((1u << 3) | (1u << 4) | (1u << 12));
    s->AddControllers(1u << 16);
    // The cast yields null if object 3 is missing or of another class, and the voice count then
    // keeps its default.
    if (auto* skids = dynamic_cast<SFXOBJ_Skids*>(s->FindObject(3))) skids->mVoiceCount = 4;
    int32_t inputs[8][Zandrel::kMixInputs] = {};
    Zandrel::DMixOutputBlock outputs[8] = {};
    Zandrel::DMixIO io[8];
    // Each object in the list gets its own input and output block, up to the eight the arrays
    // hold. The blocks are locals, so the objects may use them only until this function returns;
    // Shutdown is called before that.
    int n = 0;
    for (SndBase* node = s->mObjects; node != nullptr && n < 8; node = node->mNext, ++n) {
        io[n].SetInputBlock(inputs[n]);
        io[n].SetOutputBlock(&outputs[n]);
        node->mMixIO = &io[n];
    }
    std::unique_ptr<QZX_CarState> car(QZX_CarState::Create(nullptr, 0, 0x5801, 0, nullptr));
    for (int i = 0; i < 4; ++i) {
        // The four wheels get slightly different figures, from 1.0 to 1.3.
        car->wheels[i].figureC = 1.0f + 0.1f * float(i);
        car->wheels[i].figureD = 0.2f;
        car->wheels[i].figureE = 0.1f;
        car->wheels[i].thresholdF = 0.05f;
        car->wheels[i].thresholdG = 0.2f;
        car->wheels[i].foldedAngle = 0.1f;
    }
    car->velocity = Vector3{25.0f, 0.0f, 0.0f};
    car->bumpRange[0] = car->bumpRange[1] = 0.1f;
    s->Attach(car.get());
    const float dt = 1.0f / 60.0f;
    // Four frames run before the counters are sampled, so first-use allocations stay out of
    // allocations_per_frame.
    for (int warm = 0; warm < 4; ++warm) {
        s->Update(dt);
        s->ProcessObjects();
    }
    const uint64_t news = CountedAllocations();
    const int blocks = recorder.liveBlocks;
    int frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // One wheel changes per frame, so the controllers keep getting new input: frame 9 sets
        // wheel 1 to a load of 0.02, as 9 & 3 is 1 and 9 % 7 is 2.
        car->wheels[frame & 3].load = 0.01f * float(frame % 7);
        ++frame;
        s->Update(dt);
        s->ProcessObjects();
        benchmark::ClobberMemory();
    }
    state.counters["us_per_frame"] = MicrosecondsPer(start, state.iterations());
    state.counters["allocations_per_frame"] =
        double(CountedAllocations() - news + uint64_t(recorder.liveBlocks - blocks)) /
        double(state.iterations());
    // The notification count isn't reset after the warm-up, so its four frames are added to the
    // divisor.
    state.counters["notifications_per_frame"] = double(recorder.notifications) / double(frame + 4);
    // The manager shuts down while the car it was attached to still exists; only then is the car
    // freed.
    manager.Shutdown();
    car.reset();
    ClearSoundClassLists();
}
BENCHMARK(CarEffectsFrame)->Unit(benchmark::kMicrosecond);

void SpliceSetsFrame(benchmark::State& state) {
    // One group of 15 entries whose delays outlast the run: every update
    // runs each sample's gain, pitch and pan and its delay step.
    splice_writer::Bank bank;
    audio_tool::SampleSpec spec;
    bank.samples.push_back(audio_tool::WriteSampleFile(spec, splice_writer::Click(2000.0f)).ram);
    splice_writer::Group group;
    for (int e = 0; e < kSpliceGroupEntries; ++e) {
        splice_writer::Entry entry;
        // Against a step of 1/60, a delay of 1.0e6 amounts to 60 million updates.
        entry.delay = 1.0e6f;
        entry.gainSpread = 0.5f;
        group.entries.push_back(entry);
    }
    bank.groups.push_back(group);
    const std::vector<uint8_t> bytes = splice_writer::Write(bank);
    // Copying into 32-bit words gives the bank four-byte alignment. The size rounds up, so 10
    // bytes take 3 words. The buffer is declared before the manager and so outlives it.
    std::vector<uint32_t> file((bytes.size() + 3) / 4);
    std::memcpy(file.data(), bytes.data(), bytes.size());
    SpliceManager manager(0, 0);
    if (!manager.RegisterBank(file.data(), uint32_t(bytes.size()), 1)) {
        state.SkipWithError("the bank does not register");
        return;
    }
    SpliceSet sets[10];
    for (SpliceSet& set : sets) {
        manager.CreateSet(set, 1, 0, nullptr);
        manager.StartSet(set, 1.0f, 1.0f, 0.0f, 0.0f);
    }
    // Sampled after the sets are created and started, so only allocations made by the updates
    // count.
    const uint64_t news = CountedAllocations();
    const float dt = 1.0f / 60.0f;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (SpliceSet& set : sets)
            manager.UpdateSet(set, 0.8f, 1.0f, 10.0f, dt);
        benchmark::ClobberMemory();
    }
    state.counters["us_per_frame"] = MicrosecondsPer(start, state.iterations());
    state.counters["allocations_per_frame"] =
        double(CountedAllocations() - news) / double(state.iterations());
    // The sets are handed back while the manager and the bank's bytes are still alive.
    for (SpliceSet& set : sets)
        manager.DestroySet(set);
}
BENCHMARK(SpliceSetsFrame)->Unit(benchmark::kMicrosecond);

} // namespace
