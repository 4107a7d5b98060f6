#pragma once
// Time reads, all taken from the current clock (platform/sys/Clock.h).
#include <cstdint>

namespace platform::sys {

// Milliseconds on the monotonic clock, truncated to 32 bits (wraps about
// every 49.7 days). Compare two readings by unsigned difference; deadlines
// of the timed waits are absolute readings of this count.
uint32_t TickCountMs();
// Makes the tick count read `start` now (tests use 0xFFFF0000 to cross the
// wrap soon); later readings keep counting from there.
void SetTickCountStart(uint32_t start);

// The multimedia time: a second 32-bit millisecond count with 1 ms
// resolution and its own settable start.
uint32_t MultimediaTimeMs();
void SetMultimediaTimeStart(uint32_t start);

// The performance counter (monotonic) and its frequency in counts per second.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

// The processor cycle counter: monotonic, only differences mean anything.
uint64_t CycleCounter();

// Calendar time in seconds since 1970-01-01 00:00 UTC.
int64_t CalendarTime();

// A calendar time broken down; fields as in C's struct tm (year since 1900,
// month 0-11, day of week 0 = Sunday, day of year 0-365).
struct CalendarFields {
    int second;
    int minute;
    int hour;
    int day;
    int month;
    int year;
    int weekday;
    int yearday;
    int isDst;
};
// Break a calendar time down in local time or UTC; false when it cannot be
// represented.
bool LocalCalendarFields(int64_t time, CalendarFields* out);
bool UtcCalendarFields(int64_t time, CalendarFields* out);

// Gives up the calling thread for ms milliseconds on the current clock;
// 0 only yields.
void SleepMs(uint32_t ms);
void YieldThread();

} // namespace platform::sys
