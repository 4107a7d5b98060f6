#pragma once
// How the rest of the game (gameplay, race code, script bindings, actions,
// goals, controllers, strategies, cameras, the chassis) asks about and steers
// a car's driver. The driver behaviour registers it with its vehicle; most
// operations are plain accessors of the driver's state.
#include "core/Hash.h"
#include "core/UCOM.h"
#include "core/Vector.h"

#include <cstdint>

namespace Attrib {
class Instance;
}
class AIAvoidableList;
class AIMistakeContainer;
class AIStrategy;
class AITarget;
class AITrafficList;
class IDataRepositoryImpl;
class ISimable;
class IVehicle;
class PathRing;
class WRoadNav;

// The race-line hint that the driver rolls over at each reset and the
// pursuit driver reads and writes.
struct AIRaceLineHint {
    uint8_t current = 0;
    uint8_t previous = 0;
    uint8_t third = 0;
    // The three values a pursuit sets as it starts.
    float values[3] = {0.0f, 0.0f, 0.0f};
};

// How far the driver's line has drifted (two values, initially 0).
struct AILineDrift {
    float values[2] = {0.0f, 0.0f};
};

class IVehicleAI : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IVehicleAI"; }
    explicit IVehicleAI(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IVehicleAI>()) {}

    // Control requests: bit 0 steering, bit 1 throttle, bit 2 reverse.
    enum : uint32_t { kRequestSteering = 1, kRequestThrottle = 2, kRequestReverse = 4 };

    virtual ISimable* GetSimable() const = 0;
    virtual IVehicle* GetVehicle() const = 0;
    virtual void* QueryNull() const = 0; // null for every driver
    // Reverses (or goes forward again) for the given seconds; needs a gearbox.
    virtual void StartReverseTimer(float seconds) = 0;
    virtual bool IsReverseTimerRunning() const = 0;
    virtual uint32_t GetControlRequests() const = 0;
    virtual void ClearControlRequests() = 0;
    virtual void RequestReverseControl() = 0;
    virtual void RequestSteeringControl() = 0;
    virtual void RequestThrottleControl() = 0;
    virtual void SetControlRequests(uint32_t flags) = 0;
    // Values kept for actions and goals.
    virtual Vector3& GetSeekPoint() = 0;
    virtual void SetSeekPoint(const Vector3& point) = 0;
    virtual Vector3& GetSeekDirection() = 0;
    virtual void SetSeekDirection(const Vector3& direction) = 0;
    virtual float GetSeekValue() const = 0;
    virtual void SetSeekValue(float value) = 0;
    virtual float GetSeekScale() const = 0;
    virtual void SetSeekScale(float scale) = 0;
    // Where the car was when its driver was built.
    virtual Vector3& GetHomePosition() = 0;
    virtual void SetHomePosition(const Vector3& position) = 0;
    // The car's place across the navigator's current cross-section in
    // half-widths (2 x distance from the centre / width), signed by the side
    // of the navigator's direction; 0 on the line.
    virtual float GetLaneOffset() const = 0;
    // Signed radius and turn of the road ahead (the path nodes 3, 6 and 9
    // ahead); 0 with fewer than 10 nodes. The radius's sign is the side.
    virtual float GetRoadRadiusAhead() const = 0;
    virtual float GetRoadTurnAhead() const = 0;
    virtual float GetLookAheadDistance() const = 0;
    virtual void ApplyRaceMode(int mode) = 0;
    // The driver's road navigator; null without one.
    virtual WRoadNav* GetRoadNav() const = 0;
    virtual bool IsNavReachable() = 0;
    virtual void Reset() = 0;
    virtual void ResetNav(int mode) = 0;
    virtual bool PlaceOnLane(int segment, int lane, float parameter) = 0;
    virtual bool PlaceAtNav(const WRoadNav* navigator) = 0;
    virtual bool PlaceAtPoint(const Vector3& point, const Vector3& direction) = 0;
    virtual float GetDistanceToGoal() const = 0;
    virtual AITarget* GetTarget() const = 0;
    virtual bool IsTargetInSight() const = 0;
    virtual bool IsTarget2InSight() const = 0;
    virtual AITarget* GetTarget2() const = 0;
    virtual const AIAvoidableList* GetNeighbourList() const = 0;
    virtual void SetAvoidRadius(float radius) = 0;
    virtual float GetTopSpeed() const = 0;
    virtual float LookupSpeedCurve(float speed) const = 0;
    virtual bool ProbeSideWalls(Vector3& left, Vector3& right) = 0;
    virtual bool IsPointBlocked(const Vector3& point) const = 0;
    virtual float GetStuckTime() const = 0;
    virtual void ResetVehicle() = 0;
    virtual void Deactivate() = 0;
    virtual bool IsStuck(bool now) = 0;
    virtual const Attrib::Instance& GetAIAttributes() const = 0;
    virtual void EnterKinematicMode() = 0;
    virtual bool IsKinematic() const = 0;
    virtual void LeaveKinematicMode(bool force) = 0;
    // Goals.
    virtual UCrc32& GetGoalParamRef() = 0;
    virtual float GetGoalValue() const = 0;
    virtual void SetGoalValue(float value) = 0;
    virtual bool IsGoal(const UCrc32& key) const = 0;
    virtual const UCrc32& GetGoalKey() const = 0;
    virtual void SetGoal(const UCrc32& key) = 0;
    virtual bool IsGoalActive() const = 0;
    virtual void ApplyGoalInput() = 0;
    virtual bool IsAction(const UCrc32& key) const = 0;
    virtual void GetActionKey(UCrc32& out) const = 0;
    // Racers answer their own; other drivers 0.
    virtual float GetSkillBase() const = 0;
    virtual float GetSkill() const = 0;
    virtual float GetClampedSkill() const = 0;
    virtual float GetRaceDistance() const = 0;
    virtual bool GetHoldFlag() const = 0;
    virtual void SetHoldFlag(bool hold) = 0;
    virtual bool IsInZone15() const = 0;
    virtual AIRaceLineHint* GetRaceLineHint() = 0;
    virtual bool IsDriverClass2() const = 0;
    // The planned path.
    virtual void UpdatePath(float lookAhead, const Vector3& heading) = 0;
    virtual bool CheckPathStillValid(bool force) = 0;
    virtual PathRing* GetPathRing() const = 0;
    virtual AILineDrift* GetLineDrift() = 0;
    virtual void BlendPathOffsets(float t, int first, int end, bool setOffset, bool setTarget) = 0;
    virtual void ApplyTuningToPath() = 0;
    // Traffic.
    virtual void AvoidTraffic(float step, float dt) = 0;
    virtual void ClearObstacles() = 0;
    virtual void PlanAroundObstacles(float step) = 0;
    virtual AITrafficList* GetTrafficList() = 0;
    virtual void EnableTrafficTracking() = 0;
    virtual void DisableTrafficTracking() = 0;
    // The speed model's factor and gains.
    virtual float GetSpeedFactor() const = 0;
    virtual void SetSpeedFactor(float factor) = 0;
    virtual void SetGainA(float gain) = 0;
    virtual void RaiseGainA(float gain) = 0;
    virtual float GetGainA() const = 0;
    virtual void SetGainB(float gain) = 0;
    virtual void RaiseGainB(float gain) = 0;
    virtual float GetGainB() const = 0;
    virtual void SetGainC(float gain) = 0;
    virtual float GetGainC() const = 0;
    virtual void SetGainD(float gain) = 0;
    virtual float GetGainD() const = 0;
    virtual void SetGainE(float gain) = 0;
    virtual float GetGainE() const = 0;
    // Run by the chassis every step (the human driver's assist uses it).
    virtual void OnChassisStep(const Attrib::Instance& chassis, bool flag, float previousSpeed, float dt) = 0;
    virtual IDataRepositoryImpl* GetDataRepository() = 0;
    virtual AIStrategy* GetStrategy() const = 0;
    virtual void UpdateStrategy(float dt) = 0;
    virtual void SmoothPathBounds() = 0;
    virtual AIMistakeContainer* GetMistakeContainer() const = 0;
    virtual void UpdateMistakes(float dt) = 0;
    virtual int ExtendPlannedCount(int n) = 0;
    virtual void GetPathSection(int i, float t, float side, Vector3* a, Vector3* b) const = 0;
    virtual void GetPathPoint(int i, float t, float side, Vector3* out) const = 0;
    virtual int GetTuningColumn() const = 0;
    virtual int GetTuningColumn2() const = 0;
    virtual int GetBrakingLevel() = 0; // 0, 1 or 2
    virtual void SetUsesRaceLine(bool uses) = 0;
    virtual void SetLaneChangeAllowed(bool allowed) = 0;
    virtual bool UsesRaceLine() const = 0;
    virtual bool IsLaneChangeAllowed() const = 0;
    virtual void SetPathWeight(float weight) = 0;
    virtual float GetPathWeight() const = 0;
    // The tightest corner of n path nodes from node `from`: its centre (x, z),
    // radius and first and last nodes; false when there is none.
    virtual bool FindTightestCorner(int n, float centre[2], float& radius, int& first, int& last,
                                    int from) = 0;
    virtual float GetCornerSpeed(float radius) const = 0;
    virtual float CornerSpeedAhead() = 0;
    virtual float GetSafeCornerSpeed(float radius) const = 0;
    virtual float SafeCornerSpeedAhead() = 0;
    virtual void SetAuxFlag(bool flag) = 0;
    virtual bool GetAuxFlag() const = 0;

protected:
    ~IVehicleAI() override = default;
};
