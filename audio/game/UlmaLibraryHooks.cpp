/*
 * Hands the legacy library's functions to the module loader, and wraps the loader's argument-free
 * updater in a service node so that the library's list can call it.
 */
#include "audio/game/UlmaLibraryHooks.h"

#include "audio/codecs/legacy/TamselService.h"
#include "audio/codecs/legacy/TamselServices.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "audio/engine/modules/Ulma.h"
#include "audio/engine/modules/UlmaHost.h"
#include "audio/engine/modules/UlmaSoundControl.h"

namespace {

// The updater's node in the service list; the list runs it at every tick.
TamselServiceNode gUpdaterNode = {};
bool gUpdaterLinked = false;

void RunUpdater(void* updater) {
    // The updater travels as the node's user pointer and is cast back here to the type it had in
    // AddUpdater.
    reinterpret_cast<void (*)()>(updater)();
}

void AddUpdater(void (*updater)()) {
    // There is one node, so a second updater is ignored until the first is removed.
    if (gUpdaterLinked) return;
    gUpdaterNode = TamselServiceNode{nullptr, nullptr, RunUpdater, reinterpret_cast<void*>(updater)};
    TamselLinkServiceNode(&gUpdaterNode);
    gUpdaterLinked = true;
}

void RemoveUpdater(void (*)()) {
    if (!gUpdaterLinked) return;
    TamselUnlinkServiceNode(&gUpdaterNode);
    gUpdaterLinked = false;
}

} // namespace

void InstallUlmaLibraryHooks() {
    UlmaSetLibraryHooks({TamselIsRunning, AddUpdater, RemoveUpdater, TamselSetFirstShutdownHook});
    UlmaSetHostServices({TamselRandom, TamselSine});
    UlmaInstallHostFunctions();
    UlmaSetShutdownReset(UlmaResetVoiceFactory);
}
