#include "physics/damage/DamageModels.h"

namespace DamageModels {

void ResetDamage(UCOM::Object*) {}

} // namespace DamageModels
