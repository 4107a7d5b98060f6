#include "render/post/VisualTreatment.h"

namespace render {

void CreateVisualTreatment() {}

void SetGradientParameters(eEffect&) {}

} // namespace render
