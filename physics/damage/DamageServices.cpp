/*
 * Makes the two damage pools at start-up, picks the rig for a car and passes damage problems on to
 * the registered reporter. Installing puts a step into the start-up hooks that runs the hook it
 * replaced before it makes the pools. The pool numbers live in file statics, where a negative
 * number means not made yet.
 */
#include "physics/damage/DamageServices.h"

#include "core/Console.h"
#include "core/MemoryPool.h"
#include "game/main/GameMain.h"
#include "physics/damage/AttachSystem.h"
#include "physics/damage/AttachSystemSD.h"

namespace Physics {

namespace {

int gDamagePool = -1;
int gDamageVBPool = -1;
InitHook gPreviousPoolsStep = nullptr;

// Returns -1 on any failure. A block that InitPool refuses is given back first, so a failed try
// keeps no memory.
int MakePool(int size, const char* name) {
    const int number = FindFreePoolNumber();
    if (number < 0) return -1;
    void* block = PoolMallocImpl(size, name, kMainPool);
    if (block == nullptr) return -1;
    if (!InitPool(number, block, size, name)) {
        PoolFree(block);
        return -1;
    }
    return number;
}

bool PoolsStep(GameStartup& startup) {
    if (gPreviousPoolsStep != nullptr && !gPreviousPoolsStep(startup)) return false;
    if (!CreateDamagePools()) {
        startup.error = "the damage pools could not be made";
        return false;
    }
    return true;
}

} // namespace

int GetDamagePool() {
    return gDamagePool;
}

int GetDamageVBPool() {
    return gDamageVBPool;
}

bool CreateDamagePools() {
    // Each pool is guarded by its own number, so a later call retries just the one that is still
    // missing.
    if (gDamageVBPool < 0) gDamageVBPool = MakePool(kDamageVBPoolSize, "DamageVBPool");
    if (gDamagePool < 0) gDamagePool = MakePool(kDamagePoolSize, "DamagePool");
    if (gDamageVBPool < 0 || gDamagePool < 0) ConsolePrintf("Physics: the damage pools could not be made\n");
    return gDamageVBPool >= 0 && gDamagePool >= 0;
}

namespace {
DamageProblemReport gProblemReport = nullptr;
} // namespace

void SetDamageProblemReport(DamageProblemReport report) {
    gProblemReport = report;
}

void ReportDamageProblem(const char* message) {
    if (gProblemReport != nullptr && message != nullptr) gProblemReport(message);
}

IAttachmentSystem* CreateAttachmentSystem(UCOM::Object* owner) {
    IAttachmentSystem* rig;
    if (DamageDetailService::Get().GetCarDamageDetail() != 0)
        rig = new AttachSystemInPhysics(owner);
    else
        rig = new AttachSystemInPhysicsSD(owner);
    rig->StartLoad();
    return rig;
}

void InstallDamageRig(IDamageDetail* detail, IDamageCarData* carData) {
    DamageDetailService::Install(detail);
    DamageCarDataService::Install(carData);
    const InitHook previous = SetInitHook(InitStep::CarAndRenderPools, &PoolsStep);
    // On a second install the hook found here is PoolsStep itself; storing it would make PoolsStep
    // call itself without end.
    if (previous != &PoolsStep) gPreviousPoolsStep = previous;
}

} // namespace Physics
