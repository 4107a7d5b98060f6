/*
 * Gives module code its built-in operations as functions that take a pointer to a packed record,
 * read inputs and earlier state at fixed byte offsets, write new state back into the same record
 * and return a 32-bit word. Because state lives in the record, one function can serve many
 * records, and the byte offsets are a contract with the module data. The only state kept outside
 * the records is the set of host services, which supplies random numbers and sine values. Integer
 * results wrap to 32 bits, while results computed in floating point are rounded and saturated. The
 * table near the end fixes the index of each function, and installing copies it slot by slot into
 * the loader.
 */
#include "audio/engine/modules/UlmaHost.h"

#include "audio/engine/modules/Ulma.h"
#include "audio/engine/modules/UlmaSoundControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Held by value, so the struct passed to UlmaSetHostServices need not outlive that call, but the
// functions it points to must.
UlmaHostServices gServices = {};

uint32_t Random() {
    return gServices.random != nullptr ? gServices.random() : 0;
}

// Records are module memory: words are read and written unaligned-safe.
int32_t Get(const uint8_t* r, uint32_t at) {
    int32_t v;
    std::memcpy(&v, r + at, 4);
    return v;
}
void Put(uint8_t* r, uint32_t at, int32_t v) {
    std::memcpy(r + at, &v, 4);
}
float GetF(const uint8_t* r, uint32_t at) {
    float v;
    std::memcpy(&v, r + at, 4);
    return v;
}
void PutF(uint8_t* r, uint32_t at, float v) {
    std::memcpy(r + at, &v, 4);
}
uint16_t Get16(const uint8_t* r, uint32_t at) {
    uint16_t v;
    std::memcpy(&v, r + at, 2);
    return v;
}
void Put16(uint8_t* r, uint32_t at, uint16_t v) {
    std::memcpy(r + at, &v, 2);
}
// A 32-bit address held in a record.
uint8_t* Pointer(const uint8_t* r, uint32_t at) {
    // The cast to uint32_t comes before the widening, so an address with its top bit set is
    // zero-extended and not sign-extended where pointers are 64 bits wide.
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(Get(r, at))));
}
// The inverse of Pointer. Upper bits are dropped, so the round trip holds only for addresses below
// 4 GiB.
uint32_t AddressOf(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Nearest integer, halves to even; saturated, NaN as 0.
int32_t Nearest(double x) {
    // Only NaN differs from itself. This test and the two range tests must come before the cast,
    // because converting NaN or an out-of-range double to an integer is undefined.
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(x));
}

// Keeps the low 32 bits. Callers compute in 64 bits first, so 2147483647 + 1 becomes -2147483648
// without signed overflow.
int32_t Wrap(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

uint8_t* R(void* record) {
    return static_cast<uint8_t*>(record);
}

// {count n (byte, padded), n values}
template <typename F> int32_t Fold(void* record, int32_t first, F f) {
    // The callback also receives the index, which lets Minimum and Maximum seed themselves from
    // the first value. With a count of 0 the result is the initial value.
    const uint8_t* r = R(record);
    const uint32_t n = r[0];
    int32_t acc = first;
    for (uint32_t i = 0; i < n; ++i)
        acc = f(acc, Get(r, 4 + 4 * i), i);
    return acc;
}

// Clamps n values in place to their {minimum, maximum} pairs.
void ClampValues(uint8_t* ranges, uint8_t* values, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t lo = Get(ranges, 8 * i), hi = Get(ranges, 8 * i + 4);
        // The minimum is applied last, so it wins if a pair has its minimum above its maximum.
        Put(values, 4 * i, std::max(lo, std::min(hi, Get(values, 4 * i))));
    }
}

// Reads and clears in one call, so a flag that has been set is reported once.
TARMAC_MODULE_ENTRY uint32_t TakeReleased(void* record) {
    const int32_t v = Get(R(record), kUlmaReleaseFlagOffset);
    Put(R(record), kUlmaReleaseFlagOffset, 0);
    return uint32_t(v);
}

TARMAC_MODULE_ENTRY uint32_t ReadWord20(void* record) {
    return uint32_t(Get(R(record), 20));
}

