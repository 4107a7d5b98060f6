#pragma once
// Force-feedback effects in SDL's terms. The game describes an effect in 26
// words (the layout of EffectType's users): type, gain, magnitude, duration
// in microseconds, sample period, trigger button, repeat interval, coordinate
// system, axis count and axes, directions, envelope and the type's own
// parameters. Levels run -10,000..10,000 (saturations, gains and dead bands
// 0..10,000); SDL's run -32767..32767 (0..65535 unsigned), times in ms.
#include "platform/input/InputBackend.h"

#include <SDL_haptic.h>

#include <cstdint>

namespace platform::input {

// Description words.
enum EffectWord : int {
    kWordType = 0,
    kWordGain = 1,
    kWordMagnitude = 2,
    kWordDuration = 3,
    kWordSamplePeriod = 5,
    kWordTriggerButton = 6,
    kWordTriggerRepeat = 7,
    kWordCoordinates = 8,
    kWordAxisCount = 9,
    kWordAxes = 10,
    kWordDirections = 13,
    kWordAttackLevel = 16,
    kWordAttackTime = 17,
    kWordFadeLevel = 18,
    kWordFadeTime = 19,
    kWordParameters = 20,
};

// A level of -range..range in SDL's signed range, and one of 0..range in its
// unsigned range.
int16_t HapticSigned(int64_t value, int range);
uint16_t HapticUnsigned(int64_t value, int range);

// The effect types an SDL haptic device plays (SDL_HapticQuery's bits), as
// EffectType bits. SDL2 has no square wave, and custom effects are not
// offered (their samples would be read through a pointer word).
uint32_t EffectTypesOfHaptic(unsigned int sdlFeatures);

// SDL's effect for a description; false for a type that is not exactly one
// playable EffectType bit. The gain scales every level, since SDL's gain is
// the device's, not the effect's.
bool HapticEffectFromDescription(const int32_t description[kEffectWords], SDL_HapticEffect& effect);

// The motors' strength (0..65535) when a controller that only rumbles plays
// a constant or periodic effect: its magnitude scaled by the gain.
uint16_t RumbleStrength(const int32_t description[kEffectWords]);

} // namespace platform::input
