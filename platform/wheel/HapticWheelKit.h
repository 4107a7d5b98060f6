#pragma once
// The steering-wheel kit over SDL's haptic devices. Channel i is the i-th
// attached game controller that has force feedback (at most two). Each
// channel keeps one effect per kind (spring, constant force, damper, surface
// wave) and updates it in place on every play. Kinds the device cannot play
// are skipped. The mode query answers false, the constant force is never
// blocked, and the restore calls do nothing: the kit has no such states.
#include "platform/wheel/SteeringWheelKit.h"

#include <SDL_haptic.h>
#include <SDL_joystick.h>

#include <cstdint>
#include <vector>

typedef struct _SDL_Joystick SDL_Joystick;

namespace platform::wheel {

// The SDL effect each operation plays, from the kit's units: magnitudes,
// saturations and coefficients 0..10,000, spring offsets -10,000..10,000,
// angles in degrees, periods and durations in ms (a duration below 0 plays
// until stopped). Wave types 0, 1 and 2 are sine, triangle and rising saw.
SDL_HapticEffect SpringEffect(int offset, int saturation, int coefficient);
SDL_HapticEffect ConstantForceEffect(int magnitude, int angleDegrees);
SDL_HapticEffect DamperEffect(int coefficient);
SDL_HapticEffect SurfaceEffect(int waveType, int magnitude, int period, int duration);

class HapticWheelKit : public ISteeringWheelKit {
public:
    HapticWheelKit() = default;
    ~HapticWheelKit() override;
    HapticWheelKit(const HapticWheelKit&) = delete;
    HapticWheelKit& operator=(const HapticWheelKit&) = delete;

    // Starts SDL's joystick and haptic parts; false when they cannot start.
    bool Create(void* window) override;
    // Takes wheels plugged since and lets go of unplugged ones.
    void Update() override;
    bool IsConnected(int channel) override;
    bool QueryMode(int channel, int mode) override;
    bool ConstantForceBlocked(int channel) override;
    void PlaySpring(int channel, int offset, int saturation, int coefficient) override;
    void StopSpring(int channel) override;
    void PlayConstantForce(int channel, int magnitude, int angleDegrees) override;
    void PlayDamper(int channel, int coefficient) override;
    void PlaySurfaceEffect(int channel, int waveType, int magnitude, int period, int duration) override;
    void StopConstantForce(int channel) override;
    void StopSurfaceEffect(int channel) override;
    void StopDamper(int channel) override;
    void RestoreFirst(int channel) override;
    void RestoreSecond(int channel) override;

private:
    enum Kind { kSpring, kConstant, kDamper, kSurface, kKinds };
    struct Channel {
        SDL_Joystick* joystick = nullptr;
        SDL_Haptic* haptic = nullptr;
        int32_t instance = -1;
        int effect[kKinds] = {-1, -1, -1, -1};
        uint16_t surfaceType = 0; // the wave type the surface effect was made with
    };
    void Play(int channel, Kind kind, SDL_HapticEffect effect);
    void Stop(int channel, Kind kind);
    void Drop(Channel& c);

    bool started_ = false;
    Channel channels_[2];
    // Controllers found to have no force feedback: not opened again while
    // they stay plugged in (a replugged one comes back with a new id).
    std::vector<SDL_JoystickID> withoutHaptics_;
};

} // namespace platform::wheel
