#pragma once
// ResetCar, the RESET behaviour of a vehicle: every step it remembers the
// car's recent safe placements (a ring of four, each at least 2 m from the
// one before), watches whether the car lies stuck on its roof or side, and
// puts the car back on the road at the oldest remembered placement: at once
// in a reset zone of the track, automatically when the car is stuck or (for
// driver class 0) over the empty surface, or when asked (IResetable). A reset
// lets the car pass through other cars for 2 s and is announced with
// EVehicleReset.
#include "ai/IResetable.h"
#include "core/Service.h"
#include "core/Vector.h"
#include "game/sim/Scheduler.h"
#include "vehicle/behavior/Behavior.h"

#include <cstdint>

class IChassis;
class ICollisionBody;
class IRBVehicle;
class ISimable;
struct TrackPathZone;

namespace Physics {

// What a car reset asks of the libraries above it. Until their owners
// install theirs, the null form answers: no road point is found (a recorded
// placement is used as it stands), no racer has finished and no player's
// input needs waking.
class IResetWorld {
public:
    virtual ~IResetWorld() = default;
    // The nearest road point to a placement and the road's direction there
    // (unit, along the car's side of the road); false when none is found.
    virtual bool FindRoadPoint(const Vector3& position, const Vector3& direction, Vector3& point,
                               Vector3& roadDirection) = 0;
    // Whether the car's racer has finished its race.
    virtual bool HasRacerFinished(const ISimable& car) = 0;
    // The car was reset: when the first local player drives it, the
    // player's input device is enabled again.
    virtual void OnCarReset(ISimable& car) = 0;
};
class NoResetWorld final : public IResetWorld {
public:
    bool FindRoadPoint(const Vector3&, const Vector3&, Vector3&, Vector3&) override { return false; }
    bool HasRacerFinished(const ISimable&) override { return false; }
    void OnCarReset(ISimable&) override {}
};
using ResetWorldService = Service<IResetWorld, NoResetWorld>;

} // namespace Physics

class ResetCar : public VehicleBehavior, public IResetable {
public:
    static constexpr int kRingSize = 4;
    static constexpr float kMinSpacing = 2.0f; // metres between recorded placements
    static constexpr float kStuckTime = 4.0f;
    static constexpr float kPassThroughTime = 2.0f;
    static constexpr int32_t kAutomaticResetItem = 3037;
    static constexpr int kResetToPointZone = 1;
    static constexpr int kGuidedResetZone = 2;
    // Pass-through modes of the vehicle's rigid body.
    static constexpr uint32_t kManualPassThrough = 1, kAutomaticPassThrough = 2;

    struct Entry {
        Vector3 position;
        uint32_t flags; // bit 0: snap to the road before use
        Vector3 direction;
        float time;
    };
    static_assert(sizeof(Entry) == 32);

    static Behavior* Create(const BehaviorParams& params);
    explicit ResetCar(const BehaviorParams& params);
    ~ResetCar() override;

    // ---- Behavior
    void Reset() override;
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void OnTask(Sim::HSIMTASK task, float dt) override;

    // ---- IResetable
    bool HasResetPoint() const override { return mCount > 0; }
    bool ResetVehicle(bool manual) override;
    bool SetResetPoint(const Vector3& position, const Vector3& direction) override;
    void ClearResetPoints() override;

    // One step of the task.
    void Step(float dt);
    float GetStuckTime() const { return mStuckTime; }
    int GetCount() const { return mCount; }
    const Entry& GetEntry(int slot) const { return mRing[slot]; }
    int GetNewest() const { return mNewest; }
    Sim::HSIMTASK GetTask() const { return mTask; }

private:
    bool SurfaceCheck(int wheels) const;
    bool AutomaticResetDue() const;
    bool ResetToZone(int type);
    bool Place(const Vector3& position, const Vector3& direction, bool manual);
    void Push(const Entry& entry);
    void SnapToRoad(Entry& entry) const;
    bool AllWheelsDown() const;

    float mStuckTime = 0.0f;
    int mCount = 0;
    int mNewest = -1;
    Entry mRing[kRingSize] = {};
    ICollisionBody* mCollisionBody = nullptr;
    IChassis* mChassis = nullptr;
    IRBVehicle* mRBVehicle = nullptr;
    Sim::HSIMTASK mTask{};
};
