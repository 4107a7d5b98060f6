/*
 * Connects the body passes to the simulation's hooks and the data access to its service; a failed
 * read yields 0, whatever was left in the value.
 */
#include "physics/PhysicsServices.h"

#include "game/sim/SimSystem.h"
#include "physics/RigidBody.h"
#include "physics/SimpleRigidBody.h"

namespace Physics {

int32_t ReadDataInt(int32_t item) {
    int32_t value = 0;
    return DataAccessService::Get().GetInt(item, value) ? value : 0;
}

void InstallRigidBodies(IDataAccess* dataAccess) {
    Sim::SetHook(Sim::HOOK_SIMPLE_BODY_PASS, &SimpleRigidBody::DoPass);
    Sim::SetHook(Sim::HOOK_COLLISION_PASS, &RigidBody::DoCollisionPass);
    DataAccessService::Install(dataAccess);
}

} // namespace Physics
