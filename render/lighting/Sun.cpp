#include "render/lighting/Sun.h"

namespace render {

void CreateSunAndSky() {}

void CreateSunQueries() {}

void ReleaseSunQueries() {}

void UpdateFlareTimers() {}

void UpdateWorldFlareTypes() {}

} // namespace render
