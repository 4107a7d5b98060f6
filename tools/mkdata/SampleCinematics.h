#pragma once
// The sample's in-game cinematic: the scene list and start-location table
// in the global bundle, and the one scene "Intro01" (two race cars driven
// along their tracks and a character at the start line) in its bank file
// with its camera take, and the overlay-texture bundle intro scenes load.
#include "attrib/writers/VaultWriter.h"
#include "files/writers/BundleWriter.h"
#include "tools/mkdata/SampleData.h"

#include <cstdint>
#include <vector>

namespace SampleCinematics {

constexpr const char* kSceneName = "Intro01";
constexpr const char* kSceneBank = "NIS\\INTRO01.BUN";
// The take bundle context of scene takes.
constexpr uint32_t kSceneTakeContext = 0x80000003u;

// The scene's description (its "nis" collection) asks for one car of its
// own after the race's: the sample's car list holds the test car five times
// and the first four places are the race's cars.
constexpr const char* kSceneCar = "TESTCAR";
constexpr int kSceneCarsListed = 5;
// The scenes' descriptions, in the global vault.
void AddDescriptions(Attrib::VaultWriter& global);
// The scene tables container of the global bundle.
void AddSceneTables(FileWriters::BundleWriter& bundle);
// The scene's bank file and the overlay textures.
void AddFiles(std::vector<SampleData::File>& files);

} // namespace SampleCinematics
