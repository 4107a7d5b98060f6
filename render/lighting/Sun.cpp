#include "render/lighting/Sun.h"

namespace render {

void CreateSunAndSky() {}

void CreateSunQueries() {}

void ReleaseSunQueries() {}

void UpdateFlareTimers() {}

} // namespace render
