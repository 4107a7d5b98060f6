#include "render/handoff/ViewSetUp.h"

namespace render {

void SetUpViewFromCamera(int, float) {}

void ResetViewToIdentity(int) {}

void CreateSkyParameters() {}

int MeasureShaderLevel() {
    return kUnmeasuredShaderLevel;
}

} // namespace render