TARMAC_MODULE_ENTRY uint32_t ReadVariable(void* record) {
    return uint32_t(Get(R(record), kUlmaVariableValueOffset));
}

TARMAC_MODULE_ENTRY uint32_t TakeWord(void* record) {
    const int32_t v = Get(R(record), 0);
    Put(R(record), 0, 0);
    return uint32_t(v);
}

// The reference is not touched after the destroy call, and the returned 0 says nothing about
// whether an instance was destroyed.
TARMAC_MODULE_ENTRY uint32_t DestroyInstance(void* record) {
    auto* reference = static_cast<UlmaBackReference*>(record);
    if (reference->destroyRequest != 0) UlmaDestroyInstance(reference);
    return 0;
}

// {handle, has-ranges, count, [ranges], fire word, values}
TARMAC_MODULE_ENTRY uint32_t FireEvent(void* record) {
    uint8_t* r = R(record);
    const uint32_t n = r[9];
    uint32_t at = 12;
    // The optional ranges shift everything behind them by 8 bytes per value. With 2 values and
    // ranges, the pairs start at 12, the fire word is at 28 and the values start at 32; without
    // ranges these are at 12 and 16. Clamping happens even on calls that do not fire.
    if (r[8] != 0) {
        ClampValues(r + at, r + at + 8 * n + 4, n);
        at += 8 * n;
    }
    if (Get(r, at) != 0) Vrisk::FireEvent(reinterpret_cast<VriskHandle*>(r), r + at + 4);
    return 0;
}

// {minimum, maximum, current, step, enable, input}
TARMAC_MODULE_ENTRY uint32_t SteppingCounter(void* record) {
    uint8_t* r = R(record);
    const int32_t lo = Get(r, 0), hi = Get(r, 4), input = Get(r, 20);
    // An input inside the range overrides the counter for this call but is not stored, so counting
    // later resumes from the old current value.
    if (input >= lo && input <= hi) return uint32_t(input);
    int32_t current = Get(r, 8);
    if (Get(r, 16) <= 0) return uint32_t(current);
    // The step is the signed low byte of its word, so 0xFF counts down by one.
    current = Wrap(int64_t(current) + static_cast<int8_t>(r[12]));
    // Passing an end restarts at the opposite end and drops the overshoot: with a range of 0 to 3,
    // stepping by 2 from 3 gives 5 and then 0.
    if (current > hi) current = lo;
    if (current < lo) current = hi;
    Put(r, 8, current);
    return uint32_t(current);
}

// {base, range, result, enable}
TARMAC_MODULE_ENTRY uint32_t RandomValue(void* record) {
    uint8_t* r = R(record);
    // While disabled, the last drawn value is held.
    if (Get(r, 12) == 0) return uint32_t(Get(r, 8));
    // The modulo makes the range exclusive: base 10 with range 4 yields 10 to 13.
    const uint32_t range = uint32_t(Get(r, 4));
    // Nothing to draw from: the base without drawing.
    const int32_t result = range == 0 ? Get(r, 0) : Wrap(int64_t(Random() % range) + Get(r, 0));
    Put(r, 8, result);
    return uint32_t(result);
}

// {enable offset (16), element size, end flag, base, position (16), count (16), result, items}
TARMAC_MODULE_ENTRY uint32_t RandomNoRepeat(void* record) {
    // A shuffle done in place, one step per call: an item is drawn from those at or after the
    // position and swapped into the position, so a pass gives every slot once before any comes
    // round again. The order left by one pass is the starting order of the next.
    uint8_t* r = R(record);
    // The enable word lies elsewhere, at the byte offset from the record start held in the first
    // 16 bits.
    if (Get(r, Get16(r, 0)) == 0) return uint32_t(Get(r, 12));
    const bool bytes = r[2] == 1;
    const int32_t position = Get16(r, 8), count = Get16(r, 10);
    // The end flag is 1 only for the first draw of a new pass. It leaves out the last slot, which
    // holds the item just played, so a pass cannot open with a repeat. With 4 items that draw
    // picks from slots 0 to 2; the next has position 1 and flag 0, and slot 3 is eligible again.
    const int32_t left = count - r[3] - position;
    // Nothing left to draw (one item after its first pass): the stored result.
    if (left <= 0) return uint32_t(Get(r, 12));
    const int32_t k = position + int32_t(Random() % uint32_t(left));
    uint8_t* items = r + 16;
    int32_t item;
    if (bytes) {
        item = items[k];
        std::swap(items[k], items[position]);
    } else {
        item = Get16(items, 2 * k);
        const uint16_t at = Get16(items, 2 * position);
        Put16(items, 2 * position, uint16_t(item));
        Put16(items, 2 * k, at);
    }
    int32_t next = position + 1;
    if (next >= count) {
        next = 0;
        r[3] = 1;
    } else {
        r[3] = 0;
    }
    Put16(r, 8, uint16_t(next));
    const int32_t result = Wrap(int64_t(item) + Get(r, 4));
    Put(r, 12, result);
    return uint32_t(result);
}

