#pragma once
// What the rigid bodies ask of the parts above them, each through one typed
// interface whose null form is the answer until the owner installs its own:
// the front end's data-access values (the vehicle bodies read item 3037),
// the race status (the race progress of a car; no race by default) and the
// replay of recorded car motion (none by default).
// InstallRigidBodies is the program's one call: it puts the simple-body and
// collision passes on the simulation's body task and installs the data
// access.
#include <cstdint>

class ISimable;

namespace Physics {

class IDataAccess {
public:
    // The value of a data-access item; false when it cannot be read.
    virtual bool GetInt(int32_t item, int32_t& out) = 0;

protected:
    ~IDataAccess() = default;
};

// Data access over a manager class with a static Get() whose GetInt takes
// (item, out, -1, -1, -1), as the front end's data-access manager does.
template <class Manager> class DataAccessOver final : public IDataAccess {
public:
    bool GetInt(int32_t item, int32_t& out) override { return Manager::Get().GetInt(item, &out, -1, -1, -1); }
};

class IRaceStatus {
public:
    // The race progress of a racing car; false when there is no race or the
    // car is not racing.
    virtual bool GetRacerProgress(const ISimable& vehicle, float& progress) = 0;

protected:
    ~IRaceStatus() = default;
};

class ICarReplay {
public:
    // True while recorded car motion is being replayed.
    virtual bool IsReplaying() = 0;

protected:
    ~ICarReplay() = default;
};

// The installed services, or the null ones.
IDataAccess& GetDataAccess();
IRaceStatus& GetRaceStatus();
ICarReplay& GetCarReplay();
// Installs a service; null puts the null one back.
void SetDataAccess(IDataAccess* access);
void SetRaceStatus(IRaceStatus* status);
void SetCarReplay(ICarReplay* replay);
// An item's value, 0 without data access or on a failed read.
int32_t ReadDataInt(int32_t item);

// Installs a service for a scope and puts the previous one back.
class ScopedDataAccess {
public:
    explicit ScopedDataAccess(IDataAccess* access) : mPrevious(&GetDataAccess()) { SetDataAccess(access); }
    ~ScopedDataAccess() { SetDataAccess(mPrevious); }
    ScopedDataAccess(const ScopedDataAccess&) = delete;
    ScopedDataAccess& operator=(const ScopedDataAccess&) = delete;

private:
    IDataAccess* mPrevious;
};

class ScopedRaceStatus {
public:
    explicit ScopedRaceStatus(IRaceStatus* status) : mPrevious(&GetRaceStatus()) { SetRaceStatus(status); }
    ~ScopedRaceStatus() { SetRaceStatus(mPrevious); }
    ScopedRaceStatus(const ScopedRaceStatus&) = delete;
    ScopedRaceStatus& operator=(const ScopedRaceStatus&) = delete;

private:
    IRaceStatus* mPrevious;
};

class ScopedCarReplay {
public:
    explicit ScopedCarReplay(ICarReplay* replay) : mPrevious(&GetCarReplay()) { SetCarReplay(replay); }
    ~ScopedCarReplay() { SetCarReplay(mPrevious); }
    ScopedCarReplay(const ScopedCarReplay&) = delete;
    ScopedCarReplay& operator=(const ScopedCarReplay&) = delete;

private:
    ICarReplay* mPrevious;
};

// The program's install call: the body passes on the simulation and the
// data access (null: none).
void InstallRigidBodies(IDataAccess* dataAccess);

} // namespace Physics
