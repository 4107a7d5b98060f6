#pragma once
#include "platform/fs/Status.h"

#include <cstdint>
#include <string>

namespace platform::fs {

// A file's times in seconds since 1 January 2000 00:00 local time. Times
// before 1970 read as 0; times between 1970 and 2000 are negative.
struct FileTimes {
    int64_t creation = 0; // birth time where the file system keeps one, else the modification time
    int64_t modification = 0;
    int64_t access = 0;
};

// Converts seconds since the Unix epoch (UTC) to seconds since 1 January 2000
// 00:00 on the local clock (the wall-clock difference, as the local calendar
// shows both). Negative input gives 0.
int64_t SecondsSince2000Local(int64_t unixSeconds);

// Reads the times of a native path (following symbolic links).
Status ReadFileTimes(const std::string& nativePath, FileTimes& out);

} // namespace platform::fs
