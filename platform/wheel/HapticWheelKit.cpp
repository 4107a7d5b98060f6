/*
 * Turns the kit's force-feedback calls into SDL haptic effects on at most two opened controllers.
 * Create starts the SDL subsystems and runs Update, which drops detached controllers and gives
 * free channels to new ones. The public play calls build an SDL_HapticEffect with the free
 * functions and hand it to Play, which creates or updates the channel's effect of that kind and
 * runs it; the stop calls go through Stop. Until a channel holds a haptic device, both return
 * without doing anything.
 */
#include "platform/wheel/HapticWheelKit.h"

#include "platform/input/SdlHaptics.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace platform::wheel {

using input::HapticSigned;
using input::HapticUnsigned;

SDL_HapticEffect SpringEffect(int offset, int saturation, int coefficient) {
    SDL_HapticEffect e;
    // SDL_HapticEffect is a union, so clearing its full size leaves no random bytes in fields that
    // are not set below, such as delay and trigger.
    std::memset(&e, 0, sizeof e);
    e.type = SDL_HAPTIC_SPRING;
    SDL_HapticCondition& c = e.condition;
    c.length = SDL_HAPTIC_INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        // Left and right get equal values, so the spring pulls back evenly from both sides of its
        // centre. A coefficient of 5000 becomes 16383, about half of SDL's 32767.
        c.right_sat[axis] = c.left_sat[axis] = HapticUnsigned(saturation, 10000);
        c.right_coeff[axis] = c.left_coeff[axis] = HapticSigned(coefficient, 10000);
        c.center[axis] = HapticSigned(offset, 10000);
    }
    return e;
}

SDL_HapticEffect ConstantForceEffect(int magnitude, int angleDegrees) {
    SDL_HapticEffect e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_POLAR;
    // SDL wants hundredths of a degree from 0 up to 35999, and % keeps the sign in C++. For -90
    // the steps give -90, then 270, then 270 again, and finally 27000.
    e.constant.direction.dir[0] = ((angleDegrees % 360 + 360) % 360) * 100;
    e.constant.length = SDL_HAPTIC_INFINITY;
    e.constant.level = HapticSigned(magnitude, 10000);
    return e;
}

SDL_HapticEffect DamperEffect(int coefficient) {
    SDL_HapticEffect e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_HAPTIC_DAMPER;
    e.condition.length = SDL_HAPTIC_INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        // Saturation is at its maximum, so the coefficient alone sets the damper's strength.
        e.condition.right_sat[axis] = e.condition.left_sat[axis] = 0xFFFF;
        e.condition.right_coeff[axis] = e.condition.left_coeff[axis] = HapticSigned(coefficient, 10000);
    }
    return e;
}

SDL_HapticEffect SurfaceEffect(int waveType, int magnitude, int period, int duration) {
    SDL_HapticEffect e;
    std::memset(&e, 0, sizeof e);
    // Wave types other than 1 and 2 fall back to a sine.
    e.type = waveType == 1 ? SDL_HAPTIC_TRIANGLE : waveType == 2 ? SDL_HAPTIC_SAWTOOTHUP : SDL_HAPTIC_SINE;
    SDL_HapticPeriodic& p = e.periodic;
    p.direction.type = SDL_HAPTIC_POLAR;
    p.direction.dir[0] = 27000;
    // Each negative duration becomes endless. A plain cast would do that only for -1, as -2 would
    // turn into a huge but finite length.
    p.length = duration < 0 ? SDL_HAPTIC_INFINITY : uint32_t(duration);
    // The clamp comes before the narrowing to 16 bits: 0 becomes 1, and 70000 becomes 65535
    // instead of wrapping to 4464.
    p.period = uint16_t(std::clamp(period, 1, 65535));
    p.magnitude = HapticSigned(magnitude, 10000);
    return e;
}

HapticWheelKit::~HapticWheelKit() {
    // Devices are closed before their subsystems shut down, because the handles are not valid
    // afterwards.
    for (Channel& c : channels_)
        Drop(c);
    if (started_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC);
}

bool HapticWheelKit::Create(void*) {
    // SDL counts subsystem starts, so a repeated Create must not start them again: the destructor
    // quits only once. After a failure a later call tries anew.
    if (!started_) started_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC) == 0;
    if (started_) Update();
    return started_;
}

void HapticWheelKit::Drop(Channel& c) {
    if (c.haptic != nullptr) {
        // The order matters: effects belong to the haptic device, and that device was opened from
        // the joystick, so each is released before what it depends on.
        for (int& id : c.effect)
            if (id >= 0) SDL_HapticDestroyEffect(c.haptic, id);
        SDL_HapticClose(c.haptic);
    }
    if (c.joystick != nullptr) SDL_JoystickClose(c.joystick);
    // The reset puts back null pointers and ids of -1, which marks the channel as free and makes a
    // second Drop harmless.
    c = Channel{};
}

