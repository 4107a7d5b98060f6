#pragma once
// The players' steering models: each turns the steering input into the front
// wheels' steering angle (degrees) in its own driving mode. Racing (grip),
// drag, drift and speed challenge share the state, input filters, response
// curves and answers of SteeringHuman; the chassis owns one model, replaces
// it when the driving mode changes and hands it its collisions.
#include "attrib/Gen.h"
#include "attrib/Instance.h"
#include "core/Average.h"
#include "core/Vector.h"
#include "vehicle/engine/Throttle.h"
#include "vehicle/performance/Curve.h"

#include <cstdint>
#include <memory>

class ICollisionBody;
class IVehicle;
class IVehicleAI;
namespace Sim {
namespace Collision {
struct Info;
}
} // namespace Sim

// What the chassis hands the model each step.
struct SteeringInput {
    enum ControlKind : int32_t { kDigital = 0, kDirect = 1, kAnalogue = 2, kWheelLike = 3 };
    int32_t controlKind = kDirect;
    int32_t gear = 1;
    float speed = 0.0f; // m/s
    float dt = 0.0f;
    float steering = 0.0f; // -1..1
    float gas = 0.0f;
    float brake = 0.0f;
    float handbrake = 0.0f;
    float wheelsOnGround = 0.0f;
    float headingSlip = 0.0f; // turns
    float yawRate = 0.0f;
    float frontLateralForce[2] = {};
    float slipAngle[4] = {}; // degrees: rear left, rear right, front left, front right
    Vector3 localVelocity{};
    Vector3 velocity{};
    float counterSteerOffset = 0.0f; // +-0.3 in drag starts
    int32_t assist[3] = {};          // the first: drift steering assist 0..10
    Vector3 forward{};
};

struct SteeringInfo {
    uint8_t counterSteerActive = 0;
    float output = 0.0f;      // turns
    float displayLock = 0.0f; // turns
    float lockConstant = 0.0f;
};

// The steering tables: collections of the table class, each {count, lowest
// input, highest input, values}.
struct SteeringTables {
    static constexpr uint32_t kDigital = 0x0986B59Fu;
    static constexpr uint32_t kDigitalSpeedChallenge = 0xBBDAC07Bu;
    static constexpr uint32_t kDigitalDrift = 0x2C62FDCFu;
    static constexpr uint32_t kInputSpeed = 0xFDA2CB68u;
    static constexpr uint32_t kOutputRate = 0x9E236477u;

    Physics::Core::ThrottleTable digital;               // racing and drag digital input
    Physics::Core::ThrottleTable digitalSpeedChallenge; // speed challenge digital input
    Physics::Core::ThrottleTable digitalDrift;          // drift digital input
    Physics::Core::ThrottleTable inputSpeed;
    Physics::Core::ThrottleTable outputRate;
};

// Layout fields of the "vehicle" record the models read, by byte offset.
namespace SteeringLayout {
inline constexpr uint32_t kCounterSteerBaseAngle = 500; // degrees
inline constexpr uint32_t kCounterSteerHold = 504;      // s
inline constexpr uint32_t kYawFeedbackGain = 512;
} // namespace SteeringLayout

// Array attributes of the "vehicle" record, one element per 20-mph band.
namespace SteeringKey {
inline constexpr uint32_t kSteeringScale = 0xFEF5CC35u;
inline constexpr uint32_t kSteeringSpeed = 0x46FC2274u;
inline constexpr uint32_t kRearSteer = 0x3717272Eu; // pairs; the second: slip threshold
inline constexpr uint32_t kCounterSteerLow = 0x6DA40C6Fu;
inline constexpr uint32_t kCounterSteerMid = 0xBFEF9FB1u;
inline constexpr uint32_t kCounterSteerHigh = 0x5084CCA7u;
inline constexpr uint32_t kCounterSteerGas = 0xC3B9E855u;
// The response curve: attribute, collection and class.
inline constexpr uint32_t kResponseCurve = 0xCCF15C6Fu;
inline constexpr uint32_t kResponseCollection = 0x29FEDE88u;
inline constexpr uint32_t kResponseClass = 0xE1800567u;
} // namespace SteeringKey

