#include "tools/mkdata/SampleEngine.h"
#include "tools/mkdata/SampleRoads.h"
#include "tools/mkdata/ShellSample.h"

#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "audio/codecs/tools/HarvelDataWriter.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/game/QZXSound.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/writers/CarAudioWriter.h"
#include "audio/game/writers/TrackDataWriter.h"
#include "audio/speech/writers/SpeechDataWriter.h"
#include "audio/speech/writers/SpeechEventWriter.h"
#include "core/Hash.h"
#include "files/writers/BundleWriter.h"
#include "physics/writers/RigidBodySpecsWriter.h"
#include "vehicle/assembly/writers/DrivableCarWriter.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/writers/VehicleWriter.h"
#include "world/writers/SampleTrack.h"

#include <algorithm>
#include <cmath>

namespace SampleData {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr float kTwoPi = 6.28318530718f;
constexpr uint32_t kRate = 48000;

// The car's collections, its model key and the driving controls' key (the
// player's first controller configuration, as the player settings name it).
constexpr uint32_t kPVehicle = Attrib::StringToKey("TESTCAR");
constexpr uint32_t kVehicle = Attrib::StringToKey("TESTCAR.physics");
constexpr uint32_t kHighEndVehicle = Attrib::StringToKey("TESTCAR.physics.highend");
constexpr uint32_t kModel = Attrib::StringToKey("TESTCAR.model");
const char* const kEngineSet = "testcar_engine";
const char* const kEngineBank = "ENG_TESTCAR.trk";
const char* const kExhaustBank = "EXH_TESTCAR.trk";

// The speech data files, named by the language collection.
const char* const kSpeechEvents = "SOUND\\SPEECH\\EVENTS.BIN";
const char* const kSpeechHeaders = "SOUND\\SPEECH\\HEADERS.BIG";
const char* const kSpeechModule = "SOUND\\SPEECH\\MODULE.BIN";
const char* const kSpeechTables = "SOUND\\SPEECH\\TABLES.BIG";
const char* const kSpeechStream = "SOUND\\SPEECH\\STREAM.BIG";
// The announcer's module: its events are looked up by these entries.
constexpr uint16_t kSpeechModuleId = 0x54E8;

// One engine cycle at `rpm` in samples, holding kCylinders equal pulses:
// a pulse is one period of a sine, so the cycle's fundamental is
// kCylinders x rpm / 120 Hz.
std::vector<float> EngineCycles(float rpm, int cycles, float level) {
    const int pulse = int(std::lround(float(kRate) * 120.0f / rpm / float(kCylinders)));
    std::vector<float> out(size_t(pulse) * size_t(kCylinders) * size_t(cycles));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = level * std::sin(kTwoPi * float(i % size_t(pulse)) / float(pulse));
    return out;
}

// Granular data of 8 grains, each one cycle at 3,000 rpm; every engine
// speed maps onto them.
Bytes EngineGrains() {
    audio_tool::HarvelSpec spec;
    spec.minRpm = kRecordedLowRpm;
    spec.maxRpm = kRecordedHighRpm;
    spec.sampleRate = int32_t(kRate);
    constexpr int kGrains = 8;
    spec.recording = EngineCycles(3000.0f, kGrains, 0.3f);
    const int32_t grain = int32_t(spec.recording.size()) / kGrains;
    for (int g = 0; g <= kGrains; ++g)
        spec.grainTable.push_back(g * grain);
    for (int i = 0; i <= 6; ++i)
        spec.rpmTable.push_back(i * grain);
    return audio_tool::WriteHarvelData(spec);
}

// A looped recording of 60 cycles of the engine at `rpm`.
Bytes EngineLoop(float rpm) {
    audio_tool::SampleSpec spec;
    spec.rate = kRate;
    spec.looped = true;
    spec.loopStart = 0;
    return audio_tool::WriteSampleFile(spec, EngineCycles(rpm, 60, 0.3f)).ram;
}

// The engine's track data: the granular source at a steady half level, the
// 2,000-rpm loop full up to 2,000 rpm and fading out by 6,000, the
// 6,000-rpm loop fading in over the same span and full above it.
Bytes EngineTrack() {
    using namespace TrackDataWriter;
    TrackData d;
    d.inputs.push_back(
        {0, {{kRecordedLowRpm, kRecordedHighRpm}, {-1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 6.0f}, {0.0f, 1.0f}}});
    d.sources.push_back({kHVL, 0, 3000.0f, EngineGrains()});
    d.sources.push_back({kSNR, 1, 2000.0f, EngineLoop(2000.0f)});
    d.sources.push_back({kSNR, 2, 6000.0f, EngineLoop(6000.0f)});
    d.sourceValues = 3;
    // A segment pair writes its source's value between the first segment's
    // start and the second's end: the first's shape up to the first's end,
    // the second's after it (shape 8 falls from 1 to 0, 9 rises).
    constexpr float kFar = 100000.0f;
    Zone zone;
    zone.inputId = 0;
    zone.element = 0;
    zone.pairs.push_back({{0, 9, -2.0f, 1.0f, 0.5f}, {0, 8, kFar, 1.0f, 0.5f}});
    zone.pairs.push_back({{1, 9, -2.0f, 1.0f, 1.0f}, {1, 8, 2000.0f, 4000.0f, 1.0f}});
    zone.pairs.push_back({{2, 9, 2000.0f, 4000.0f, 1.0f}, {2, 8, kFar, 1.0f, 1.0f}});
    d.zones.push_back(zone);
    return Write(d);
}

void AddEngineSound(Attrib::VaultWriter& w) {
    CarAudioWriter::DefineClasses(w);
    CarAudioWriter::EngineSound s;
    s.name = kEngineSet;
    s.engineBank = kEngineBank;
    s.exhaustBank = kExhaustBank;
    // The player's filters pass everything; the firing filter follows the
    // cylinders.
    for (CarAudioWriter::Filter* f : {&s.engine, &s.exhaust})
        f->cylinders = float(kCylinders);
    const uint32_t set = CarAudioWriter::AddEngineSound(w, s);
    // The vehicle physics names its engine sound set.
    w.Define(Physics::kVehicleClassKey, CarAudioKey::kEngineSoundSet, Attrib::StringToKey("Attrib::RefSpec"),
             12);
    w.Set(Physics::kVehicleClassKey, kVehicle, CarAudioKey::kEngineSoundSet,
          Attrib::RefSpec(CarAudioWriter::kEngineSoundSetClass, set));
}

// The speech events: the sample's own "RaceStart", and the announcer's
// countdown comment and race-start call, each one sentence of one phrase
// from a bank of its own (ids and entries as the announcer looks them up).
struct SpeechLine {
    uint16_t id;
    const char* name;
    uint16_t entry;
    uint8_t arguments; // the speaker's word and the event's own
    int16_t bank;
};
constexpr SpeechLine kSpeechLines[] = {
    {1, "RaceStart", 1, 1, 1},
    {2, "CountDown_", 0x25DF, 3, 2},
    {3, "In_Start", 0x1435, 3, 3},
};

SpeechDataWriter::Database SpeechDatabase() {
    using namespace SpeechDataWriter;
    Database d;
    for (const SpeechLine& line : kSpeechLines) {
        Event e;
        e.id = line.id;
        e.priority = 10;
        e.arguments = line.arguments;
        e.soundObject = line.name;
        e.moduleId = kSpeechModuleId;
        e.entryId = line.entry;
        Sentence s;
        Slot slot;
        slot.bank = line.bank;
        s.slots.push_back(slot);
        e.sentences.push_back(s);
        d.events.push_back(e);
    }
    return d;
}

// A phrase: a steady tone at 22,050 Hz, faded in and out over 20 ms.
std::vector<float> SpeechTone(float hz, float seconds) {
    std::vector<float> phrase(size_t(22050.0f * seconds));
    const size_t fade = 441;
    for (size_t k = 0; k < phrase.size(); ++k) {
        const float edge = float(std::min({k, phrase.size() - 1 - k, fade})) / float(fade);
        phrase[k] = 0.15f * edge * std::sin(kTwoPi * hz * float(k) / 22050.0f);
    }
    return phrase;
}

SpeechDataWriter::SpeechData SpeechFiles() {
    using namespace SpeechDataWriter;
    BankData race;
    race.name = "race.hdr";
    race.bank.id = 1;
    race.bank.features = 1;
    for (uint8_t i = 0; i < 2; ++i) {
        std::vector<float> phrase(size_t(22050 / 5));
        for (size_t k = 0; k < phrase.size(); ++k)
            phrase[k] = 0.2f * std::sin(float(k) * (0.1f + 0.05f * float(i)));
        race.phrases.push_back({{i}, phrase});
    }
    std::vector<BankData> banks = {race};
    // The announcer's tones, one bank each.
    const std::pair<const char*, float> announcer[] = {{"countdown.hdr", kAnnouncerCountdownHz},
                                                       {"instart.hdr", kAnnouncerStartHz}};
    int16_t id = 2;
    for (const auto& [name, hz] : announcer) {
        BankData bank;
        bank.name = name;
        bank.bank.id = uint16_t(id++);
        bank.bank.features = 1;
        bank.phrases.push_back({{0}, SpeechTone(hz, 0.6f)});
        banks.push_back(bank);
    }
    return WriteSpeechData(SpeechDatabase(), banks, kSpeechModuleId);
}

} // namespace

