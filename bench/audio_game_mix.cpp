// The game audio's per-frame mixing work: the two-player sample mix map
// built with every manager's states, processed once per frame after the
// controllers of one player's car state and four AI car states have written
// their words; and one evaluation of a track block of twelve sources.
//
// Counters: us_per_frame and, for the map, allocations_per_frame (the
// allocations the frames made after the build: 0 expected).
#include "audio/codecs/tools/HarvelDataWriter.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/mixer/DynamicMixer.h"
#include "audio/game/mixer/TrackMixer.h"
#include "audio/game/writers/MixMapWriter.h"
#include "audio/game/writers/TrackDataWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

double MicrosecondsPer(std::chrono::steady_clock::time_point start, benchmark::IterationCount frames) {
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    return frames > 0 ? elapsed.count() / double(frames) : 0.0;
}

// The engine object asks for the engine controller, so that the player's
// state holds the engine, drivetrain and position controllers.
class EngineNode : public CARSFX {
public:
    const SoundClassRecord* GetClassRecord() const override { return FindSoundClassRecord("SFXObj_Engine"); }
    int GetDependencyType(int index) const override { return index == 0 ? 1 : -1; }
};

AudioMemBase* CreateEngineNode(int) {
    return new ("bench") EngineNode();
}

// The mixer's side: the states of the two car managers, the rest one each.
class BenchMixer : public Zandrel::IDynamicMixer {
public:
    std::vector<CSTATEMGR_Base*> managers{8, nullptr};
    bool AttachConnection(Zandrel::DMixIO* c) override {
        const uint32_t slot = (c->mId >> 16) & 0xFF;
        if (slot >= 8 || managers[slot] == nullptr) return true;
        CSTATE_Base* s = managers[slot]->FindStateByIndex(int((c->mId >> 11) & 31));
        if (s == nullptr) return true;
        const uint32_t index = (c->mId >> 4) & 127;
        SndBase* node =
            (c->mId & 0x60000000u) == 0x60000000u ? s->FindController(index) : s->FindObject(index);
        if (node != nullptr) node->mMixIO = c;
        return true;
    }
    int InstanceCount(int group) override {
        if (group < 8 && managers[size_t(group)] != nullptr) return managers[size_t(group)]->mStateCount;
        return group == 6 ? 10 : group == 7 ? 6 : 1;
    }
};

class Counting : public QZ::Allocator::ICoreAllocator {
public:
    void* Alloc(size_t size, const char* name, unsigned flags, unsigned, unsigned) override {
        return Alloc(size, name, flags);
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        ++count;
        return inner.Alloc(size, name, flags);
    }
    void Free(void* block, size_t size) override { inner.Free(block, size); }
    QRVDMixAllocator inner;
    long count = 0;
};

void MixMapFrame(benchmark::State& state) {
    RegisterSoundClasses();
    ScopedSoundClassCreate engineNode("SFXObj_Engine", CreateEngineNode);
    CSTATEMGR_PlayerCar player;
    player.SetIndex(2);
    CSTATEMGR_AICar ai;
    ai.SetIndex(3);
    std::vector<std::unique_ptr<QZX_CarState>> cars;
    std::vector<CSTATE_Base*> states;
    for (int i = 0; i < 2; ++i) {
        CSTATE_Base* s = player.CreateState(0);
        s->Init(1u << 10);
        states.push_back(s);
    }
    for (int i = 0; i < 4; ++i) {
        CSTATE_Base* s = ai.CreateState(0);
        s->Init(kAICarObjectMask);
        s->AddControllers(kAICarControllerMask);
        states.push_back(s);
    }
    BenchMixer mixer;
    mixer.managers[2] = &player;
    mixer.managers[3] = &ai;
    Counting allocator;
    const std::vector<uint8_t> bytes = MixMapWriter::Write(MixMapWriter::SampleMap(2));
    QRVMixMap map;
    if (!map.Build(bytes.data(), uint32_t(bytes.size()), mixer, allocator)) {
        state.SkipWithError("the sample map does not build");
        return;
    }
    // One player's car and four AI cars, moving.
    for (size_t i = 0; i < states.size(); ++i) {
        if (i == 1) continue; // the second player's state stays free
        cars.emplace_back(QZX_CarState::Create(nullptr, i == 0 ? 0 : 1, 0x8000 + uint32_t(i), 0, nullptr));
        cars.back()->transform.m[3][0] = 10.0f * float(i);
        cars.back()->velocity = Vector3{20.0f, 0.0f, 0.0f};
        cars.back()->engineRatioMean = 0.5f;
        cars.back()->engineFigureMean = 0.7f;
        states[i]->Attach(cars.back().get());
    }
    const long built = allocator.count;
    const float dt = 1.0f / 60.0f;
    int frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (size_t i = 0; i < states.size(); ++i)
            states[i]->Update(dt);
        map.Process(frame++ % 3, dt);
        benchmark::ClobberMemory();
    }
    state.counters["us_per_frame"] = MicrosecondsPer(start, state.iterations());
    state.counters["allocations_per_frame"] = double(allocator.count - built) / double(state.iterations());
    // The managers let their nodes go while the map's connections still exist.
    player.Shutdown();
    ai.Shutdown();
    map.Free();
    cars.clear();
    ClearSoundClassLists();
}
BENCHMARK(MixMapFrame)->Unit(benchmark::kMicrosecond);

