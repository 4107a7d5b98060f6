#include "render/resources/PoseBatches.h"

namespace render {

void ReleasePoseBatches() {}

} // namespace render
