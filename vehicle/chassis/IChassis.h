#pragma once
// The chassis interface: how the rest of the game reads and drives a car's
// wheels, tyres, suspension, steering, driver aids, wind and tuning. Every
// chassis model (the full model of the players' cars and the simplified ones
// of other vehicles) answers it. Wheel index i: 0 front left, 1 front right,
// 2 rear left, 3 rear right. Angles are in turns unless stated.
#include "core/UCOM.h"
#include "core/Vector.h"

#include <cstdint>

namespace Attrib {
class Instance;
}
struct SteeringInfo;

class IChassis : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IChassis"; }
    explicit IChassis(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IChassis>()) {}

    virtual float GetWheelTraction(int i) const = 0;  // 0..1
    virtual float GetWheelSkidAngle(int i) const = 0; // radians
    virtual float GetWheelSlip(int i) const = 0;      // slip ratio
    virtual float GetLaunchReadiness() const = 0;     // 0..1
    virtual int GetNumWheels() const = 0;
    // World position of the wheel's contact probe; mount point in body axes.
    virtual const Vector3& GetWheelPosition(int i) const = 0;
    virtual const Vector3& GetWheelLocalPosition(int i) const = 0;
    virtual void GetWheelCentrePosition(Vector3& out, int i) const = 0;
    virtual float GetWheelRoadTorque(int i) const = 0;  // N m
    virtual float GetWheelBrakeTorque(int i) const = 0; // N m
    virtual float GetWheelLoad(int i) const = 0;        // N
    virtual float GetWheelProbeCompression(int i) const = 0;
    virtual bool IsWheelOnGround(int i) const = 0;
    virtual float GetWheelCompression(int i) const = 0;
    virtual float GetStaticCompression(int i, float load) const = 0;
    virtual void SetWheelCompressionOverride(int i, float value) = 0;
    virtual float GetWheelSlipSpeed(int i) const = 0; // m/s
    virtual float GetWheelSkidFactor(int i) const = 0;
    virtual float GetWheelLateralSpeed(int i) const = 0;
    virtual float GetWheelSlipAngle(int i) const = 0;
    virtual const Vector3& GetWheelGroundNormal(int i) const = 0;
    virtual const Attrib::Instance& GetWheelSurface(int i) const = 0;
    virtual const Vector3& GetWheelVelocity(int i) const = 0;
    virtual int GetNumWheelsOnGround() const = 0;
    virtual int GetNumWheelsOnListedSurfaces() const = 0;
    virtual float GetWheelAngularVelocity(int i) const = 0; // rad/s
    virtual void SetWheelDriveSpeed(int i, float speed) = 0;
    virtual void SetWheelSpeedLimit(int i, float speed) = 0;
    virtual float GetWheelSteer(int i) const = 0;
    virtual float GetSteeringCommand() const = 0;
    virtual float GetWheelDamperOverspeed(int i) const = 0;
    virtual float GetWheelLateralForce(int i) const = 0;
    virtual float GetCounterSteer() const = 0; // 0..1
    virtual float GetRearSlide() const = 0;    // 0..1
    virtual float GetRideHeight(int i) const = 0;
    virtual float GetWheelRadius(int i) const = 0;
    virtual float GetSteeringWheelAngle() const = 0;
    virtual void MatchSpeed(float speed) = 0;
    virtual float GetEngineShake() const = 0;
    virtual float GetShakeReference() const = 0;
    virtual int GetHandlingSetting() const = 0;
    virtual float GetWheelTargetSlip(int i) const = 0;
    virtual float GetWheelMaxTraction(int i) const = 0;
    virtual void SetWheelForceDisabled(int i, bool disabled) = 0;
    virtual void SetWheelTractionControl(int i, float cap) = 0;
    virtual bool IsAbsActive() const = 0;
    virtual uint32_t GetAbsLevel() const = 0;
    virtual void SetAbsLevel(uint32_t level) = 0;
    virtual bool IsStabilityControlActive() const = 0;
    virtual int GetStabilityControl() const = 0;
    virtual void SetStabilityControl(int level) = 0;
    // Six further assist settings.
    virtual bool IsAssist1() const = 0;
    virtual int GetAssist1() const = 0;
    virtual void SetAssist1(int value) = 0;
    virtual bool IsAssist2() const = 0;
    virtual int GetAssist2() const = 0;
    virtual void SetAssist2(int value) = 0;
    virtual bool IsAssist3() const = 0;
    virtual int GetAssist3() const = 0;
    virtual void SetAssist3(int value) = 0;
    virtual bool IsAssist4() const = 0;
    virtual int GetAssist4() const = 0;
    virtual void SetAssist4(int value) = 0;
    virtual bool IsAssist5() const = 0;
    virtual int GetAssist5() const = 0;
    virtual void SetAssist5(int value) = 0;
    virtual bool IsAssist6() const = 0;
    virtual int GetAssist6() const = 0;
    virtual void SetAssist6(int value) = 0;
    virtual float GetSteerLimitLow() const = 0;
    virtual float GetSteerLimitHigh() const = 0;
    virtual float GetSteerRate() const = 0;
    virtual float GetSteerDamping() const = 0;
    virtual float GetDragCoefficient() const { return 0.3f; }
    virtual float GetAeroCoefficient() const { return 2.0f; }
    virtual float GetGripAtSpeed(float speed) const = 0;
    virtual void SetClutchKick(float amount) = 0;
    virtual float GetDownforceScale() const = 0;
    virtual void SetAuxiliaryValue(float value) = 0;
    virtual bool IsAuxiliaryFlagSet() const = 0;
    virtual float GetTiltAngle() const = 0; // radians
    virtual bool IsUpsideDownAtRest() const = 0;
    // Wind strengths and heading in degrees.
    virtual void SetWind(float minimum, float maximum, float heading) = 0;
    virtual void SetJoltOverride(bool on) = 0;
    virtual void OnTuningChanged(const Attrib::Instance& tuning) = 0;
    // A request to turn left (true) or right; no chassis acts on it.
    virtual void RequestTurn(bool) {}
    // Whether the car runs as a slot car (gas from its own action, no
    // steering); no chassis does.
    virtual bool IsSlotCar() const { return false; }
    // How much of the body's roll and pitch the drawn car shows, and the
    // lean added to its roll.
    virtual float GetBodyMotionScale() const { return 1.0f; }
    virtual float GetBodyLean() const { return 0.0f; }
    // The front wheels' angle (turns) at full steering: the computer
    // drivers' steering controls scale their wanted angle by it.
    virtual float GetMaxSteeringAngle() const { return 0.125f; }
    // The steering's feel, which the wheel's force feedback plays: whether
    // the steering counter-steers, the front wheels' angle, the lock it may
    // reach and the full lock (turns). False for a chassis without a
    // steering model of its own.
    virtual bool GetSteeringFeel(SteeringInfo&) const { return false; }

protected:
    ~IChassis() override = default;
};
