#include "render/lighting/Lighting.h"

namespace render {

namespace {
EffectWorldColours sColours{};
bool sColoursSet = false;
} // namespace

void UpdateViewLighting() {}

const EffectWorldColours* TimeOfDayColours() {
    return sColoursSet ? &sColours : nullptr;
}

void SetTimeOfDayColours(const EffectWorldColours& colours) {
    sColours = colours;
    sColoursSet = true;
}

void ClearTimeOfDayColours() {
    sColoursSet = false;
}

} // namespace render
