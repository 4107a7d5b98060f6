#pragma once
// Writer of a car's audio collections into a vault being built: the engine
// sound set (its references to the engine mix data and the two engine banks,
// its levels, balance, the player's filter table, the limiter-tuning
// reference and keyed figures), the engine banks that name the engine-sound
// track data, and the limiter-tuning record (layouts in
// audio/game/objects/EngineSound.h and audio/game/car/CarAudio.h).
#include "attrib/writers/VaultWriter.h"

#include <cstdint>
#include <string>

namespace CarAudioWriter {

// Class keys the writer uses for the sets, banks, mix data and tuning.
inline constexpr uint32_t kEngineSoundSetClass = 0xE5E00001u;
inline constexpr uint32_t kEngineBankClass = 0xE5E00002u;
inline constexpr uint32_t kEngineMixDataClass = 0xE5E00003u;
inline constexpr uint32_t kLimiterTuningClass = 0xE5E00004u;

struct Filter {
    float bodyGain[2] = {1.0f, 1.0f}; // at the low and at the high variant
    float firingGain[2] = {1.0f, 1.0f};
    float bodyFrequency = 1000.0f;
    float bodyQ = 3.0f;
    float firingQ = 1.0f;
    float cylinders = 8.0f;
};

struct LimiterTuning {
    float throttleScale = 0.4f;
    float minimumDepth = 0.05f;
    float maximumDepth = 0.15f;
    float threshold = 0.99f;
    int32_t minimumCut = 1, minimumCycle = 2, maximumCut = 2, maximumCycle = 5;
    float loadFloor = 0.0f, loadCeiling = 0.05f, loadScale = 0.4f;
    float cutRandomness = 0.4f, longCutChance = 0.02f;
    int32_t longCutFrames = 10;
};

struct EngineSound {
    std::string name;        // the set's collection name
    std::string engineBank;  // bank B: the engine side's track data bank
    std::string exhaustBank; // bank A: the exhaust side's
    float exhaustBalance = 0.65f;
    uint16_t engineLevel = 32767;
    uint16_t exhaustLevel = 32767;
    int32_t variantTop = 1;
    int32_t variantBottom = 0;
    Filter engine, exhaust;
    float densityLow = 4.0f, densityHigh = 12.0f;
    bool limiter = true;
    LimiterTuning tuning;
    int32_t revVolume = 0x4000;
};

// Defines the classes (once per vault).
void DefineClasses(Attrib::VaultWriter& w);
// The set, its banks, its mix data and its limiter tuning; the set's key.
uint32_t AddEngineSound(Attrib::VaultWriter& w, const EngineSound& sound);

} // namespace CarAudioWriter
