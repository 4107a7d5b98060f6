#pragma once
// What the HUD takes from the libraries above the front end: the in-game
// cinematic, the views' cameras and their shake, the sound pauses and the
// online race's pause block and start time. Until installed there is no
// cinematic (its stream is ready at once), no camera (no shake, no offset, no
// fade mover), sound pauses do nothing, nothing blocks a pause and the online
// start time is 0; the render thread is waited for as the renderer
// does.
#include "core/Service.h"

class IVehicle;

class HudServices {
public:
    virtual ~HudServices() = default;
    // An in-game cinematic exists; its query 17 (the HUD shows nothing).
    virtual bool IsCinematicRunning() { return false; }
    virtual bool CinematicHidesHud() { return false; }
    // The first camera mover of the view is the fade mover (type 1 whose
    // query 12 answers true).
    virtual bool IsFadeMover(int /*view*/) { return false; }
    // The length of the view's camera-shake vector; false when it has none.
    virtual bool GetViewShakeMagnitude(int /*view*/, float* /*out*/) { return false; }
    // The view camera's offset magnitude; false without a camera.
    virtual bool GetCameraOffsetMagnitude(int /*view*/, float* /*out*/) { return false; }
    virtual void SetSoundPauseReason(bool /*set*/, int /*reason*/, const char* /*name*/) {}
    // The online race blocks a pause request.
    virtual bool IsRacePauseBlocked() { return false; }
    // The start cinematic's audio stream is ready to play (ready without a
    // cinematic sound).
    virtual bool IsCinematicStreamReady() { return true; }
    // The online race's agreed start time (online-clock seconds).
    virtual float GetOnlineStartTime() { return 0.0f; }
    // The vehicle gets an icon of its own on the minimap (none until the
    // vehicles say which).
    virtual bool IsMinimapExtraVehicle(const IVehicle* /*vehicle*/) { return false; }
    // Returns once the render thread has finished its frame (the renderer's
    // wait).
    virtual void WaitForRenderThread();
};
using HudServicesService = Service<HudServices, HudServices>;
