#pragma once
// What the HUD takes from the libraries above the front end: the in-game
// cinematic, the views' cameras and their shake, the sound pauses and the
// online race's pause block. Until installed there is no cinematic, no
// camera (no shake, no offset, no fade mover), sound pauses do nothing and
// nothing blocks a pause; the render thread is waited for as the renderer
// does.
#include "core/Service.h"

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
    // Returns once the render thread has finished its frame (the renderer's
    // wait).
    virtual void WaitForRenderThread();
};
using HudServicesService = Service<HudServices, HudServices>;
