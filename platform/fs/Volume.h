#pragma once
#include "platform/fs/Status.h"

#include <cstdint>
#include <string>

namespace platform::fs {

// Free space of the volume that holds a folder.
struct DiskSpace {
    uint64_t freeClusters = 0;  // blocks the user may still write
    uint64_t totalClusters = 0; // blocks on the volume
    uint64_t clusterBytes = 0;  // bytes per block
    uint64_t freeBytes = 0;     // bytes the user may still write
};

Status QueryDiskSpace(const std::string& nativeFolder, DiskSpace& out);

} // namespace platform::fs
