#pragma once
// What opponents and their manager ask of the libraries above gameplay and of
// parts not held here: a vehicle's faces (looked up again by handle at every
// call), the vehicle factory and the car records, the career's car table and
// damage meter, the online game, and the racers' ghosts and goals. The null
// form knows no vehicle and no record, so every step that needs one is
// skipped, and no vehicle is ever made.
#include "core/Service.h"

#include <cstdint>
#include <functional>
#include <vector>

struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;
class FEBlueprint;
struct GRacerInfo;
namespace Sim {
class IEntity;
}

// One vehicle asked of the "PVehicle" factory: the driver class, the
// pvehicle record by name, the car configuration made from the blueprint
// (none: the record's own), the creation flags and, when `match` is set, the
// performance the vehicle is told to match in a class column.
struct OpponentVehicleRequest {
    int driverClass = 0;
    const char* vehicleName = "";
    const FEBlueprint* blueprint = nullptr;
    uint32_t flags = 0;
    bool match = false;
    float matchTarget = 0.0f;
    int matchColumn = 0;
};

class OpponentWorld {
public:
    virtual ~OpponentWorld() = default;

    // The vehicle offers its vehicle face (IVehicle).
    virtual bool HasVehicleFace(HSIMABLE) { return false; }
    // The rigid body's collisions against other cars.
    virtual void SetCarCollisions(HSIMABLE, bool /*on*/) {}
    // The pursuit component is told the vehicle's racer.
    virtual void SetPerpetratorRacer(HSIMABLE, GRacerInfo*) {}
    // The driver's AI target is dropped.
    virtual void ResetDriverTarget(HSIMABLE) {}
    virtual void KillVehicle(HSIMABLE) {}
    // The vehicle's entity is released.
    virtual void ReleaseEntity(HSIMABLE) {}
    virtual void SetDriverClass(HSIMABLE, int /*driverClass*/) {}
    // The driver component's two race switches are set.
    virtual void SetDriverRaceSwitches(HSIMABLE) {}
    virtual void SetRaceStartState(HSIMABLE, bool /*on*/) {}
    // The vehicle's AI component refreshes its lists.
    virtual void RefreshVehicleAI(HSIMABLE) {}
    // The tuning level the vehicle reports for a part, and its setter.
    virtual int TuningLevel(HSIMABLE, int /*part*/) { return 0; }
    virtual void SetTuningLevel(HSIMABLE, int /*part*/, int /*level*/) {}

    // Simulation entities by kind name ("OnlineRemotePlayer", ...), attached
    // to a vehicle or dropped when no vehicle came.
    virtual Sim::IEntity* CreateEntity(const char* /*kind*/) { return nullptr; }
    virtual void AttachEntity(Sim::IEntity*, HSIMABLE) {}
    virtual void DestroyEntity(Sim::IEntity*) {}
    // The vehicle entity's online-player component receives a new online
    // racer (an extrapolated car); with `extrapolate` it is reset to the
    // vehicle and the component starts extrapolating.
    virtual void GiveOnlineRacer(HSIMABLE, bool /*extrapolate*/) {}
    // The component, when it has an online racer, stops extrapolating and
    // drops and deletes it; true when it was extrapolating.
    virtual bool DropOnlineRacer(HSIMABLE) { return false; }

    // The attachment system: present, the size of its state, the state
    // written out and given back, and a one-shot callback run when it can
    // (false, and the callback dropped, without an attachment system).
    virtual bool HasAttachmentSystem(HSIMABLE) { return false; }
    virtual uint32_t AttachmentStateSize(HSIMABLE) { return 0; }
    virtual void WriteAttachmentState(HSIMABLE, void* /*buffer*/, uint32_t /*size*/) {}
    virtual void ReadAttachmentState(HSIMABLE, const void* /*buffer*/, uint32_t /*size*/) {}
    virtual bool CallWhenSafe(HSIMABLE, std::function<void()> /*callback*/) { return false; }
    // Repairs: the career game keeps a damage meter; the vehicle's damage
    // reset; the career forgets the player's stored damage of the car; the
    // engine's damage.
    virtual bool HasDamageMeter() { return false; }
    virtual void ResetVehicleDamage(HSIMABLE) {}
    virtual void ReleasePlayerDamage(HSIMABLE) {}
    virtual void RepairEngine(HSIMABLE) {}

