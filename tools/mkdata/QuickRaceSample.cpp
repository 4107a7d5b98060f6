#include "tools/mkdata/QuickRaceSample.h"

#include "attrib/Key.h"
#include "car/FEBlueprintRide.h"
#include "core/Hash.h"
#include "frontend/dal/DALLangHash.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GTrigger.h"
#include "tools/mkdata/RaceFlowScripts.h"
#include "tools/mkdata/SampleRoads.h"
#include "world/writers/SampleTrack.h"

#include <cmath>
#include <string>

namespace SampleData {

namespace {

// The runtime kind attribute's values of a character, a marker and a
// trigger.
constexpr int32_t kCharacterKind = 4, kMarkerKind = 5, kTriggerKind = 6;
// The race's links to its finish line and its checkpoint's gate, which the
// race flow's scripts read by these names.
constexpr const char* kFinishLine = "finish_line";
constexpr const char* kCheckpointGate = "checkpoint_gate";
// The triggers span the road (20 m wide) and a little more; 1 m deep.
constexpr float kTriggerWidth = 24.0f;
constexpr uint32_t kNameLabel = 0xBEAB64C5u;

struct Racer {
    const char* collection;
    const char* label;
    const char* name;
};
// The computer racers, in the order the race offers them.
constexpr Racer kRacers[kQuickRaceOpponents] = {
    {"racer_raven", "RACERNAME_RAVEN", "RAVEN"},
    {"racer_duke", "RACERNAME_DUKE", "DUKE"},
    {"racer_nova", "RACERNAME_NOVA", "NOVA"},
};

// A marker's place in the simulation's axes (y up) stored as its layout
// keeps it: (x, y, z) of the world is stored as (z, -x, y), and its facing
// as the heading in degrees that turns +z onto it.
void SetPose(Attrib::VaultWriter& w, uint32_t C, uint32_t key, const Vector3& position,
             const Vector3& facing) {
    const float stored[3] = {position.z, -position.x, position.y};
    w.SetLayoutBytes(C, key, 8, stored, sizeof stored);
    const float heading = -std::atan2(facing.x, facing.z) * (180.0f / 3.14159265f);
    w.SetLayout(C, key, 24, heading);
}

void AddInstance(Attrib::VaultWriter& w, uint32_t C, int kind, int32_t kindValue, const std::string& name,
                 const Vector3& position, const Vector3& facing) {
    const uint32_t key = Attrib::StringToKey(name.c_str());
    w.AddCollection(C, key, kKindBaseCollection[kind]);
    w.SetLayoutText(C, key, 0, name.c_str());
    w.SetLayoutText(C, key, 4, ("gameplay/sample_track/" + name).c_str());
    w.Set(C, key, kRuntimeKindAttribute, kindValue);
    SetPose(w, C, key, position, facing);
}

void AddMarker(Attrib::VaultWriter& w, uint32_t C, const std::string& name, const Vector3& position,
               const Vector3& facing) {
    AddInstance(w, C, kKindMarker, kMarkerKind, name, position, facing);
}

void AddTrigger(Attrib::VaultWriter& w, uint32_t C, const std::string& name, const Vector3& position,
                const Vector3& facing) {
    AddInstance(w, C, kKindTrigger, kTriggerKind, name, position, facing);
    w.Set(C, Attrib::StringToKey(name.c_str()), GTriggerKeys::kWidth, kTriggerWidth);
}

} // namespace

void SetRaceLaps(Attrib::VaultWriter& w, uint32_t C, uint32_t race, int laps) {
    w.Set(C, race, GRaceParameters::kNumLaps, int32_t(laps));
    w.Set(C, race, kRaceStartLaps, int32_t(laps));
}

void AddQuickRace(Attrib::VaultWriter& w, uint32_t C, uint32_t raceRoot) {
    (void)raceRoot; // the race descends from the race flow's template under it
    using R = GRaceParameters;
    const uint32_t int32 = Attrib::StringToKey("QZ::Reflection::Int32");
    const uint32_t text = Attrib::StringToKey("QZ::Reflection::Text");
    const uint32_t boolean = Attrib::StringToKey("bool");
    const uint32_t key = Attrib::StringToKey("GCollectionKey");
    const uint32_t stringKey = Attrib::StringToKey("Attrib::StringKey");
    for (uint32_t k : {R::kRaceKind, R::kRaceSubType, R::kNumLaps, kRaceStartLaps, kPlayerGridPlace})
        w.Define(C, k, int32, 4);
    w.Define(C, kLapRace, boolean, 1);
    w.Define(C, R::kEventID, text, 4);
    w.Define(C, R::kTrackLayout, key, 4);
    w.Define(C, R::kOpponents, key, 4, true);
    w.Define(C, GRaceStatus::kGridMarkersAttribute, key, 4, true);
    w.Define(C, R::kStart, key, 4);
    w.Define(C, R::kFinish, key, 4);
    w.Define(C, R::kCheckpoints, key, 4, true);

    // The track's layout: its start line (where the player's car stands),
    // its checkpoint half way round and its finish on the start line, as
    // the track's world markers of those names have them.
    using TrackWriters::SampleCircuit;
    const SampleCircuit::Station half = SampleCircuit::At(0.5f * SampleCircuit::Length());
    const Vector3 ahead{0.0f, 0.0f, 1.0f};
    AddMarker(w, C, "sample_start", Vector3{0.0f, 0.0f, 0.0f}, ahead);
    AddMarker(w, C, "sample_checkpoint", Vector3{half.point.x, 0.0f, half.point.z}, half.heading);
    for (int kind : {kKindMarker, kKindTrigger}) {
        w.AddCollection(C, kKindBaseCollection[kind]);
        w.SetLayout(C, kKindBaseCollection[kind], 20, uint8_t(1));
    }
    // The finish line on the start line and the checkpoint's gate: the
    // race's scripts count a racer's lap where it crosses the line after
    // the gate, and lead the computer racers from one to the other.
    w.Define(C, GTriggerKeys::kWidth, Attrib::StringToKey("QZ::Reflection::Float"), 4);
    AddTrigger(w, C, "sample_finish_line", Vector3{0.0f, 0.0f, 0.0f}, ahead);
    AddTrigger(w, C, "sample_checkpoint_gate", Vector3{half.point.x, 0.0f, half.point.z}, half.heading);
    w.Define(C, Attrib::StringToKey(kFinishLine), key, 4);
    w.Define(C, Attrib::StringToKey(kCheckpointGate), key, 4);
    w.AddCollection(C, kSampleLayoutKey);
    w.SetLayoutText(C, kSampleLayoutKey, 0, "sample_layout");
    const uint32_t start = Attrib::StringToKey("sample_start");
    const uint32_t checkpoint = Attrib::StringToKey("sample_checkpoint");
    w.Set(C, kSampleLayoutKey, R::kStart, start);
    w.Set(C, kSampleLayoutKey, R::kFinish, start);
    w.SetArray(C, kSampleLayoutKey, R::kCheckpoints, 4, 1, &checkpoint);

    // The grid: the player's car on the start line, the computer racers' in
    // a column 5 m to its left, the last beside it and the others ahead, so
    // that none of them starts behind it (headless, the player's car may
    // never move). The cars come down on their wheels from 1 m up.
    uint32_t grid[kQuickRaceGridPlaces];
    for (int i = 0; i < kQuickRaceGridPlaces; ++i) {
        const Vector3 at = i == kQuickRacePlayerPlace ? Vector3{0.0f, 1.0f, 0.0f}
                                                      : Vector3{-5.0f, 1.0f, 8.0f * float(2 - i)};
        const std::string name = "sample_grid_" + std::to_string(i + 1);
        AddMarker(w, C, name, at, ahead);
        grid[i] = Attrib::StringToKey(name.c_str());
    }

    const uint32_t race = Attrib::StringToKey(kQuickRaceCollection);
    w.AddCollection(C, race, RaceFlowScripts::FlowKey());
    w.SetLayoutText(C, race, 0, kQuickRaceCollection);
    w.SetLayoutText(C, race, 4, (std::string("gameplay/race/") + kQuickRaceCollection).c_str());
    w.SetText(C, race, R::kEventID, "QUICK");
    // A circuit race (kind 3, sub-type 0: race type 6) of laps.
    w.Set(C, race, R::kRaceKind, int32_t(3));
    w.Set(C, race, R::kRaceSubType, int32_t(0));
    SetRaceLaps(w, C, race, kQuickRaceLaps);
    w.Set(C, race, kLapRace, uint8_t(1));
    w.Set(C, race, R::kTrackLayout, kSampleLayoutKey);
    w.Set(C, race, kPlayerGridPlace, int32_t(kQuickRacePlayerPlace));
    w.SetArray(C, race, GRaceStatus::kGridMarkersAttribute, 4, kQuickRaceGridPlaces, grid);
    w.Set(C, race, Attrib::StringToKey(kFinishLine), Attrib::StringToKey("sample_finish_line"));
    w.Set(C, race, Attrib::StringToKey(kCheckpointGate), Attrib::StringToKey("sample_checkpoint_gate"));
    // Each opponent is the race database's default one.
    uint32_t opponents[kQuickRaceOpponents];
    for (uint32_t& o : opponents)
        o = R::kDefaultOpponent;
    w.SetArray(C, race, R::kOpponents, 4, kQuickRaceOpponents, opponents);

    // The computer racers: regular opponents of every hub level, each with
    // the sample car for grip races and the name its label gives.
    w.Define(C, GCharacterKeys::kOpponentType, int32, 4);
    w.Define(C, GOpponentKeys::kLevelMin, int32, 4);
    w.Define(C, GOpponentKeys::kLevelMax, int32, 4);
    w.Define(C, GCharacterKeys::kCarList, stringKey, 8, true);
    w.Define(C, kNameLabel, text, 4);
    const uint32_t characterBase = kKindBaseCollection[kKindCharacter];
    w.AddCollection(C, characterBase);
    w.SetLayout(C, characterBase, 20, uint8_t(1));
    uint32_t characters[kQuickRaceOpponents];
    for (int i = 0; i < kQuickRaceOpponents; ++i) {
        const Racer& r = kRacers[i];
        const uint32_t c = Attrib::StringToKey(r.collection);
        characters[i] = c;
        w.AddCollection(C, c, characterBase);
        w.SetLayoutText(C, c, 0, r.collection);
        w.SetLayoutText(C, c, 4, (std::string("gameplay/characters/") + r.collection).c_str());
        w.Set(C, c, kRuntimeKindAttribute, kCharacterKind);
        w.Set(C, c, GCharacterKeys::kOpponentType, int32_t(kOpponentRegular));
        w.Set(C, c, GOpponentKeys::kLevelMin, int32_t(0));
        w.Set(C, c, GOpponentKeys::kLevelMax, int32_t(10));
        w.SetStringKeyArray(C, c, GCharacterKeys::kCarList, {kRacerPresetRide});
        w.SetText(C, c, kNameLabel, r.label);
    }
    w.AddCollection(C, GOpponentKeys::kCharacterRoot);
    w.SetArray(C, GOpponentKeys::kCharacterRoot, kChildrenAttribute, 4, kQuickRaceOpponents, characters);

    // The sample track under the tracks' root, its one layout the circuit's:
    // the races on it know their track (race days are made per track), and
    // its location code names it.
    constexpr uint32_t kTracksRoot = 0x41B22371u;
    const uint32_t track = Attrib::StringToKey(kSampleTrackCollection);
    w.Define(C, DALLangHash::kLocationAttribute, int32, 4);
    w.AddCollection(C, kTracksRoot);
    w.SetArray(C, kTracksRoot, kChildrenAttribute, 4, 1, &track);
    w.AddCollection(C, track, kTracksRoot);
    w.SetArray(C, track, kChildrenAttribute, 4, 1, &kSampleLayoutKey);
    w.Set(C, track, DALLangHash::kLocationAttribute, kSampleTrackLocation);
}

void AddRacerPresetRide(Attrib::VaultWriter& w) {
    // The sample car as it comes, raced in grip (mode 0).
    const uint32_t P = FEBlueprintRide::kPresetRideClassKey;
    const uint32_t preset = Attrib::StringToKey(kRacerPresetRide);
    w.AddCollection(P, preset);
    w.SetText(P, preset, FEBlueprintRide::kPresetCarNameKey, "TESTCAR");
    w.Set(P, preset, DALCarAttributes::kPresetMode, int32_t(0));
    w.Set(P, preset, DALCarAttributes::kPresetLevel, int32_t(0));
}

std::vector<FEWriters::LanguageString> WithRacerNames(std::vector<FEWriters::LanguageString> strings) {
    for (const Racer& r : kRacers)
        strings.push_back({StringHash(r.label), r.name});
    return strings;
}

} // namespace SampleData
