#pragma once
// Turns a driver's wishes into its control record. Actions write a desired
// speed (the seek value), a drive target (the home position) and the control
// requests (1 steering, 2 throttle, 4 reverse); every physics step the
// driver runs its controller, which runs each of its controls that reports
// itself active. The simple controls steer geometrically toward the target
// and work the pedals on or off; the PID controls steer along the planned
// line with a rate tracker and drive the speed through an adaptive PID loop
// (AIVehicleControlThrottlePid.h). Controllers and controls are created by
// name through their families; a control name without a registration adds
// nothing.
#include "ai/AIFactories.h"
#include "core/Average.h"
#include "core/Hash.h"
#include "core/Vector.h"

#include <cstddef>
#include <optional>

class AIVehicle;
class IInput;
struct PathRing;

class AIVehicleControl {
public:
    explicit AIVehicleControl(AIVehicleControlParams& params) : mParams(params) {}
    virtual ~AIVehicleControl() = default;
    AIVehicleControl(const AIVehicleControl&) = delete;
    AIVehicleControl& operator=(const AIVehicleControl&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    virtual const char* GetDebugText() const { return ""; }
    // The key of the control's class name.
    virtual UCrc32 GetName() const = 0;
    virtual void Reset() {}
    virtual void Update(float dt) { (void)dt; }
    // Requested this step, with the interfaces the update needs.
    virtual bool IsActive() const { return false; }

protected:
    // The control record of the driver; null without a driver.
    IInput* Input() const;

    AIVehicleControlParams& mParams;
};

class AIVehicleController {
public:
    static constexpr int kMaxControls = 4;

    explicit AIVehicleController(AIVehicle* owner);
    // Deletes every control.
    virtual ~AIVehicleController();
    AIVehicleController(const AIVehicleController&) = delete;
    AIVehicleController& operator=(const AIVehicleController&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    virtual const char* GetDebugText() const { return ""; }
    // The key of the controller's class name.
    virtual UCrc32 GetKey() const = 0;

    // Reads the driver's interfaces again.
    void RefreshLinks();
    // Each control's reset, then the links.
    virtual void Reset();
    // The links, then each active control's update, in list order.
    virtual void Update(float dt);
    // Creates the control registered under the name and appends it.
    void AddControl(const char* name);

    int GetControlCount() const { return mCount; }
    AIVehicleControl* GetControl(int i) const { return i >= 0 && i < mCount ? mControls[i] : nullptr; }
    const AIVehicleControlParams& GetParams() const { return mParams; }

private:
    AIVehicleControlParams mParams;
    AIVehicleControl* mControls[kMaxControls] = {};
    int mCount = 0;
};

// Where a distance along the planned line from S ends: the point (keeping
// S's height), the line's unit direction there and, on the first segment,
// the curvature of the circle through S and the first two nodes.
struct AILookAhead {
    Vector3 point{};
    Vector3 direction{0.0f, 0.0f, 1.0f};
    float curvature = 0.0f;
};
// `out` keeps its point and curvature on a ring of fewer than two nodes.
void LookAheadOnPath(const PathRing& ring, const Vector3& start, float distance, AILookAhead& out);

class AIVehicleControlNone : public AIVehicleControl {
public:
    using AIVehicleControl::AIVehicleControl;
    UCrc32 GetName() const override;
};

// Shifts into reverse when the target lies well behind, and out of it when
// the target is ahead.
class AIVehicleControlReverse : public AIVehicleControl {
public:
    using AIVehicleControl::AIVehicleControl;
    UCrc32 GetName() const override;
    bool IsActive() const override;
    void Update(float dt) override;
};

// Steers at the drive target: full lock toward a target behind.
class AIVehicleControlSteering : public AIVehicleControl {
public:
    using AIVehicleControl::AIVehicleControl;
    UCrc32 GetName() const override;
    bool IsActive() const override;
    void Update(float dt) override;
};

// Full gas below the desired speed, full brake well above it.
class AIVehicleControlThrottle : public AIVehicleControl {
public:
    using AIVehicleControl::AIVehicleControl;
    UCrc32 GetName() const override;
    bool IsActive() const override;
    void Update(float dt) override;
};

// Steers along the planned line: the angles to two points ahead on it,
// weighted by the speed curve, through a tracker of their value, integral
// and rate and the car's own gains.
class AIVehicleControlSteeringPid : public AIVehicleControl {
public:
    // The car's steering curves: its gain by speed (mph) and its steering
    // limit by speed.
    static constexpr uint32_t kCurveClass = 0xC20403F2u;
    static constexpr uint32_t kGainCollection = 0xB385E562u;
    static constexpr uint32_t kGainCurve = 0x79BA7169u;
    static constexpr uint32_t kLimitCollection = 0x615753EBu;
    static constexpr uint32_t kLimitCurve = 0x8A36D97Au;
    // The vehicle record's rating input and steering gains (byte offsets).
    static constexpr uint32_t kRatingOffset = 288;
    static constexpr uint32_t kGainP = 488;
    static constexpr uint32_t kGainI = 492;
    static constexpr uint32_t kGainD = 508;
    // The tracker's time-step and integral samples, rate samples and
    // integral scale.
    static constexpr int kTrackerSteps = 60;
    static constexpr int kTrackerRates = 20;
    static constexpr float kTrackerIntegralScale = 30.0f;

    explicit AIVehicleControlSteeringPid(AIVehicleControlParams& params);
    UCrc32 GetName() const override;
    bool IsActive() const override;
    void Update(float dt) override;
    // The tracker starts over as a new control's, so a reset controller
    // steers as a new one would: the errors it recorded before (while a
    // cinematic posed the car, say) are not carried into what it drives next.
    void Reset() override;

    const RateTracker& GetTracker() const { return *mTracker; }
    float GetCarRating() const { return mCarRating; }

private:
    std::optional<RateTracker> mTracker;
    float mCarRating = 1.0f;
};

// A float of the car's vehicle record at a byte offset; 0 beyond it.
float VehicleRecordFloat(const AIVehicle& driver, uint32_t offset);
// The value of the curve attribute `key` of a collection at x; 0 when it
// is absent.
float CurveValue(uint32_t classKey, uint32_t collectionKey, uint32_t key, float x);
