#pragma once
// The driver of a car that a local player drives. It is a racer like the
// computer's (so also a perpetrator and a cause), and adds the player's
// input: it drains the player's action queue into the car's controls once
// per simulation step (IInputPlayer), answers the player's options, and can
// hand the car to the computer (IHumanAI), whose racer logic then drives it.
// It keeps a few facts about the player's driving for other parts: the
// wrong-way flag, the wait before the first input and a reference point.
#include "ai/AIVehicleHumanInput.h"
#include "ai/AIVehicleRacecar.h"
#include "ai/IHumanAI.h"
#include "game/sim/Player.h"

#include <vector>

// Set, the computer drives every player's car built from then on.
inline bool gAIDrivesPlayerCars = false;

class AIVehicleHuman : public AIVehicleRacecar, public IHumanAI, public IInputPlayer {
public:
    explicit AIVehicleHuman(const BehaviorParams& params);
    ~AIVehicleHuman() override;

    static Behavior* Construct(const BehaviorParams& params);

    // ---- Behavior
    void Reset() override;
    void OnTaskSimulate(float dt) override;
    void OnBehaviorChange(const UCrc32& mechanic) override;
    // ---- the AI step
    void Update(float dt) override;

    // ---- IVehicleAI
    float GetSkillBase() const override { return 1.0f; }
    float GetSkill() const override { return 1.0f; }

    // ---- IInput (also IInputPlayer's ClearInput)
    void ClearInput() override;
    bool IsLookingBack() const override { return mInput.IsLookingBack(); }
    bool IsPullingBack() const override { return mInput.IsPullingBack(); }
    float GetCameraRotation() const override { return mInput.GetCameraRotation(); }
    bool HasCameraInput() const override { return mInput.HasCameraInput(); }
    bool IsAutomaticTransmission() const override;
    bool UsesClutch() const override { return mInput.AnswerUsesClutch(); }
    int GetTractionControl() const override { return mInput.AnswerTractionControl(); }
    int GetStabilityControl() const override { return mInput.AnswerStabilityControl(); }
    int GetAntiLockBrakes() const override { return mInput.AnswerAntiLockBrakes(); }
    int GetInputProfile() const override { return mInput.AnswerInputProfile(); }

    // ---- IRacer
    void SetRaceState(int mode) override;
    bool IsSlowStarter() const override { return mInput.IsSlowStarter(); }

    // ---- IHumanAI
    bool IsPlayerControlled() const override { return !mInput.IsAIControlled(); }
    bool IsAIControlled() const override { return mInput.IsAIControlled(); }
    void SetAIControl(bool on) override;
    void SetReferencePoint(const Vector3& point, float value) override;
    const Vector3* GetReferencePoint() const override { return &mReferencePoint; }
    float GetReferenceValue() const override { return mReferenceValue; }
    void ClearReferenceValue() override { mReferenceValue = 0.0f; }
    bool IsWrongWay() const override { return mInput.IsWrongWay(); }
    void ResetCar() override { mInput.ResetCar(); }
    void ComputeRaceLineSpeeds() override;
    // The update's path following: the car's place across the race-line
    // corridor of the path ring's first node becomes gain E, and the first
    // nodes' offsets drift towards the same place across their own
    // corridors, the nearer ones more slowly.
    void FollowPlayersLine(const Vector3& car, float dt);
    const AIRaceLineSpeeds* GetRaceLineSpeeds() const override { return &mRaceLineSpeeds; }

    // ---- IInputPlayer
    void SetInputDisabled(bool disabled) override { mInput.SetInputDisabled(disabled); }
    bool IsInputDisabled() const override { return mInput.IsInputDisabled(); }
    void FetchInput() override { mInput.FetchInput(); }
    void OnChassisStep(const Attrib::Instance& chassis, bool spinFlag, float previousSpeed,
                       float dt) override {
        mInput.ChassisStep(chassis, spinFlag, previousSpeed, dt);
    }

    // The input side, for tests and the assists.
    AIVehicleHumanInput& GetHumanInput() { return mInput; }

private:
    void RefreshLinks();
    // Whether the car drives against the race route, from a navigator placed
    // on the stack at the car.
    void UpdateWrongWay();

    AIVehicleHumanInput mInput;
    Vector3 mReferencePoint{};
    float mReferenceValue = 0.0f;
    AIRaceLineSpeeds mRaceLineSpeeds;
};
