#pragma once
// What the physics vehicle asks of the libraries above it, one typed
// interface per owner. The program entry installs each owner's object; until
// then the null implementations answer: no car type is known (and car
// memory never runs short) and no car
// configuration can be applied (a car that needs either is refused), the
// game's sound is on, the cameras track nothing, no online player hears of a
// placed car and no driver keeps targets to bring up to date.
#include "core/Service.h"
#include "core/Vector.h"

#include <cstdint>

class FEBlueprint;
class IBody;
class IPlayer;
class ISimable;
class RideInfo;
namespace Attrib {
class Instance;
}

// The car types of the car headers.
class VehicleCarTypes {
public:
    virtual ~VehicleCarTypes() = default;
    // The car-type key of a car-type name; 0 when the name is unknown.
    virtual uint32_t GetCarTypeKey(const char* name) = 0;
    // The memory class name of a car type; null when the car type is unknown.
    virtual const char* GetMemoryClass(uint32_t carType) = 0;
};
class NullVehicleCarTypes final : public VehicleCarTypes {
public:
    uint32_t GetCarTypeKey(const char*) override { return 0; }
    const char* GetMemoryClass(uint32_t) override { return nullptr; }
};
using VehicleCarTypesService = Service<VehicleCarTypes, NullVehicleCarTypes>;

// The car loader's memory: its budget for car models, and each car type's
// class word (1 or 2: the car types of that class share one model). Until the
// car loader installs its own, memory never runs short and no model is
// shared, so only the twelve-vehicle limit makes room.
class VehicleCarMemory {
public:
    virtual ~VehicleCarMemory() = default;
    virtual uint32_t GetMemoryBudget() = 0; // bytes
    virtual int GetCarTypeClass(uint32_t carType) = 0;
};
class NullVehicleCarMemory final : public VehicleCarMemory {
public:
    uint32_t GetMemoryBudget() override { return 0xFFFFFFFFu; }
    int GetCarTypeClass(uint32_t) override { return 0; }
};
using VehicleCarMemoryService = Service<VehicleCarMemory, NullVehicleCarMemory>;

// The simulation's distance measure of a position: the smaller of the
// distance to its first reference point times its scale and the distance to
// its second. Smackable props are ordered for disposal by it; until the
// simulation's owner installs its reference points the measure is 0.
class SimDistance {
public:
    virtual ~SimDistance() = default;
    virtual float GetSimDistance(const Vector3& position) = 0;
};
class NullSimDistance final : public SimDistance {
public:
    float GetSimDistance(const Vector3&) override { return 0.0f; }
};
using SimDistanceService = Service<SimDistance, NullSimDistance>;

// The car configuration: the blueprint of a preset car or of a ride, applied
// to the vehicle's attributes (made writable for it).
class VehicleCarConfig {
public:
    virtual ~VehicleCarConfig() = default;
    // Builds the ride and the blueprint (into `out`) of the preset car of that
    // name for a driver class and applies the ride to the attributes; false
    // when it cannot.
    virtual bool ApplyPreset(const char* presetName, int driverClass, Attrib::Instance& attributes,
                             FEBlueprint& out) = 0;
    // Takes the blueprint of a ride into `out` and applies the ride; false
    // when it cannot.
    virtual bool ApplyRide(const RideInfo& ride, Attrib::Instance& attributes, FEBlueprint& out) = 0;
};
class NullVehicleCarConfig final : public VehicleCarConfig {
public:
    bool ApplyPreset(const char*, int, Attrib::Instance&, FEBlueprint&) override { return false; }
    bool ApplyRide(const RideInfo&, Attrib::Instance&, FEBlueprint&) override { return false; }
};
using VehicleCarConfigService = Service<VehicleCarConfig, NullVehicleCarConfig>;

// The game's sound switch: no sound behaviour while it is off.
class VehicleAudio {
public:
    virtual ~VehicleAudio() = default;
    virtual bool IsAudioEnabled() = 0;
};
class NullVehicleAudio final : public VehicleAudio {
public:
    bool IsAudioEnabled() override { return true; }
};
using VehicleAudioService = Service<VehicleAudio, NullVehicleAudio>;

// The sound switch over the sound system's own query.
template <bool (*Enabled)()> class VehicleAudioOver final : public VehicleAudio {
public:
    bool IsAudioEnabled() override { return Enabled(); }
};

// The bodies the cameras follow: a vehicle joins while it is active.
class VehicleCameras {
public:
    virtual ~VehicleCameras() = default;
    // Adds the body once.
    virtual void AddTrackedBody(IBody& body) = 0;
    virtual void RemoveTrackedBody(IBody& body) = 0;
};
class NullVehicleCameras final : public VehicleCameras {
public:
    void AddTrackedBody(IBody&) override {}
    void RemoveTrackedBody(IBody&) override {}
};
using VehicleCamerasService = Service<VehicleCameras, NullVehicleCameras>;

// Online play: the player of a placed vehicle tells its peers.
class VehicleOnline {
public:
    virtual ~VehicleOnline() = default;
    virtual void OnPlaced(IPlayer& player) = 0;
};
class NullVehicleOnline final : public VehicleOnline {
public:
    void OnPlaced(IPlayer&) override {}
};
using VehicleOnlineService = Service<VehicleOnline, NullVehicleOnline>;

// The drivers' targets: those that follow a vehicle or belong to it are
// brought up to date when it is placed.
class VehicleTargets {
public:
    virtual ~VehicleTargets() = default;
    virtual void UpdateTargetsOf(ISimable& vehicle) = 0;
};
class NullVehicleTargets final : public VehicleTargets {
public:
    void UpdateTargetsOf(ISimable&) override {}
};
using VehicleTargetsService = Service<VehicleTargets, NullVehicleTargets>;
