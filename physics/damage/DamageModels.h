#pragma once
// The vehicle damage state as the rigs reach it on their owner.
namespace UCOM {
class Object;
}

namespace DamageModels {

// Tells the owner's damage state that the car was repaired. The vehicle's
// damage state keeps no lights, zones or shock of its own yet, so there is
// nothing to clear.
void ResetDamage(UCOM::Object* owner);

} // namespace DamageModels