// {weight table, base, count, result, enable}
TARMAC_MODULE_ENTRY uint32_t WeightedChoice(void* record) {
    uint8_t* r = R(record);
    if (Get(r, 16) != 0) {
        const uint8_t* weights = Pointer(r, 0) + 16;
        // Weights act as percentages, summed until the sum exceeds a draw of 0 to 99. With weights
        // 30, 50, 20 and a draw of 45, the sums are 30 and then 80, so index 1 is chosen and base
        // + 1 stored. If no sum exceeds the draw, the earlier result stays.
        const uint32_t draw = Random() % 100;
        int32_t sum = 0;
        for (int32_t i = 0, n = Get(r, 8); i < n; ++i) {
            sum += static_cast<int8_t>(weights[i]);
            if (uint32_t(sum) > draw) {
                Put(r, 12, Wrap(int64_t(Get(r, 4)) + i));
                break;
            }
        }
    }
    return uint32_t(Get(r, 12));
}

// {on minimum, on maximum, off minimum, off maximum, armed, output, input}
TARMAC_MODULE_ENTRY uint32_t Trigger(void* record) {
    uint8_t* r = R(record);
    const int32_t input = Get(r, 20);
    // Byte 16 is set by a firing and cleared only when the input enters the off range, so staying
    // in the on range fires once. With on 80 to 127 and off 0 to 40, the inputs 90, 100, 30, 85
    // give 1, 0, 0, 1. Since the clearing comes first, an input inside both ranges fires on every
    // call.
    if (input >= Get(r, 8) && input <= Get(r, 12)) r[16] = 0;
    uint32_t fired = 0;
    if (r[16] == 0 && input >= Get(r, 0) && input <= Get(r, 4)) {
        r[16] = 1;
        fired = 1;
    }
    r[17] = uint8_t(fired);
    return fired;
}

// {elapsed (float), fired, reset, duration ms}
TARMAC_MODULE_ENTRY uint32_t Timer(void* record) {
    uint8_t* r = R(record);
    // The reset acts on every call while its word is nonzero, so holding it keeps the timer at its
    // start.
    if (Get(r, 8) != 0) PutF(r, 0, 0.0f);
    const float elapsed = GetF(r, 0);
    uint32_t result = 0;
    // A negative elapsed time marks a timer that has already fired; it stays quiet until reset.
    if (elapsed < 0.0f) {
        result = 0;
    } else if (elapsed >= float(Get(r, 12))) {
        // The comparison comes before the tick is added, so a duration of 20 sees 0, 10 and 20 and
        // fires on the third call, while a duration of 0 fires on the first.
        PutF(r, 0, -1.0f);
        result = 1;
    } else {
        PutF(r, 0, elapsed + kUlmaTickMs);
    }
    r[4] = uint8_t(result);
    return result;
}

// {inputs offset (16), count (byte), result, values}
TARMAC_MODULE_ENTRY uint32_t FirstSelected(void* record) {
    uint8_t* r = R(record);
    // The input words are separate from the values and are found by an offset from the record
    // start. The lowest nonzero input wins, and with none set the last result is held.
    const uint8_t* inputs = r + Get16(r, 0);
    for (uint32_t i = 0, n = r[2]; i < n; ++i)
        if (Get(inputs, 4 * i) != 0) {
            Put(r, 4, Get(r, 8 + 4 * i));
            break;
        }
    return uint32_t(Get(r, 4));
}

