#include "physics/PhysicsServices.h"

#include "game/sim/SimSystem.h"
#include "physics/RigidBody.h"
#include "physics/SimpleRigidBody.h"

namespace Physics {

namespace {

class NullDataAccess final : public IDataAccess {
public:
    bool GetInt(int32_t, int32_t&) override { return false; }
};

class NoRace final : public IRaceStatus {
public:
    bool GetRacerProgress(const ISimable&, float&) override { return false; }
};

class NoReplay final : public ICarReplay {
public:
    bool IsReplaying() override { return false; }
};

NullDataAccess gNullDataAccess;
NoRace gNoRace;
NoReplay gNoReplay;
IDataAccess* gDataAccess = &gNullDataAccess;
IRaceStatus* gRaceStatus = &gNoRace;
ICarReplay* gCarReplay = &gNoReplay;

} // namespace

IDataAccess& GetDataAccess() {
    return *gDataAccess;
}

IRaceStatus& GetRaceStatus() {
    return *gRaceStatus;
}

ICarReplay& GetCarReplay() {
    return *gCarReplay;
}

void SetCarReplay(ICarReplay* replay) {
    gCarReplay = replay != nullptr ? replay : &gNoReplay;
}

void SetDataAccess(IDataAccess* access) {
    gDataAccess = access != nullptr ? access : &gNullDataAccess;
}

void SetRaceStatus(IRaceStatus* status) {
    gRaceStatus = status != nullptr ? status : &gNoRace;
}

int32_t ReadDataInt(int32_t item) {
    int32_t value = 0;
    return gDataAccess->GetInt(item, value) ? value : 0;
}

void InstallRigidBodies(IDataAccess* dataAccess) {
    Sim::SetHook(Sim::HOOK_SIMPLE_BODY_PASS, &SimpleRigidBody::DoPass);
    Sim::SetHook(Sim::HOOK_COLLISION_PASS, &RigidBody::DoCollisionPass);
    SetDataAccess(dataAccess);
}

} // namespace Physics
