#pragma once
// The simulation's pseudo-random generator: a multiplicative congruential
// step on a 16-bit state with a 32-bit multiplier, whose output is the
// middle 16 bits of the product. It is never seeded from a clock: the
// simulation resets it when it starts and when it ends, so a race draws the
// same sequence as long as its draws come in the same order. The single
// instance is handed to the simulation (Sim::GetRandom) at start-up.
#include <cstdint>

class SimRandom {
public:
    static constexpr uint32_t kMultiplier = 123456789u; // 0x075BCD15
    static constexpr uint32_t kResetState = 0xF874AF01u;

    // The program's instance (zero-initialised, then Init).
    static SimRandom& Instance();

    // Sets the multiplier; the other fields stay as they are.
    void Init() { multiplier = kMultiplier; }
    // Back to the fixed start: multiplier mod 50 steps after kResetState.
    void Reset();
    // The next draw, 0..65535.
    uint32_t Next16();
    // The next draw scaled to [0, x).
    float NextFloat(float x);

    uint32_t state = 0; // holds a 16-bit value after every step
    uint32_t lastProduct = 0;
    uint32_t multiplier = 0;
    uint32_t steps = 0;
};
static_assert(sizeof(SimRandom) == 16);

// Hands the instance and its reset to the simulation.
void InstallSimRandom();
