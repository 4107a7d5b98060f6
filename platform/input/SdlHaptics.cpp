/*
 * Turns the game's effect description, an array of 32-bit words, into an SDL_HapticEffect or, for
 * controllers that only rumble, into one motor strength. HapticEffectFromDescription looks the
 * type up in kTypes, zeroes the union and fills the member that belongs to the type through the
 * small converters before it, which clamp values before narrowing them. EffectTypesOfHaptic walks
 * the same table the other way, so a type it offers is one that can be converted. Nothing here
 * keeps state or touches a device.
 */
#include "platform/input/SdlHaptics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::input {

// Clamping comes first so that the result fits 16 bits; the division truncates, so 5000 of 10,000
// gives 16383. The range is the divisor and must be above zero.
int16_t HapticSigned(int64_t value, int range) {
    return int16_t(std::clamp<int64_t>(value, -range, range) * 32767 / range);
}

uint16_t HapticUnsigned(int64_t value, int range) {
    return uint16_t(std::clamp<int64_t>(value, 0, range) * 65535 / range);
}

namespace {

struct TypeBit {
    uint32_t type;
    unsigned int sdl;
};
constexpr TypeBit kTypes[] = {
    {kEffectConstant, SDL_HAPTIC_CONSTANT},
    {kEffectRamp, SDL_HAPTIC_RAMP},
    {kEffectSine, SDL_HAPTIC_SINE},
    {kEffectTriangle, SDL_HAPTIC_TRIANGLE},
    {kEffectSawtoothUp, SDL_HAPTIC_SAWTOOTHUP},
    {kEffectSawtoothDown, SDL_HAPTIC_SAWTOOTHDOWN},
    {kEffectSpring, SDL_HAPTIC_SPRING},
    {kEffectDamper, SDL_HAPTIC_DAMPER},
    {kEffectInertia, SDL_HAPTIC_INERTIA},
    {kEffectFriction, SDL_HAPTIC_FRICTION},
};

// Microseconds to SDL's milliseconds; a negative duration (the infinite one
// of the description) plays until stopped.
uint32_t Length(int32_t microseconds) {
    return microseconds < 0 ? SDL_HAPTIC_INFINITY : uint32_t(microseconds) / 1000;
}

uint16_t Milliseconds(int32_t microseconds) {
    // Envelope times, repeat interval and period are 16-bit in SDL, so 70,000,000 microseconds
    // hold at 65535 instead of wrapping, and negative times become 0.
    return uint16_t(std::clamp<int64_t>(microseconds / 1000, 0, 65535));
}

// The level scaled by the gain (0..10,000), in SDL's signed range.
int16_t Level(int32_t value, int32_t gain) {
    // The product is taken in 64 bits because a raw description word times 10,000 can overflow 32.
    // A level of 8000 at gain 5000 becomes 4000, then 13106.
    return HapticSigned(int64_t(value) * std::clamp(gain, 0, 10000) / 10000, 10000);
}

SDL_HapticDirection Direction(const int32_t* d) {
    SDL_HapticDirection out;
    // Polar and spherical directions fill only one or two of the three entries; the rest stay
    // zero.
    std::memset(&out, 0, sizeof out);
    switch (d[kWordCoordinates]) {
    case 2:
        out.type = SDL_HAPTIC_POLAR; // hundredths of a degree clockwise from north
        out.dir[0] = d[kWordDirections];
        break;
    case 3:
        out.type = SDL_HAPTIC_SPHERICAL;
        out.dir[0] = d[kWordDirections];
        out.dir[1] = d[kWordDirections + 1];
        break;
    default:
        out.type = SDL_HAPTIC_CARTESIAN;
        for (int i = 0; i < 3; ++i)
            out.dir[i] = d[kWordDirections + i];
        break;
    }
    return out;
}

// SDL numbers trigger buttons from 1; 0 is none.
uint16_t Button(int32_t button) {
    // The upper bound keeps button + 1 within 16 bits: 65534 becomes 65535, and anything larger
    // counts as no button.
    return button < 0 || button > 65534 ? 0 : uint16_t(button + 1);
}

// A template because SDL's constant, ramp and periodic structs share these field names but no base
// type. Conditions have no envelope and never come here.
template <class T> void Envelope(const int32_t* d, T& e) {
    e.attack_length = Milliseconds(d[kWordAttackTime]);
    e.attack_level = HapticUnsigned(d[kWordAttackLevel], 10000);
    e.fade_length = Milliseconds(d[kWordFadeTime]);
    e.fade_level = HapticUnsigned(d[kWordFadeLevel], 10000);
}

template <class T> void Common(const int32_t* d, T& e) {
    e.direction = Direction(d);
    e.length = Length(d[kWordDuration]);
    e.button = Button(d[kWordTriggerButton]);
    e.interval = Milliseconds(d[kWordTriggerRepeat]);
}

} // namespace

