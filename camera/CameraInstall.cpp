/*
 * Connects the camera code to the renderer, the car drawing, the vehicles, the world, the scripts
 * and the simulation. Each small class implements one service interface and answers it by turning
 * an untyped camera pointer, a mover node or a view number into a call on Camera or CameraMover.
 * InstallCameras registers one instance of each, sets the simulation hooks and takes over the
 * restart and race-over events, keeping the actions it finds so that they still run first. The
 * state held here is the drift camera flag, those two saved actions and the cameras made for the
 * renderer.
 */
#include "camera/CameraInstall.h"

#include "camera/Camera.h"
#include "camera/CameraDirector.h"
#include "camera/CameraMover.h"
#include "camera/CameraShake.h"
#include "camera/ICEInstall.h"
#include "camera/ICESystem.h"
#include "camera/ice/ICEElements.h"
#include "car/drawing/CarDrawServices.h"
#include "game/events/Events.h"
#include "game/sim/Player.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "render/device/RenderServices.h"
#include "render/frame/FrameServices.h"
#include "render/resources/Views.h"
#include "script/LuaGameServices.h"
#include "vehicle/assembly/VehicleServices.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "world/WorldServices.h"

#include <cstring>
#include <deque>

namespace {

uint8_t gDriftCameraActive = 0;

// The cast is unchecked, so the pointer must really be a Camera, such as one made by
// NewViewCamera. Null stays null, and the callers test for it.
const Camera* AsCamera(const void* camera) {
    return static_cast<const Camera*>(camera);
}

// ---- the renderer's view cameras

class ViewCamerasFromCameras final : public render::ViewCameras {
public:
    void EyeAndForward(const void* camera, float eye[3], float forward[3]) override {
        if (camera == nullptr) {
            for (int i = 0; i < 3; ++i)
                eye[i] = forward[i] = 0.0f;
            return;
        }
        const Camera& c = *AsCamera(camera);
        eye[0] = c.GetPosition().x, eye[1] = c.GetPosition().y, eye[2] = c.GetPosition().z;
        forward[0] = c.GetDirection().x, forward[1] = c.GetDirection().y, forward[2] = c.GetDirection().z;
    }
    void Lens(const void* camera, render::CameraLens& out) override {
        if (camera == nullptr) {
            // Without a camera the base class decides what the lens holds.
            ViewCameras::Lens(camera, out);
            return;
        }
        const CameraParams& p = AsCamera(camera)->current;
        // Copies raw bytes, so the two matrix types must keep the same element type and layout.
        std::memcpy(out.matrix, &p.matrix, sizeof out.matrix);
        out.nearClip = p.nearPlane;
        out.farClip = p.farPlane;
        out.fieldOfView = p.fieldOfView;
        for (int i = 0; i < 4; ++i) {
            out.fadeColour[i] = p.fade[i];
            out.depthOfField[i] = p.focus[i];
        }
    }
    const void* MoverCamera(const render::CameraMoverNode* mover) override {
        return mover != nullptr ? CameraMover::FromNode(mover)->GetCamera() : nullptr;
    }
    // The CameraMover destructor also takes the node out of its view's list, so a caller walking
    // that list must read the next node before calling this.
    void DeleteMover(render::CameraMoverNode* mover) override { delete CameraMover::FromNode(mover); }
    const void* NewViewCamera() override {
        // The renderer wires its views once at its start; the cameras live
        // for the process.
        static std::deque<Camera>* cameras = new std::deque<Camera>();
        // A deque leaves its existing elements in place when it grows at the end, so the pointers
        // handed out earlier stay valid; a vector could move the cameras.
        cameras->emplace_back();
        return &cameras->back();
    }
};

class FrameCamerasFromMovers final : public render::FrameCameras {
public:
    uint32_t MoverIdentifier(const render::CameraMoverNode* mover) override {
        return mover != nullptr ? uint32_t(CameraMover::FromNode(mover)->GetType()) : 0;
    }
    bool MoverQuery(const render::CameraMoverNode* mover) override {
        return mover != nullptr && CameraMover::FromNode(mover)->IsOutsidePov();
    }
    void SetFaceCamera(int view, const Matrix4& matrix, float nearClip, float farClip, uint16_t fov,
                       bool keepFieldOfView) override {
        // The cast drops const because the face's matrix and clip planes are written into the
        // view's own camera.
        auto* camera = const_cast<Camera*>(AsCamera(render::GetView(view).camera));
        if (camera == nullptr) return;
        camera->SetCameraMatrix(matrix, 0.0f);
        camera->current.nearPlane = nearClip;
        camera->current.farPlane = farClip;
        // Keeping the field of view also keeps the focus values that are cleared below.
        if (keepFieldOfView) return;
        camera->SetFocus(0, 0.0f);
        camera->SetFocus(1, 0.0f);
        camera->SetFieldOfView(fov);
    }
};

// ---- the car drawing's questions about the views' movers

class CarQueriesFromMovers final : public CarCameraQueries {
public:
    bool MoverFollows(int view, uint32_t worldId) override {
        // A view without a mover or an anchor reports world id 0, so an id of 0 is refused first;
        // otherwise it would match such a view.
        return worldId != 0 && GetMoverAnchorWorldId(GetViewCameraMover(view)) == worldId;
    }
    bool IsOutsideView(int view) override {
        const CameraMover* m = GetViewCameraMover(view);
        // A view with no mover counts as outside the car here, whereas MoverQuery answers false
        // for a missing mover.
        return m == nullptr || m->IsOutsidePov();
    }
    bool ShowsCarBody(int view) override {
        const CameraMover* m = GetViewCameraMover(view);
        return m == nullptr || m->ShowsCarBody();
    }
    int MoverKind(int view) override {
        const CameraMover* m = GetViewCameraMover(view);
        return m != nullptr ? m->GetType() : 0;
    }
    // The cinematic camera of a player view follows the car.
    bool CinematicCameraFollows(uint32_t worldId) override {
        // Both conditions must hold for the same view: a cinematic mover on view 1 that follows
        // another car and a driving mover on view 2 that follows this one give false.
        for (int view = 1; view <= 2; ++view) {
            const CameraMover* m = GetViewCameraMover(view);
            if (m != nullptr && m->GetType() == CameraMover::kCinematic && MoverFollows(view, worldId))
                return true;
        }
        return false;
    }
    // No camera outside the views' lists exists in this game.
    bool SeparateCameraFollows(uint32_t) override { return false; }
};

// ---- tracked bodies of the vehicles and the world's props; the world's reset

class VehicleBodies final : public VehicleCameras {
public:
    // The list accepts bodies while the camera service runs, from StartCameraService to
    // StopCameraService. A body added outside that time is ignored and has to be added again.
    void AddTrackedBody(IBody& body) override { AddCameraTrackedBody(&body); }
    void RemoveTrackedBody(IBody& body) override { RemoveCameraTrackedBody(&body); }
};

class WorldBodies final : public WorldCameraServices {
public:
    void AddTrackedBody(IBody* body) override { AddCameraTrackedBody(body); }
    void RemoveTrackedBody(IBody* body) override { RemoveCameraTrackedBody(body); }
    void ResetForWorldReset() override { CameraEvents::OnWorldReset(); }
};

class ScriptFlags final : public LuaCameras {
public:
    // The smooth-exit flag belongs to the cinematic camera system.
    void SetSmoothExit(bool on) override { ICE::System::SetSmoothExit(on); }
    void SetDriftCameraActive(uint8_t value) override { gDriftCameraActive = value; }
};

// The action that held the event when InstallCameras took it over; null when there was none.
ERestartRace::Hook gRestartBefore = nullptr;

void HearRestart(ERestartRace& event) {
    // The earlier action runs first, so the camera reset works on whatever state it leaves behind.
    if (gRestartBefore != nullptr) gRestartBefore(event);
    CameraEvents::OnRestartRace();
}

EShowRaceOverMessage::Hook gRaceOverBefore = nullptr;

void HearRaceOver(EShowRaceOverMessage& event) {
    if (gRaceOverBefore != nullptr) gRaceOverBefore(event);
    CameraEvents::OnRaceOverMessage(event.mPlayer);
}

} // namespace

