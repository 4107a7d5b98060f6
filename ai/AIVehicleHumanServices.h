#pragma once
// What the human driver asks of the libraries above it, one typed interface
// per owner; until the program entry installs an owner's object the null
// forms answer:
//  - the front end's data access and the player's settings record: no value
//    can be read, the options read as unset (automatic transmission, driver
//    aids off), the controller configuration is the default driving one and
//    the camera view does not change;
//  - the cameras: nothing blocks a reset, and there are no camera directors;
//  - the in-game cinematics: none is playing.
#include "core/Hash.h"
#include "core/Service.h"

#include <cstdint>

class IPlayer;
struct PlayerSettings;

class HumanDriverData {
public:
    // The player options the driver reads from a settings record.
    enum Option : int {
        kTransmission = 0,    // 1 and 2 are manual, 2 with clutch
        kTractionControl = 1, // levels for the current race type
        kStabilityControl = 2,
        kAntiLockBrakes = 3,
    };
    // Data-access items the driver reads (through the drivers' data access).
    enum Item : int32_t {
        kItemNitrousFitted = 2030, // per player index
        kItemGameBreaker = 2031,   // per player index
        kItemOnlineGame = 3036,
    };
    // Key of the default driving configuration with automatic transmission.
    static constexpr uint32_t kDefaultDrivingConfig = UCrc32("config1").GetValue();

    virtual ~HumanDriverData() = default;
    // An option of a settings record; false when it cannot be read.
    virtual bool GetOption(Option option, const PlayerSettings& settings, int32_t& out) = 0;
    // The key of the controller configuration of a settings record for a
    // context (1 driving); `forceDefault` ignores the player's choice.
    virtual uint32_t GetControlConfigKey(const PlayerSettings& settings, int context, bool forceDefault) = 0;
    // Moves the settings record to the next available camera view.
    virtual void NextCameraView(PlayerSettings& settings) = 0;
    // Whether the player's controller asks for the default configuration.
    virtual bool UsesDefaultControls(const IPlayer& player) = 0;
};
class NullHumanDriverData final : public HumanDriverData {
public:
    bool GetOption(Option, const PlayerSettings&, int32_t&) override { return false; }
    uint32_t GetControlConfigKey(const PlayerSettings&, int context, bool) override {
        return context == 1 ? kDefaultDrivingConfig : 0;
    }
    void NextCameraView(PlayerSettings&) override {}
    bool UsesDefaultControls(const IPlayer&) override { return false; }
};
using HumanDriverDataService = Service<HumanDriverData, NullHumanDriverData>;

class HumanDriverCameras {
public:
    virtual ~HumanDriverCameras() = default;
    // True when the main view's first camera mover exists and is not the
    // driving mover, or while the drive camera blocks resets.
    virtual bool IsResetBlocked() = 0;
    // Returns every camera director to its driving action.
    virtual void ReturnDirectorsToDrive() = 0;
};
class NullHumanDriverCameras final : public HumanDriverCameras {
public:
    bool IsResetBlocked() override { return false; }
    void ReturnDirectorsToDrive() override {}
};
using HumanDriverCamerasService = Service<HumanDriverCameras, NullHumanDriverCameras>;

class HumanDriverCinematics {
public:
    virtual ~HumanDriverCinematics() = default;
    // True while an in-game cinematic plays that does not leave the car to
    // the player.
    virtual bool TakesPlayerCar() = 0;
};
class NullHumanDriverCinematics final : public HumanDriverCinematics {
public:
    bool TakesPlayerCar() override { return false; }
};
using HumanDriverCinematicsService = Service<HumanDriverCinematics, NullHumanDriverCinematics>;