// Eleven recorded sources cross-faded over rpm in six zones, held by a gated
// load scaler pair, and one curve output over throttle: twelve in all.
std::vector<uint8_t> TwelveSources() {
    using namespace TrackDataWriter;
    TrackData d;
    d.inputs.push_back({0, {{1000.0f, 9000.0f}, {-1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 6.0f}, {0.0f, 1.0f}}});
    ScalerPair load;
    load.a = Scaler{10, 1, 0, 2, 0.0f, 1.0f, 0.0f, 1.0f};
    load.b = Scaler{11, 5, 0, 4, 0.0f, 1.0f, 0.0f, 1.0f};
    load.gated = true;
    d.pairs.push_back(load);
    audio_tool::SampleSpec spec;
    const std::vector<uint8_t> sample = audio_tool::WriteSampleFile(spec, std::vector<float>(64, 0.25f)).ram;
    for (uint32_t z = 0; z < 6; ++z) {
        Zone zone;
        zone.scalers = {10, 11};
        const float start = 1000.0f + 1200.0f * float(z);
        // The last zone's second segment fades the last source out again.
        const uint32_t second = z == 5 ? 10 : 2 * z + 1;
        zone.pairs.push_back(
            {Segment{2 * z, 1, start, 700.0f, 1.0f}, Segment{second, 0, start + 700.0f, 700.0f, 0.8f}});
        d.zones.push_back(zone);
    }
    d.pairs[0].gates.push_back({0, 0, 0, 1});
    for (uint32_t s = 0; s < 11; ++s)
        d.sources.push_back(Source{kSNR, s, 1000.0f + 700.0f * float(s), sample});
    d.curves.push_back(Curve{20, 0, 4, {}, {{0.0f, 0.0f}, {0.5f, 0.8f}, {1.0f, 1.0f}}});
    d.outputs.push_back(CurveOutput{kCTRL, 20});
    return Write(d);
}

class Block : public TMIX::TrackBlock {
public:
    void BindInput(float* values, uint32_t* record) override {
        if (record[3] == 0) engine = values;
    }
    float* engine = nullptr;
};

void TrackBlockEvaluation(benchmark::State& state) {
    const std::vector<uint8_t> data = TwelveSources();
    Block block;
    if (!block.Bind(data.data(), uint32_t(data.size()), true) || block.SourceCount() != 12 ||
        block.engine == nullptr) {
        state.SkipWithError("the track data does not bind");
        return;
    }
    float rpm = 1000.0f;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        block.engine[0] = rpm;
        block.engine[2] = 0.7f;
        block.engine[4] = 0.6f;
        block.Evaluate();
        rpm = rpm > 8900.0f ? 1000.0f : rpm + 37.0f;
        benchmark::DoNotOptimize(block.SourceValue(3));
    }
    state.counters["us_per_frame"] = MicrosecondsPer(start, state.iterations());
    block.Release();
}
BENCHMARK(TrackBlockEvaluation);

} // namespace
