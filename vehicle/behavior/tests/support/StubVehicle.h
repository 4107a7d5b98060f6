/*
 * Implements the IVehicle interface with fixed answers. The setters have empty bodies and the
 * class holds no state, so a value that is set is not given back: after SetSpeed with 10, GetSpeed
 * still answers 0. A test that needs a setter and its getter to agree must override both.
 */
#pragma once
// A vehicle interface at rest, for tests: every answer is the quiet one (not
// staged, not wrecked, grip racing, active, no AI, no parts). A test derives
// from it, answers GetSimable, GetPosition and GetVehicleAttributes from the
// object it belongs to, and scripts only what it looks at.
#include "vehicle/behavior/IVehicle.h"

// The class cannot be used by itself, since the three answers left to the test have no body here.
class StubVehicle : public IVehicle {
public:
    // The owner is the object through which the interface is found, so it must be built before
    // this constructor runs.
    explicit StubVehicle(UCOM::Object* owner) : IVehicle(owner) {}

    void SetBehaviorOverride(const UCrc32&, const UCrc32&) override {}
    void ClearBehaviorOverride(const UCrc32&) override {}
    void CommitBehaviorOverrides() override {}
    void UnloadAudio() override {}
    void SetForceStopped(bool) override {}
    bool IsForceStopped() const override { return false; }
    void SetStaged(bool) override {}
    bool IsStaged() const override { return false; }
    void SetUserFlag(bool) override {}
    bool GetUserFlag() const override { return false; }
    void StartHold() override {}
    float GetHoldValue() const override { return 0.0f; }
    void SetRaceMode(int) override {}
    int GetRaceMode() const override { return RACE_MODE_GRIP; }
    void SetActivityState(int) override {}
    // Agrees with IsActive, which stays true even after Deactivate; a test of deactivation has to
    // override them together.
    int GetActivityState() const override { return STATE_ACTIVE; }
    void SetUserScale(float) override {}
    // One is the neutral value for a scale, where 0 would wipe out whatever is multiplied by it.
    float GetUserScale() const override { return 1.0f; }
    uint32_t GetCarType() const override { return 0; }
    bool GetRequestFlag1() const override { return false; }
    bool GetRequestFlag3() const override { return false; }
    UCrc32 GetVehicleClass() const override { return UCrc32("CAR"); }
    const char* GetVehicleName() const override { return "test"; }
    uint32_t GetCollectionKey() const override { return 0; }
    uint32_t GetVehicleKey() const override { return 0; }
    void SetDriverClass(DriverClass) override {}
    DriverClass GetDriverClass() const override { return DRIVER_RACER; }
    bool IsLoading() const override { return false; }
    float GetOffScreenTime() const override { return 0.0f; }
    float GetOnScreenTime() const override { return 0.0f; }
    // Placing is refused, so a caller that checks the result sees a failure and the position does
    // not change.
    bool Place(const Vector3&, const Vector3&, bool) override { return false; }
    void SetLockMask(uint8_t) override {}
    void ClearLockMask(uint8_t) override {}
    uint8_t GetLockMask() const override { return 0; }
    bool IsDamaged() const override { return false; }
    bool IsWrecked() const override { return false; }
    void Activate() override {}
    void Deactivate() override {}
    bool IsActive() const override { return true; }
    float GetSpeedometer() const override { return 0.0f; }
    float GetSpeed() const override { return 0.0f; }
    void SetSpeed(float) override {}
    void SetVelocity(float, float, float) override {}
    float GetAbsoluteSpeed() const override { return 0.0f; }
    bool TestStatusFlags(uint32_t) const override { return false; }
    void SetStatusFlags(uint32_t) override {}
    void ClearStatusFlags(uint32_t) override {}
    bool IsRemote() const override { return false; }
    // Code under test meets a vehicle without a driver and has to cope with null.
    IVehicleAI* GetAI() const override { return nullptr; }
    float GetSlip() const override { return 0.0f; }
    Vector3 GetLocalVelocity() const override { return Vector3{}; }
    // A unit vector along z, not zero, so code can use it as a direction while the vehicle stands
    // still.
    Vector3 GetHeading() const override { return Vector3{0, 0, 1}; }
    bool IsHumanPhysics() const override { return false; }
    void SetHumanPhysics(bool) override {}
    bool IsOffWorld() const override { return false; }
    const FEBlueprint* GetBlueprint() const override { return nullptr; }
    void SetBlueprint(const FEBlueprint*) override {}
    void* GetReserved() const override { return nullptr; }
    void Reserved(uint32_t) override {}
    // False comes with the output left unwritten, so a caller may not read it; GetState below does
    // the same.
    bool GetPerformance(Physics::Info::CorrectedPerformance&) const override { return false; }
    uint32_t GetOwnerValue() const override { return 0; }
    bool GetState(State&) const override { return false; }
    int GetAid(int) const override { return 0; }
    void SetAid(int, int, bool) override {}
    // The default and the level count answer -1 although GetAid answers 0. A loop from 0 up to the
    // level count therefore does not run at all.
    int GetAidDefault(int) const override { return -1; }
    int GetAidLevelCount(int) const override { return -1; }
    void ReapplyAids() override {}
    void ReapplyAid(int) override {}
    // No part ever comes loose, so there is no new object for the caller to take over.
    ISimable* BreakOffPart(const PartId&) override { return nullptr; }
    void HidePart(const PartId&) override {}
    void ShowPart(const PartId&) override {}
};
