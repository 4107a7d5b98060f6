/*
 * Connects online car-state records with the live vehicles. Handles are resolved to vehicles
 * afresh on each call, so a car that has gone away gives a neutral answer rather than a dangling
 * pointer. VehicleCarBody wraps one vehicle while a record is applied to it, and a simulation task
 * steps the remote racers. Static objects register that task; the install supplies only the world.
 */
#include "game/program/OnlineCarStates.h"

#include "ai/IInput.h"
#include "ai/IVehicleCompanions.h"
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "game/sim/Activity.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "gameplay/GOnlinePeerRace.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/vehicle/RBVehicle.h"
#include "vehicle/VehicleMotion.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "world/collision/WCollisionMgr.h"

namespace {

// out starts null, so a car without the interface gives null as long as QueryInterface leaves it
// unwritten; callers test for that.
template <class T> T* Find(IVehicle& car) {
    T* out = nullptr;
    car.QueryInterface(&out);
    return out;
}

IRigidBody* BodyOf(IVehicle& car) {
    ISimable* s = car.GetSimable();
    return s != nullptr ? s->GetRigidBody() : nullptr;
}

int RaceType() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetRaceType() : -1;
}

// The record's axes in the world (rows of its rotation).
void Axes(const Quaternion& q, Vector3& up, Vector3& forward) {
    Matrix4 m;
    QuaternionToMatrix(q, m);
    up = {m.m[1][0], m.m[1][1], m.m[1][2]};
    forward = {m.m[2][0], m.m[2][1], m.m[2][2]};
}

Vector3 Plus(const Vector3& a, const Vector3& b, float s) {
    return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z};
}

} // namespace

// The handle carries an HSIMABLE as a plain number, with 0 for none. The table lookup, not a cast
// to an object, is what lets a stale handle come back as null.
IVehicle* CarStateVehicle(ShadowVehicle v) {
    if (v == 0) return nullptr;
    ISimable* simable = ISimable::FindInstance(reinterpret_cast<HSIMABLE>(static_cast<uintptr_t>(v)));
    if (simable == nullptr) return nullptr;
    IVehicle* car = nullptr;
    simable->QueryInterface(&car);
    return car;
}

// ---- the world

bool ProgramCarStateWorld::SimulationRunning() {
    return Sim::GetState() == Sim::STATE_RUNNING;
}

float ProgramCarStateWorld::MasterTime() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetMasterTimerTime() : 0.0f;
}

bool ProgramCarStateWorld::IsDragRace() {
    const int type = RaceType();
    // Both ends count: 16 and 22 are drag races, 15 and 23 are not, and neither is the -1 that
    // stands for no race.
    return type >= 16 && type <= 22;
}

bool ProgramCarStateWorld::IsCurrentRaceKind7() {
    return RaceTypeToRaceKind(RaceType()) == 7;
}

bool ProgramCarStateWorld::Exists(ShadowVehicle v) {
    return CarStateVehicle(v) != nullptr;
}

Vector3 ProgramCarStateWorld::Position(ShadowVehicle v) {
    IVehicle* car = CarStateVehicle(v);
    return car != nullptr ? car->GetPosition() : Vector3{0.0f, 0.0f, 0.0f};
}

bool ProgramCarStateWorld::AtRest(ShadowVehicle v) {
    IVehicle* car = CarStateVehicle(v);
    const ICollisionBody* body = car != nullptr ? Find<ICollisionBody>(*car) : nullptr;
    // A body that is not being modelled counts as at rest as well as a sleeping one; a missing
    // vehicle or collision body does not.
    return body != nullptr && (body->IsSleeping() || !body->IsModeling());
}

bool ProgramCarStateWorld::IsActive(ShadowVehicle v) {
    IVehicle* car = CarStateVehicle(v);
    return car != nullptr && car->IsActive();
}

int ProgramCarStateWorld::PhysicsMode(ShadowVehicle v) {
    IVehicle* car = CarStateVehicle(v);
    return car != nullptr ? car->GetActivityState() : 0;
}

void ProgramCarStateWorld::SetPhysicsMode(ShadowVehicle v, int mode) {
    if (IVehicle* car = CarStateVehicle(v)) car->SetActivityState(mode);
}

bool ProgramCarStateWorld::PlacementFailed(ShadowVehicle) {
    return false;
}

void ProgramCarStateWorld::Capture(ShadowVehicle v, QuantizedCarState& state, float time) {
    IVehicle* car = CarStateVehicle(v);
    // A record is produced even without a car: cleared, then stamped, in that order so that the
    // reset cannot wipe the time.
    if (car == nullptr || car->GetOwner() == nullptr) {
        state.Reset();
        state.time = time;
        return;
    }
    state.Capture(*car->GetOwner(), time);
}

bool ProgramCarStateWorld::IsOnGround(const Vector3& position) {
    float height = 0.0f;
    return FindWorldHeight(position, height, nullptr);
}

