#pragma once
// Race and countdown times in ticks of 1/4000 s. 0 and 0x7FFFFFFF mean that
// no time is set.
#include <cstdint>

struct TickTime {
    int32_t ticks;

    static constexpr int32_t kTicksPerSecond = 4000;
    static constexpr float kSecondsPerTick = 0.00025f;
    static constexpr int32_t kUnset = 0;
    static constexpr int32_t kUntimed = 0x7FFFFFFF;

    // Text flags of the time writer.
    enum FormatFlags : unsigned {
        kMinusSign = 1,
        kPlusSign = 2,
        kZeroFill = 4,
        kKeepLastChar = 8,
        kNoFraction = 16,
        kAlwaysHours = 32,
    };

    // The writer that turns hours, minutes, seconds and hundredths into text.
    // The front end installs the localised one; until then DefaultTimeWriter
    // is used.
    using TimeWriter = void (*)(char* destination, int hours, int minutes, int seconds, int hundredths,
                                unsigned flags);
    // A null writer restores DefaultTimeWriter.
    static void SetTimeWriter(TimeWriter writer);
    static TimeWriter GetTimeWriter();

    // Splits the time into hours, minutes, seconds and hundredths of its
    // absolute value and hands them with the flags to the time writer, adding
    // kMinusSign for a negative time unless kPlusSign is given. An unset time
    // (0 or 0x7FFFFFFF) is written as all zeros. The default writer needs at
    // most kDefaultTextSize bytes. A null buffer is left alone.
    static void Format(int32_t ticks, char* buffer, unsigned flags = 0);

    // The plain writer: the template "hh:mm:ss.ff" from the leading non-zero
    // field (the hours always with kAlwaysHours; "0.ff" when hours, minutes and
    // seconds are all 0), each field two digits with a one-digit leading field
    // losing its zero. A sign takes that zero's place; otherwise the text moves
    // right to take it and, unless kKeepLastChar, drops its last character.
    // kNoFraction drops the last three characters. Every field position of
    // the fixed template is written, so kZeroFill changes nothing here.
    static void DefaultTimeWriter(char* destination, int hours, int minutes, int seconds, int hundredths,
                                  unsigned flags);
    static constexpr int kDefaultTextSize = 16;

    // Lowers a running countdown by seconds × 4000 ticks (truncated, never
    // negative), stopping at 0, and returns whether it still runs. A countdown
    // of 0 or of the untimed value is left alone and returns false.
    static bool CountDown(int32_t& countdown, float seconds);

    static bool IsSet(int32_t ticks) { return ticks != kUnset && ticks != kUntimed; }
    static float ToSeconds(int32_t ticks) { return static_cast<float>(ticks) * kSecondsPerTick; }
};
static_assert(sizeof(TickTime) == 4);