void AddTestCarDriving(Attrib::VaultWriter& w) {
    VehicleWriter::DefineVehicleClasses(w, false);
    DrivableCarWriter::DefineClasses(w);
    RigidBodySpecsWriter::DefineClasses(w);
    RigidBodySpecsWriter::AddSpecs(w, "car", RigidBodySpecsWriter::Specs{});
    DrivableCarWriter::CarNames names;
    names.pvehicle = kPVehicle;
    names.vehicle = kVehicle;
    names.model = kModel;
    names.carType = "TESTCAR";
    names.audioBehaviour = UCrc32("SoundRacer").GetValue();
    names.drawBehaviour = UCrc32("DrawRaceCar").GetValue();
    DrivableCarWriter::CarFigures figures;
    AddComputerSteeringGains(figures);
    // The high-end reference computer racers are matched against: the same
    // car with a quarter more torque over its whole range.
    names.highEnd = kHighEndVehicle;
    DrivableCarWriter::CarFigures highEnd = figures;
    for (auto& point : highEnd.spec.torque)
        point.second *= 1.25f;
    DrivableCarWriter::AddCarPhysics(w, kHighEndVehicle, highEnd);
    DrivableCarWriter::AddCar(w, names, figures);
    // The car puts itself back on the road ("ResetCar", the reset key and
    // the automatic reset), as a game's cars do.
    const uint32_t reset = UCrc32("ResetCar").GetValue();
    w.Define(Physics::kPVehicleClassKey, BEHAVIOR_MECHANIC_RESET.GetValue(),
             Attrib::StringToKey("EA::Reflection::UInt32"), 4, true);
    w.SetArray(Physics::kPVehicleClassKey, kPVehicle, BEHAVIOR_MECHANIC_RESET.GetValue(), 4, 1, &reset);
    AddComputerSteeringCurves(w);
    DrivableCarWriter::AddControllers(w, UCrc32("config1").GetValue(), DrivableCarWriter::kPedals);
    SampleData::AddFrontEndControls(w, UCrc32("config1").GetValue());
    AddEngineSound(w);
    SpeechEventWriter::DefineClass(w);
    for (const SpeechLine& line : kSpeechLines) {
        SpeechEventWriter::SpeechEvent event;
        event.name = line.name;
        event.id = line.id;
        SpeechEventWriter::AddEvent(w, event);
    }
}

