#pragma once
// What the engine and the chassis ask of the libraries above them: the race
// in progress and the racers in it, the in-game cinematics, the dynamometer,
// the players' control devices and their handling settings. Until their
// owners install themselves no race is running, no cinematic plays or holds
// a car, the dynamometer runs as the shared dyno record says and no device or
// player's settings are known.
#include "core/Service.h"
#include "vehicle/engine/DynoSettings.h"

class IPlayer;
class ISimable;
class IVehicle;

class EngineWorld {
public:
    virtual ~EngineWorld() = default;
    // The current race is a drag race of the kind that charges no shift
    // penalty.
    virtual bool IsCurrentRaceKind7() const = 0;
    virtual bool IsInRace() const = 0;
    virtual bool IsCurrentRaceDrag() const = 0;
    // The current race's type number; -1 without a race.
    virtual int GetRaceType() const = 0;
    // The racer state of a car in the current race; 0 when it is not racing.
    virtual int GetRacerState(const ISimable* car) const = 0;
    // An in-game cinematic has taken the car over.
    virtual bool IsInCinematic(const IVehicle& vehicle) const = 0;
    // The kind of the player's control device (3 shifts without a clutch);
    // 5 for no device.
    virtual int GetControlDeviceKind(const IPlayer& player) const = 0;
    // The process-wide dynamometer switch: the front end's dynamometer screen
    // sets it and the dynamometer run clears it.
    virtual bool IsDynamometerRunning() const = 0;
    // An in-game cinematic is playing (whichever car it holds).
    virtual bool IsCinematicRunning() const = 0;
    // The handling setting in the settings of the player who owns the car;
    // false when the car has no player with settings.
    virtual bool GetPlayerHandlingSetting(const ISimable& car, int& setting) const = 0;
};

class NullEngineWorld final : public EngineWorld {
public:
    bool IsCurrentRaceKind7() const override { return false; }
    bool IsInRace() const override { return false; }
    bool IsCurrentRaceDrag() const override { return false; }
    int GetRaceType() const override { return -1; }
    int GetRacerState(const ISimable*) const override { return 0; }
    bool IsInCinematic(const IVehicle&) const override { return false; }
    int GetControlDeviceKind(const IPlayer&) const override { return 5; }
    bool IsDynamometerRunning() const override { return Physics::GetDynoSettings().testRunning; }
    bool IsCinematicRunning() const override { return false; }
    bool GetPlayerHandlingSetting(const ISimable&, int&) const override { return false; }
};

using EngineWorldService = Service<EngineWorld, NullEngineWorld>;
