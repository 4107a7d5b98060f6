/*
 * Each class is an abstract contract over one part of the engine behaviour; none stores data of
 * its own, so the state behind the getters belongs to the implementing class. A constructor hands
 * the owner and the interface's own id to its UCOM::IUnknown base. Callers read state through the
 * const getters and change it through the few methods that are not const. The codes and units
 * passed here match those the engine step's rules take, so the two must change together.
 */
#pragma once
// The engine behaviour's six interfaces: the gearbox and drivetrain, the
// engine itself, forced induction, tiptronic shifting, the drag-launch
// window and engine damage. Gear numbers: 0 reverse, 1 neutral, 2 first.
#include "core/UCOM.h"

#include <cstdint>

class ITransmission : public UCOM::IUnknown {
public:
    static const char* IdName() { return "ITransmission"; }
    // IUnknown is not a virtual base, so a class that implements several of these interfaces holds
    // one IUnknown for each. The differing ids keep them apart, and every such base has to be
    // constructed with the owner.
    explicit ITransmission(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ITransmission>()) {}

    virtual int GetGear() const = 0;
    virtual int GetTopGear() const = 0;
    // The argument is the target gear itself, not a step: first gear is 2.
    virtual bool Shift(int gear) = 0;
    virtual bool IsClutchEngaged() const = 0;
    virtual bool IsShifting() const = 0;
    virtual bool IsReversing() const = 0;
    virtual float GetDriveSpeed() const = 0; // m/s
    virtual float GetMaxSpeed() const = 0;   // m/s
    virtual float GetEngineTorque() const = 0;
    virtual float GetDriveTorque() const = 0;
    virtual float GetUnlimitedDriveTorque() const = 0;
    // The order of the arguments gives the direction. By the rule in TransmissionShiftPoint, 3 to
    // 4 reads the upshift rpm of gear 3 and 3 to 2 its downshift rpm.
    virtual float GetShiftPoint(int gear, int toGear) const = 0;
    virtual int GetShiftConfirmation() const = 0;
    // TiptronicAllowed relies on this coding to refuse a manual shift against the gearbox, so the
    // values cannot be renumbered alone.
    virtual int GetShiftDecision() const = 0; // 0 none, 1 down, 2 up
    virtual bool ClutchKick(float amount) = 0;
    // DrivenWheelSpeeds reads a split above 0 as front driven and below 1 as rear driven: 1 is
    // front only, 0 rear only, 0.5 both.
    virtual float GetDriveSplit() const = 0;
    virtual float GetShiftDuration() const = 0;
    virtual uint32_t GetClutchState() const = 0;
    virtual float GetClutchTimer() const = 0;
    virtual float GetClutchEngagement() const = 0;
    virtual float GetGearGrind() const = 0;
    virtual void SetShiftLock(int value) = 0;
    virtual int GetShiftLock() const = 0;
    virtual float GetLaunchQuality() const = 0; // -1..1

protected:
    // Being protected, the destructor stops a holder of the interface pointer from deleting the
    // object; its lifetime stays with the implementer.
    ~ITransmission() override = default;
};

class IEngine : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IEngine"; }
    explicit IEngine(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IEngine>()) {}

    virtual float GetRPM() const = 0;
    virtual float GetBog() const = 0;
    virtual float GetRedline() const = 0;
    virtual float GetMaxRPM() const = 0;
    virtual float GetIdleRPM() const = 0;
    virtual float GetPeakTorqueRPM() const = 0;
    virtual float GetPerfectShiftLow(int gear) const = 0;
    virtual float GetPerfectShiftHigh(int gear) const = 0;
    virtual float GetTractionRatio() const = 0;
    virtual void MatchSpeed(float speed) = 0;
    virtual float GetNOSCharge() const = 0;
    virtual bool IsNOSEngaged() const = 0;
    virtual float GetNOSRecharge() const = 0;
    virtual float GetNOSValue() const = 0;
    // A factor, for which 1 leaves the torque unchanged, unlike the induction gain, where 0 does.
    virtual float GetNOSMultiplier() const = 0;
    virtual bool HasNOS() const = 0;
    virtual void RefillNOS() = 0;
    virtual int GetNOSBottles() const = 0;
    virtual void Retune(uint32_t vehicleCollection) = 0;
    virtual float GetPeakHorsepower() const = 0;
    virtual float GetIdleHorsepower() const = 0;
    virtual float GetHorsepower() const = 0;
    virtual float GetThrottle() const = 0;
    virtual bool IsTractionControlActive() const = 0;
    virtual int GetTractionControl() const = 0;
    virtual void SetTractionControl(int level) = 0;
    virtual float GetEngineHeat() const = 0;
    // The engine stands at its rev limit: the displayed rpm has reached the
    // limit rpm (the red line with an automatic gearbox, else the maximum).
    // An engine without a limit never reports it.
    virtual bool IsAtLimiter() const { return false; }

protected:
    ~IEngine() override = default;
};

class IInductable : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IInductable"; }
    explicit IInductable(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IInductable>()) {}

    virtual int GetInductionType() const = 0;
    virtual float GetSpool() const = 0;
    virtual float GetBoostGauge() const = 0;
    virtual float GetMaxBoost() const = 0;
    virtual bool HasBlowOffValve() const = 0;
    virtual bool IsThrottleLimited() const = 0;
    // A fraction added to the torque: EngineTorque multiplies by 1 + gain, so 0.2 gives a fifth
    // more.
    virtual float GetInductionGain() const = 0;
    virtual float GetInductionThrottle() const = 0;
    virtual bool IsBlowingOff() const = 0;
    virtual bool IsAtFullBoost() const = 0;

protected:
    ~IInductable() override = default;
};

class ITiptronic : public UCOM::IUnknown {
public:
    static const char* IdName() { return "ITiptronic"; }
    explicit ITiptronic(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ITiptronic>()) {}

    // TiptronicAllowed states the rule for such requests: from gear 3, a request for 3, neutral or
    // reverse is refused.
    virtual bool TiptronicShift(int gear) = 0;

protected:
    ~ITiptronic() override = default;
};

// The launch window is a lower edge and a width, the form BogInput takes: 4000 with a width of 500
// spans 4000 to 4500 rpm.
class IRaceEngine : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IRaceEngine"; }
    explicit IRaceEngine(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IRaceEngine>()) {}

    // Lower rpm of the perfect launch window; its width through `width`.
    virtual float GetPerfectLaunchRange(float& width) const = 0;

protected:
    ~IRaceEngine() override = default;
};

class IEngineDamage : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IEngineDamage"; }
    explicit IEngineDamage(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IEngineDamage>()) {}

    virtual bool IsBlown() const = 0;
    virtual void Blow() = 0;
    virtual void BlowIn(float seconds) = 0;
    virtual bool IsBlowPending() const = 0;
    virtual void Repair() = 0;

protected:
    ~IEngineDamage() override = default;
};
