#pragma once
// The throttle control of the PID controller. Every physics step in which
// the driver asks for throttle and is not reversing out, it turns the
// desired speed into gas and brake through an adaptive PID loop with a
// braking feed-forward, shifts by engine speed when the gearbox is manual,
// revs the engine at the start line, holds the staging revs of a drag race
// and, in drag races after the start, drives with its own traction, wheelie
// and shift logic.
#include "ai/AIVehicleController.h"
#include "ai/AdaptivePID.h"

#include <cstdint>

class AIVehicleControlThrottlePid : public AIVehicleControl {
public:
    // The tuning values it reads (tuning A unless named B).
    static constexpr uint32_t kWheelieNitrousChance = 0xAC71687Cu;
    static constexpr uint32_t kRevLow = 0x3E0E994Cu;
    static constexpr uint32_t kRevHigh = 0x9F5ED34Bu;
    static constexpr uint32_t kNeutralShiftLow = 0x52295535u; // the high bound is the record's word 4
    static constexpr uint32_t kLiftedShiftLow = 0xB8A41037u;
    static constexpr uint32_t kLiftedShiftHigh = 0x57EE374Eu;
    static constexpr uint32_t kShiftLow = 0x2A5FFCF3u;
    static constexpr uint32_t kShiftHigh = 0xB0530559u;
    static constexpr uint32_t kNeutralDelayScale = 0xD89B3C30u;
    static constexpr uint32_t kFullThrottleChance = 0x2FBC100Bu;
    static constexpr uint32_t kEarlyShiftChance = 0xAE524DD3u;
    static constexpr uint32_t kDownshiftChance = 0x950C0CAFu; // tuning B

    explicit AIVehicleControlThrottlePid(AIVehicleControlParams& params);
    UCrc32 GetName() const override;
    bool IsActive() const override;
    void Reset() override;
    void Update(float dt) override;

    // The parts of the update, for the drag and staging logic and tests.
    void ShiftByRpm();
    void RevPattern(float dt);
    void HoldStagingRevs(float dt);
    bool TryNitrous();
    void DragDrive(float dt);

    // The wanted rate of change of the speed error (speed - desired).
    static float ApproachRate(float error);

    float command = 0.0f;
    float lastSeek = 0.0f;
    AdaptivePIDControllerSimple pid;
    float lastRpm = 0.0f;
    int32_t shiftVotes = 0;
    float shiftTimer = -1.0f;
    bool launchReached = false;
    float stageTimer = 0.0f;
    int revIndex = 0;
    bool revRising = true;
    float revTimer = 0.0f;
    float revLow[4] = {};
    float revHigh[4] = {};
    float revThrottle[4] = {};
    float throttleScale = -1.0f;
    float pitch = 0.0f;
    bool wheelieNitrous = false;
    bool fullThrottleLowGears = false;
    bool earlyShift = false;
    bool rerollPending = true;
    float shiftDelay = 0.0f;
    int32_t downshiftsLeft = 1;
    // The handbrake of the update in hand.
    float handbrake = 0.0f;

private:
    float TuningA(uint32_t key) const;
    float TuningB(uint32_t key) const;
    void NextRevPattern();
};
