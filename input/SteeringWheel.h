#pragma once
// The steering-wheel side of the game device: the program's one wheel kit,
// the wheel device that reports whether a wheel is on its channel, and the
// feedback interface registered on the game device.
#include "core/UCOM.h"
#include "platform/wheel/SteeringWheelKit.h"

// The kit the program runs on (installed at start-up; tests install a
// recording kit). Null: no wheel support.
void SetSteeringWheelKitBackend(platform::wheel::ISteeringWheelKit* kit);
// The created kit, null before InitSteeringWheelKit or when creation failed.
platform::wheel::ISteeringWheelKit* GetSteeringWheelKit();
// Creates the kit with the game window once: one update, then the centring
// spring on each connected channel.
void InitSteeringWheelKit();
// Forgets the created kit (program end, tests).
void ShutdownSteeringWheelKit();
// One update of the kit, when there is one.
void UpdateSteeringWheelKit();

class ISteeringWheel : public UCOM::IUnknown {
public:
    static const char* IdName() { return "ISteeringWheel"; }
    explicit ISteeringWheel(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ISteeringWheel>()) {}
    virtual bool IsConnected() const = 0;
};

class SteeringWheelDevice : public UCOM::Object, public ISteeringWheel {
public:
    // A vibration stops this long after its last (re)start, in seconds.
    static constexpr float kVibrationHold = 0.3f;

    explicit SteeringWheelDevice(int channel) : UCOM::Object(1), ISteeringWheel(this), mChannel(channel) {}
    ~SteeringWheelDevice() override = default;

    // A kit exists and reports the channel connected.
    bool IsConnected() const override;
    bool IsWheelConnected() const { return IsConnected(); }
    int GetChannel() const { return mChannel; }
    // 2 when a connected wheel may play the steering force (the kit neither
    // blocks the constant force nor answers its mode query 2), else 0.
    int QueryMode() const;
    // The idle forces: every effect stopped, then the centring spring at
    // the idle strength.
    void ResetForces();
    // One frame's forces from the local player's car (the wheel feedback
    // service); the idle spring when there is no car to feel.
    void UpdateForces();

    bool IsVibrating() const { return mVibrating; }

private:
    void StartVibration(int wave, float magnitude, int period, float now);

    int mChannel;
    float mVibrationStart = 0.0f;
    bool mVibrating = false;
};

// The feedback interface of a game device. Only the reset and the wheel
// model do anything here; the other feedback requests (the collision jolt
// among them) are taken and ignored.
class IFeedback : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IFeedback"; }
    explicit IFeedback(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IFeedback>()) {}

    // A connected wheel: every effect stopped, the kit's suspended effects
    // restored, then the centring spring.
    virtual void ResetFeedback() = 0;
    // The same as ResetFeedback.
    void ResetAll() { ResetFeedback(); }
    // The wheel model of the controller on the device's port (5: unknown).
    virtual int GetWheelModel() const = 0;
    // A knock the car took; no wheel effect answers it.
    virtual void Jolt(float, float) {}

protected:
    ~IFeedback() override = default;
};
