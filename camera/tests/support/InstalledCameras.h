#pragma once
// The cameras installed as the program installs them, with the renderer's
// views wired to their cameras, for the life of the object; afterwards
// every service and event action goes back to its null form. Header only.
#include "camera/CameraDirector.h"
#include "camera/CameraInstall.h"
#include "camera/ICESystem.h"
#include "car/drawing/CarDrawServices.h"
#include "game/events/Events.h"
#include "game/main/GameMain.h"
#include "game/sim/SimSystem.h"
#include "render/device/RenderServices.h"
#include "render/frame/FrameServices.h"
#include "render/resources/Views.h"
#include "script/LuaGameServices.h"
#include "vehicle/assembly/VehicleServices.h"
#include "world/WorldServices.h"

namespace CameraTest {

struct InstalledCameras {
    InstalledCameras() {
        InstallCameras();
        render::WireViews();
    }
    ~InstalledCameras() {
        CameraAI::DeleteAllDirectors();
        render::ResetViewWiring();
        render::ViewCamerasService::Install(nullptr);
        render::FrameCamerasService::Install(nullptr);
        CarCameraQueriesService::Install(nullptr);
        VehicleCamerasService::Install(nullptr);
        LuaCamerasService::Install(nullptr);
        InstallWorldServices(static_cast<WorldCameraServices*>(nullptr));
        Sim::SetHook(Sim::HOOK_CAMERA_AI, nullptr);
        Sim::SetHook(Sim::HOOK_CAMERA_MOVERS, nullptr);
        ECameraShake::SetAction(nullptr);
        EShowRaceOverMessage::SetAction(nullptr);
        Sim::SetHook(Sim::HOOK_CINEMATIC_CAMERA_TICK, nullptr);
        Sim::SetHook(Sim::HOOK_CINEMATIC_MOVER_UPDATE, nullptr);
        ECinematicMoment::SetAction(nullptr);
        EICECameraPause::SetAction(nullptr);
        EICECameraUnPause::SetAction(nullptr);
        EPlayRecordedNIS::SetAction(nullptr);
        ETirePunctured::SetAction(nullptr);
        SetInitHook(InitStep::CinematicCameras, nullptr);
        ICE::System::Shutdown();
    }
    InstalledCameras(const InstalledCameras&) = delete;
    InstalledCameras& operator=(const InstalledCameras&) = delete;
};

} // namespace CameraTest
