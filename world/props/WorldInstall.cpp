/*
 * Runs the world's own wiring first, then installs its props.
 */
#include "world/props/WorldInstall.h"

#include "world/WorldStartup.h"
#include "world/props/Props.h"

void InstallWorld() {
    WorldWiring::Install();
    Props::Install();
}
