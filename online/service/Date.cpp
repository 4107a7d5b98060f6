/*
 * Turns calendar dates and UTC date-times into checked fields, and back into text or seconds.
 * Parsed text and clock readings end in Set, which stores month and year before SetDay measures
 * the day against them; the date-time form runs that same check first and then adds its time
 * fields. DaysFromCivil does the calendar arithmetic that ToSeconds builds on. CompareDays gives
 * the order behind the range check, IsAfter and IsEarlier.
 */
#include "online/service/Date.h"

#include "core/Format.h"
#include "online/service/Helpers.h"
#include "platform/sys/Time.h"

#include <cstdio>
#include <cstring>

namespace Zorv {

namespace {

const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// 1 to 12, or 0 for an unknown name (any letter case).
int32_t MonthFromName(const char* name) {
    // Guards the loop below, which reads exactly three characters, and turns away the empty name
    // left by a scan that found nothing.
    if (std::strlen(name) != 3) return 0;
    for (int32_t m = 0; m < 12; ++m) {
        bool same = true;
        for (int i = 0; i < 3; ++i) {
            char c = name[i];
            if (c >= 'a' && c <= 'z') c = char(c - 32);
            if (c != kMonths[m][i]) same = false;
        }
        if (same) return m + 1;
    }
    return 0;
}

const char* MonthName(int32_t month) {
    return (month >= 1 && month <= 12) ? kMonths[month - 1] : "???";
}

// Compares (year, month, day): negative, 0 or positive.
int32_t CompareDays(int32_t y1, int32_t m1, int32_t d1, int32_t y2, int32_t m2, int32_t d2) {
    if (y1 != y2) return y1 < y2 ? -1 : 1;
    if (m1 != m2) return m1 < m2 ? -1 : 1;
    if (d1 != d2) return d1 < d2 ? -1 : 1;
    return 0;
}

} // namespace

int64_t DaysFromCivil(int64_t year, int32_t month, int32_t day) {
    // Counts January and February as the end of the year before, so that a leap day falls last in
    // its year.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too, which plain division would not: -1 gives era -1 and yoe
    // 399, keeping yoe within 0 to 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t mp = (month + 9) % 12;
    // Days before the month in a year that starts in March: April has mp 1 and gives 155 / 5 = 31,
    // the length of March.
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 +
    // 135080 - 719468 is 0.
    return era * 146097 + doe - 719468;
}

// ------------------------------------------------------------------ date

int32_t ZorvDate::DaysInMonth(int32_t m, int32_t y) {
    switch (m) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return IsLeapYear(y) ? 29 : 28;
    default:
        return 31;
    }
}

// The day goes last because its limit needs the other two: February 29 passes for 2000 but gives
// kDateBadDay for 1999.
int32_t ZorvDate::Set(int32_t m, int32_t d, int32_t y) {
    if (m < 1 || m > 12) return kDateBadMonth;
    month = uint8_t(m);
    const int16_t y16 = int16_t(y);
    if (y16 < 1900) return kDateBadYear;
    year = y16;
    return SetDay(d);
}

int32_t ZorvDate::SetDay(int32_t d) {
    // month is a public field and may hold anything, and DaysInMonth would give 31 for a month it
    // does not know.
    if (month < 1 || month > 12) return kDateBadMonth;
    if (d <= 0 || d > DaysInMonth(month, year)) return kDateBadDay;
    day = uint8_t(d);
    return kDateOk;
}

int32_t ZorvDate::FromText(const char* text) {
    if (text == nullptr) return kDateBadMonth;
    char name[4] = {};
    int d = 0, y = 0;
    // Fields the scan does not reach stay 0, so "JAN" alone ends as kDateBadYear, the year being
    // checked before the day.
    std::sscanf(text, "%3s-%2d-%4d", name, &d, &y);
    const int32_t m = MonthFromName(name);
    if (m == 0) return kDateBadMonth;
    return Set(m, d, y);
}

int32_t ZorvDate::SetNow() {
    platform::sys::CalendarFields t{};
    if (!platform::sys::LocalCalendarFields(platform::sys::CalendarTime(), &t)) return kDateBadTime;
    return Set(t.month + 1, t.day, t.year + 1900);
}

