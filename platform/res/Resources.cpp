/*
 * Finds an embedded resource by scanning the generated table in order, ignoring ASCII case; the
 * first match wins.
 */
#include "platform/res/Resources.h"

#include "platform/res/ResourceTable.h"

#include <cstring>
#include <strings.h>

namespace platform::res {

const Resource* FindResource(const char* name) {
    if (name == nullptr) return nullptr;
    for (uint32_t i = 0; i < kResourceCount; ++i) {
        if (strcasecmp(kResources[i].name, name) == 0) return &kResources[i];
    }
    return nullptr;
}

} // namespace platform::res
