#include "render/post/VisualTreatment.h"

namespace render {

void CreateVisualTreatment() {}

} // namespace render
