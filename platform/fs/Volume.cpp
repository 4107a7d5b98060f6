/*
 * Asks statvfs for a volume's block counts and turns them into the space a user may still write; a
 * failed query leaves zeros in the result.
 */
#include "platform/fs/Volume.h"

#include <cerrno>
#include <sys/statvfs.h>

namespace platform::fs {

Status QueryDiskSpace(const std::string& nativeFolder, DiskSpace& out) {
    out = DiskSpace{};
    struct statvfs vfs;
    if (::statvfs(nativeFolder.c_str(), &vfs) != 0) {
        const int err = errno;
        return MakeError(ErrorFromErrno(err), "cannot query free space", nativeFolder, err);
    }
    // The block counts are in units of f_frsize; f_bsize stands in when that is zero.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    out.freeClusters = vfs.f_bavail;
    out.totalClusters = vfs.f_blocks;
    out.clusterBytes = unit;
    out.freeBytes = static_cast<uint64_t>(vfs.f_bavail) * unit;
    return Status::Success();
}

} // namespace platform::fs
