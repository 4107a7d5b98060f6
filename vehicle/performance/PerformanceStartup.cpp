/*
 * Chains the loading of the performance tables onto a start-up step, after the hook already there,
 * whose failure stops the step.
 */
#include "vehicle/performance/PerformanceStartup.h"

#include "game/main/GameMain.h"
#include "vehicle/performance/PerformanceMetrics.h"

namespace {

InitHook gPrevious = nullptr;

bool LoadTablesStep(GameStartup& startup) {
    if (gPrevious != nullptr && !gPrevious(startup)) return false;
    Physics::LoadPerformanceTables();
    return true;
}

} // namespace

void InstallPerformanceTables() {
    const InitHook previous = SetInitHook(InitStep::GlobalBundles, &LoadTablesStep);
    // Storing the step itself after a second install would make it call itself endlessly.
    if (previous != &LoadTablesStep) gPrevious = previous;
}
