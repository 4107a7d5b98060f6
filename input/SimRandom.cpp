/*
 * Steps a deterministic 16-bit generator; Instance sets the multiplier, and Reset must run before
 * the first draw, since a zero state yields only zeros.
 */
#include "input/SimRandom.h"

#include "game/sim/SimSystem.h"

namespace {
SimRandom sInstance;
bool sInitialised = false;
} // namespace

SimRandom& SimRandom::Instance() {
    if (!sInitialised) {
        sInstance.Init();
        sInitialised = true;
    }
    return sInstance;
}

void SimRandom::Reset() {
    state = kResetState;
    lastProduct = 0;
    steps = 0;
    // 123456789 % 50 is 39, so 39 draws are thrown away and steps ends at 39.
    for (uint32_t n = multiplier % 50u; n > 0; --n)
        Next16();
}

uint32_t SimRandom::Next16() {
    // State 1 gives product 0x075BCD15: the next state is 0xCD15 and the draw is 0x5BCD.
    const uint32_t product = multiplier * state;
    lastProduct = product;
    state = product & 0xFFFFu;
    ++steps;
    return (product >> 8) & 0xFFFFu;
}

float SimRandom::NextFloat(float x) {
    return float(Next16()) * x / 65536.0f;
}

void InstallSimRandom() {
    Sim::InstallRandom(&SimRandom::Instance(), [](SimRandom* random) { random->Reset(); });
}
