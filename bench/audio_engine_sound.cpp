// The engine sound's per-frame work, the core rendering it, and the speech
// build's worst case:
//   - EngineObjects: five cars (the player's and four AI cars) with their
//     engine objects started over the sample engine's track data (a granular
//     source and two looped recordings): each engine frame every car state
//     updates its controllers and each engine object processes (steps 1 to
//     11, its two track blocks evaluated). The sound system runs over the
//     memory sink, its output thread held while the frames are timed (5 x 60
//     engine frames a second: the goal is at most 100 us a frame natively).
//   - EngineVoices: the audio core's 256-sample frames at 48 kHz with those
//     cars heard, run on the benchmark's thread while the output thread is
//     held.
//   - SentenceBuild: a sentence of twelve slots whose values can never agree,
//     each with sixteen candidates: the build gives up at its bound of
//     combinations.
//
// Counters: us_per_frame (EngineObjects; at most 100 us natively);
// us_per_audio_frame, core_share (of one core, the whole mix) and
// engines_core_share (what the cars' voices add to the race's mix without
// them; at most 0.02) for EngineVoices; us_per_build (SentenceBuild).
#include "attrib/tests/support/VaultWriter.h"
#include "audio/codecs/CodecList.h"
#include "audio/codecs/tools/HarvelDataWriter.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/game/AudioListeners.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/objects/EngineSound.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "audio/game/writers/CarAudioWriter.h"
#include "audio/game/writers/TrackDataWriter.h"
#include "audio/speech/SpeechScheduler.h"
#include "audio/speech/writers/SpeechDataWriter.h"
#include "render/handoff/RenderPlatform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

double MicrosecondsPer(std::chrono::steady_clock::time_point start, benchmark::IterationCount n) {
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    return n > 0 ? elapsed.count() / double(n) : 0.0;
}

// ---- five engine objects ---------------------------------------------------------------

constexpr int kCylinders = 8;
constexpr int kCars = 5;

std::vector<float> Cycles(float rpm, int cycles) {
    const int pulse = int(std::lround(48000.0f * 120.0f / rpm / float(kCylinders)));
    std::vector<float> out(size_t(pulse) * kCylinders * size_t(cycles));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = 0.3f * std::sin(6.2831853f * float(i % size_t(pulse)) / float(pulse));
    return out;
}

// The sample engine's sources: granular data of eight grains (each one
// cycle at 3,000 rpm) at a steady half level, and two loops recorded at
// 2,000 and 6,000 rpm, cross-faded by rpm.
std::vector<uint8_t> Grains() {
    audio_tool::HarvelSpec spec;
    spec.minRpm = 1000.0f;
    spec.maxRpm = 7000.0f;
    constexpr int kGrains = 8;
    spec.recording = Cycles(3000.0f, 1);
    const int32_t grain = int32_t(spec.recording.size());
    spec.recording = Cycles(3000.0f, kGrains);
    for (int g = 0; g <= kGrains; ++g)
        spec.grainTable.push_back(g * grain);
    for (int i = 0; i <= 6; ++i)
        spec.rpmTable.push_back(i * grain);
    return audio_tool::WriteHarvelData(spec);
}

std::vector<uint8_t> Track() {
    using namespace TrackDataWriter;
    TrackData d;
    d.inputs.push_back({0, {{1000.0f, 7000.0f}, {-1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 6.0f}, {0.0f, 1.0f}}});
    d.sources.push_back({kHVL, 0, 3000.0f, Grains()});
    for (int k = 0; k < 2; ++k) {
        audio_tool::SampleSpec loop;
        loop.rate = 48000;
        loop.looped = true;
        const float rpm = k == 0 ? 2000.0f : 6000.0f;
        d.sources.push_back(
            {kSNR, uint32_t(k + 1), rpm, audio_tool::WriteSampleFile(loop, Cycles(rpm, 60)).ram});
    }
    d.sourceValues = 3;
    Zone zone;
    zone.pairs.push_back({{0, 9, -2.0f, 1.0f, 0.5f}, {0, 8, 100000.0f, 1.0f, 0.5f}});
    zone.pairs.push_back({{1, 9, -2.0f, 1.0f, 1.0f}, {1, 8, 2000.0f, 4000.0f, 1.0f}});
    zone.pairs.push_back({{2, 9, 2000.0f, 4000.0f, 1.0f}, {2, 8, 100000.0f, 1.0f, 1.0f}});
    d.zones.push_back(zone);
    return Write(d);
}