bool GetCameraSmoothExit() {
    return ICE::System::GetSmoothExit();
}

uint8_t GetDriftCameraActive() {
    return gDriftCameraActive;
}

namespace CameraEvents {

void OnRestartRace() {
    // The request goes first because a pending one keeps IsCinematicCameraActive true, and the
    // directors just reset to the drive camera would go back to the cinematic one on their next
    // update.
    ICE::System::ClearRequest();
    ResetAllCameraMovers();
    ResetShakes();
}

void OnWorldReset() {
    // Unlike a race restart, this leaves a pending cinematic request in place.
    ResetShakes();
    ResetAllCameraMovers();
}

void OnRaceOverMessage(int localPlayer) {
    // The sign is tested before the cast, since -1 would become the index 4294967295.
    IPlayer* player = localPlayer >= 0 ? IPlayer::Get(PLAYER_LOCAL, unsigned(localPlayer)) : nullptr;
    GRaceStatus* race = GRaceStatus::Get();
    const ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
    if (race == nullptr || simable == nullptr) return;
    const GRacerInfo* racer = race->GetRacerInfo(simable->GetInstanceHandle());
    // A finish that does not pass this test leaves the camera as it is. StartTrackCarForRaceOver
    // adds its own condition and does nothing with more than one local player.
    if (racer != nullptr && racer->TestFinishReason(kTotalled)) CameraAI::StartTrackCarForRaceOver(*player);
}

} // namespace CameraEvents