// The member hides the free function of the same name, so the call below needs its leading :: or
// it would look up this method instead.
void ProgramCarStateWorld::ApplyToVehicle(QuantizedCarState& state, ShadowVehicle v, int kind) {
    IVehicle* car = CarStateVehicle(v);
    if (car == nullptr) return;
    VehicleCarBody body(*car, IsDragRace());
    ::ApplyToVehicle(state, body, kind);
}

void ProgramCarStateWorld::ApplyDirect(const QuantizedCarState& state, ShadowVehicle v) {
    IVehicle* car = CarStateVehicle(v);
    if (car == nullptr) return;
    IRigidBody* rigid = BodyOf(*car);
    if (rigid == nullptr) return;
    VehicleCarBody body(*car, IsDragRace());
    // The record is const, so the fit works on a copy. If the fit finds no ground, the copy still
    // holds the record's own position and that is what the body gets.
    Vector3 position = state.position;
    body.GroundFit(state, position);
    // Written straight to the rigid body, not through VehicleCarBody::SetPosition, which would
    // prefer the IRBVehicle placement.
    rigid->SetPosition(position);
    rigid->SetQuaternion(state.orientation);
    rigid->SetAngularVelocity({state.angularVelocity.x, state.angularVelocity.y, state.angularVelocity.z});
    rigid->SetLinearVelocity(state.velocity);
}

// ---- one vehicle's body

VehicleCarBody::VehicleCarBody(IVehicle& vehicle, bool dragRace) : mVehicle(vehicle), mDragRace(dragRace) {}

Vector3 VehicleCarBody::Position() {
    IRigidBody* b = BodyOf(mVehicle);
    return b != nullptr ? b->GetPosition() : mVehicle.GetPosition();
}

Quaternion VehicleCarBody::Orientation() {
    IRigidBody* b = BodyOf(mVehicle);
    return b != nullptr ? b->GetOrientation() : Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
}

Vector3 VehicleCarBody::Velocity() {
    IRigidBody* b = BodyOf(mVehicle);
    return b != nullptr ? b->GetLinearVelocity() : Vector3{0.0f, 0.0f, 0.0f};
}

Vector3 VehicleCarBody::AngularVelocity() {
    IRigidBody* b = BodyOf(mVehicle);
    return b != nullptr ? b->GetAngularVelocity() : Vector3{0.0f, 0.0f, 0.0f};
}

void VehicleCarBody::SetPosition(const Vector3& p) {
    // Placement through IRBVehicle wins where the car has it; the early return keeps the body from
    // being positioned a second time.
    if (IRBVehicle* placement = Find<IRBVehicle>(mVehicle)) {
        placement->SetPositionAfterStep(p);
        return;
    }
    if (IRigidBody* b = BodyOf(mVehicle)) b->SetPosition(p);
}

void VehicleCarBody::SetOrientation(const Quaternion& q) {
    if (IRigidBody* b = BodyOf(mVehicle)) b->SetQuaternion(q);
}

void VehicleCarBody::SetVelocity(const Vector3& v) {
    if (IRigidBody* b = BodyOf(mVehicle)) b->SetLinearVelocity(v);
}

void VehicleCarBody::SetAngularVelocity(const Vector3& w) {
    if (IRigidBody* b = BodyOf(mVehicle)) b->SetAngularVelocity(w);
}

// True with at least one wheel down, except in the held state, where wheel contact is not
// consulted.
bool VehicleCarBody::HeldToGround() {
    if (mVehicle.GetActivityState() == IVehicle::STATE_HELD) return false;
    const IChassis* chassis = Find<IChassis>(mVehicle);
    return chassis != nullptr && chassis->GetNumWheelsOnGround() > 0;
}

