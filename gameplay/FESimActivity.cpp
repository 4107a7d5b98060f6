#include "gameplay/FESimActivity.h"

#include "core/Math.h"
#include "core/Vector.h"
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
    if (sCurrent == nullptr) return;
    sCurrent->RemoveCar();
    if (sCurrent->mStartedForDyno) Sim::Shutdown();
}
