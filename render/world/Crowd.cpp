#include "render/world/Crowd.h"

namespace render {

void SubmitCrowdBillboards(const eView&) {}

} // namespace render
