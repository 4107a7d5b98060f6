#pragma once
// What the full chassis asks of the race that is running: the race rules and
// the racers' states live in gameplay, above this library. Until gameplay
// installs its answers there is no race.
#include "core/Service.h"

class ISimable;

class ChassisRaceHooks {
public:
    virtual ~ChassisRaceHooks() = default;
    virtual bool IsInRace() const = 0;
    virtual bool IsCurrentRaceDrag() const = 0;
    // The current race's type number; -1 without a race.
    virtual int GetRaceType() const = 0;
    // The racer state of a car in the current race; 0 when it is not racing.
    virtual int GetRacerState(const ISimable* car) const = 0;
};

class NullChassisRaceHooks final : public ChassisRaceHooks {
public:
    bool IsInRace() const override { return false; }
    bool IsCurrentRaceDrag() const override { return false; }
    int GetRaceType() const override { return -1; }
    int GetRacerState(const ISimable*) const override { return 0; }
};

using ChassisRaceService = Service<ChassisRaceHooks, NullChassisRaceHooks>;