// Every way out before the overrides leaves both position and the wheel compressions as they were,
// because the ground is probed first and the results are written last. A car with no wheel on the
// ground is not fitted, so one in the air keeps the record's height.
void VehicleCarBody::GroundFit(const QuantizedCarState& state, Vector3& position) {
    IChassis* chassis = Find<IChassis>(mVehicle);
    IRigidBody* rigid = BodyOf(mVehicle);
    if (chassis == nullptr || rigid == nullptr || chassis->GetNumWheelsOnGround() == 0) return;
    const float extent = rigid->GetDimension().y;
    Vector3 up, forward;
    Axes(state.orientation, up, forward);

    if (mDragRace) {
        // Along the car from its rear, lifted onto the road by the rear
        // wheel's radius less its compression.
        const float half = rigid->GetDimension().z;
        // With a level car facing +z at z 10 and half 2, the road is probed at z 8. Road height 3,
        // radius 0.35, extent 0.5 and compression 0.05 lift the point to 3.8, and moving 2 forward
        // brings it back to z 10. With the nose raised, that last move also raises the centre.
        Vector3 p = Plus(position, forward, -half);
        float height = 0.0f;
        if (!FindWorldHeight(p, height, nullptr)) return;
        p.y = height;
        p = Plus(p, up, chassis->GetWheelRadius(2) + extent - state.compression[2]);
        p = Plus(p, forward, half);
        for (int i = 0; i < 4; ++i)
            chassis->SetWheelCompressionOverride(i, state.compression[i]);
        position = p;
        return;
    }

    VehicleMotion::Frame frame;
    if (!VehicleMotion::FrameFromForward(forward, frame)) return;
    float height = 0.0f;
    if (!FindWorldHeight(position, height, nullptr)) return;
    Vector3 points[4], local[4];
    for (int i = 0; i < 4; ++i) {
        local[i] = chassis->GetWheelLocalPosition(i);
        // The offsets are flattened to the plane through the body's origin; the height each wheel
        // needs goes into points instead. Road 3, extent 0.5, radius 0.35 and compression 0.05
        // give 3.8.
        local[i].y = 0.0f;
        points[i] = Plus(position, VehicleMotion::ToWorld(frame, local[i]), 1.0f);
        if (!FindWorldHeight(points[i], height, nullptr)) return;
        points[i].y = height + extent + (chassis->GetWheelRadius(i) - state.compression[i]);
    }
    for (int i = 0; i < 4; ++i)
        chassis->SetWheelCompressionOverride(i, state.compression[i]);
    Vector3 fitted = position;
    VehicleMotion::FitToWheels(points, local, frame, fitted);
    position = fitted;
}

void VehicleCarBody::SetControls(float steering, float gas, float brake, float handbrake, bool nitrous) {
    IInput* input = Find<IInput>(mVehicle);
    if (input == nullptr) return;
    input->SetSteering(steering);
    input->SetGas(gas);
    input->SetBrake(brake);
    input->SetHandbrake(handbrake);
    input->SetNitrous(nitrous);
}

int VehicleCarBody::Gear() {
    const ITransmission* t = Find<ITransmission>(mVehicle);
    return t != nullptr ? t->GetGear() : 1;
}

void VehicleCarBody::SetGear(int gear) {
    if (ITransmission* t = Find<ITransmission>(mVehicle)) t->Shift(gear);
}

IAIVehicleGhost* VehicleCarBody::GhostDriver() {
    return Find<IAIVehicleGhost>(mVehicle);
}

// ---- the step

void UpdateRemoteCarStates(GOnlinePeerRace& peers, float frameTime) {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return;
    // Read once, so all racers in this step are updated for the same moment.
    const float now = CarStateWorldService::Get().MasterTime();
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const GRacerInfo* racer = race->GetRacerInfoByIndex(i);
        const GOpponent* opponent = racer != nullptr ? racer->opponent : nullptr;
        // A racer without an opponent record or simulable has no car to move, and a local one must
        // not be pulled toward received states.
        if (opponent == nullptr || opponent->IsLocal() || racer->simable == nullptr) continue;
        if (ExtrapolatedCar* car = peers.CarStatePlayer(opponent->GetKey()))
            car->Update(ISimable::HandleValue(racer->simable), frameTime, now);
    }
}

namespace {

// Each simulation steps the remote racers once per tick.
class OnlineCarStates final : public Sim::Entity {
public:
    static constexpr const char* kClassName = "OnlineCarStates";
    static constexpr unsigned kTaskList = 11;
    OnlineCarStates() : Sim::Entity(0) { mTask = AddTask(kTaskList, 1.0f); }
    // The task must go before the object does, or the scheduler would call OnTask on a destroyed
    // entity.
    ~OnlineCarStates() override { RemoveTask(mTask); }
    static Sim::IEntity* Construct(Sim::Param) { return new OnlineCarStates(); }
    void OnTask(Sim::HSIMTASK task, float dt) override {
        if (task == mTask) UpdateRemoteCarStates(TheOnlinePeerRace(), dt);
    }

private:
    Sim::HSIMTASK mTask;
};

// Registered under the hash of kClassName, the same key StartStates creates by; the two must stay
// equal or the create finds no prototype.
const Sim::EntityFactory::Prototype sStatesRow(UCrc32(OnlineCarStates::kClassName),
                                               &OnlineCarStates::Construct);

Sim::IEntity* gStates = nullptr;
void StartStates() {
    // A second start without a stop keeps the running entity, so the racers are not stepped twice
    // per tick.
    if (gStates == nullptr) gStates = Sim::Entity::Create(UCrc32(OnlineCarStates::kClassName), Sim::Param());
}
void StopStates() {
    if (gStates != nullptr) gStates->Release();
    gStates = nullptr;
}
const Sim::Service sStatesService(OnlineCarStates::kClassName, &StartStates, &StopStates);

ProgramCarStateWorld gWorld;

} // namespace

void InstallOnlineCarStates() {
    CarStateWorldService::Install(&gWorld);
}
