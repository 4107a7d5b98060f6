#pragma once
// Small pieces the data layer's commands share: reads of other data ids
// through the manager with the value a caller falls back on, the display
// units, and the conversions of race values for display. Race values may be
// NaN or huge (a lap time never set, a speed of a car flung off the track),
// so every conversion to an integer saturates and turns NaN into 0, which
// the time writer prints as "no time".
#include "core/TickTime.h"
#include "frontend/dal/DALInterface.h"

#include <cstdint>

namespace DALRead {

// The value of an id, or the fallback when the id does not answer.
int Int(DALDataId id, int a = -1, int b = -1, int c = -1, int fallback = 0);
float Float(DALDataId id, int a = -1, int b = -1, int c = -1, float fallback = 0.0f);
// Whether the id answers (the value in out, else out as it was).
bool IntAnswer(DALDataId id, int& out, int a = -1, int b = -1, int c = -1);
bool FloatAnswer(DALDataId id, float& out, int a = -1, int b = -1, int c = -1);
// A text id into the buffer; false (buffer as it was) when not answered.
bool String(DALDataId id, char* buffer, int size, int a = -1, int b = -1, int c = -1);
// The display-units option (id 5052) reads 1.
bool Metric();

} // namespace DALRead

// Truncation toward zero; NaN gives 0, values out of range the nearest limit.
int32_t DALTruncate(float x);
// The nearest whole number below x + 0.5, saturating the same way.
int32_t DALRound(float x);
// Seconds as 1/4000-second ticks, rounded to the nearest (⌊t × 4000 + 0.5⌋);
// NaN and values at or beyond the range give no time (0 or the untimed mark),
// and a huge negative time the most negative tick count the writer prints.
int32_t DALSecondsToTicks(float seconds);
// TickTime::Format of the ticks into a buffer of size bytes, cut to size.
void DALFormatTicks(int32_t ticks, char* out, int size, unsigned flags);
// A time in seconds: flag 16 (no fraction) from an hour on unless flags are
// given.
void DALFormatSeconds(float seconds, char* out, int size);
void DALFormatSeconds(float seconds, char* out, int size, unsigned flags);
// The case-blind comparison of the letters a-z (other bytes compared as
// they are) over at most n characters; true when equal.
bool DALSameTextAZ(const char* a, const char* b, int n);