TARMAC_MODULE_ENTRY uint32_t AnySet(void* record) {
    return uint32_t(Fold(record, 0, [](int32_t acc, int32_t v, uint32_t) { return acc | (v != 0 ? 1 : 0); }));
}

// Envelope record offsets.
constexpr uint32_t kEnvGate = 0, kEnvPrevious = 2, kEnvSegment = 3, kEnvRemaining = 4, kEnvSlope = 8,
                   kEnvValue = 12, kEnvCount = 16, kEnvRelease = 18, kEnvStart = 20, kEnvSegments = 24;

// Segments are {duration, target} pairs of floats, 8 bytes each. The slope is the change per call,
// measured from the value reached so far, so a release can begin mid-segment without a jump: from
// 0 to 100 in 50 ms gives 20 per call. An index at or past the count is only recorded, which marks
// the envelope as finished.
void StartSegment(uint8_t* r, uint32_t s) {
    r[kEnvSegment] = uint8_t(s);
    if (s >= r[kEnvCount]) return;
    const float duration = GetF(r, kEnvSegments + 8 * s);
    const float target = GetF(r, kEnvSegments + 8 * s + 4);
    PutF(r, kEnvRemaining, duration);
    // A segment of no length reaches its target on its first step.
    PutF(r, kEnvSlope, duration > 0.0f ? (target - GetF(r, kEnvValue)) / duration * kUlmaTickMs : 0.0f);
}

// The gate selects the mode: 1 runs, 2 holds the value, 3 releases and anything else gives 0. A
// call that starts a segment through a gate change only prepares it; stepping begins with the next
// call.
TARMAC_MODULE_ENTRY uint32_t Envelope(void* record) {
    uint8_t* r = R(record);
    const int32_t gate = Get(r, Get16(r, kEnvGate));
    const uint8_t previous = r[kEnvPrevious];
    const uint32_t count = r[kEnvCount];
    const uint32_t release = Get16(r, kEnvRelease);
    float value = GetF(r, kEnvValue);
    // A start needs a previous gate of 0, so returning to 1 from 2 or 3 carries on from the
    // current segment.
    if (gate == 1 && previous == 0) {
        PutF(r, kEnvValue, GetF(r, kEnvStart));
        StartSegment(r, 0);
    } else if (gate == 3 && previous != 3 && r[kEnvSegment] < release) {
        StartSegment(r, release);
    } else if (gate == 1 || gate == 3) {
        const uint32_t s = r[kEnvSegment];
        if (s < count) {
            const float remaining = GetF(r, kEnvRemaining) - kUlmaTickMs;
            PutF(r, kEnvRemaining, remaining);
            // The last step of a segment writes the target itself rather than adding the slope, so
            // rounding does not build up from one segment to the next. For 50 ms the remaining
            // time goes 40, 30, 20, 10 and then 0, where the target is set.
            if (remaining > 0.0f) {
                PutF(r, kEnvValue, value + GetF(r, kEnvSlope));
            } else if (s + 1 < count) {
                PutF(r, kEnvValue, GetF(r, kEnvSegments + 8 * s + 4));
                StartSegment(r, s + 1);
            } else {
                // When the last segment runs out the value becomes 0, whatever that segment's
                // target, and the stored count keeps it there.
                PutF(r, kEnvValue, 0.0f);
                r[kEnvSegment] = uint8_t(count);
            }
        } else {
            PutF(r, kEnvValue, 0.0f);
        }
    } else if (gate != 2) {
        PutF(r, kEnvValue, 0.0f);
    }
    // Stored on every call, because the start and release tests above depend on seeing the gate
    // change.
    r[kEnvPrevious] = uint8_t(gate);
    return uint32_t(Nearest(GetF(r, kEnvValue)));
}

// Byte 0 of the table gives the element width: 1 for signed 8-bit, 2 for signed 16-bit, anything
// else for 32-bit. Data starts at byte 16. The index is not checked here, so callers clamp it
// first.
int32_t TableElement(const uint8_t* table, int32_t i) {
    switch (table[0]) {
    case 1:
        return static_cast<int8_t>(table[16 + i]);
    case 2:
        return static_cast<int16_t>(Get16(table, 16 + 2 * i));
    default:
        return Get(table, 16 + 4 * i);
    }
}