class SteeringHuman {
public:
    enum Kind : int32_t { kRacing = 1, kDrift = 3, kDrag = 5, kSpeedChallenge = 7 };

    SteeringHuman();
    virtual ~SteeringHuman();
    SteeringHuman(const SteeringHuman&) = delete;
    SteeringHuman& operator=(const SteeringHuman&) = delete;

    virtual int GetAssistState() const { return 0; }
    virtual void Update(const SteeringInput& in, float dt);
    virtual void Reset();
    virtual void GetInfo(SteeringInfo& out) const;
    virtual float GetSteeringRate(const SteeringInput& in);
    virtual float GetMaxAngle(const SteeringInput& in);

    // A contact of kind 1 or 2 reported to the chassis.
    void OnCollision(const Sim::Collision::Info& info);

    // Replaces the response and assisted curves (and so the inverse).
    void SetResponseCurve(const Curve& curve);

    // The chassis' parts (each may be null).
    void Bind(ICollisionBody* body, IVehicle* vehicle, const Attrib::Instance& tuning, IVehicleAI* ai);

    float GetAngle() const { return mAngle; } // degrees
    // The lock (degrees) the model's largest angle blends toward with speed;
    // the chassis sets it each step.
    float GetLock() const { return mMaxAngle; }
    void SetLock(float degrees) { mMaxAngle = degrees; }
    float GetOutput() const { return mOutput; }         // turns
    float GetAngleLimit() const { return mAngleLimit; } // degrees
    float GetImpactHold() const { return mImpactHold; }
    bool IsCounterSteering() const { return mCounterSteerActive != 0; }
    int GetKind() const { return mKind; }
    float GetFrontWall() const { return mFrontWall; }
    float GetRearWall() const { return mRearWall; }

    // The tables the model reads; a missing one reads 0.
    const SteeringTables& Tables() const { return mTables; }

    // The model of a driving mode (0 racing, 1 drag, 2 drift, 3 speed
    // challenge; racing for any other).
    static std::unique_ptr<SteeringHuman> Create(int drivingMode);
    // The model kind of a driving mode.
    static int KindOf(int drivingMode);

protected:
    explicit SteeringHuman(int kind, float maxAngle);

    // The speed band of an array attribute and its element (0 when absent).
    float BandValue(uint32_t key, float speed) const;
    float BandPairSecond(uint32_t key, float speed) const;
    float LayoutValue(uint32_t offset) const;
    bool HasAttributes() const { return mTuning.IsValid(); }
    // What the display lock is read against while counter-steering: the
    // range (degrees), the share of the angle limit taken, the lock constant.
    virtual float DisplayRange() const { return 45.0f; }
    virtual float DisplayLimitScale() const { return 1.0f; }
    virtual float CounterSteerLockConstant() const { return 0.1250001f; }
    void RecordInput(float input);

    float mAngle = 0.0f;
    float mMaxAngle = 45.0f;
    float mAngleLimit = 45.0f;
    float mPreviousInput = 0.0f;
    AverageWindow mInputWindow{0.55f, 60.0f};
    AverageWindow mInputSpeedWindow{0.15f, 60.0f};
    float mImpactHold = 0.0f;
    float mFrontWall = 0.0f;
    float mRearWall = 0.0f;
    float mOutput = 0.0f;
    ICollisionBody* mBody = nullptr;
    IVehicle* mVehicle = nullptr;
    Attrib::Instance mTuning;
    IVehicleAI* mAI = nullptr;
    int32_t mKind = kRacing;
    uint8_t mCounterSteerActive = 0;
    int32_t mSideChanges = 0;
    float mCounterSteerHold = 0.0f;
    int32_t mCounterSteerSide = 0; // 0 right, 1 left
    Curve mResponse;
    Curve mAssisted;
    Curve mInverse;
    Attrib::AttribAccessor416 mTableRecords[5];
    SteeringTables mTables;
};

