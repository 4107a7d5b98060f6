#pragma once
// A tractor unit's body ("RBTractor"): a car's body that spawns its own
// trailer vehicle at creation (the collection its vehicle attributes name
// under kTrailerKey, driven by driver class 4), couples it with a ball joint
// at the "5THWHEEL" mount of both cars' bounds, passes its brakes on to it,
// and uncouples it when the combination jack-knifes, tips over or has been
// off its wheels for more than two seconds. A reset tractor picks its
// trailer up again behind it. While coupled the trailer is kept from being
// released to make room, and the two bodies never collide with each other.
#include "physics/vehicle/RBVehicle.h"
#include "vehicle/behavior/IVehicleCache.h"
#include "vehicle/behavior/IVehicleParts.h"

#include <cstdint>

class IInput;

class RBTractor : public RBVehicle, public IArticulatedVehicle, public IVehicleCache {
public:
    // The vehicle attribute naming the trailer's pvehicle collection (a key).
    static constexpr uint32_t kTrailerKey = 0x9A5537FEu;
    // The coupling task: simulation list 4, every tenth step.
    static constexpr unsigned kTaskList = 4;
    static constexpr float kTaskRate = 0.1f;
    // Uncoupling limits: either up vector's vertical part, the two up
    // vectors' dot product, seconds with fewer than two wheels down.
    static constexpr float kMinUpright = 0.75f;
    static constexpr float kMinUpAgreement = 0.8f;
    static constexpr float kMaxAirborneSeconds = 2.0f;

    // The factory entry "RBTractor".
    static Behavior* Create(const BehaviorParams& params);

    RBTractor(const BehaviorParams& params, const RBComplexParams& record);
    ~RBTractor() override;

    // ---- IArticulatedVehicle
    IVehicle* GetTrailer() const override { return mTrailer; }
    void SetCoupled(bool on) override;
    bool PlaceTrailer() override;
    bool IsCoupled() const override { return mCoupled != 0; }

    // ---- IVehicleCache
    const char* GetCacheName() const override { return "RBTractor"; }
    bool CanRelease(const IVehicle& vehicle, const IVehicleCache* requester) const override;
    void OnVehicleReleased(const IVehicle& vehicle) override;
    uint32_t GetOwnerValue() const override { return 0; }

    // ---- Behavior, the body
    void OnOwnerDetached(IAttachable* object) override;
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void OnTask(Sim::HSIMTASK task, float dt) override;
    bool ShouldTestPair(const RigidBody& other) const override;
    void PrepareBodyContact(const RigidBody& other, const Dynamics::Contact& contact,
                            Dynamics::SolverBody& solver) override;
    void ResetTo(const Matrix4& matrix, const Vector3& position) override;
    void DisableCollisions(uint32_t key, float seconds) override;

    // The coupling task's step (what the task runs on its own handle).
    void UpdateCoupling(float dt);

    Sim::HSIMTASK GetCouplingTask() const { return mTask; }
    float GetUncoupleTimer() const { return mUncoupleTimer; }
    const Vector3& GetOwnAnchor() const { return mOwnAnchor; }
    const Vector3& GetTrailerAnchor() const { return mTrailerAnchor; }

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

private:
    void SpawnTrailer();
    RigidBody* TrailerBody() const;
    void KillTrailer();

    IVehicle* mTrailer = nullptr;
    IInput* mInput = nullptr;
    Sim::HSIMTASK mTask = nullptr;
    uint8_t mCoupled = 0;
    Vector3 mOwnAnchor{};
    Vector3 mTrailerAnchor{};
    float mUncoupleTimer = 0.0f;
};