    // Cars: a vehicle made by the factory (null when none); a preset ride's
    // blueprint and vehicle name (false when the preset is missing); the car
    // type of a pvehicle name is known; a corrected-performance metric for a
    // class column, of a pvehicle record (biased or not), of a live vehicle's
    // own record and of a blueprint's car.
    virtual HSIMABLE CreateVehicle(const OpponentVehicleRequest&) { return nullptr; }
    virtual bool LoadPresetRide(uint32_t /*presetKey*/, FEBlueprint* /*out*/, char* /*vehicleName32*/) {
        return false;
    }
    // A preset ride's vehicle name and discipline (class column 0..3) without
    // loading its blueprint; false when the preset is missing.
    virtual bool PresetRideInfo(uint32_t /*presetKey*/, char* /*vehicleName32*/, int* /*discipline*/) {
        return false;
    }
    virtual bool IsCarTypeKnown(const char* /*vehicleName*/) { return false; }
    // The pvehicle name of a car type's car ("" when none).
    virtual const char* VehicleNameOfCarType(uint32_t /*carTypeKey*/) { return ""; }
    virtual float RecordPerformance(const char* /*vehicleName*/, int /*metric*/, int /*column*/,
                                    bool /*biased*/) {
        return 0.0f;
    }
    virtual float VehiclePerformance(HSIMABLE, int /*metric*/, int /*column*/) { return 0.0f; }
    virtual float BlueprintPerformance(const char* /*vehicleName*/, const FEBlueprint&, int /*metric*/,
                                       int /*column*/) {
        return 0.0f;
    }
    // The start-up list of car names of a game started straight into a race
    // (space- or comma-separated; "" when none).
    virtual const char* BootCarList() { return ""; }

    // The career's car table: the pvehicle name of a car ("" when none) and
    // its blueprint; a front-end data value written.
    virtual const char* CareerCarName(uint32_t /*carKey*/) { return ""; }
    virtual bool LoadCareerCarBlueprint(uint32_t /*carKey*/, FEBlueprint* /*out*/) { return false; }
    virtual void SetDataValue(int /*item*/, int /*value*/) {}

    // The online game: the user id of its player with a name (-1 none), and
    // the peer message that a racer is ready.
    virtual int64_t OnlineUserIdOf(const char* /*name*/) { return -1; }
    virtual void SendRacerReady(uint32_t /*opponentKey*/) {}

    // Racers: the ghosts of a local human's racer are spawned; a racer's
    // next goal is set again.
    virtual void SpawnGhosts(GRacerInfo&) {}
    virtual void SetRacerNextGoal(GRacerInfo&, uint32_t /*goalKey*/) {}

    // The keys of the event's entrants, in entry order.
    virtual void GetEventEntrants(std::vector<uint32_t>& out) { out.clear(); }
};
// The vehicle's faces answered from the vehicle found by its handle and the
// faces its object offers, and vehicles made by the "PVehicle" factory from
// their pvehicle record. The car records, the career and the online game
// keep the answers above until the libraries above gameplay answer them.
class VehicleOpponentWorld : public OpponentWorld {
public:
    bool HasVehicleFace(HSIMABLE vehicle) override;
    void SetCarCollisions(HSIMABLE vehicle, bool on) override;
    void SetPerpetratorRacer(HSIMABLE vehicle, GRacerInfo* racer) override;
    void ResetDriverTarget(HSIMABLE vehicle) override;
    void KillVehicle(HSIMABLE vehicle) override;
    void ReleaseEntity(HSIMABLE vehicle) override;
    void SetDriverClass(HSIMABLE vehicle, int driverClass) override;
    void ResetVehicleDamage(HSIMABLE vehicle) override;
    void RepairEngine(HSIMABLE vehicle) override;
    // A car type is known when the car headers give its name a key.
    bool IsCarTypeKnown(const char* vehicleName) override;
    // The rating of a metric (0 outside the table) of the corrected
    // performance built for the class column, from the pvehicle record of
    // that name or the live vehicle's own record.
    float RecordPerformance(const char* vehicleName, int metric, int column, bool biased) override;
    float VehiclePerformance(HSIMABLE vehicle, int metric, int column) override;
    // Made at the origin facing +z with the request's driver class and
    // creation flags; the race grid places it. Null when the pvehicle record
    // is missing or the factory refuses the car.
    HSIMABLE CreateVehicle(const OpponentVehicleRequest& request) override;
    // The racer spawns its loaded ghosts.
    void SpawnGhosts(GRacerInfo& racer) override;
};
using OpponentWorldService = Service<OpponentWorld, VehicleOpponentWorld>;