// The audio core's own frame on this thread (the output thread held): the
// commands and timers, then every voice mixed down to the master; the
// microseconds one frame of 256 samples took on average over `frames`.
class CoreFrames {
public:
    CoreFrames() : system(GetAudioSystem()) {
        context = system != nullptr ? xj::audio::core::FrameContext::Create(system) : nullptr;
    }
    ~CoreFrames() {
        if (context != nullptr) xj::audio::core::FrameContext::Destroy(context);
    }
    bool Ready() const { return context != nullptr; }
    // One frame; its time in microseconds.
    double Frame() {
        const auto start = std::chrono::steady_clock::now();
        system->Process();
        xj::audio::core::MixContext mix{};
        mix.mEngineTime = system->GetTime();
        mix.mVoiceList = system->GetVoiceList();
        mix.mVoiceCount = system->GetVoiceCount();
        mix.mSampleRate = system->GetSampleRate();
        mix.mChannelSwitch = system->mChannelSwitches[2];
        xj::audio::core::MixVoices(context, &mix);
        system->AdvanceTime();
        benchmark::ClobberMemory();
        const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        return elapsed.count();
    }
    double Average(int frames) {
        double total = 0.0;
        for (int i = 0; i < frames; ++i)
            total += Frame();
        return total / double(frames);
    }

private:
    xj::audio::core::System* system;
    xj::audio::core::FrameContext* context = nullptr;
};

// A frame of 256 samples lasts this long at 48 kHz.
constexpr double kFrameMicroseconds = 256.0 * 1e6 / 48000.0;

// The sound system of the game's tests, started with a race.
class Rig : public sound_test::SoundSystemTest {
public:
    void TestBody() override {}
    bool Up() {
        SetUp();
        RenderPlatform::SetOption(31, 1);
        Attrib::VaultWriter w("benchengine");
        CarAudioWriter::DefineClasses(w);
        CarAudioWriter::EngineSound s;
        s.name = "benchengine";
        s.engineBank = "ENG_BENCH.trk";
        s.exhaustBank = "EXH_BENCH.trk";
        for (CarAudioWriter::Filter* f : {&s.engine, &s.exhaust})
            f->cylinders = float(kCylinders);
        CarAudioWriter::AddEngineSound(w, s);
        vault = std::make_unique<Attrib::Test::LoadedVault>("benchengine", w.Build());
        const std::vector<uint8_t> track = Track();
        Write("sound/Engine/ENG_BENCH.trk", track);
        Write("sound/Engine/EXH_BENCH.trk", track);
        // The engine's recordings are decoded by the codec library.
        xj::audio::core::InstallCodecLibrary();
        Start();
        ReloadAudioAttributes();
        LoadTrack();
        StartRaceAudio();
        Frame();
        // The race's own mix before any car is heard, for the engines' share.
        {
            HoldOutput();
            CoreFrames core;
            if (core.Ready()) {
                // The best of five runs: an upper bound on the engines' part.
                core.Average(200);
                idleFrameUs = core.Average(500);
                for (int i = 0; i < 4; ++i)
                    idleFrameUs = std::fmin(idleFrameUs, core.Average(500));
            }
            ReleaseOutput();
        }
        // The managers of the cars' states, made once the sound system runs.
        player.emplace();
        ai.emplace();
        player->SetIndex(kMgrPlayerCar);
        ai->SetIndex(kMgrAICar);
        for (int i = 0; i < kCars; ++i) {
            CSTATEMGR_Base& mgr = i == 0 ? static_cast<CSTATEMGR_Base&>(*player) : *ai;
            auto* car = QZX_CarState::Create(nullptr, i == 0 ? 0 : 1, 0x7701u + uint32_t(i), 0, nullptr);
            cars.emplace_back(car);
            car->engineSoundSet = new Attrib::Instance(CarAudioWriter::kEngineSoundSetClass,
                                                       Attrib::StringToKey("benchengine"));
            car->engineBankB =
                new Attrib::Instance(CarAudioWriter::kEngineBankClass, Attrib::StringToKey("ENG_BENCH.trk"));
            car->engineBankA =
                new Attrib::Instance(CarAudioWriter::kEngineBankClass, Attrib::StringToKey("EXH_BENCH.trk"));
            car->transform.m[3][0] = 10.0f * float(i);
            car->velocity = Vector3{20.0f, 0.0f, 0.0f};
            car->engineRatioMean = 0.5f;
            car->engineFigureMean = 0.7f;
            auto* state = static_cast<QZXCar*>(mgr.CreateState(0));
            state->Init(1u << 10);
            state->Attach(car);
            states.push_back(state);
            engines.push_back(dynamic_cast<SFXObj_Engine*>(state->FindObject(10)));
        }
        // The banks load on the file system's thread.
        for (int i = 0; i < 3000 && !AllStarted(); ++i) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return AllStarted();
    }
    bool AllStarted() const {
        for (const SFXObj_Engine* e : engines)
            if (e == nullptr || !e->IsStarted()) return false;
        return true;
    }
    void HoldOutput() { pump->Pause(); }
    void ReleaseOutput() { pump->Resume(); }

