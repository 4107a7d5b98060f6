/*
 * Reads and drives cars for the recorder through what each vehicle offers: poses through its rigid
 * body, controls through IInput, gears through ITransmission, and the gearbox hold through the
 * scene cars. A car that is no longer listed gives false, -1 or no action. InstallCarReplay hands
 * the one static instance to the recorder's service, while the static sRecorderService ties the
 * recorder entity to the start and stop functions.
 */
#include "game/program/CarReplayWiring.h"

#include "ai/IInput.h"
#include "anim/cinematics/SceneCars.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "core/Hash.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cstdlib>
#include <cstring>

namespace {

// Compares addresses only and does not read through the pointer, so it can be asked about a car
// that is already gone. Other methods must call it before their first use of the car.
bool Alive(IVehicle* car) {
    if (car == nullptr) return false;
    for (unsigned i = 0, n = IVehicle::Count(VEHICLE_ALL); i < n; ++i)
        if (IVehicle::Get(VEHICLE_ALL, i) == car) return true;
    return false;
}

// Needs a car that has passed Alive, since it calls into it at once; null means that the car has
// no simable or no body.
IRigidBody* BodyOf(IVehicle* car) {
    ISimable* s = car->GetSimable();
    return s != nullptr ? s->GetRigidBody() : nullptr;
}

// The result starts as null, so a query that leaves it untouched reads as an interface the car
// doesn't offer; callers test for that.
template <class T> T* Find(IVehicle* car) {
    T* out = nullptr;
    car->QueryInterface(&out);
    return out;
}

ProgramCarReplayVehicles gVehicles;
Sim::IEntity* gRecorder = nullptr;

// Each simulation has one recorder entity from its start to its end.
void StartRecorder() {
    // A second start without a stop in between keeps the entity already made.
    if (gRecorder == nullptr)
        gRecorder = Sim::Entity::Create(UCrc32(NIS::CarRecorder::kClassName), Sim::Param());
}
void StopRecorder() {
    // The replay stops while its recorder entity is still held. Clearing the pointer after the
    // release lets the next StartRecorder make a new one.
    NIS::TheCarReplay().Stop();
    if (gRecorder != nullptr) gRecorder->Release();
    gRecorder = nullptr;
}
const Sim::Service sRecorderService(NIS::CarRecorder::kClassName, &StartRecorder, &StopRecorder);

} // namespace

int ProgramCarReplayVehicles::VehicleCount() {
    return static_cast<int>(IVehicle::Count(VEHICLE_ALL));
}

IVehicle* ProgramCarReplayVehicles::VehicleAt(int index) {
    // A negative index is turned away before the cast, which would make 4294967295 out of -1.
    return index >= 0 ? IVehicle::Get(VEHICLE_ALL, static_cast<unsigned>(index)) : nullptr;
}

bool ProgramCarReplayVehicles::ReadBody(IVehicle* car, Quaternion& orientation, Vector3& position) {
    if (!Alive(car)) return false;
    IRigidBody* b = BodyOf(car);
    if (b == nullptr) return false;
    orientation = b->GetOrientation();
    position = b->GetPosition();
    return true;
}

bool ProgramCarReplayVehicles::ReadControls(IVehicle* car, NIS::CarControls& out) {
    if (!Alive(car)) return false;
    IInput* input = Find<IInput>(car);
    if (input == nullptr) return false;
    out.steering = input->GetSteering();
    out.gas = input->GetGas();
    out.brake = input->GetBrake();
    out.handbrake = input->GetHandbrake();
    out.clutch = input->GetClutch();
    out.nitrous = input->IsNitrousOn();
    return true;
}

IVehicle* ProgramCarReplayVehicles::CreateCar(uint32_t collectionKey, int driverClass, uint32_t flags) {
    // The new car starts at the origin facing along +z. The parameters hold pointers to these two
    // locals, so both must live until CreateInstance has returned.
    const Vector3 position{0.0f, 0.0f, 0.0f};
    const Vector3 forward{0.0f, 0.0f, 1.0f};
    VehicleParams params;
    params.driverClass = static_cast<DriverClass>(driverClass);
    params.attributes = Attrib::Instance(Physics::kPVehicleClassKey, collectionKey);
    params.position = &position;
    params.forward = &forward;
    params.flags = flags;
    ISimable* made = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
    if (made == nullptr) return nullptr;
    IVehicle* car = nullptr;
    made->QueryInterface(&car);
    // A simable that is no vehicle can't be handed to the caller, so it is killed here and not
    // left running with nobody to end it.
    if (car == nullptr) made->Kill();
    return car;
}

