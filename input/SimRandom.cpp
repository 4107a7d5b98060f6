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
    const uint32_t n = multiplier % 50u;
    state = kResetState;
    lastProduct = 0;
    steps = 0;
    if (n == 0) return;
    uint32_t s = kResetState;
    uint32_t product = 0;
    for (uint32_t i = 0; i < n; ++i) {
        product = multiplier * s;
        s = product & 0xFFFFu;
    }
    state = s;
    lastProduct = product;
    steps = n;
}

uint32_t SimRandom::Next16() {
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
