// 64-bit time_t on i386, so calendar times past 2038 break down correctly.
#define _FILE_OFFSET_BITS 64
// The C library accepts this only together with 64-bit file offsets, and both must be defined
// before the first system header.
#define _TIME_BITS 64

#include "platform/sys/Time.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Wait.h"

#include <atomic>
#include <ctime>
#include <sched.h>

namespace platform::sys {

namespace {

// Added to the clock's milliseconds (mod 2^32) to give each count.
std::atomic<uint32_t> gTickOffset{0};
std::atomic<uint32_t> gMultimediaOffset{0};

// Keeps the low 32 bits of the millisecond count, so 4294967297 ms reads as 1.
uint32_t MsOn(Clock& clock) {
    return uint32_t(clock.NowNs() / 1000000u);
}

bool Breakdown(int64_t time, CalendarFields* out, bool local) {
    if (!out) return false;
    const time_t t = time_t(time);
    // Where time_t has 32 bits, 2^32 + 5 would be cut to 5 and give a wrong date; the round trip
    // catches that.
    if (int64_t(t) != time) return false;
    tm fields{};
    if (!(local ? localtime_r(&t, &fields) : gmtime_r(&t, &fields))) return false;
    out->second = fields.tm_sec;
    out->minute = fields.tm_min;
    out->hour = fields.tm_hour;
    out->day = fields.tm_mday;
    out->month = fields.tm_mon;
    out->year = fields.tm_year;
    out->weekday = fields.tm_wday;
    out->yearday = fields.tm_yday;
    out->isDst = fields.tm_isdst;
    return true;
}

} // namespace

uint32_t TickCountOn(Clock& clock) {
    return MsOn(clock) + gTickOffset.load(std::memory_order_relaxed);
}

uint32_t TickCountMs() {
    return TickCountOn(CurrentClock());
}

void SetTickCountStart(uint32_t start) {
    // The subtraction wraps modulo 2^32: start 1000 at reading 5000 stores 4294963296, and 10 ms
    // later 5010 plus that gives 1010. The offset fits the clock current at this moment, so it has
    // to be set again after the clock is changed.
    gTickOffset.store(start - MsOn(CurrentClock()));
}

uint32_t MultimediaTimeMs() {
    return MsOn(CurrentClock()) + gMultimediaOffset.load(std::memory_order_relaxed);
}

void SetMultimediaTimeStart(uint32_t start) {
    gMultimediaOffset.store(start - MsOn(CurrentClock()));
}

int64_t PerformanceCounter() {
    return int64_t(CurrentClock().NowNs());
}

int64_t PerformanceFrequency() {
    // PerformanceCounter counts nanoseconds, so the two must change together.
    return 1000000000;
}

uint64_t CycleCounter() {
    return CurrentClock().CycleCount();
}

int64_t CalendarTime() {
    return CurrentClock().CalendarSeconds();
}

bool LocalCalendarFields(int64_t time, CalendarFields* out) {
    return Breakdown(time, out, true);
}

bool UtcCalendarFields(int64_t time, CalendarFields* out) {
    return Breakdown(time, out, false);
}

void SleepMs(uint32_t ms) {
    CurrentClock().Sleep(ms);
}

void YieldThread() {
    sched_yield();
}

} // namespace platform::sys