uint32_t EffectTypesOfHaptic(unsigned int sdlFeatures) {
    uint32_t out = 0;
    for (const TypeBit& t : kTypes)
        if ((sdlFeatures & t.sdl) != 0) out |= t.type;
    return out;
}

bool HapticEffectFromDescription(const int32_t d[kEffectWords], SDL_HapticEffect& effect) {
    const auto type = std::find_if(std::begin(kTypes), std::end(kTypes),
                                   [&](const TypeBit& t) { return uint32_t(d[kWordType]) == t.type; });
    if (type == std::end(kTypes)) return false;
    // The type must be written after this, since it lies inside the union being cleared. Fields
    // not set below, such as the delay, stay zero.
    std::memset(&effect, 0, sizeof effect);
    effect.type = uint16_t(type->sdl);
    const int32_t gain = d[kWordGain];
    const int32_t* p = d + kWordParameters;
    switch (type->type) {
    case kEffectConstant:
        Common(d, effect.constant);
        effect.constant.level = Level(d[kWordMagnitude], gain);
        Envelope(d, effect.constant);
        break;
    case kEffectRamp:
        Common(d, effect.ramp);
        effect.ramp.start = Level(p[0], gain);
        effect.ramp.end = Level(p[1], gain);
        Envelope(d, effect.ramp);
        break;
    case kEffectSine:
    case kEffectTriangle:
    case kEffectSawtoothUp:
    case kEffectSawtoothDown:
        Common(d, effect.periodic);
        effect.periodic.magnitude = Level(p[0], gain);
        effect.periodic.offset = Level(p[1], gain);
        effect.periodic.phase = uint16_t(std::clamp(p[2], 0, 35999));
        // A period under 1000 microseconds truncates to 0 ms, so it is raised to 1.
        effect.periodic.period = std::max<uint16_t>(Milliseconds(p[3]), 1);
        Envelope(d, effect.periodic);
        break;
    // Only spring, damper, inertia and friction get here, as the table lookup has refused every
    // unknown type. The gain scales the two coefficients; centre, saturations and dead band are
    // converted without it.
    default: { // the conditions: one set of values for every axis
        Common(d, effect.condition);
        for (int axis = 0; axis < 3; ++axis) {
            effect.condition.center[axis] = HapticSigned(p[0], 10000);
            effect.condition.right_coeff[axis] = Level(p[1], gain);
            effect.condition.left_coeff[axis] = Level(p[2], gain);
            effect.condition.right_sat[axis] = HapticUnsigned(p[3], 10000);
            effect.condition.left_sat[axis] = HapticUnsigned(p[4], 10000);
            effect.condition.deadband[axis] = HapticUnsigned(p[5], 10000);
        }
        break;
    }
    }
    return true;
}

uint16_t RumbleStrength(const int32_t d[kEffectWords]) {
    const bool periodic =
        (d[kWordType] & (kEffectSine | kEffectTriangle | kEffectSawtoothUp | kEffectSawtoothDown)) != 0;
    // Periodic types keep their magnitude in the first parameter word, constant ones in the
    // magnitude word. Widening before abs covers the lowest 32-bit value, and the sign is dropped
    // because a strength has none: -8000 at gain 5000 gives 4000, then 26214.
    const int64_t magnitude = std::abs(int64_t(periodic ? d[kWordParameters] : d[kWordMagnitude]));
    return HapticUnsigned(magnitude * std::clamp(d[kWordGain], 0, 10000) / 10000, 10000);
}

} // namespace platform::input
