#pragma once
// The sample's loading and hub screens: "Loading.fng", "Loading_Tips.fng"
// and "Loading_Controller.fng", the car select "Car_Select.fng", the second
// player's "FePressStart.fng" and the hub's progress, first-visit / won /
// dominated and repair screens in the front-end bundle, and the shared
// loading textures "GLOBAL\LOADINGTEXTURES.BUN" with the tip pictures.
#include "files/writers/BundleWriter.h"
#include "tools/mkdata/SampleData.h"

#include <vector>

namespace SampleData {

void AddLoadingPackages(FileWriters::BundleWriter& bundle);
void AddLoadingFiles(std::vector<File>& files);

} // namespace SampleData
