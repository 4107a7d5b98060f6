#pragma once
// Turns a stream of car states into a smoothly driven car: a ring of received
// states, each predicted forward to the present and blended into the state
// shown, which is applied to the vehicle. Ghost playback and every remote car
// of online play use it; the local car of online play uses its capture and
// write side.
#include "core/Listable.h"
#include "core/Service.h"
#include "gameplay/carstate/QuantizedCarState.h"
#include "physics/vehicle/ShadowCar.h"

#include <cstdint>

// What the extrapolated car needs of the vehicles and the race, owned by the
// libraries above: the vehicle's rigid body and physics mode, the road, the
// race kind and the simulation's state.
class CarStateWorld {
public:
    virtual ~CarStateWorld() = default;
    virtual bool SimulationRunning() = 0; // simulation state 3
    virtual float MasterTime() = 0;
    virtual bool IsDragRace() = 0;            // race types 16 to 22
    virtual bool IsCurrentRaceKind7() = 0;    // race types 19 to 21
    virtual bool Exists(ShadowVehicle v) = 0; // has an IVehicle
    virtual Vector3 Position(ShadowVehicle v) = 0;
    virtual bool AtRest(ShadowVehicle v) = 0; // collision body resting or frozen
    virtual bool IsActive(ShadowVehicle v) = 0;
    virtual int PhysicsMode(ShadowVehicle v) = 0; // 0 off, 1 simulated, 2
    virtual void SetPhysicsMode(ShadowVehicle v, int mode) = 0;
    virtual bool PlacementFailed(ShadowVehicle v) = 0;
    // Fills the record from the vehicle's present state, stamped with time.
    virtual void Capture(ShadowVehicle v, QuantizedCarState& state, float time) = 0;
    // Whether the world has ground under the position.
    virtual bool IsOnGround(const Vector3& position) = 0;
    // Drives the vehicle toward the record (the record may be moved).
    virtual void ApplyToVehicle(QuantizedCarState& state, ShadowVehicle v, int kind) = 0;
    // Sets the vehicle's body to the record's state outright.
    virtual void ApplyDirect(const QuantizedCarState& state, ShadowVehicle v) = 0;
};
class NullCarStateWorld final : public CarStateWorld {
public:
    bool SimulationRunning() override { return false; }
    float MasterTime() override { return 0.0f; }
    bool IsDragRace() override { return false; }
    bool IsCurrentRaceKind7() override { return false; }
    bool Exists(ShadowVehicle) override { return false; }
    Vector3 Position(ShadowVehicle) override { return {0.0f, 0.0f, 0.0f}; }
    bool AtRest(ShadowVehicle) override { return false; }
    bool IsActive(ShadowVehicle) override { return false; }
    int PhysicsMode(ShadowVehicle) override { return 0; }
    void SetPhysicsMode(ShadowVehicle, int) override {}
    bool PlacementFailed(ShadowVehicle) override { return false; }
    void Capture(ShadowVehicle, QuantizedCarState& state, float time) override {
        state.Reset();
        state.time = time;
    }
    bool IsOnGround(const Vector3&) override { return false; }
    void ApplyToVehicle(QuantizedCarState&, ShadowVehicle, int) override {}
    void ApplyDirect(const QuantizedCarState&, ShadowVehicle) override {}
};
using CarStateWorldService = Service<CarStateWorld, NullCarStateWorld>;

// The global list of the online racers' extrapolated cars (12 at most).
enum eExtrapolatedCarList { EXTRAPOLATED_ONLINE_RACERS = 0, NUM_EXTRAPOLATED_CAR_LISTS };

class ExtrapolatedCar final
    : public CarStatePlayer,
      public UTL::ListableSet<ExtrapolatedCar, 12, eExtrapolatedCarList, NUM_EXTRAPOLATED_CAR_LISTS> {
public:
    static constexpr int kRingSize = 32;
    static constexpr float kStaleTime = 1.5f;
    static constexpr float kRestHold = 0.2f;

    ExtrapolatedCar(int kind, int ownerNumber);

    void WriteState(ShadowVehicle vehicle, float now) override;
    void WriteLatest(BitStream& stream, uint8_t flags) override;
    void WriteLast(BitStream& stream, uint8_t flags) override;
    void ReceiveState(BitStream& stream, uint8_t flags, float now) override;
    void Update(ShadowVehicle vehicle, float frameTime, float now) override;
    void Reset(ShadowVehicle vehicle) override;

    const Vector3& GetDisplayPosition() const { return display_.position; }
    Vector3 GetDisplayForward() const;

    const QuantizedCarState& GetDisplay() const { return display_; }
    const QuantizedCarState& GetLast() const { return last_; }
    int GetReadIndex() const { return readIndex_; }
    int GetWriteIndex() const { return writeIndex_; }
    uint8_t GetDriveFlag() const { return drive_; }
    uint8_t GetEchoFlag() const { return echo_; }
    uint8_t GetResetCounter() const { return resetCounter_; }
    void SetEchoFlag(uint8_t echo) { echo_ = echo; }
    void SetResetCounter(uint8_t counter) { resetCounter_ = uint8_t(counter & 3); }

private:
    QuantizedCarState ring_[kRingSize];
    QuantizedCarState last_;
    QuantizedCarState display_;
    int kind_;
    int ownerNumber_;
    QuantizedCarState* current_;
    float lastControlsTime_ = 0.0f;
    int physicsMode_ = 0;
    int writeIndex_ = 0;
    int readIndex_ = 0;
    float holdTime_ = 0.0f;
    float timeOffset_ = 0.0f;
    uint8_t drive_ = 1;
    uint8_t resetCounter_ = 0;
    uint8_t echo_ = 0;
    uint8_t received_ = 0;
    ShadowVehicle vehicle_ = 0;
};
