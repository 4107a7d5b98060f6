#pragma once
// The base of every driver whose car can commit an offence: pursuit heat and
// offence counters (IPerpetrator), the identity under which the damage it
// causes is recorded (ICause), a catch-up value (ICheater), the racer's
// skill and the counting of insurance claims when it rams traffic. Drivers
// built on it take AI steps every other tick, alternating between ticks.
#include "ai/AIVehicle.h"
#include "ai/ICause.h"
#include "ai/ICheater.h"
#include "ai/IPerpetrator.h"

class RateTracker;

class AIPerpVehicle : public AIVehicle, public IPerpetrator, public ICause, public ICheater {
public:
    static constexpr float kTaskRate = 0.5f;
    static constexpr float kMaxHeat = 5.0f;
    // Race-parameter attributes that set a quick race's skill.
    static constexpr uint32_t kDifficultyKey = 0x88A7E3BEu;
    static constexpr uint32_t kTopSkillKey = 0x10DB04E6u;
    // Racer-record attributes that choose the tuning columns.
    static constexpr uint32_t kTuningColumnKey = 0x7BFAC401u;
    static constexpr uint32_t kTuningColumn2Key = 0x509C3FA8u;
    // Closing speed (10 km/h) above which a hit is a ram.
    static constexpr float kRamSpeed = 2.777778f;

    explicit AIPerpVehicle(const BehaviorParams& params);
    ~AIPerpVehicle() override;

    // The task offset the next driver takes: 0, 0.5, 1.0, 0, ...
    static float GetTaskPhase();
    // Back to 0 (a fresh process; tests).
    static void ResetTaskPhase();

    void Update(float dt) override;
    bool HasCauseExpired(float) const override { return false; }

    // Works the skill out from the race: quick-race difficulty, career
    // rating, the flag that asks for full skill; then the tuning columns.
    void ComputeSkill();

    // ---- IVehicleAI
    float GetSkillBase() const override { return 1.0f; }
    float GetSkill() const override { return mSkill; }
    float GetClampedSkill() const override;
    float GetRaceDistance() const override;

    // ---- IPerpetrator
    float GetHeat() const override { return mHeat; }
    void SetHeat(float heat) override;
    bool HasHeatChangedOffRace() const override { return mHeatChangedOffRace != 0; }
    void IgnoredValue(int) override {}
    int GetOffenceValue() const override { return mOffenceValue; }
    void SetOffenceValue(int value) override { mOffenceValue = value; }
    bool IsRacingWithTarget() const override;
    bool QueryFalse8() const override { return false; }
    bool GetFlagA() const override { return mFlagA != 0; }
    bool GetFlagB() const override { return mFlagB != 0; }
    bool GetImpactRatio(float* out) const override;
    void AddOffenceB(int value) override;
    void AddOffenceA(int value) override;
    int GetOffenceA() const override { return mOffenceCountA; }
    int GetOffenceB() const override { return mOffenceCountB; }
    void ClearOffences() override { mOffenceCountA = mOffenceCountB = 0; }
    void SetRacerRecord(GRacerInfo* record) override;
    GRacerInfo* GetRacerRecord() const override { return mRacerRecord; }
    float GetLastClaimTime() const override { return mLastClaimTime; }
    void RaisePeakValue(float value) override;
    float GetPeakValue() const override { return mPeakValue; }

    // ---- ICause
    void OnCollision(const Sim::Collision::Info& record, ISimable* other, ISimable* hit) override;
    void OnHit(IExplosion* event, ISimable* hit) override;
    using AIVehicle::OnCollision;

    // ---- ICheater
    float GetCatchUp() const override { return 0.0f; }
    void SetCatchUp(float value) override { mCheatValue = value; }

    // For the driver classes and tests.
    bool IsRacingUnderRules() const { return mRacingUnderRules != 0; }
    float GetRandomSeed() const { return mRandomSeed; }
    float GetSkillOffset() const { return mSkillOffset; }
    void SetSkillOffset(float offset) { mSkillOffset = offset; }
    float GetCheatValue() const { return mCheatValue; }
    const RateTracker* GetRateTracker() const { return mRateTracker; }

protected:
    // Whether offences count now.
    bool OffencesCount() const;

    float mHeat = 1.0f;
    uint8_t mHeatChangedOffRace = 0;
    int32_t mOffenceValue = 0;
    int32_t mOffenceCountA = 0;
    int32_t mOffenceCountB = 0;
    uint8_t mFlagA = 0;
    uint8_t mFlagB = 0;
    uint8_t mRacingUnderRules = 0;
    float mImpactValue = 0.0f;
    float mImpactScale = 0.05f;
    GRacerInfo* mRacerRecord = nullptr;
    float mSkill = 0.5f;
    RateTracker* mRateTracker = nullptr;
    float mRandomSeed = 0.0f;
    float mSkillOffset = 0.0f;
    float mCheatValue = -1.0f;
    float mLastClaimTime = -1.0f;
    float mPeakValue = 0.0f;
};