// Grip racing, and the shared update the other models vary.
class SteeringRacing : public SteeringHuman {
public:
    SteeringRacing() : SteeringHuman(kRacing, 45.0f) {}
    void Update(const SteeringInput& in, float dt) override;
    float GetSteeringRate(const SteeringInput& in) override;
    float GetMaxAngle(const SteeringInput& in) override;

protected:
    // How a model counter-steers: the slip beyond the threshold that starts
    // it, the speed it needs, whether it holds on after, where the high scale
    // begins (and ends 20 degrees later), whether the handbrake counts as
    // gas for the lift term, and the largest angle.
    struct CounterSteerRule {
        float entry;
        float minSpeed;
        bool hold;
        float highFrom;
        bool handbrakeHolds;
        float cap;
    };

    SteeringRacing(int kind, float maxAngle) : SteeringHuman(kind, maxAngle) {}
    float MaxAngleFor(const SteeringInput& in, const CounterSteerRule& rule);
    // The analogue control blended toward the assisted curve within lock M.
    float AssistedBlend(float M, float input) const;
    // The largest angle of the controls (degrees).
    virtual float Range() const { return 45.0f; }
    // The blend's ramp end when the control lies beyond the assisted curve.
    virtual float AssistSoftness() const { return 1.5f; }
    // The counter-steer controller's say over an angle (none here).
    virtual float Controlled(const SteeringInput&, float angle) { return angle; }
    // The wheel-like controller's angle.
    virtual float WheelLikeAngle(const SteeringInput& in);
    // The digital control's target with steering scale h and lock M.
    virtual float DigitalTarget(const SteeringInput& in, float h, float M);
    // The digital input's table value at |x|.
    virtual float DigitalTable(float x) const;
    // The input the digital table reads (its size is taken).
    virtual float DigitalInput(const SteeringInput& in) const { return in.steering + in.counterSteerOffset; }
};

class SteeringDrag : public SteeringRacing {
public:
    SteeringDrag() : SteeringRacing(kDrag, 45.0f) {}

protected:
    float WheelLikeAngle(const SteeringInput& in) override;
};

class SteeringSpeedChallenge : public SteeringRacing {
public:
    SteeringSpeedChallenge() : SteeringRacing(kSpeedChallenge, 45.0f) {}

protected:
    float WheelLikeAngle(const SteeringInput& in) override;
    float DigitalTable(float x) const override;
    float DigitalInput(const SteeringInput& in) const override { return in.steering; }
};

class SteeringDrift : public SteeringRacing {
public:
    // The never-stepped adaptive controller's parameters.
    struct ControllerRecord {
        float step = 0.1f;
        float limits[3][2] = {{-2.0f, 2.0f}, {-1.0f, 1.0f}, {-1.0f, 1.0f}};
        float gains[2] = {0.01f, 5e-6f};
        float weights[3] = {1.0f, 0.5f, 0.5f};
    };

    SteeringDrift();
    int GetAssistState() const override { return mState; }
    void Reset() override;
    float GetMaxAngle(const SteeringInput& in) override;

    float GetTargetDriftAngle() const { return mTarget; }
    float GetLastControllerOutput() const { return mControllerOutput; }
    const ControllerRecord& GetControllerRecord() const { return mController; }

    // The controller's value from the driver's road (degrees); false without
    // a road navigator.
    bool ControllerValue(const SteeringInput& in, float& out);
    // The counter-steer controller applied to angle a (degrees).
    float CounterSteerControl(const SteeringInput& in, float a);

protected:
    float DisplayRange() const override { return 75.0f; }
    float DisplayLimitScale() const override { return 0.7f; }
    float CounterSteerLockConstant() const override { return 0.20833349f; }
    float Range() const override { return 75.0f; }
    float AssistSoftness() const override { return 4.0f; }
    float Controlled(const SteeringInput& in, float angle) override { return CounterSteerControl(in, angle); }
    float WheelLikeAngle(const SteeringInput& in) override;
    float DigitalTarget(const SteeringInput& in, float h, float M) override;

private:
    float mTarget = 30.0f;
    RateTracker mTracker{5, 5, 30.0f};
    int32_t mState = 0;
    float mTimer = 0.0f;
    float mControllerOutput = 0.0f;
    ControllerRecord mController;
};
