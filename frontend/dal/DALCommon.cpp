/*
 * Wraps typed queries to the shared DALManager so that callers handle a failed read in one of two
 * ways: take a fallback value, or get false and keep what they had. The rest is stateless
 * conversion: floats to integers, seconds to ticks, ticks to text, and a caseless text comparison.
 * Seconds become text by way of ticks, so both time formatters share one rounding and one bounded
 * copy.
 */
#include "frontend/dal/DALCommon.h"

#include "core/String.h"
#include "frontend/dal/DALManager.h"
#include "gameplay/GRaceParameters.h"

#include <cmath>

namespace DALRead {

int Int(DALDataId id, int a, int b, int c, int fallback) {
    int v = fallback;
    // The fallback is assigned again because a failed query may already have written to v.
    if (!DALManager::Get().GetInt(id, &v, a, b, c)) v = fallback;
    return v;
}

float Float(DALDataId id, int a, int b, int c, float fallback) {
    float v = fallback;
    if (!DALManager::Get().GetFloat(id, &v, a, b, c)) v = fallback;
    return v;
}

// The query fills a local copy, so out keeps its old value on failure.
bool IntAnswer(DALDataId id, int& out, int a, int b, int c) {
    int v = out;
    if (!DALManager::Get().GetInt(id, &v, a, b, c)) return false;
    out = v;
    return true;
}

bool FloatAnswer(DALDataId id, float& out, int a, int b, int c) {
    float v = out;
    if (!DALManager::Get().GetFloat(id, &v, a, b, c)) return false;
    out = v;
    return true;
}

bool String(DALDataId id, char* buffer, int size, int a, int b, int c) {
    return buffer != nullptr && size > 0 && DALManager::Get().GetString(id, buffer, size, a, b, c);
}

bool Metric() {
    return Int(5052) == 1;
}

} // namespace DALRead

int32_t DALTruncate(float x) {
    return TruncateToInt(x);
}

// Halves round upward: 2.5 gives 3 and -2.5 gives -2. Limits are tested before the cast, which is
// undefined for values outside int32_t.
int32_t DALRound(float x) {
    if (std::isnan(x)) return 0;
    const double r = std::floor(double(x) + 0.5);
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

int32_t DALSecondsToTicks(float seconds) {
    if (std::isnan(seconds)) return TickTime::kUnset;
    // In double, so that the product of a large time loses nothing before
    // the limit is tested.
    const double t = std::floor(double(seconds) * TickTime::kTicksPerSecond + 0.5);
    if (t >= double(TickTime::kUntimed)) return TickTime::kUntimed;
    if (t <= -double(TickTime::kUntimed)) return -TickTime::kUntimed;
    return static_cast<int32_t>(t);
}

void DALFormatTicks(int32_t ticks, char* out, int size, unsigned flags) {
    if (out == nullptr || size <= 0) return;
    // The time writers fill a fixed room; the caller's buffer may be smaller.
    char text[TickTime::kDefaultTextSize + 16] = {};
    TickTime::Format(ticks, text, flags);
    StrCpyTruncate(out, text, size);
}

void DALFormatSeconds(float seconds, char* out, int size) {
    DALFormatSeconds(seconds, out, size, seconds >= 3600.0f ? TickTime::kNoFraction : 0u);
}

void DALFormatSeconds(float seconds, char* out, int size, unsigned flags) {
    DALFormatTicks(DALSecondsToTicks(seconds), out, size, flags);
}

// Folds only ASCII letters and compares at most n characters; null equals only null.
bool DALSameTextAZ(const char* a, const char* b, int n) {
    if (a == nullptr || b == nullptr) return a == b;
    for (int i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
        if (x == '\0') return true;
    }
    return true;
}
