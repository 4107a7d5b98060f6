#pragma once
// The program's embedded resources: named byte blocks built into the program
// from the files under platform/res/data (a file's name up to its first '.'
// is the resource name). Lookup ignores letter case, as resource names do.
#include <cstdint>

namespace platform::res {

struct Resource {
    const char* name;
    const uint8_t* data; // never null, even for an empty resource
    uint32_t size;
};

// The resource of that name, or null when there is none.
const Resource* FindResource(const char* name);

} // namespace platform::res
