#include "render/effects/Batches.h"

namespace render {

void CreateSpareVertexBuffer() {}

void ReleaseSpareVertexBuffer() {}

void CreateWorldDecalBatches() {}

} // namespace render
