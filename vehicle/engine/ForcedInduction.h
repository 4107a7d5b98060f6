#pragma once
// A turbocharger or supercharger: turns throttle and engine rpm into an extra
// torque fraction (the induction gain), a spool value, a boost-gauge reading
// and blow-off events.
#include <cstdint>

struct ForcedInductionParams {
    int32_t type = 0; // 0 none, 1 turbo, 2 roots, 3 centrifugal, 4 twin-screw
    float maxBoost = 0.0f;
    float spoolTime = 0.0f; // s from 0 to 1
    uint8_t throttleLimited = 0;
    uint8_t blowOffValve = 0;
    float lowRpmFraction = 0.0f;
    float throttleLow = 0.0f;
    float throttleHigh = 0.0f;
};

// Engine values the unit reads.
struct InductionEngine {
    float redLine = 0.0f;
    float idle = 0.0f;
    float lowGain = 0.0f;
    float highGain = 0.0f;
};

// Display name of an induction type.
const char* InductionTypeName(int32_t type);

class ForcedInduction {
public:
    void Update(const ForcedInductionParams& p, const InductionEngine& e, float rpm, float throttle,
                float dt);

    int32_t GetInductionType() const { return mType; }
    float GetSpool() const { return mSpool; }
    float GetBoostGauge() const { return mGauge; }
    float GetInductionGain() const { return mGain; }
    float GetInductionThrottle() const { return mThrottleFactor; }
    bool IsBlowingOff() const { return mBlowOff != 0; }
    bool IsAtFullBoost() const { return mFullBoost != 0; }

private:
    void BlowOffRule(const ForcedInductionParams& p, float throttle, bool spoolCondition);

    float mThrottleFactor = 0.0f;
    uint8_t mBlowOff = 0;
    uint8_t mFullBoost = 0;
    float mGain = 0.0f;
    float mSpool = 0.0f;
    float mSpoolTarget = 0.0f;
    float mGauge = 0.0f;
    int32_t mType = 0;
    float mTimeInBlowOff = 0.0f;
    float mTimeSinceBlowOff = 0.0f;
};
