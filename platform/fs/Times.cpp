/*
 * Reads a file's times from the system and restates them as wall-clock seconds from 2000.
 * ReadFileTimes asks statx first because it can report a birth time, and falls back to stat where
 * the kernel lacks that call. Each time goes through SecondsSince2000Local, which counts calendar
 * days with DaysFromCivil.
 */
#include "platform/fs/Times.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform::fs {

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years start in March here, so the leap day comes last. 2000-01-01 becomes year 1999, era 4,
    // yoe 399, doy 306 and doe 146037, which gives day 10957.
    y -= m <= 2;
    // Taking off 399 makes the division round down for negative years and keeps yoe within 0 to
    // 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

} // namespace

int64_t SecondsSince2000Local(int64_t unixSeconds) {
    if (unixSeconds < 0) return 0;
    const auto t = static_cast<time_t>(unixSeconds);
    if (static_cast<int64_t>(t) != unixSeconds) return 0;
    struct tm local;
    if (localtime_r(&t, &local) == nullptr) return 0;
    const int64_t days =
        DaysFromCivil(static_cast<int64_t>(local.tm_year) + 1900, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) -
        DaysFromCivil(2000, 1, 1);
    return days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

Status ReadFileTimes(const std::string& nativePath, FileTimes& out) {
    out = FileTimes{};
    struct statx sx;
    if (::statx(AT_FDCWD, nativePath.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        out.modification = SecondsSince2000Local(sx.stx_mtime.tv_sec);
        out.access = SecondsSince2000Local(sx.stx_atime.tv_sec);
        // statx can succeed without a birth time; the returned mask tells whether the field was
        // filled.
        out.creation =
            (sx.stx_mask & STATX_BTIME) ? SecondsSince2000Local(sx.stx_btime.tv_sec) : out.modification;
        return Status::Success();
    }
    if (errno != ENOSYS) {
        const int err = errno;
        return MakeError(ErrorFromErrno(err), "cannot read file times", nativePath, err);
    }
    struct stat st;
    if (::stat(nativePath.c_str(), &st) != 0) {
        const int err = errno;
        return MakeError(ErrorFromErrno(err), "cannot read file times", nativePath, err);
    }
    out.modification = SecondsSince2000Local(st.st_mtime);
    out.access = SecondsSince2000Local(st.st_atime);
    out.creation = out.modification;
    return Status::Success();
}

} // namespace platform::fs
