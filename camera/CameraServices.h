#pragma once
// What the cameras take from the libraries above them, one typed interface
// per owner. The program entry installs each owner's object; until then the
// null implementations answer:
//   cinematics    no cinematic activity exists and none plays; no camera
//                 scene or picture-in-picture scene runs (the cinematic
//                 camera system's take request and its takes are the
//                 cameras' own, ICESystem.h);
//   data access   no value is served (3035 and the mirror option 5048 read
//                 0), the camera type and the stored point of view are 2
//                 (the near chase camera), the streamer's loading screen is
//                 not shown, photo mode is off;
//   game audio    the camera action of a view is not recorded;
//   garage        there is no garage screen, so no orbit centre and no
//                 orbit camera.
#include "core/Service.h"
#include "core/Vector.h"

#include <cstdint>

class CameraMover;
class IPlayer;
class SelectCarCameraMover;
class ISimable;

// The in-game cinematic (its activity, while one loads or plays), the
// animation player's picture-in-picture scene.
class CameraCinematics {
public:
    virtual ~CameraCinematics() = default;
    virtual bool ActivityExists() = 0;
    virtual bool IsPlaying() = 0;
    virtual bool IsMoment() = 0;
    // The cinematic's camera scene exists and runs.
    virtual bool IsCameraSceneRunning() = 0;
    // The cinematic's car registered under the name hash, or null.
    virtual ISimable* GetCar(uint32_t nameHash) = 0;
    // The flag the activity raises while the track streamer follows its
    // scene; the scene's position (simulation axes).
    virtual bool IsStreamingForScene() = 0;
    virtual bool GetScenePosition(Vector3& out) = 0;
    // The picture-in-picture flag is set and its scene exists and runs.
    virtual bool IsPictureInPictureRunning() = 0;
    // The playing take follows the drawn car rather than the simulated one.
    virtual bool TakeFollowsDrawnCar() { return false; }
};
class NullCameraCinematics final : public CameraCinematics {
public:
    bool ActivityExists() override { return false; }
    bool IsPlaying() override { return false; }
    bool IsMoment() override { return false; }
    bool IsCameraSceneRunning() override { return false; }
    ISimable* GetCar(uint32_t) override { return nullptr; }
    bool IsStreamingForScene() override { return false; }
    bool GetScenePosition(Vector3&) override { return false; }
    bool IsPictureInPictureRunning() override { return false; }
};
using CameraCinematicsService = Service<CameraCinematics, NullCameraCinematics>;

// The front end's data access.
class CameraDataAccess {
public:
    virtual ~CameraDataAccess() = default;
    // A data-access value by id; false when it is not served.
    virtual bool GetInt(int id, int& out) = 0;
    // The player's camera choice (0 to 4) and the point of view stored in
    // the player's settings record.
    virtual int GetCameraType(const IPlayer& player) = 0;
    virtual int GetStoredPointOfView(const IPlayer& player) = 0;
    // The track streamer's loading screen is up.
    virtual bool IsStreamerLoadingScreenShown() = 0;
    // The front end's photo-mode state is set.
    virtual bool IsPhotoModeOn() { return false; }
};
class NullCameraDataAccess final : public CameraDataAccess {
public:
    bool GetInt(int, int&) override { return false; }
    int GetCameraType(const IPlayer&) override { return 2; }
    int GetStoredPointOfView(const IPlayer&) override { return 2; }
    bool IsStreamerLoadingScreenShown() override { return false; }
};
using CameraDataAccessService = Service<CameraDataAccess, NullCameraDataAccess>;

// The game audio's record of each view's camera action (views 1 and 2).
class CameraAudio {
public:
    virtual ~CameraAudio() = default;
    virtual void SetCameraAction(uint32_t key, const char* name, int view) = 0;
};
class NullCameraAudio final : public CameraAudio {
public:
    void SetCameraAction(uint32_t, const char*, int) override {}
};
using CameraAudioService = Service<CameraAudio, NullCameraAudio>;

// The garage screen: the centre its orbit camera turns about.
class CameraGarage {
public:
    virtual ~CameraGarage() = default;
    // False without a garage screen.
    virtual bool GetOrbitCentre(bVector3& out) = 0;
    // The garage's orbit camera, which the front-end camera action hands out
    // as its own; null without a garage screen.
    virtual SelectCarCameraMover* GetSelectCarMover() { return nullptr; }
};
class NullCameraGarage final : public CameraGarage {
public:
    bool GetOrbitCentre(bVector3&) override { return false; }
};
using CameraGarageService = Service<CameraGarage, NullCameraGarage>;
