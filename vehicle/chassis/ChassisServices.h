#pragma once
// What the players' chassis asks of the libraries above it beyond the race
// (EngineWorld): whether the dynamometer is running, whether an in-game
// cinematic is playing, and the handling setting of the player who drives a
// car. Until their owners install themselves no dynamometer runs, no
// cinematic plays and no player's settings are known.
#include "core/Service.h"

class ISimable;

class ChassisWorld {
public:
    virtual ~ChassisWorld() = default;
    // The process-wide dynamometer switch: the front end's dynamometer screen
    // sets it and the dynamometer run clears it.
    virtual bool IsDynamometerRunning() const = 0;
    // An in-game cinematic is playing (whichever car it holds).
    virtual bool IsCinematicRunning() const = 0;
    // The handling setting in the settings of the player who owns the car;
    // false when the car has no player with settings.
    virtual bool GetPlayerHandlingSetting(const ISimable& car, int& setting) const = 0;
};

class NullChassisWorld final : public ChassisWorld {
public:
    bool IsDynamometerRunning() const override { return false; }
    bool IsCinematicRunning() const override { return false; }
    bool GetPlayerHandlingSetting(const ISimable&, int&) const override { return false; }
};

using ChassisWorldService = Service<ChassisWorld, NullChassisWorld>;
