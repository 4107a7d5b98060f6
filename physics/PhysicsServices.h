#pragma once
// What the rigid bodies ask of the libraries above them, each through one
// typed interface whose null form answers until the program entry installs
// the owner's: the front end's data-access values (the vehicle bodies read
// item 3037; the vehicles and drivers read theirs through the same service),
// the race status (the race progress of a car; no race by
// default) and the replay of recorded car motion (none by default).
// InstallRigidBodies is the program's one call: it puts the simple-body and
// collision passes on the simulation's body task and installs the data
// access.
#include "core/Service.h"

#include <cstdint>

class ISimable;

namespace Physics {

class IDataAccess {
public:
    virtual ~IDataAccess() = default;
    // The value of a data-access item, for a player's settings index or -1;
    // false when it cannot be read (the value is then left as it was).
    virtual bool GetInt(int32_t item, int32_t index, int32_t& out) = 0;
    bool GetInt(int32_t item, int32_t& out) { return GetInt(item, -1, out); }
};
class NullDataAccess final : public IDataAccess {
public:
    using IDataAccess::GetInt;
    bool GetInt(int32_t, int32_t, int32_t&) override { return false; }
};
using DataAccessService = Service<IDataAccess, NullDataAccess>;

// Data access over a manager class with a static Get() whose GetInt takes
// (item, out, index, -1, -1), as the front end's data-access manager does.
template <class Manager> class DataAccessOver final : public IDataAccess {
public:
    using IDataAccess::GetInt;
    bool GetInt(int32_t item, int32_t index, int32_t& out) override {
        int value = 0;
        if (!Manager::Get().GetInt(item, &value, index, -1, -1)) return false;
        out = value;
        return true;
    }
};

class IRaceStatus {
public:
    virtual ~IRaceStatus() = default;
    // The race progress of a racing car; false when there is no race or the
    // car is not racing.
    virtual bool GetRacerProgress(const ISimable& vehicle, float& progress) = 0;
};
class NoRaceStatus final : public IRaceStatus {
public:
    bool GetRacerProgress(const ISimable&, float&) override { return false; }
};
using RaceStatusService = Service<IRaceStatus, NoRaceStatus>;

class ICarReplay {
public:
    virtual ~ICarReplay() = default;
    // True while recorded car motion is being replayed.
    virtual bool IsReplaying() = 0;
};
class NoCarReplay final : public ICarReplay {
public:
    bool IsReplaying() override { return false; }
};
using CarReplayService = Service<ICarReplay, NoCarReplay>;

// An item's value, 0 without data access or on a failed read.
int32_t ReadDataInt(int32_t item);

// The program's install call: the body passes on the simulation and the
// data access (null: none).
void InstallRigidBodies(IDataAccess* dataAccess);

} // namespace Physics
