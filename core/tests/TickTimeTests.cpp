/*
 * Checks times kept as ticks of 1/4000 second: their text form, the replaceable function that
 * writes the text, and a countdown. Format splits the ticks into hours, minutes, seconds and
 * hundredths and hands them with the flags to the installed writer. That writer is shared state,
 * so the test that replaces it puts the default back at its end; the expected texts in the other
 * test hold for the default writer only.
 */
#include "core/TickTime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// 4000 ticks make a second and 40 a hundredth, so 1:05.43 is 65 * 4000 + 43 * 40 = 261720.
int32_t Ticks(int h, int m, int s, int hundredths) {
    return ((h * 60 + m) * 60 + s) * 4000 + hundredths * 40;
}

std::string Format(int32_t ticks, unsigned flags) {
    char buf[TickTime::kDefaultTextSize];
    std::memset(buf, 'X', sizeof buf);
    TickTime::Format(ticks, buf, flags);
    return buf;
}

} // namespace

TEST(TickTime, DefaultFormatting) {
    struct Case {
        int32_t ticks;
        unsigned flags;
        const char* want;
    };
    const int32_t lap = Ticks(0, 1, 5, 43);
    // 7996 / 40 is 199.9, cut to 199 hundredths. INT_MIN is 536870.91 seconds, or 149:07:50.91, of
    // which the hours keep 49; its magnitude does not fit an int32_t, so plain negation would
    // overflow.
    const Case cases[] = {
        {0, 0, "0.00"}, // unset
        {0x7FFFFFFF, 0, "0.00"},
        {1000, 0, "0.25"},
        {7996, 0, "1.99"}, // hundredths are truncated
        {Ticks(0, 0, 5, 50), 0, "5.50"},
        {Ticks(0, 0, 12, 34), 0, "12.34"},
        {lap, 0, "1:05.43"},
        {Ticks(0, 10, 0, 0), 0, "10:00.00"},
        {Ticks(1, 2, 3, 4), 0, "1:02:03.04"},
        {lap, 16, "1:05"},
        {Ticks(1, 2, 3, 4), 16, "1:02:03"},
        {lap, 32, "00:01:05.43"},
        {lap, 4, "1:05.43"},
        // Signs: in place of a one-digit leading field's zero, otherwise in
        // front with the last character dropped unless flag 8 keeps it.
        {-lap, 0, "-1:05.43"},
        {-Ticks(0, 0, 5, 50), 9, "-5.50"},
        {-Ticks(0, 0, 12, 34), 0, "-12.3"},
        {-Ticks(0, 0, 12, 34), 8, "-12.34"},
        {Ticks(0, 0, 12, 34), 10, "+12.34"},
        {-Ticks(0, 0, 5, 50), 2, "+5.50"}, // a plus sign suppresses the minus
        {-lap, 16, "-1:05"},
        {-Ticks(0, 0, 0, 25), 8, "-0.25"},
        {-lap, 32 | 8, "-0:01:05.43"},
        {INT_MIN, 8, "-49:07:50.91"}, // hours keep their last two digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.ticks, c.flags), c.want) << c.ticks << " flags " << c.flags;
    TickTime::Format(1234, nullptr, 0); // a null buffer is ignored
}

namespace {
struct Seen {
    int h, m, s, f;
    unsigned flags;
} gSeen;
void RecordingWriter(char* dst, int h, int m, int s, int f, unsigned flags) {
    gSeen = {h, m, s, f, flags};
    dst[0] = '*';
    dst[1] = '\0';
}
} // namespace

TEST(TickTime, FormatHandsTheSplitTimeToTheInstalledWriter) {
    TickTime::SetTimeWriter(&RecordingWriter);
    char buf[8];
    TickTime::Format(-Ticks(2, 3, 4, 5), buf, 4);
    EXPECT_STREQ(buf, "*");
    EXPECT_EQ(gSeen.h, 2);
    EXPECT_EQ(gSeen.m, 3);
    EXPECT_EQ(gSeen.s, 4);
    EXPECT_EQ(gSeen.f, 5);
    // The fields arrive without a sign; the negative time shows only as flag 1, added to the
    // caller's 4.
    EXPECT_EQ(gSeen.flags, 4u | 1u);

    TickTime::Format(0x7FFFFFFF, buf, 16);
    EXPECT_EQ(gSeen.h + gSeen.m + gSeen.s + gSeen.f, 0);
    EXPECT_EQ(gSeen.flags, 16u);

    // Null brings back the default writer, which later Format calls rely on.
    TickTime::SetTimeWriter(nullptr);
    EXPECT_EQ(TickTime::GetTimeWriter(), &TickTime::DefaultTimeWriter);
    EXPECT_EQ(Format(4000, 0), "1.00");
}

TEST(TickTime, CountDown) {
    struct Case {
        int32_t start;
        float seconds;
        int32_t left;
        bool running;
    };
    // The result says whether time is left, so reaching exactly 0 gives false. The 1e30 row far
    // exceeds the range of an int, where a plain conversion is undefined, and NaN must take
    // nothing off.
    const Case cases[] = {
        {8000, 1.0f, 4000, true},
        {4000, 1.0f, 0, false},
        {100, 1.0f, 0, false},                 // stops at 0
        {0, 1.0f, 0, false},                   // not running
        {0x7FFFFFFF, 1.0f, 0x7FFFFFFF, false}, // untimed
        {8000, 0.0f, 8000, true},
        {8000, -1.0f, 8000, true},   // never counts up
        {8000, 0.0001f, 8000, true}, // 0.4 tick truncated
        {8000, 1e30f, 0, false},
        {8000, NAN, 8000, true},
    };
    for (const Case& c : cases) {
        int32_t t = c.start;
        EXPECT_EQ(TickTime::CountDown(t, c.seconds), c.running) << c.start << " - " << c.seconds;
        EXPECT_EQ(t, c.left) << c.start << " - " << c.seconds;
    }
}
