#pragma once
// The drivable test car of the sample data folder and how it is heard: the
// car "TESTCAR" as a complete physics car (vehicle, pvehicle, rigid-body
// specs, the keyboard's driving controls) with its audio behaviour and its
// engine sound set, the box it collides as, and the engine and exhaust
// sounds in "sound\Engine\": granular data whose grains each hold one engine
// cycle of kCylinders equal pulses and two loops recorded at 2,000 and
// 6,000 rpm (fundamental kCylinders x rpm / 120 Hz), cross-faded by engine
// speed; also the speech data the game's speech module loads.
#include "tools/mkdata/SampleData.h"

#include <cstdint>
#include <vector>

namespace Attrib {
class VaultWriter;
}
namespace FileWriters {
class BundleWriter;
}

namespace SampleData {

// The engine's cylinders and the recordings' engine-speed range.
inline constexpr int kCylinders = 8;
inline constexpr float kRecordedLowRpm = 1000.0f;
inline constexpr float kRecordedHighRpm = 7000.0f;
// The announcer's phrases: the countdown comment's tone and the race
// start's, in Hz.
inline constexpr float kAnnouncerCountdownHz = 1500.0f;
inline constexpr float kAnnouncerStartHz = 1800.0f;

// The car's collections and the speech event rules, into the global vault
// (which already holds the engine's throttle and the steering tables).
void AddTestCarDriving(Attrib::VaultWriter& globalVault);
// The car's collision box, into a bundle loaded at start-up.
void AddTestCarBounds(FileWriters::BundleWriter& bundle);
// The engine-sound track data and the speech data files.
std::vector<File> TestCarSoundFiles();
// The language collection's texts that name the speech data files, by
// layout offset.
std::vector<std::pair<uint32_t, const char*>> SpeechFileTexts();

} // namespace SampleData
