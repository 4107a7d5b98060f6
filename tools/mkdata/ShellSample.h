#pragma once
// The sample's shell and race screens: the notice and legal screens, the
// movie screen, the splash, the dialog, the demonstration map with its two
// hub buttons (in the front-end bundle), and the in-game bundles of the
// demonstration pause menu, the demonstration results, the hub and the
// movie screen.
//
// Each screen is a titled text on the 640 x 480 canvas over the garage's
// backdrop; its package sends the pad messages (accept, back, start and
// the four directions) and the end of its transitions on to the game, and
// its buttons send their selection.
#include "attrib/writers/VaultWriter.h"
#include "files/writers/BundleWriter.h"
#include "tools/mkdata/SampleData.h"

#include <vector>

namespace SampleData {

// The shell screens' packages into the front-end bundle.
void AddShellPackages(FileWriters::BundleWriter& bundle);
// The pause, post-race, hub and movie bundles, as files of the sample.
void AddRaceScreenFiles(std::vector<File>& files);
// The front end's controls (its default and alternative configurations:
// the arrows, Enter, Escape, space and the buttons' keys on the front-end
// actions) and the pause request (Escape) in the driving configuration
// `drivingConfig`; after the controller class is defined.
void AddFrontEndControls(Attrib::VaultWriter& w, uint32_t drivingConfig);

} // namespace SampleData