int32_t ZorvDate::ToText(char* buffer, int32_t size) const {
    return FormatStringN(buffer, size, "%3s-%d-%d", MonthName(month), int32_t(day), int32_t(year));
}

void ZorvDate::Copy(const ZorvDate& other) {
    month = other.month;
    day = other.day;
    year = other.year;
}

bool ZorvDate::IsAfter(const ZorvDate& date, const ZorvDate& limit) {
    return CompareDays(limit.year, limit.month, limit.day, date.year, date.month, date.day) < 0;
}

int32_t ZorvDate::Check(const DateRange& range, const ZorvDate& date) {
    if ((range.flags & 3) == 0) return 2;
    // Both ends belong to the range: with only a start of 1990-01-05, that day gives 0 and the day
    // before gives -1.
    if ((range.flags & 1) &&
        CompareDays(date.year, date.month, date.day, range.startYear, range.startMonth, range.startDay) < 0)
        return -1;
    if ((range.flags & 2) &&
        CompareDays(date.year, date.month, date.day, range.endYear, range.endMonth, range.endDay) > 0)
        return 1;
    return 0;
}

// ------------------------------------------------------------------ date-time

int32_t ZorvDateTime::SetDateTime(int32_t m, int32_t d, int32_t y, int32_t h, int32_t mi, int32_t s) {
    // A nonzero code is a failure. Each field is stored as soon as it passes, so a minute of 60
    // returns kDateBadMinute with the new date and hour already in place.
    if (const int32_t code = Set(m, d, y)) return code;
    if (h < 0 || h > 24) return kDateBadHour;
    hour = uint8_t(h);
    if (mi < 0 || mi > 59) return kDateBadMinute;
    minute = uint8_t(mi);
    if (s < 0 || s > 59) return kDateBadSecond;
    second = uint8_t(s);
    return kDateOk;
}

int32_t ZorvDateTime::FromText(const char* text) {
    if (text == nullptr) return kDateBadMonth;
    char name[4] = {};
    int d = 0, y = 0, h = 0, mi = 0, s = 0;
    // A text with the date alone is accepted as midnight, since the time parts start at 0; a
    // trailing "UTC" is not read.
    std::sscanf(text, "%3s-%2d-%4d %2d:%2d:%2d", name, &d, &y, &h, &mi, &s);
    const int32_t m = MonthFromName(name);
    if (m == 0) return kDateBadMonth;
    return SetDateTime(m, d, y, h, mi, s);
}

int32_t ZorvDateTime::SetNow() {
    return SetFromSeconds(platform::sys::CalendarTime());
}

int32_t ZorvDateTime::SetFromSeconds(int64_t seconds) {
    platform::sys::CalendarFields t{};
    if (!platform::sys::UtcCalendarFields(seconds, &t)) return kDateBadTime;
    SetDateTime(t.month + 1, t.day, t.year + 1900, t.hour, t.minute, t.second);
    return kDateOk;
}

int64_t ZorvDateTime::ToSeconds() const {
    // January 2 1970 01:02:03 gives 86400 + 3600 + 120 + 3 = 90123.
    return DaysFromCivil(year, month, day) * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
}

int32_t ZorvDateTime::ToText(char* buffer, int32_t size) const {
    return FormatStringN(buffer, size, "%3s-%02d-%4d %02d:%02d:%02d UTC", MonthName(month), int32_t(day),
                         int32_t(year), int32_t(hour), int32_t(minute), int32_t(second));
}

void ZorvDateTime::Copy(const ZorvDateTime& other) {
    ZorvDate::Copy(other);
    hour = other.hour;
    minute = other.minute;
    second = other.second;
}

bool ZorvDateTime::Equals(const ZorvDateTime& other) const {
    return year == other.year && month == other.month && day == other.day && hour == other.hour &&
           minute == other.minute && second == other.second;
}

bool ZorvDateTime::IsEarlier(const ZorvDateTime& other) const {
    const int32_t days = CompareDays(year, month, day, other.year, other.month, other.day);
    // The time of day matters only when the days are equal.
    if (days != 0) return days < 0;
    if (hour != other.hour) return hour < other.hour;
    if (minute != other.minute) return minute < other.minute;
    return second < other.second;
}

bool ZorvDateTime::IsEarlierOrSame(const ZorvDateTime& other) const {
    return IsEarlier(other) || Equals(other);
}

} // namespace Zorv
