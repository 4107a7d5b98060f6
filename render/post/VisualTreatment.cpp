#include "render/post/VisualTreatment.h"

namespace render {

void CreateVisualTreatment() {}

void SetGradientParameters(eEffect&) {}

namespace {
int gMode = 0;
} // namespace

void ResetVisualTreatment() {
    gMode = 0;
}

void SetVisualTreatmentMode(int mode) {
    gMode = mode;
}

int VisualTreatmentMode() {
    return gMode;
}

} // namespace render