// {table, last input, result, input}; table {type, -, count (16), minimum, maximum, scale, data}
TARMAC_MODULE_ENTRY uint32_t TableLookup(void* record) {
    uint8_t* r = R(record);
    const int32_t input = Get(r, 12);
    // An unchanged input returns the stored result without reading the table, so a change in the
    // table shows only once the input changes.
    if (input == Get(r, 4)) return uint32_t(Get(r, 8));
    Put(r, 4, input);
    const uint8_t* table = Pointer(r, 0);
    const int32_t count = Get16(table, 2);
    if (count == 0) return uint32_t(Get(r, 8));
    const int32_t lo = Get(table, 4), hi = Get(table, 8);
    // The clamped input becomes an offset from the table's minimum, so the minimum maps to element
    // 0.
    const int32_t k = std::max(lo, std::min(hi, input)) - lo;
    const float scale = GetF(table, 12);
    int32_t result;
    if (scale == 1.0f) {
        result = TableElement(table, std::min(k, count - 1));
    } else {
        const float x = scale * float(k);
        // Subtracting 0.5 before rounding finds the element below x. With scale 0.5 and k = 5, x
        // is 2.5, i is 2 and j is 3; elements 10 and 20 then give 15. A whole x may round to the
        // element before it, but the fraction is then 1 and the result is the same. Past the end i
        // and j are both the last element, so that one is returned.
        const int32_t i = std::max(0, std::min(Nearest(x - 0.5f), count - 1));
        const int32_t j = std::min(i + 1, count - 1);
        const float a = float(TableElement(table, i)), b = float(TableElement(table, j));
        result = Nearest(a + (b - a) * (x - float(i)));
    }
    Put(r, 8, result);
    return uint32_t(result);
}

// {source offset (16), size (16), write (16), read (16), last delay, slots}
TARMAC_MODULE_ENTRY uint32_t ValueDelay(void* record) {
    // A ring of past values: the write position runs ahead of the read position by the delay in
    // ticks. The source is a {value, delay ms} pair at an offset from the record start.
    uint8_t* r = R(record);
    uint8_t* source = r + Get16(r, 0);
    const int32_t size = Get16(r, 2);
    if (size == 0) return 0;
    int32_t write = Get16(r, 4), read = Get16(r, 6);
    int32_t delay = Get(source, 4);
    if (delay != Get(r, 8)) {
        if (delay < 0) {
            delay = 0;
            // The source is corrected too; otherwise a negative delay would differ from the stored
            // 0 and reposition the writer on every call.
            Put(source, 4, 0);
        }
        Put(r, 8, delay);
        // The lead is limited to size - 1 slots, the most the ring can hold; a delay of 30 puts
        // the writer 3 slots ahead.
        write = read + std::min(Nearest(float(delay) / kUlmaTickMs), size - 1);
    }
    // Positions are stored already advanced, so either may equal the size here. With size 8, read
    // 8 and a lead of 3, write 11 becomes 3 and read becomes 0, which keeps the distance.
    if (write >= size) write -= size;
    if (read >= size) read = 0;
    // Writing before reading lets a delay of 0 return the value given in this same call.
    Put(r, 12 + 4 * write, Get(source, 0));
    const int32_t out = Get(r, 12 + 4 * read);
    Put16(r, 4, uint16_t(write + 1));
    Put16(r, 6, uint16_t(read + 1));
    return uint32_t(out);
}

// {count n, index, values}
TARMAC_MODULE_ENTRY uint32_t SelectByIndex(void* record) {
    const uint8_t* r = R(record);
    // The index counts from 1; 0, negative values and those above the count give 0.
    const int32_t index = Get(r, 4);
    return index >= 1 && index <= int32_t(r[0]) ? uint32_t(Get(r, 8 + 4 * (index - 1))) : 0;
}

