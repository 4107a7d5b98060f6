#pragma once
// The steering-wheel kit: force feedback for up to two wheels, addressed by
// channel 0 and 1. Magnitudes, saturations and coefficients are in device
// units of 0..10,000; spring offsets -10,000..10,000.
namespace platform::wheel {

class ISteeringWheelKit {
public:
    virtual ~ISteeringWheelKit() = default;

    // Opens the kit for a window (may be null); false when it cannot work.
    virtual bool Create(void* window) = 0;
    // Reads every connected wheel.
    virtual void Update() = 0;
    virtual bool IsConnected(int channel) = 0;
    virtual bool QueryMode(int channel, int mode) = 0;
    virtual bool ConstantForceBlocked(int channel) = 0;
    virtual void PlaySpring(int channel, int offset, int saturation, int coefficient) = 0;
    virtual void StopSpring(int channel) = 0;
    virtual void PlayConstantForce(int channel, int magnitude, int angleDegrees) = 0;
    virtual void PlayDamper(int channel, int coefficient) = 0;
    virtual void PlaySurfaceEffect(int channel, int waveType, int magnitude, int period, int duration) = 0;
    virtual void StopConstantForce(int channel) = 0;
    virtual void StopSurfaceEffect(int channel) = 0;
    virtual void StopDamper(int channel) = 0;
    virtual void RestoreFirst(int channel) = 0;
    virtual void RestoreSecond(int channel) = 0;
};

} // namespace platform::wheel
