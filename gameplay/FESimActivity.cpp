#include "gameplay/FESimActivity.h"

#include "core/Math.h"
#include "game/sim/SimSystem.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/streaming/WorldMarkers.h"

namespace {

Sim::ActivityFactory::Prototype sRegister(UCrc32(FESimActivity::kName), &FESimActivity::Construct);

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

bool FESimActivity::CreateDynoVehicle(const Attrib::Instance& physics, const RideInfo* ride, int flag) {
    if (physics.GetClassKey() != Physics::kPVehicleClassKey) return false;
    if (sCurrent == nullptr) {
        if (Sim::Exists()) return false; // a race or another game runs
        if (!Sim::Init(UCrc32(kName), Sim::Param{})) return false;
        sStartedHere = true;
        Sim::Start();
    }
    FESimActivity* self = sCurrent;
    if (self == nullptr) return false;
    self->RemoveCar();
    VehicleParams params;
    params.driverClass = DRIVER_HUMAN;
    params.attributes = physics;
    params.rideInfo = ride;
    // On the garage's marker when the loaded world has one.
    Vector3 position{0.0f, 0.0f, 0.0f};
    const Vector3 forward{0.0f, 0.0f, 1.0f};
    if (const WorldMarker* garage = FindMarkerByName("GarageMarker", 0))
        position = Vector3{garage->position[0], garage->position[1], garage->position[2]};
    params.position = &position;
    params.forward = &forward;
    params.flags = uint32_t(flag);
    ISimable* made = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
    if (made == nullptr) return false;
    self->mCar = made->GetInstanceHandle();
    return true;
}

void FESimActivity::DynoEnded() {
    if (sCurrent != nullptr) sCurrent->RemoveCar();
    if (sStartedHere) {
        sStartedHere = false;
        Sim::Shutdown();
    }
}
