/*
 * Keeps one process-wide region number, America until the setter changes it, and tests membership
 * by scanning a small table.
 */
#include "core/BuildRegion.h"

namespace {
constinit int gBuildRegion = BUILD_REGION_AMERICA;
constexpr int kEuropeanRegions[] = {BUILD_REGION_EUROPE};
} // namespace

int GetBuildRegion() {
    return gBuildRegion;
}
void SetBuildRegion(int region) {
    gBuildRegion = region;
}

bool IsEuropeanBuildRegion() {
    for (int r : kEuropeanRegions)
        if (r == gBuildRegion) return true;
    return false;
}
