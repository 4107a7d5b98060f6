#pragma once
// The tyres' skid sound module: one class, "FX_SKID_NG" of the game's
// surface sounds, whose instances take the skid voice's words as their
// parameters and play the bank's one sample while the wheel slides: its
// volume follows the slide word, its pitch the pitch word, and a sample
// that has ended starts again while the slide lasts. Shared by
// tarmac-mkdata and the tests.
#include "audio/engine/modules/writers/UlmaModuleWriter.h"

#include <cstdint>
#include <vector>

constexpr uint16_t kSkidVriskModule = 30723;
constexpr uint16_t kSkidClassEntry = 29935;
constexpr const char* kSkidClassName = "FX_SKID_NG";
// The skid voice's words (the class's parameters): 26, the pitch the 16th
// (4,096 a unit), the slide the 20th (0 to 65,534).
constexpr int kSkidParameters = 26;
constexpr int kSkidPitchWord = 16;
constexpr int kSkidSlideWord = 20;

// Where the class keeps its own words (offsets inside an instance).
struct SkidModuleLayout {
    uint32_t status;  // the sound control's last step result
    uint32_t updates; // updates run
    uint32_t control; // the sound control
};

UlmaWriterImage WriteSkidSoundModule(const std::vector<uint8_t>& sample, SkidModuleLayout* layout = nullptr);
