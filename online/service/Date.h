#pragma once
// Dates in the service's month-name text form ("JAN-5-1990") and
// date-times in UTC ("JAN-05-1990 00:00:00 UTC"). Every field is checked;
// a negative code names the first field out of range.
#include <cstdint>

namespace Zorv {

enum DateCode : int32_t {
    kDateOk = 0,
    kDateBadTime = -1,
    kDateBadMonth = -2,
    kDateBadDay = -3,
    kDateBadYear = -4,
    kDateBadHour = -5,
    kDateBadMinute = -6,
    kDateBadSecond = -7,
};

// A validity range: flags bit 0 a start is set, bit 1 an end.
struct DateRange {
    uint8_t flags;
    uint8_t startMonth;
    uint8_t startDay;
    int16_t startYear;
    uint8_t endMonth;
    uint8_t endDay;
    int16_t endYear;
};

class ZorvDate {
public:
    ZorvDate() = default;
    virtual ~ZorvDate() = default;

    virtual int32_t FromText(const char* text);
    // Today's local date.
    virtual int32_t SetNow();
    // "%3s-%d-%d", cut to the buffer; the characters written.
    virtual int32_t ToText(char* buffer, int32_t size) const;
    virtual bool IsInRange(const DateRange& range) const { return Check(range, *this) == 0; }
    virtual bool IsBeforeRange(const DateRange& range) const { return Check(range, *this) < 0; }
    virtual bool IsAfterRange(const DateRange& range) const { return Check(range, *this) > 0; }

    // Month, then year, then day: a failing check returns at once, so the
    // fields before it stay changed.
    int32_t Set(int32_t month, int32_t day, int32_t year);
    int32_t SetDay(int32_t day);
    void Copy(const ZorvDate& other);
    // True when the limit is earlier than the date.
    static bool IsAfter(const ZorvDate& date, const ZorvDate& limit);
    // 2 without a range; -1 before its start, 1 after its end, else 0.
    static int32_t Check(const DateRange& range, const ZorvDate& date);
    static int32_t DaysInMonth(int32_t month, int32_t year);

    uint8_t month = 1;
    uint8_t day = 1;
    int16_t year = 1970;
};

class ZorvDateTime : public ZorvDate {
public:
    int32_t FromText(const char* text) override;
    // The current UTC time.
    int32_t SetNow() override;
    int32_t ToText(char* buffer, int32_t size) const override;

    int32_t SetDateTime(int32_t month, int32_t day, int32_t year, int32_t hour, int32_t minute,
                        int32_t second);
    // 0, or -1 when the value cannot be broken down into UTC fields.
    int32_t SetFromSeconds(int64_t seconds);
    // Seconds since 1970-01-01 00:00 UTC of the fields taken as UTC.
    int64_t ToSeconds() const;
    void Copy(const ZorvDateTime& other);
    bool Equals(const ZorvDateTime& other) const;
    bool IsEarlier(const ZorvDateTime& other) const;
    bool IsEarlierOrSame(const ZorvDateTime& other) const;

    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
};

// Days from 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int32_t month, int32_t day);

} // namespace Zorv