// {count n, previous index (16), index, value, outputs 1..n}
TARMAC_MODULE_ENTRY uint32_t RouteToOutput(void* record) {
    uint8_t* r = R(record);
    // The value is read before the previous output is cleared, because a previous index of 0
    // refers to the value word and the clearing would wipe it.
    const int32_t n = r[0], index = Get(r, 4), value = Get(r, 8);
    // Output 0 is the value word itself.
    if (const int32_t previous = Get16(r, 2); previous <= n) Put(r, 8 + 4 * previous, 0);
    if (index >= 1 && index <= n) {
        Put(r, 8 + 4 * index, value);
        Put16(r, 2, uint16_t(index));
    }
    // The returned word is output 1; the other outputs are left in the record for the module to
    // read.
    return n >= 1 ? uint32_t(Get(r, 12)) : 0;
}

// Starts from the first value rather than 0, so all-positive inputs are not pulled down to 0. An
// empty list gives 0.
TARMAC_MODULE_ENTRY uint32_t Minimum(void* record) {
    return uint32_t(
        Fold(record, 0, [](int32_t acc, int32_t v, uint32_t i) { return i == 0 ? v : std::min(acc, v); }));
}

TARMAC_MODULE_ENTRY uint32_t Maximum(void* record) {
    return uint32_t(
        Fold(record, 0, [](int32_t acc, int32_t v, uint32_t i) { return i == 0 ? v : std::max(acc, v); }));
}

// {count n, scale (float), factors}
TARMAC_MODULE_ENTRY uint32_t ScaledProduct(void* record) {
    const uint8_t* r = R(record);
    // The product is formed in float, so large products lose low digits but saturate instead of
    // wrapping. With no factors the result is the rounded scale.
    float x = 1.0f;
    for (uint32_t i = 0, n = r[0]; i < n; ++i)
        x *= float(Get(r, 8 + 4 * i));
    return uint32_t(Nearest(GetF(r, 4) * x));
}

TARMAC_MODULE_ENTRY uint32_t Sum(void* record) {
    return uint32_t(Fold(record, 0, [](int32_t acc, int32_t v, uint32_t) { return Wrap(int64_t(acc) + v); }));
}

TARMAC_MODULE_ENTRY uint32_t Subtract(void* record) {
    return uint32_t(Get(R(record), 0)) - uint32_t(Get(R(record), 4));
}

TARMAC_MODULE_ENTRY uint32_t Multiply(void* record) {
    return uint32_t(Get(R(record), 0)) * uint32_t(Get(R(record), 4));
}

TARMAC_MODULE_ENTRY uint32_t Divide(void* record) {
    const int32_t a = Get(R(record), 0), b = Get(R(record), 4);
    if (b == 0) return 0;
    // Dividing the lowest 32-bit integer by -1 overflows in signed arithmetic; the unsigned
    // negation wraps back to that same value.
    if (b == -1) return 0u - uint32_t(a);
    return uint32_t(a / b);
}

TARMAC_MODULE_ENTRY uint32_t Remainder(void* record) {
    const int32_t a = Get(R(record), 0), b = Get(R(record), 4);
    // Any integer leaves 0 when divided by -1, and answering here avoids the same overflow in the
    // % operator.
    if (b == 0 || b == -1) return 0;
    return uint32_t(a % b);
}

TARMAC_MODULE_ENTRY uint32_t StepSoundControl(void* record) {
    return uint32_t(UlmaStepSoundControl(static_cast<UlmaSoundControl*>(record)));
}

// {waveform, phase (float), period ms, amplitude}
TARMAC_MODULE_ENTRY uint32_t Oscillator(void* record) {
    uint8_t* r = R(record);
    const int32_t period = Get(r, 8);
    // A period of 0 or less gives silence and leaves the phase where it was.
    if (period <= 0) return 0;
    float phase = GetF(r, 4);
    // Written as a negated comparison so that NaN is caught as well. It also bounds the
    // subtraction loop below.
    if (!(phase < 1.0e6f)) phase = 0.0f;
    while (phase >= 1.0f)
        phase -= 1.0f;
    const double amplitude = Get(r, 12);
    double value;
    // Waveform 0 is a sine, 1 a square that is high in the second half, 2 a rising ramp and
    // anything else a triangle that peaks at the amplitude at phase 0.5. Apart from the sine, the
    // shapes run from 0 up to the amplitude.
    switch (r[0]) {
    case 0: {
        const int32_t sine =
            gServices.sine != nullptr ? gServices.sine(uint32_t(Nearest(phase * 1024.0f))) : 0;
        value = amplitude * sine * (1.0 / 65536.0);
        break;
    }
    case 1:
        value = phase >= 0.5f ? amplitude : 0.0;
        break;
    case 2:
        value = phase * amplitude;
        break;
    default:
        value = 2.0 * amplitude * (phase < 0.5f ? phase : 1.0f - phase);
        break;
    }
    // A period of 200 advances the phase by 0.05, or 20 calls per cycle. The stored phase may
    // reach 1 or more; the next call's loop brings it back.
    PutF(r, 4, phase + kUlmaTickMs / float(period));
    return uint32_t(Nearest(value));
}