void InstallCameras() {
    // These objects are function statics because the services go on using them by address after
    // this function has returned.
    static ViewCamerasFromCameras viewCameras;
    render::ViewCamerasService::Install(&viewCameras);
    static FrameCamerasFromMovers frameCameras;
    render::FrameCamerasService::Install(&frameCameras);
    static CarQueriesFromMovers carQueries;
    CarCameraQueriesService::Install(&carQueries);
    static VehicleBodies vehicleBodies;
    VehicleCamerasService::Install(&vehicleBodies);
    static WorldBodies worldBodies;
    InstallWorldServices(&worldBodies);
    static ScriptFlags scriptFlags;
    LuaCamerasService::Install(&scriptFlags);

    Sim::SetHook(Sim::HOOK_CAMERA_AI, &CameraAI::Update);
    Sim::SetHook(Sim::HOOK_CAMERA_MOVERS, &UpdateCameraMovers);
    ECameraShake::SetAction([](ECameraShake&) { OnCameraShakeEvent(); });
    // Without this test a second install would save HearRestart as its own predecessor, and the
    // next restart would call it without end.
    if (ERestartRace::GetAction() != &HearRestart) {
        gRestartBefore = ERestartRace::GetAction();
        ERestartRace::SetAction(&HearRestart);
    }
    ListenForRaceOverMessage();
    // The cinematic camera system (its channels and quantisers once).
    InstallCinematicCameras();
}

void ListenForRaceOverMessage() {
    // While HearRaceOver is still set nothing may be saved, or it would end up calling itself.
    if (EShowRaceOverMessage::GetAction() == &HearRaceOver) return;
    // The action found now takes the place of the one saved earlier, which from then on runs only
    // if the newer action calls it.
    gRaceOverBefore = EShowRaceOverMessage::GetAction();
    EShowRaceOverMessage::SetAction(&HearRaceOver);
}
