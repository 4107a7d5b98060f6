/*
 * Turns tick counts into text and runs countdowns. Format splits a count into fields and passes
 * them to the writer from GetTimeWriter, which is DefaultTimeWriter unless another is installed.
 * The default writer builds the text in a local buffer, fits the sign and copies the result out.
 * CountDown stands apart and works only on the caller's count.
 */
#include "core/TickTime.h"

#include <cstring>

namespace {

constexpr int64_t kTicksPerHour = 14400000;
constexpr int64_t kTicksPerMinute = 240000;
constexpr int64_t kTicksPerHundredth = 40;

// Constant-initialised: null means the default writer.
TickTime::TimeWriter gTimeWriter = nullptr;

// Writes the last two digits of a value.
int PutTwoDigits(char* out, int value) {
    // Widened before negating because the lowest int has no positive counterpart. 123 gives "23"
    // and -5 gives "05".
    const int64_t v = value < 0 ? -static_cast<int64_t>(value) : value;
    const int d = static_cast<int>(v % 100);
    out[0] = static_cast<char>('0' + d / 10);
    out[1] = static_cast<char>('0' + d % 10);
    return 2;
}

} // namespace

void TickTime::SetTimeWriter(TimeWriter writer) {
    gTimeWriter = writer;
}

TickTime::TimeWriter TickTime::GetTimeWriter() {
    return gTimeWriter != nullptr ? gTimeWriter : &DefaultTimeWriter;
}

void TickTime::Format(int32_t ticks, char* buffer, unsigned flags) {
    if (buffer == nullptr) return;
    int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
    if (IsSet(ticks)) {
        int64_t t = ticks;
        if (t < 0) {
            t = -t;
            if ((flags & kPlusSign) == 0) flags |= kMinusSign;
        }
        // Each step divides what the larger unit left over: 250060 ticks give 0 hours, 1 minute, 2
        // seconds and 51 hundredths, and the last 20 ticks are dropped.
        hours = static_cast<int>(t / kTicksPerHour);
        t %= kTicksPerHour;
        minutes = static_cast<int>(t / kTicksPerMinute);
        t %= kTicksPerMinute;
        seconds = static_cast<int>(t / kTicksPerSecond);
        t %= kTicksPerSecond;
        hundredths = static_cast<int>(t / kTicksPerHundredth);
    }
    GetTimeWriter()(buffer, hours, minutes, seconds, hundredths, flags);
}

void TickTime::DefaultTimeWriter(char* destination, int hours, int minutes, int seconds, int hundredths,
                                 unsigned flags) {
    if (destination == nullptr) return;
    // One spare place in front for a sign that moves the text right.
    char buf[kDefaultTextSize + 2];
    char* text = buf + 1;
    int len = 0;

    const int fields[3] = {hours, minutes, seconds};
    // Index of the first field to write; 3 means that hours, minutes and seconds are all 0.
    int lead = 3;
    if (hours != 0 || (flags & kAlwaysHours) != 0)
        lead = 0;
    else if (minutes != 0)
        lead = 1;
    else if (seconds != 0)
        lead = 2;
    const bool allZero = lead == 3;

    if (allZero) {
        text[len++] = '0';
        text[len++] = '.';
    } else {
        for (int i = lead; i < 3; ++i) {
            len += PutTwoDigits(text + len, fields[i]);
            text[len++] = i < 2 ? ':' : '.';
        }
    }
    len += PutTwoDigits(text + len, hundredths);

    const bool oneDigitLead = !allZero && text[0] == '0';
    const char sign = (flags & kMinusSign) != 0 ? '-' : (flags & kPlusSign) != 0 ? '+' : '\0';

    // The sign overwrites the leading zero, so the text keeps its length: "01:02.51" becomes
    // "-1:02.51".
    if (sign != '\0' && oneDigitLead) {
        text[0] = sign;
        if ((flags & kNoFraction) != 0) len -= 3;
    } else if (sign != '\0') {
        // Move right by one place and put the sign in front.
        text = buf;
        // Counts the sign's place: "12:34.56" becomes "-12:34.5", or "-12:34.56" with
        // kKeepLastChar.
        ++len;
        if ((flags & kKeepLastChar) == 0) --len;
        if ((flags & kNoFraction) != 0) len -= 3;
        if (len < 1) len = 1;
        text[0] = sign;
    } else {
        if (oneDigitLead && (flags & kAlwaysHours) == 0) {
            ++text;
            --len;
        }
        if ((flags & kNoFraction) != 0) len -= 3;
        if (len < 0) len = 0;
    }
    std::memcpy(destination, text, static_cast<size_t>(len));
    destination[len] = '\0';
}

bool TickTime::CountDown(int32_t& countdown, float seconds) {
    if (countdown == kUnset || countdown == kUntimed) return false;
    const float scaled = seconds * static_cast<float>(kTicksPerSecond);
    int64_t delta = 0;
    // The limit is tested before the cast, as a float too large for int64_t has no defined
    // conversion. 2^31 ticks exceed every possible countdown, so the capped value still ends it.
    if (scaled >= 2147483648.0f)
        delta = 2147483648LL;
    else if (scaled > 0.0f)
        delta = static_cast<int64_t>(scaled);
    const int64_t left = static_cast<int64_t>(countdown) - delta;
    // 1500 ticks less 0.25 s leave 500 and return true; landing exactly on 0 already counts as
    // ended.
    if (left <= 0) {
        countdown = 0;
        return false;
    }
    countdown = static_cast<int32_t>(left);
    return true;
}
