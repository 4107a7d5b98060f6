#pragma once
// The driver of a computer opponent in a race, and the base of the human
// driver: the racer's link to the race (IRacer) and kinematic driving while
// the car is outside the loaded world.
#include "ai/AIPerpVehicle.h"
#include "ai/IRacer.h"

class AIVehicleRacecar : public AIPerpVehicle, public IRacer {
public:
    // Kinematic driving lasts at least this long after the last step that
    // wanted it.
    static constexpr float kKinematicHold = 1.0f;
    // The finish-reason bits that end kinematic driving: finished, and the
    // bit the knocked-out and disconnected reasons share.
    static constexpr uint32_t kFinishedReason = 0x2u;
    static constexpr uint32_t kOutReason = 0x8u;

    explicit AIVehicleRacecar(const BehaviorParams& params);
    ~AIVehicleRacecar() override;

    static Behavior* Construct(const BehaviorParams& params);

    void Update(float dt) override;
    // True when the car must drive kinematically: a computer car, not
    // stopped, not finished or out, offline, and off the loaded world.
    virtual bool NeedsKinematic() const;

    // ---- IRacer
    void StartRace(const RacerStartRecord& record) override;
    void SetRaceState(int mode) override;
    void ResetRaceState() override;
    bool IsSlowStarter() const override { return false; }

    float GetKinematicUntil() const { return mKinematicUntil; }

protected:
    float mKinematicUntil = 0.0f;
    float mKinematicCompanion = 0.0f;
};