// {current (float), step (float), last target, last time, time ms, rate, target}
TARMAC_MODULE_ENTRY uint32_t Slew(void* record) {
    uint8_t* r = R(record);
    const int32_t target = Get(r, 24), time = Get(r, 16);
    float current = GetF(r, 0);
    if (current == float(target)) return uint32_t(target);
    // The step is worked out again only when the target or time changes, and from the current
    // value, so a new target mid-way bends the path without a jump.
    if (target != Get(r, 8) || time != Get(r, 12)) {
        Put(r, 8, target);
        Put(r, 12, time);
        if (time < 1) {
            PutF(r, 0, float(target));
            return uint32_t(target);
        }
        // A rate of 4096 gives the nominal speed: from 0 to 100 in 200 ms moves 5 per call. The
        // rate is read on each call, so it can change the speed during a move, and 0 pauses it.
        PutF(r, 4, (float(target) - current) * kUlmaTickMs / float(time) / 4096.0f);
    }
    const float next = current + float(Get(r, 20)) * GetF(r, 4);
    // A step that reaches or passes the target lands on it exactly, which lets the equality test
    // at the top end the move.
    if ((current < float(target) && next >= float(target)) ||
        (current > float(target) && next <= float(target)))
        current = float(target);
    else
        current = next;
    PutF(r, 0, current);
    return uint32_t(Nearest(current));
}

// {count n, cap, values}
TARMAC_MODULE_ENTRY uint32_t CappedSum(void* record) {
    // The sum wraps to 32 bits before the cap is applied, and the cap is an upper limit only.
    const uint8_t* r = R(record);
    int32_t sum = 0;
    for (uint32_t i = 0, n = r[0]; i < n; ++i)
        sum = Wrap(int64_t(sum) + Get(r, 8 + 4 * i));
    return uint32_t(std::min(Get(r, 4), sum));
}

TARMAC_MODULE_ENTRY uint32_t FloorDifference(void* record) {
    const uint8_t* r = R(record);
    return uint32_t(std::max(Get(r, 0), Wrap(int64_t(Get(r, 4)) - Get(r, 8))));
}

// The cap is compared with the product after wrapping: 65536 times 65536 wraps to 0 and passes
// under any positive cap.
TARMAC_MODULE_ENTRY uint32_t CappedProduct(void* record) {
    const uint8_t* r = R(record);
    return uint32_t(std::min(Get(r, 0), Wrap(int64_t(Get(r, 4)) * Get(r, 8))));
}

TARMAC_MODULE_ENTRY uint32_t MinimumOfTwo(void* record) {
    return uint32_t(std::min(Get(R(record), 0), Get(R(record), 4)));
}

TARMAC_MODULE_ENTRY uint32_t MaximumOfTwo(void* record) {
    return uint32_t(std::max(Get(R(record), 0), Get(R(record), 4)));
}

TARMAC_MODULE_ENTRY uint32_t ProductOfThree(void* record) {
    const uint8_t* r = R(record);
    return uint32_t(Nearest(GetF(r, 0) * float(Get(r, 4)) * float(Get(r, 8))));
}

TARMAC_MODULE_ENTRY uint32_t Add(void* record) {
    return uint32_t(Get(R(record), 0)) + uint32_t(Get(R(record), 4));
}

TARMAC_MODULE_ENTRY uint32_t TakeEventFlag(void* record) {
    const uint8_t fired = R(record)[kUlmaEventFiredOffset];
    R(record)[kUlmaEventFiredOffset] = 0;
    return fired;
}

