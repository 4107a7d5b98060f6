#pragma once
// The build region: which market this build of the program serves. Start-up
// sets it; the front end and the save system ask it.
//
// Region numbers: 0 America, 1 Europe, 2 and above other markets. Europe is
// the one European region.

enum eBuildRegion : int {
    BUILD_REGION_AMERICA = 0,
    BUILD_REGION_EUROPE = 1,
};

int GetBuildRegion();
void SetBuildRegion(int region);

// True when the build region is one of the European regions.
bool IsEuropeanBuildRegion();
