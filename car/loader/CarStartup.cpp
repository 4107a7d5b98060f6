#include "car/loader/CarStartup.h"

#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/loader/CarLoader.h"
#include "car/vinyl/VinylsFile.h"
#include "files/DataFileCheck.h"
#include "game/main/GameMain.h"
#include "render/resources/StreamingPacks.h"

namespace {

InitHook gPreviousBoot = nullptr;
InitHook gPreviousPools = nullptr;

bool BootDataStep(GameStartup& startup) {
    if (gPreviousBoot != nullptr && !gPreviousBoot(startup)) return false;
    // A missing or damaged headers file is reported by the loader; the
    // shared packs are then opened from disk and start-up goes on.
    LoadCarHeaders();
    // A shared texture pack that is there but damaged stops start-up, named;
    // a missing one leaves its cars without those textures.
    for (const char* name : kSharedCarTexturePacks) {
        if (render::eStreamingTexturePackRefused(name)) {
            startup.error = DamagedDataFileMessage(name);
            return false;
        }
    }
    InitCarSlotNameKeys();
    // The vinyls file's index; without it no vinyl can be read, and the car
    // data is used all the same.
    VinylsFile::LoadIndex();
    return true;
}

bool PoolsStep(GameStartup& startup) {
    if (gPreviousPools != nullptr && !gPreviousPools(startup)) return false;
    InitCarLoaderPools();
    CarTypeDatabase::InitCarTypeFileSizes();
    // The car loader starts empty.
    TheCarLoader().Start();
    return true;
}

} // namespace

void InstallCarStartup() {
    const InitHook boot = SetInitHook(InitStep::GlobalBundles, &BootDataStep);
    if (boot != &BootDataStep) gPreviousBoot = boot;
    const InitHook pools = SetInitHook(InitStep::CarAndRenderPools, &PoolsStep);
    if (pools != &PoolsStep) gPreviousPools = pools;
}
