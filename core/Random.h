#pragma once
// Random numbers: one process-wide generator state and the same generator
// over a caller-held 32-bit state. Every draw returns a value from the old
// state and then advances the state by one step:
//   b = s ^ 0x1D872B41;  t = b ^ (b >> 5);  s' = (t << 27) ^ (b >> 5)
// (logical shifts on 32-bit unsigned values; the same as
//  s' = (t << 27) ^ t ^ b). The global state starts at a fixed value and is
// never seeded from a clock. The simulation has its own generator.
#include <cstdint>

// The old global state modulo n (0 for n = 0); n = 0xFFFFFFFF (-1) draws a
// full 32-bit value (the state modulo 0xFFFFFFFF).
unsigned int RandomInt(unsigned int n);

// A float in [0, range): range * 2^-31 * (old global state mod 0x7FFFFFFF),
// rounded to single precision. Where that rounding reaches the range itself
// the largest float below it is returned instead.
float RandomFloat(float range);

// Puts the global state back to its fixed start value, so that a run that
// draws from it (a test's race) does not depend on the draws made before.
void ResetRandom();

// The same generator over a second process-wide state for what is seen and
// heard only (engine-sound wander, particles, car looks, crowd clips, speech
// chances). How often those draw depends on when their files arrive, which
// the file thread decides; kept apart, they leave the race's draws, and so
// its result, the same from run to run. ResetRandom leaves this state alone.
unsigned int PresentationRandomInt(unsigned int n);
float PresentationRandomFloat(float range);

// The same over a caller-held state, which advances.
unsigned int RandomIntWithState(unsigned int n, uint32_t& state);
float RandomFloatWithState(float range, uint32_t& state);
