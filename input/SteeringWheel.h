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
    explicit SteeringWheelDevice(int channel) : UCOM::Object(1), ISteeringWheel(this), mChannel(channel) {}
    ~SteeringWheelDevice() override = default;

    // A kit exists and reports the channel connected.
    bool IsConnected() const override;
    bool IsWheelConnected() const { return IsConnected(); }
    int GetChannel() const { return mChannel; }

private:
    int mChannel;
};

// The feedback interface of a game device.
class IFeedback : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IFeedback"; }
    explicit IFeedback(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IFeedback>()) {}
};
