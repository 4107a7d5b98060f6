/*
 * Keeps the sky parameter pointer and answers the shader level and the box test with fixed values.
 */
#include "render/handoff/ViewSetUp.h"

namespace render {

void SetUpViewFromCamera(int, float) {}

void ResetViewToIdentity(int) {}

void CreateSkyParameters() {}

int MeasureShaderLevel() {
    return kUnmeasuredShaderLevel;
}

void eLookupSpecialTextures() {}

namespace {
// Borrowed: nothing here frees the set, so it must outlive its use.
const SkyParameters* gSkyParameters = nullptr;
} // namespace

const SkyParameters* GetSkyParameters() {
    return gSkyParameters;
}

void SetSkyParameters(const SkyParameters* parameters) {
    gSkyParameters = parameters;
}

int ViewBoxVisibleState(int, const float*, const float*, const float*) {
    return 2;
}

} // namespace render
