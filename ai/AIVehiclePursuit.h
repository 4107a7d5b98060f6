#pragma once
// The pursuit drivers: AIVehiclePursuit keeps the pursuit state a police car
// needs (patrol, road block, pursuit, flight, stop), confirms its target
// every 0.25 s of a pursuit and answers the pursuit code's stored values;
// AIVehicleCopCar is the police car on the road. Successive pursuit drivers
// spread their AI steps over the task period.
#include "ai/AIVehicle.h"
#include "ai/IVehicleCompanions.h"

class AIVehiclePursuit : public AIVehicle, public IPursuitAI {
public:
    static constexpr float kRate = 0.125f;
    static constexpr float kPhaseStep = 0.125f;
    static constexpr float kConfirmPeriod = 0.25f;
    // The vehicle's status bits while a pursuit or road block runs.
    static constexpr uint32_t kPursuitStatus = 0x7000u;

    explicit AIVehiclePursuit(const BehaviorParams& params);
    ~AIVehiclePursuit() override = default;

    // The start offset the next pursuit driver takes.
    static float NextPhase();
    static void ResetPhase();

    void Update(float dt) override;
    void ResetState() override;
    virtual void SetPointA(const Vector3& point) { mPointA = point; }
    virtual const Vector3* GetPointA() const { return &mPointA; }
    virtual void PursuitNoOp(float) {}

    // ---- IPursuitAI
    void StartPatrol() override;
    void StartRoadBlock() override;
    void StartFlee() override;
    void SetPursuing(bool pursuing) override { mPursuing = pursuing; }
    bool IsPursuing() const override { return mPursuing; }
    void StartPursuit(AITarget* target, ISimable* simable) override;
    void ActivateStoredGoal() override { SetGoal(mStoredGoal); }
    void StopPursuit() override;
    AITarget* GetPursuitTarget() const override;
    bool ActivateNextGoal() override;
    AITarget* GetPendingTarget() const override;
    void SetOptionC(bool on) override { mOptionC = on; }
    bool GetOptionC() const override { return mOptionC; }
    void SetOptionD(bool on) override { mOptionD = on; }
    bool GetOptionD() const override { return mOptionD; }
    void SetStoredGoal(const UCrc32& key) override { mStoredGoal = key; }
    const UCrc32* GetStoredGoal() const override { return &mStoredGoal; }
    void SetPointB(const Vector3& point) override { mPointB = point; }
    const Vector3* GetPointB() const override { return &mPointB; }
    void SetOptionA(bool on) override { mOptionA = on; }
    bool GetOptionA() const override { return mOptionA; }
    void SetOptionB(bool on) override { mOptionB = on; }
    bool GetOptionB() const override { return mOptionB; }
    int32_t GetCounter() const override { return mCounter; }
    float GetSinceConfirmed() const override { return mSinceConfirmed; }
    void ClearSinceConfirmed() override { mSinceConfirmed = 0.0f; }
    const UCrc32* GetNextGoal() const override { return &mNextGoal; }
    void SetNextGoal(const UCrc32& key) override { mNextGoal = key; }
    void Latch() override { mLatched = true; }
    bool IsLatched() const override { return mLatched; }

    float GetConfirmTimer() const { return mConfirmTimer; }

protected:
    bool IsChopper() const;
    // The race-line hint rolls over: previous takes current, current and
    // third are cleared.
    void RollHint();

private:
    bool mPursuing = false;
    bool mOptionA = false, mOptionB = false;
    int32_t mCounter = -1;
    bool mMarker = false;
    UCrc32 mKeyA{}, mKeyB{}, mKeyC{};
    bool mOptionC = false, mOptionD = false;
    bool mLatched = false;
    Vector3 mPointA{}, mPointB{};
    UCrc32 mStoredGoal{};
    float mSinceConfirmed = 99.0f;
    float mConfirmTimer = 0.0f;
    UCrc32 mNextGoal{};
};

class AIVehicleCopCar : public AIVehiclePursuit {
public:
    // Speed from which a target behind counts: 50 mph.
    static constexpr float kBehindSpeed = 22.3515f;

    explicit AIVehicleCopCar(const BehaviorParams& params);
    ~AIVehicleCopCar() override = default;

    static Behavior* Construct(const BehaviorParams& params);

    void Update(float dt) override;
    bool IsTargetBehind(ISimable* simable) const override;
    bool CanTarget(AITarget* target) override;
    float GetSkillBase() const override { return 1.0f; }
    float GetClampedSkill() const override { return 1.0f; }

    bool HasTargetLock() const { return mTargetLock; }
    void SetTargetLock(bool on) { mTargetLock = on; }

private:
    float mApproachBias = -0.3f;
    bool mTargetLock = false;
};