void HapticWheelKit::Update() {
    if (!started_) return;
    // Detached controllers go first, so a channel they held can be filled again in the same pass.
    for (Channel& c : channels_)
        if (c.joystick != nullptr && !SDL_JoystickGetAttached(c.joystick)) Drop(c);
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // Device indexes shift as controllers come and go, but the instance id stays, so channels
        // remember the id. A failed lookup gives -1, which matches an empty channel and is
        // therefore skipped as held.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        const bool held = std::any_of(std::begin(channels_), std::end(channels_),
                                      [id](const Channel& c) { return c.instance == id; });
        // Searched anew for each device, since the previous round may have filled a channel. The
        // lowest free one is taken, and a wheel on channel 1 stays there when channel 0 empties.
        Channel* free = std::find_if(std::begin(channels_), std::end(channels_),
                                     [](const Channel& c) { return c.joystick == nullptr; });
        if (held || free == std::end(channels_)) continue;
        if (std::find(withoutHaptics_.begin(), withoutHaptics_.end(), id) != withoutHaptics_.end()) continue;
        SDL_Joystick* joystick = SDL_JoystickOpen(i);
        if (joystick == nullptr) continue;
        SDL_Haptic* haptic =
            SDL_JoystickIsHaptic(joystick) == 1 ? SDL_HapticOpenFromJoystick(joystick) : nullptr;
        if (haptic == nullptr) {
            SDL_JoystickClose(joystick);
            // A haptic part that fails to open lands here too, so the controller is not opened and
            // closed again on each Update.
            withoutHaptics_.push_back(id);
            continue;
        }
        free->joystick = joystick;
        free->haptic = haptic;
        free->instance = id;
        // The device's own centring would add to the forces played here, so it is switched off
        // where it can be.
        if (SDL_HapticQuery(haptic) & SDL_HAPTIC_AUTOCENTER) SDL_HapticSetAutocenter(haptic, 0);
    }
}

bool HapticWheelKit::IsConnected(int channel) {
    // The range test comes first and protects the array access. Play and Stop rely on this check
    // before they index channels_.
    return (channel == 0 || channel == 1) && channels_[channel].haptic != nullptr;
}

bool HapticWheelKit::QueryMode(int, int) {
    return false;
}

bool HapticWheelKit::ConstantForceBlocked(int) {
    return false;
}

void HapticWheelKit::Play(int channel, Kind kind, SDL_HapticEffect effect) {
    if (!IsConnected(channel)) return;
    Channel& c = channels_[channel];
    // The query returns a bit mask in which SDL's effect types are single bits, so the effect's
    // type can be tested directly.
    if ((SDL_HapticQuery(c.haptic) & effect.type) == 0) return;
    int& id = c.effect[kind];
    // A surface effect of another wave is a new effect.
    if (id >= 0 && kind == kSurface && c.surfaceType != effect.type) {
        SDL_HapticDestroyEffect(c.haptic, id);
        id = -1;
    }
    // When the device refuses to change the effect in place, it is destroyed and made again below
    // with the new values.
    if (id >= 0 && SDL_HapticUpdateEffect(c.haptic, id, &effect) != 0) {
        SDL_HapticDestroyEffect(c.haptic, id);
        id = -1;
    }
    if (id < 0) id = SDL_HapticNewEffect(c.haptic, &effect);
    // A failed creation leaves a negative id in the channel, so the next play tries to create the
    // effect again.
    if (id < 0) return;
    if (kind == kSurface) c.surfaceType = effect.type;
    SDL_HapticRunEffect(c.haptic, id, 1);
}

void HapticWheelKit::Stop(int channel, Kind kind) {
    if (!IsConnected(channel)) return;
    Channel& c = channels_[channel];
    // The effect stays on the device after stopping, so the next play can update it instead of
    // creating it anew.
    if (c.effect[kind] >= 0) SDL_HapticStopEffect(c.haptic, c.effect[kind]);
}

void HapticWheelKit::PlaySpring(int channel, int offset, int saturation, int coefficient) {
    Play(channel, kSpring, SpringEffect(offset, saturation, coefficient));
}

void HapticWheelKit::StopSpring(int channel) {
    Stop(channel, kSpring);
}

void HapticWheelKit::PlayConstantForce(int channel, int magnitude, int angleDegrees) {
    Play(channel, kConstant, ConstantForceEffect(magnitude, angleDegrees));
}

void HapticWheelKit::PlayDamper(int channel, int coefficient) {
    Play(channel, kDamper, DamperEffect(coefficient));
}

void HapticWheelKit::PlaySurfaceEffect(int channel, int waveType, int magnitude, int period, int duration) {
    Play(channel, kSurface, SurfaceEffect(waveType, magnitude, period, duration));
}

void HapticWheelKit::StopConstantForce(int channel) {
    Stop(channel, kConstant);
}

void HapticWheelKit::StopSurfaceEffect(int channel) {
    Stop(channel, kSurface);
}

void HapticWheelKit::StopDamper(int channel) {
    Stop(channel, kDamper);
}

void HapticWheelKit::RestoreFirst(int) {}

void HapticWheelKit::RestoreSecond(int) {}

} // namespace platform::wheel
