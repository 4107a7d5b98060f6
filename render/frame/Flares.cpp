#include "render/frame/Flares.h"

namespace render {

void CreateFlarePage() {}

void CreateHeadlights() {}

void CreateFlareBatch() {}

void ReleaseFlareBatch() {}

} // namespace render
