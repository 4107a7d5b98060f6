#pragma once
// The driver's control record of a vehicle: steering −1..1, gas, brake,
// handbrake and clutch 0..1, the oversteer control and the nitrous button.
// The driver behaviour answers it; chassis and engine read it each step.
#include "core/UCOM.h"

class IInput : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IInput"; }
    explicit IInput(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IInput>()) {}

    virtual void ClearInput() = 0; // every control 0
    virtual float GetControlBrake() const = 0;
    virtual float GetControlGas() const = 0;
    virtual float GetControlSteering() const = 0;
    virtual float GetControlOversteer() const = 0;
    virtual float GetControlClutch() const = 0;
    virtual bool GetControlNOS() const = 0;
    virtual float GetControlHandBrake() const = 0;
    virtual void SetControlSteering(float value) = 0;
    virtual void SetControlGas(float value) = 0;
    virtual void SetControlBrake(float value) = 0;
    virtual void SetControlHandBrake(float value) = 0;
    virtual void SetControlNOS(bool on) = 0;
    virtual bool IsAutomatic() const = 0;
    virtual bool IsManualClutch() const = 0;

protected:
    ~IInput() override = default;
};