    std::unique_ptr<Attrib::Test::LoadedVault> vault;
    double idleFrameUs = 0.0;
    std::optional<CSTATEMGR_PlayerCar> player;
    std::optional<CSTATEMGR_AICar> ai;
    std::vector<std::unique_ptr<QZX_CarState>> cars;
    std::vector<QZXCar*> states;
    std::vector<SFXObj_Engine*> engines;
};

// The sound system is started once and kept until the process ends (a
// second one cannot run beside it, and the program never takes its own
// down either).
Rig* TheRig() {
    static Rig* rig = nullptr;
    static bool up = false;
    if (rig == nullptr) {
        rig = new Rig;
        up = rig->Up();
    }
    return up ? rig : nullptr;
}

// The cars' engines sweep their range, so the loops' cross-fade moves.
void EngineFrame(Rig& rig, int frame) {
    const float n = 0.5f + 0.5f * std::sin(float(frame) * 0.01f);
    for (auto& car : rig.cars)
        car->engineRatioMean = n;
    for (QZXCar* s : rig.states)
        s->Update(1.0f / 60.0f);
    for (SFXObj_Engine* e : rig.engines)
        e->Process();
}

void EngineObjects(benchmark::State& state) {
    Rig* rig = TheRig();
    if (rig == nullptr) {
        state.SkipWithError("the engine objects did not start");
        return;
    }
    rig->HoldOutput();
    int frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        EngineFrame(*rig, frame++);
        benchmark::ClobberMemory();
    }
    state.counters["us_per_frame"] = MicrosecondsPer(start, state.iterations());
    rig->ReleaseOutput();
}
BENCHMARK(EngineObjects)->Unit(benchmark::kMicrosecond);

