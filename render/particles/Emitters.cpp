#include "render/particles/Emitters.h"

namespace render {

void CreateSmokeBallResources() {}

} // namespace render
