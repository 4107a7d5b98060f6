#include "gameplay/FESimActivity.h"

#include "core/Console.h"
#include "core/Math.h"
#include "core/Vector.h"
#include "files/ResourceFile.h"
#include "game/sim/SimSystem.h"
#include "platform/sys/Time.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/collision/WCollisionAssets.h"
#include "world/streaming/WorldMarkers.h"

namespace {

Sim::ActivityFactory::Prototype sRegister(UCrc32(FESimActivity::kName), &FESimActivity::Construct);

// The garage world the dyno loaded, or null.
ResourceFile* gGarageWorld = nullptr;

// Loads the garage world when no world's collision is in (a track's stays
// as it is); the run waits for it, as the car needs its floor from the
// first step. Without the file the car is made all the same.
void LoadGarageWorld() {
    if (gGarageWorld != nullptr || WCollisionAssets::Get() != nullptr) return;
    ResourceFile* file = LoadResourceFile(FESimActivity::kGarageWorldBundle, 3, 0, 0, 0, nullptr, nullptr);
    if (file == nullptr) return;
    while (file->IsLoading()) {
        ServiceResourceLoading();
        if (file->IsLoading()) platform::sys::SleepMs(2);
    }
    if (!file->IsLoaded() || file->GetSize() == 0) {
        ConsolePrintf("FESimActivity: cannot load %s\n", FESimActivity::kGarageWorldBundle);
        UnloadResourceFile(file);
        return;
    }
    gGarageWorld = file;
}

// Its chunks detach its marker and its floor; the collision registry its
// floor made goes with them.
void UnloadGarageWorld() {
    if (gGarageWorld == nullptr) return;
    UnloadResourceFile(gGarageWorld);
    gGarageWorld = nullptr;
    WCollisionAssets::Shutdown();
}

} // namespace

FESimActivity::FESimActivity(const Sim::Param& /*param*/) : Sim::Activity(0) {
    sCurrent = this;
}

FESimActivity::~FESimActivity() {
    RemoveCar();
    if (sCurrent == this) sCurrent = nullptr;
}

Sim::IActivity* FESimActivity::Construct(Sim::Param param) {
    return new FESimActivity(param);
}

void FESimActivity::RemoveCar() {
    if (ISimable* car = ISimable::FindInstance(mCar)) car->Kill();
    mCar = nullptr;
}

Vector3 FESimActivity::DynoCarPosition() {
    // The marker is in the world's axes (z up), the car in the simulation's.
    if (const WorldMarker* garage = FindMarkerByName("GarageMarker", 0))
        return RenderToSimAxes(garage->position[0], garage->position[1], garage->position[2]);
    return Vector3{0.0f, 0.0f, 0.0f};
}

bool FESimActivity::CreateDynoVehicle(const Attrib::Instance& physics, const RideInfo* ride, int flag) {
    if (physics.GetClassKey() != Physics::kPVehicleClassKey) return false;
    if (sCurrent == nullptr) {
        if (Sim::Exists()) return false; // a race or another game runs
        if (!Sim::Init(UCrc32(kName), Sim::Param{})) return false;
        if (sCurrent == nullptr) {
            Sim::Shutdown();
            return false;
        }
        // Kept by the activity itself, so it ends with the simulation it
        // belongs to whoever ends that.
        sCurrent->mStartedForDyno = true;
        Sim::Start();
    }
    FESimActivity* self = sCurrent;
    self->RemoveCar();
    LoadGarageWorld();
    VehicleParams params;
    params.driverClass = DRIVER_HUMAN;
    params.attributes = physics;
    params.rideInfo = ride;
    Vector3 position = DynoCarPosition();
    const Vector3 forward{0.0f, 0.0f, 1.0f};
    params.position = &position;
    params.forward = &forward;
    params.flags = uint32_t(flag);
    ISimable* made = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
    if (made == nullptr) return false;
    self->mCar = made->GetInstanceHandle();
    return true;
}

void FESimActivity::DynoEnded() {
    if (sCurrent != nullptr) {
        sCurrent->RemoveCar();
        if (sCurrent->mStartedForDyno) Sim::Shutdown();
    }
    UnloadGarageWorld();
}

bool FESimActivity::GarageWorldLoaded() {
    return gGarageWorld != nullptr;
}
