#pragma once
// Filling and posting the collision report of a resolved contact: the
// record (Sim::Collision::Info) goes out in an ECollision event of the
// general queue and reaches the collision listeners of both owners.
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "game/events/Collision.h"
#include "physics/dynamics/Solver.h"
#include "world/collision/WCollisionData.h"

#include <cstdint>

class ISimable;
struct CollisionShape;

namespace Physics {

// A report with every word zero (no shape data).
Sim::Collision::Info NewReport();
void Put(float out[3], const Vector3& v);
// The handle of a simulated object as a report word (0 for none).
uint32_t HandleWord(const ISimable* owner);
// A surface collection as a report word.
uint32_t SurfaceWord(SurfaceAttributes surface);
// The first or second party's shape: centre, primitive id, orientation,
// half extents and type.
void PutFirstShape(Sim::Collision::Info& info, const CollisionShape& shape, uint32_t primitiveId);
void PutSecondShape(Sim::Collision::Info& info, const CollisionShape& shape, uint32_t primitiveId);
// The solver's outputs of the first party: normal and tangential relative
// velocity and the length of the normal impulse.
void PutSolverOutputs(Sim::Collision::Info& info, const Dynamics::SolverBody& first);
// Posts the report; false when the general queue had no room.
bool PostReport(const Sim::Collision::Info& info);

} // namespace Physics
