/*
 * Draws pseudo-random numbers by handing out the old state word and storing its successor. The
 * game, presentation and caller-held variants differ only in which word they advance; all go
 * through the same step and the same two range conversions. A sequence is therefore fixed by its
 * start value and the number of draws.
 */
#include "core/Random.h"

#include <atomic>
#include <cmath>

namespace {

constexpr uint32_t kInitialState = 0x12345678u;

// The global state is one word: game code draws on the game thread, but a
// relaxed atomic keeps an occasional draw from another thread well-defined.
std::atomic<uint32_t> gRandomState{kInitialState};
std::atomic<uint32_t> gPresentationState{kInitialState};

// b >> 5 leaves the top five bits empty and t << 27 fills just those, so no two states share a
// successor. State 0 steps to 0xD8EC395A.
constexpr uint32_t Step(uint32_t s) {
    const uint32_t b = s ^ 0x1D872B41u;
    const uint32_t t = b ^ (b >> 5);
    return (t << 27) ^ (b >> 5);
}

uint32_t Draw(uint32_t& state) {
    const uint32_t old = state;
    state = Step(old);
    return old;
}

uint32_t DrawFrom(std::atomic<uint32_t>& global) {
    uint32_t s = global.load(std::memory_order_relaxed);
    const uint32_t old = Draw(s);
    global.store(s, std::memory_order_relaxed);
    return old;
}

uint32_t DrawGlobal() {
    return DrawFrom(gRandomState);
}

// The draw has already happened when n is tested, so n = 0 still advances the state.
unsigned int IntFrom(uint32_t old, unsigned int n) {
    return n == 0 ? 0u : old % n;
}

float FloatFrom(uint32_t old, float range) {
    const double unit = double(old % 0x7FFFFFFFu) * (1.0 / 2147483648.0);
    // With range 1 and a remainder of 0x7FFFFFFE, unit is 1 - 2^-30, which rounds to 1.0f and is
    // then pulled back below it.
    const float value = float(double(range) * unit);
    // Rounding can reach the range itself; keep the result inside [0, range).
    if (range > 0.0f && value >= range) return std::nextafter(range, 0.0f);
    if (range < 0.0f && value <= range) return std::nextafter(range, 0.0f);
    return value;
}

} // namespace

unsigned int RandomInt(unsigned int n) {
    return IntFrom(DrawGlobal(), n);
}
float RandomFloat(float range) {
    return FloatFrom(DrawGlobal(), range);
}
unsigned int PresentationRandomInt(unsigned int n) {
    return IntFrom(DrawFrom(gPresentationState), n);
}
float PresentationRandomFloat(float range) {
    return FloatFrom(DrawFrom(gPresentationState), range);
}
void ResetRandom() {
    gRandomState.store(kInitialState, std::memory_order_relaxed);
}
unsigned int RandomIntWithState(unsigned int n, uint32_t& state) {
    return IntFrom(Draw(state), n);
}
float RandomFloatWithState(float range, uint32_t& state) {
    return FloatFrom(Draw(state), range);
}