void ProgramCarReplayVehicles::KillCar(IVehicle* car) {
    if (!Alive(car)) return;
    if (ISimable* s = car->GetSimable()) s->Kill();
}

std::vector<uint32_t> ProgramCarReplayVehicles::SceneCarKeys(const char* sceneName) {
    NIS::SceneCarList list = NIS::SceneCars().ReadSceneCars(Attrib::StringToKey(sceneName));
    // Keeps only the leading scripted entries: with five presets and a scripted count of 3, the
    // first three keys are returned.
    list.presets.resize(list.scripted);
    return list.presets;
}

void ProgramCarReplayVehicles::PrepareCar(IVehicle* car) {
    if (!Alive(car)) return;
    // The scene cars let go of the car before its input is cleared, so that playback begins
    // without their hold or leftover steering and gas.
    NIS::SceneCars().Stop(car);
    if (IInput* input = Find<IInput>(car)) input->ClearInput();
}

void ProgramCarReplayVehicles::DriveBody(IVehicle* car, const Quaternion& orientation,
                                         const Vector3& position, const Vector3& linearVelocity,
                                         bool stopTurning) {
    if (!Alive(car)) return;
    IRigidBody* b = BodyOf(car);
    if (b == nullptr) return;
    b->SetQuaternion(orientation);
    b->SetPosition(position);
    b->SetLinearVelocity(linearVelocity);
    // Position, orientation and linear velocity are replaced on each call, but the spin only on
    // request; otherwise the body keeps the angular velocity it has.
    if (stopTurning) b->SetAngularVelocity(Vector3{0.0f, 0.0f, 0.0f});
}

void ProgramCarReplayVehicles::DriveControls(IVehicle* car, const NIS::CarControls& c) {
    if (!Alive(car)) return;
    IInput* input = Find<IInput>(car);
    if (input == nullptr) return;
    input->SetSteering(c.steering);
    input->SetGas(c.gas);
    input->SetBrake(c.brake);
    input->SetClutch(c.clutch);
    input->SetHandbrake(c.handbrake);
    if (c.nitrous) input->SetNitrous(true);
}

void ProgramCarReplayVehicles::HoldGearbox(IVehicle* car) {
    if (Alive(car)) NIS::SceneCars().SetGearOverride(car, 1);
}

int ProgramCarReplayVehicles::GetGear(IVehicle* car) {
    // -1 stands both for a car that is gone and for one without a transmission.
    if (!Alive(car)) return -1;
    ITransmission* t = Find<ITransmission>(car);
    return t != nullptr ? t->GetGear() : -1;
}

void ProgramCarReplayVehicles::Shift(IVehicle* car, int gear) {
    if (!Alive(car)) return;
    if (ITransmission* t = Find<ITransmission>(car)) t->Shift(gear);
}

void ProgramCarReplayVehicles::ReleaseCar(IVehicle* car) {
    if (!Alive(car)) return;
    NIS::SceneCars().SetGearOverride(car, 0);
    if (IInput* input = Find<IInput>(car)) input->ClearInput();
}

void InstallCarReplay() {
    NIS::CarReplayVehiclesService::Install(&gVehicles);
    // The development switches stay off unless a developer sets
    // TARMAC_CAR_RECORDING: "file" records into the working folder's
    // recording file, "memory" into the ring that a replay scene plays.
    if (const char* mode = std::getenv("TARMAC_CAR_RECORDING")) {
        // Both switches are set from the same exact comparison, so "file" gives on and off,
        // "memory" off and on, and another word turns both off. With the variable unset neither is
        // touched.
        NIS::TheCarReplay().SetRecordSwitch(std::strcmp(mode, "file") == 0);
        NIS::TheCarReplay().SetMemorySwitch(std::strcmp(mode, "memory") == 0);
    }
}
