#include "render/lighting/Sun.h"

#include "render/lighting/LightFlares.h"

namespace render {

void CreateSunAndSky() {
    eInitFlares();
}

void CreateSunQueries() {}

void ReleaseSunQueries() {}

void UpdateWorldFlareTypes() {}

} // namespace render