void AddTestCarBounds(FileWriters::BundleWriter& bundle) {
    // A 1.8 x 1.4 x 4.4 m box about the car's origin. The pack's payloads
    // are aligned from its start, so it starts on a 16-byte boundary: an
    // empty padding chunk ends on one.
    TrackWriters::ChunkBuilder b;
    TrackWriters::WritePropBounds(b, {{kModel, {900, 700, 2200}, {0, 0, 0}}});
    bundle.Chunk(0, {}, 16).Raw(b.Finish());
}

std::vector<File> TestCarSoundFiles() {
    const Bytes track = EngineTrack();
    const SpeechDataWriter::SpeechData speech = SpeechFiles();
    return {
        {std::string("SOUND\\Engine\\") + kEngineBank, track},
        {std::string("SOUND\\Engine\\") + kExhaustBank, track},
        {kSpeechEvents, speech.events},
        {kSpeechHeaders, speech.headers},
        {kSpeechModule, speech.module},
        {kSpeechTables, speech.sampleTables},
        {kSpeechStream, speech.stream},
    };
}

std::vector<std::pair<uint32_t, const char*>> SpeechFileTexts() {
    return {{kLanguageEvents, kSpeechEvents},
            {kLanguageHeaderData, kSpeechHeaders},
            {kLanguageModule, kSpeechModule},
            {kLanguageSampleTables, kSpeechTables},
            {kLanguageStreamArchive, kSpeechStream}};
}

} // namespace SampleData
