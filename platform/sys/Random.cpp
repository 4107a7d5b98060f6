/*
 * Fills a buffer from getrandom, looping because one call may give fewer bytes than asked or be
 * interrupted by a signal before giving any.
 */
#include "platform/sys/Random.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace platform::sys {

bool OsRandomBytes(void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t n = ::getrandom(out, count, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        out += n;
        count -= size_t(n);
    }
    return true;
}

} // namespace platform::sys
