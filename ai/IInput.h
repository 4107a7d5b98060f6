#pragma once
// The driver's control record of a vehicle as the chassis, engine and gearbox
// read it every step: steering −1..1, gas, brake, handbrake and clutch 0..1,
// the signed oversteer control and the nitrous button, with the camera
// controls and the player's transmission and driver-aid settings. The driver
// behaviour answers it and registers it with its vehicle.
#include "core/UCOM.h"

#include <cstdint>

class IInput : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IInput"; }
    explicit IInput(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IInput>()) {}

    virtual void ClearInput() = 0; // every control 0
    virtual float GetBrake() const = 0;
    virtual float GetGas() const = 0;
    virtual float GetSteering() const = 0;
    virtual bool QueryFalse5() const = 0; // false for every driver
    virtual float GetOversteer() const = 0;
    virtual bool IsNitrousOn() const = 0;
    virtual float GetHandbrake() const = 0;
    virtual float GetClutch() const = 0;
    virtual void SetSteering(float value) = 0;
    virtual void SetOversteer(float value) = 0;
    virtual void SetGas(float value) = 0;
    virtual void SetBrake(float value) = 0;
    // Stores false while the vehicle is staged.
    virtual void SetNitrous(bool on) = 0;
    virtual void SetHandbrake(float value) = 0;
    virtual void IgnoredSetter(uint32_t value) = 0; // takes a word, does nothing
    virtual void SetClutch(float value) = 0;
    // Camera controls (a human driver's; false and 0 for the others).
    virtual bool IsLookingBack() const = 0;
    virtual bool IsPullingBack() const = 0;
    virtual float GetCameraRotation() const = 0;
    virtual bool HasCameraInput() const = 0;
    // The driver's settings: transmission, the aid levels it asks for and its
    // input profile (0, 1 or 2) that chooses the driver-aid presets.
    virtual bool IsAutomaticTransmission() const = 0;
    virtual bool UsesClutch() const = 0;
    virtual int GetTractionControl() const = 0;
    virtual int GetStabilityControl() const = 0;
    virtual int GetAntiLockBrakes() const = 0;
    virtual int GetInputProfile() const = 0;

protected:
    ~IInput() override = default;
};
