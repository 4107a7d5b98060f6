#pragma once
// The control record an AI driver keeps for its car and answers as the car's
// IInput: the driver's controls write it through the setters, and the
// chassis, engine and gearbox read it every step. Driver classes that read a
// player's devices and settings replace the operations they answer
// differently.
#include "ai/IInput.h"

#include <cstdint>

class AIInput : public IInput {
public:
    // The controls, in the order the driver holds them; all start at zero.
    struct ControlRecord {
        float steering;  // -1 full left .. 1 full right
        float gas;       // 0..1
        float brake;     // 0..1
        float handbrake; // 0..1
        float clutch;    // 0..1
        float oversteer; // signed
        uint8_t nitrous; // nitrous engaged
        uint8_t flag;    // the byte after the nitrous flag
    };

    explicit AIInput(UCOM::Object* owner) : IInput(owner) {}

    void ClearInput() override;
    float GetBrake() const override { return mControls.brake; }
    float GetGas() const override { return mControls.gas; }
    float GetSteering() const override { return mControls.steering; }
    bool QueryFalse5() const override { return false; }
    float GetOversteer() const override { return mControls.oversteer; }
    bool IsNitrousOn() const override { return mControls.nitrous != 0; }
    float GetHandbrake() const override { return mControls.handbrake; }
    float GetClutch() const override { return mControls.clutch; }
    void SetSteering(float value) override { mControls.steering = value; }
    void SetOversteer(float value) override { mControls.oversteer = value; }
    void SetGas(float value) override { mControls.gas = value; }
    void SetBrake(float value) override { mControls.brake = value; }
    void SetNitrous(bool on) override;
    void SetHandbrake(float value) override { mControls.handbrake = value; }
    void IgnoredSetter(uint32_t) override {}
    void SetClutch(float value) override { mControls.clutch = value; }
    bool IsLookingBack() const override { return false; }
    bool IsPullingBack() const override { return false; }
    float GetCameraRotation() const override { return 0.0f; }
    bool HasCameraInput() const override { return false; }
    bool IsAutomaticTransmission() const override { return mAutomatic; }
    bool UsesClutch() const override { return false; }
    int GetTractionControl() const override { return 0; }
    int GetStabilityControl() const override { return 0; }
    int GetAntiLockBrakes() const override { return 0; }
    int GetInputProfile() const override { return 0; }

    // The byte after the nitrous flag, and the transmission flag that
    // IsAutomaticTransmission answers (automatic at first).
    uint8_t GetInputFlag() const { return mControls.flag; }
    void SetAutomaticTransmission(bool automatic) { mAutomatic = automatic; }

protected:
    ~AIInput() override = default;

    ControlRecord mControls{};
    bool mAutomatic = true;
};