// {class handle, child, has-ranges, count, [ranges], create word, release word, values}
TARMAC_MODULE_ENTRY uint32_t ChildInstance(void* record) {
    // The ranges are optional, as in FireEvent. With one value and ranges, create is at 24,
    // release at 28 and the value at 32.
    uint8_t* r = R(record);
    const uint32_t n = r[13];
    uint32_t at = 16;
    uint8_t* ranges = r[12] != 0 ? r + at : nullptr;
    if (ranges != nullptr) at += 8 * n;
    const int32_t create = Get(r, at), release = Get(r, at + 4);
    uint8_t* values = r + at + 8;
    auto* child = reinterpret_cast<VriskInstance*>(Pointer(r, 8));
    // Release takes priority: with both words set, a child is released and no new one is made
    // until release is cleared. With create clear, an existing child receives the current values
    // on each call; with create still set it is left alone.
    if (release != 0) {
        if (child != nullptr) {
            // The owning thread may take the mutex again.
            Vrisk::Instance::Release(child);
            child = nullptr;
            Put(r, 8, 0);
        }
    } else if (create == 0 && child != nullptr) {
        if (ranges != nullptr) ClampValues(ranges, values, n);
        Vrisk::Instance::NotifyUnlocked(child, values);
    } else if (create != 0 && child == nullptr) {
        if (ranges != nullptr) ClampValues(ranges, values, n);
        VriskInstance* made = nullptr;
        // A failed creation stores 0 as the child, so the next call tries again for as long as
        // create stays set.
        if (Vrisk::CreateInstanceUnlocked(reinterpret_cast<VriskHandle*>(r), values, &made) != VRISK_OK)
            made = nullptr;
        child = made;
        Put(r, 8, int32_t(AddressOf(child)));
    }
    // The result is the child's reference count, with 0 standing for no child or a failed query.
    int32_t references = 0;
    if (child != nullptr && Vrisk::Instance::GetRefCount(child, &references) != VRISK_OK) references = 0;
    return uint32_t(references);
}

// {handle, minimum, maximum, last, input}
TARMAC_MODULE_ENTRY uint32_t SetVariable(void* record) {
    uint8_t* r = R(record);
    const int32_t input = Get(r, 20);
    // The raw input is compared and stored, not the clamped one. With a range of 0 to 100, input
    // 150 sends 100, a repeated 150 sends nothing, and 200 sends 100 again.
    if (input != Get(r, 16)) {
        Put(r, 16, input);
        const uint32_t value = uint32_t(std::max(Get(r, 8), std::min(Get(r, 12), input)));
        Vrisk::SetVariable(reinterpret_cast<VriskHandle*>(r), &value);
    }
    return 0;
}

// An entry's position is its host function index, so reordering or inserting entries changes which
// function an index reaches.
constexpr platform::code::HostFunction kTable[kUlmaHostFunctionCount] = {
    TakeReleased,
    ReadWord20,
    ReadVariable,
    TakeWord,
    DestroyInstance,
    FireEvent,
    SteppingCounter,
    RandomValue,
    RandomNoRepeat,
    WeightedChoice,
    Trigger,
    Timer,
    FirstSelected,
    AnySet,
    Envelope,
    TableLookup,
    ValueDelay,
    SelectByIndex,
    RouteToOutput,
    Minimum,
    Maximum,
    ScaledProduct,
    Sum,
    Subtract,
    Multiply,
    Divide,
    Remainder,
    StepSoundControl,
    Oscillator,
    Slew,
    CappedSum,
    FloorDifference,
    CappedProduct,
    MinimumOfTwo,
    MaximumOfTwo,
    ProductOfThree,
    Add,
    TakeEventFlag,
    ChildInstance,
    SetVariable,
};

} // namespace

void UlmaSetHostServices(const UlmaHostServices& services) {
    gServices = services;
}

platform::code::HostFunction UlmaBuiltInHostFunction(uint32_t index) {
    return index < kUlmaHostFunctionCount ? kTable[index] : nullptr;
}

void UlmaInstallHostFunctions() {
    for (uint32_t i = 0; i < kUlmaHostFunctionCount; ++i)
        UlmaSetHostFunction(i, kTable[i]);
}