// The audio core rendering the five cars' voices (each engine object's
// three voices and its tracks' granular and looped sources) at 48 kHz: one
// iteration is one 256-sample frame, the engine objects updated every
// third frame as at 60 engine frames a second. Only the core's frames are
// timed.
void EngineVoices(benchmark::State& state) {
    Rig* rig = TheRig();
    if (rig == nullptr) {
        state.SkipWithError("the engine objects did not start");
        return;
    }
    rig->HoldOutput();
    CoreFrames core;
    if (!core.Ready()) {
        rig->ReleaseOutput();
        state.SkipWithError("no audio core");
        return;
    }
    int frame = 0;
    double total = 0.0;
    for (auto _ : state) {
        if (frame % 3 == 0) EngineFrame(*rig, frame / 3);
        ++frame;
        total += core.Frame();
    }
    const double us = state.iterations() > 0 ? total / double(state.iterations()) : 0.0;
    state.counters["us_per_audio_frame"] = us;
    // The share of one core the whole mix takes, and the part of it the
    // cars' voices add to the race's mix without them (the goal: at most 2 %).
    state.counters["core_share"] = us / kFrameMicroseconds;
    state.counters["engines_core_share"] = (us - rig->idleFrameUs) / kFrameMicroseconds;
    rig->ReleaseOutput();
}
BENCHMARK(EngineVoices)->Unit(benchmark::kMicrosecond);

// ---- the speech build at its bound -------------------------------------------------------

void* Alloc(uint32_t bytes) {
    return std::malloc(bytes);
}
void Release(void* block) {
    std::free(block);
}
void Sample(const PhraseOut&) {}

void SentenceBuild(benchmark::State& state) {
    using namespace SpeechDataWriter;
    Database never;
    Event e;
    e.id = 1;
    e.priority = 10;
    e.arguments = 1;
    Sentence s;
    s.variables = 2;
    Slot first;
    first.bank = 9;
    first.conditions = {Condition{0xFFFFFFFFu, 254, 255, 0x80}};
    s.slots.push_back(first);
    Slot second;
    second.bank = 10;
    second.conditions = {Condition{0xFFFFFFFFu, 255, 255, 0x80}, Condition{0xFFFFFFFFu, 254, 255, 0x81}};
    s.slots.push_back(second);
    for (int k = 0; k < 10; ++k) {
        Slot c;
        c.bank = 11;
        c.conditions = {Condition{0xFFFFFFFFu, 255, 255, 0x80}, Condition{0xFFFFFFFFu, 255, 255, 0x81}};
        s.slots.push_back(c);
    }
    e.sentences.push_back(s);
    never.events.push_back(e);
    auto bank = [](uint16_t id, bool shifted, bool two) {
        Bank b;
        b.id = id;
        b.features = two ? 2 : 1;
        for (int i = 0; i < 16; ++i) {
            BankEntry entry{uint16_t(i), {uint8_t(i)}};
            if (two) entry.features.push_back(uint8_t(shifted ? (i + 1) % 16 : i));
            b.entries.push_back(entry);
        }
        b.endPosition = 16;
        return b;
    };
    Bytes db = WriteDatabase(never);
    Bytes banks[] = {WriteBank(bank(9, false, false)), WriteBank(bank(10, true, true)),
                     WriteBank(bank(11, false, true))};
    SpeechSched_SetAllocator(Alloc, Release);
    SpeechSched_Init(Sample, 1, 4410);
    std::vector<uint8_t> registry(SpeechSched_BankRegistryBytes(4));
    SpeechSched_InitBankRegistry(4, registry.data());
    for (Bytes& b : banks)
        SpeechSched_RegisterBank(b.data(), uint32_t(b.size()));
    if (SpeechSched_RegisterDatabase(db.data(), uint32_t(db.size()), 0) != 1) {
        state.SkipWithError("the database was refused");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        SpeechSched_PostV((1u << 24) | (2u << 16) | 1u, 1, 1u);
        benchmark::DoNotOptimize(SpeechSched_SpeakChannel(0));
    }
    state.counters["us_per_build"] = MicrosecondsPer(start, state.iterations());
    SpeechSched_UnbindDatabase(db.data());
    SpeechSched_Init(Sample, 1, 4410);
    SpeechSched_InitBankRegistry(0, nullptr);
}
BENCHMARK(SentenceBuild)->Unit(benchmark::kMicrosecond);

} // namespace
