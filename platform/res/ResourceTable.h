#pragma once
// The table generated at build time from platform/res/data.
#include "platform/res/Resources.h"

namespace platform::res {

extern const Resource kResources[];
extern const uint32_t kResourceCount;

} // namespace platform::res
