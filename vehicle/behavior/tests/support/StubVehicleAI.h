/*
 * Implements the IVehicleAI interface with fixed answers and empty setters. Its few members exist
 * because some getters must return a reference or a pointer to something real. The setters do not
 * touch those members, but a caller can change them through the references handed out, and such a
 * change lasts as long as the stub. Other answers stay constant whatever is called before them.
 */
#pragma once
// A driver at rest, for tests: every answer is the one a new AI driver gives
// (no navigator, no targets, no goal, unit gains). A test derives from it and
// scripts only what it looks at.
#include "ai/IVehicleAI.h"
#include "attrib/Instance.h"

class StubVehicleAI : public IVehicleAI {
public:
    // The owner only goes to the base class; GetSimable and GetVehicle below do not derive their
    // answers from it.
    explicit StubVehicleAI(UCOM::Object* owner) : IVehicleAI(owner) {}

    // Null even when the owner is a simable, so a test whose code goes from the driver to its
    // object or vehicle must override these two.
    ISimable* GetSimable() const override { return nullptr; }
    IVehicle* GetVehicle() const override { return nullptr; }
    void* QueryNull() const override { return nullptr; }
    void StartReverseTimer(float) override {}
    bool IsReverseTimerRunning() const override { return false; }
    uint32_t GetControlRequests() const override { return 0; }
    void ClearControlRequests() override {}
    void RequestReverseControl() override {}
    void RequestSteeringControl() override {}
    void RequestThrottleControl() override {}
    void SetControlRequests(uint32_t) override {}
    // Returns the member itself: writing 1, 2, 3 through the reference is seen by the next call,
    // whereas SetSeekPoint drops its argument. The seek direction and the home position work the
    // same way.
    Vector3& GetSeekPoint() override { return mSeekPoint; }
    void SetSeekPoint(const Vector3&) override {}
    Vector3& GetSeekDirection() override { return mSeekDirection; }
    void SetSeekDirection(const Vector3&) override {}
    float GetSeekValue() const override { return 0.0f; }
    void SetSeekValue(float) override {}
    // Neutral as a factor, unlike the seek value, which rests at 0.
    float GetSeekScale() const override { return 1.0f; }
    void SetSeekScale(float) override {}
    Vector3& GetHomePosition() override { return mHome; }
    void SetHomePosition(const Vector3&) override {}
    float GetLaneOffset() const override { return 0.0f; }
    float GetRoadRadiusAhead() const override { return 0.0f; }
    float GetRoadTurnAhead() const override { return 0.0f; }
    float GetLookAheadDistance() const override { return 0.0f; }
    void ApplyRaceMode(int) override {}
    // There is no navigator, and accordingly the nav is not reachable and the placing calls below
    // report failure.
    WRoadNav* GetRoadNav() const override { return nullptr; }
    bool IsNavReachable() override { return false; }
    void Reset() override {}
    void ResetNav(int) override {}
    bool PlaceOnLane(int, int, float) override { return false; }
    bool PlaceAtNav(const WRoadNav*) override { return false; }
    bool PlaceAtPoint(const Vector3&, const Vector3&) override { return false; }
    float GetDistanceToGoal() const override { return 0.0f; }
    AITarget* GetTarget() const override { return nullptr; }
    bool IsTargetInSight() const override { return false; }
    bool IsTarget2InSight() const override { return false; }
    AITarget* GetTarget2() const override { return nullptr; }
    const AIAvoidableList* GetNeighbourList() const override { return nullptr; }
    void SetAvoidRadius(float) override {}
    float GetTopSpeed() const override { return 0.0f; }
    // The curve is flat at 0 for any input, in line with the top speed of 0. Code that divides by
    // either needs an override.
    float LookupSpeedCurve(float) const override { return 0.0f; }
    // False means that neither vector has been written, so the caller's values stay as they were.
    bool ProbeSideWalls(Vector3&, Vector3&) override { return false; }
    bool IsPointBlocked(const Vector3&) const override { return false; }
    float GetStuckTime() const override { return 0.0f; }
    void ResetVehicle() override {}
    void Deactivate() override {}
    bool IsStuck(bool) override { return false; }
    // Refers to a default-built instance that belongs to the stub, so the reference is valid only
    // while the stub lives.
    const Attrib::Instance& GetAIAttributes() const override { return mAttributes; }
    void EnterKinematicMode() override {}
    bool IsKinematic() const override { return false; }
    void LeaveKinematicMode(bool) override {}
    // Shares its member with GetGoalKey, so a key written through this reference is what that
    // getter then returns. IsGoal still answers false for it, and SetGoal does not change it.
    UCrc32& GetGoalParamRef() override { return mGoalParam; }
    float GetGoalValue() const override { return 0.0f; }
    void SetGoalValue(float) override {}
    bool IsGoal(const UCrc32&) const override { return false; }
    const UCrc32& GetGoalKey() const override { return mGoalParam; }
    void SetGoal(const UCrc32&) override {}
    bool IsGoalActive() const override { return false; }
    void ApplyGoalInput() override {}
    bool IsAction(const UCrc32&) const override { return false; }
    // Leaves the caller's key as it was; a caller should give it a value beforehand.
    void GetActionKey(UCrc32&) const override {}
    float GetSkillBase() const override { return 0.0f; }
    float GetSkill() const override { return 0.0f; }
    float GetClampedSkill() const override { return 0.0f; }
    float GetRaceDistance() const override { return 0.0f; }
    bool GetHoldFlag() const override { return false; }
    void SetHoldFlag(bool) override {}
    bool IsInZone15() const override { return false; }
    // Points to a member, so it is not null and must not be deleted by the caller. The line drift
    // below is handed out in the same way.
    AIRaceLineHint* GetRaceLineHint() override { return &mHint; }
    bool IsDriverClass2() const override { return false; }
    void UpdatePath(float, const Vector3&) override {}
    bool CheckPathStillValid(bool) override { return false; }
    PathRing* GetPathRing() const override { return nullptr; }
    AILineDrift* GetLineDrift() override { return &mDrift; }
    void BlendPathOffsets(float, int, int, bool, bool) override {}
    void ApplyTuningToPath() override {}
    void AvoidTraffic(float, float) override {}
    void ClearObstacles() override {}
    void PlanAroundObstacles(float) override {}
    // Stays null even after EnableTrafficTracking, which does nothing here.
    AITrafficList* GetTrafficList() override { return nullptr; }
    void EnableTrafficTracking() override {}
    void DisableTrafficTracking() override {}
    float GetSpeedFactor() const override { return 1.0f; }
    void SetSpeedFactor(float) override {}
    void SetGainA(float) override {}
    void RaiseGainA(float) override {}
    // The resting gains are not all alike: A and B answer 1, C answers 0, and D and E answer 0.5.
    // Neither the Set nor the Raise calls move them.
    float GetGainA() const override { return 1.0f; }
    void SetGainB(float) override {}
    void RaiseGainB(float) override {}
    float GetGainB() const override { return 1.0f; }
    void SetGainC(float) override {}
    float GetGainC() const override { return 0.0f; }
    void SetGainD(float) override {}
    float GetGainD() const override { return 0.5f; }
    void SetGainE(float) override {}
    float GetGainE() const override { return 0.5f; }
    void OnChassisStep(const Attrib::Instance&, bool, float, float) override {}
    IDataRepositoryImpl* GetDataRepository() override { return nullptr; }
    AIStrategy* GetStrategy() const override { return nullptr; }
    void UpdateStrategy(float) override {}
    void SmoothPathBounds() override {}
    AIMistakeContainer* GetMistakeContainer() const override { return nullptr; }
    void UpdateMistakes(float) override {}
    // Answers 0 whatever count is asked for, so the planned path does not grow.
    int ExtendPlannedCount(int) override { return 0; }
    // Nothing is written to the output points here or in GetPathPoint, and no result says so. Code
    // that reads them afterwards sees what it put there itself.
    void GetPathSection(int, float, float, Vector3*, Vector3*) const override {}
    void GetPathPoint(int, float, float, Vector3*) const override {}
    int GetTuningColumn() const override { return 1; }
    int GetTuningColumn2() const override { return 1; }
    int GetBrakingLevel() override { return 0; }
    void SetUsesRaceLine(bool) override {}
    void SetLaneChangeAllowed(bool) override {}
    bool UsesRaceLine() const override { return false; }
    bool IsLaneChangeAllowed() const override { return false; }
    void SetPathWeight(float) override {}
    float GetPathWeight() const override { return 1.0f; }
    // Reports no corner and leaves its outputs unset, so they may be read only when an override
    // returns true.
    bool FindTightestCorner(int, float*, float&, int&, int&, int) override { return false; }
    // The corner speeds are 0 and not some high limit: code that takes the lower of this and
    // another speed will come to a stop unless the test overrides it.
    float GetCornerSpeed(float) const override { return 0.0f; }
    float CornerSpeedAhead() override { return 0.0f; }
    float GetSafeCornerSpeed(float) const override { return 0.0f; }
    float SafeCornerSpeedAhead() override { return 0.0f; }
    void SetAuxFlag(bool) override {}
    bool GetAuxFlag() const override { return false; }

private:
    // The braces start these members from a defined value, so a test that reads them before
    // writing gets the same result on each run.
    Vector3 mSeekPoint{};
    Vector3 mSeekDirection{};
    Vector3 mHome{};
    UCrc32 mGoalParam{};
    AIRaceLineHint mHint{};
    AILineDrift mDrift{};
    Attrib::Instance mAttributes;
};
