#pragma once
// The game's channel handlers of the cinematic camera: the take's lens and
// near clip, fade, letterbox, event tags, front-end overlays, depth of
// field, freeze frames, lens flare, colour, gradient filter, anchor freeze
// and car smoke. The camera's own values go to the current mover's view
// camera; everything beyond the cameras goes through CinematicEffects, one
// interface whose owners (the cinematic activity, the front end, the
// renderer, the car drawing) install their parts; until then it does
// nothing: no sequence event fires, no freeze record exists, no overlay
// package loads, the lens flare, gradient filter and smoke switches are not
// kept.
#include "camera/ICEManagers.h"
#include "core/Service.h"

#include <cstdint>

// The freeze of the cinematic's scene, as a view onto the scene's own
// fields: the frame it holds and whether it holds. Unbound when there is no
// scene.
struct CinematicFreezeRecord {
    int32_t* frame = nullptr;
    uint8_t* active = nullptr;
    bool IsBound() const { return frame != nullptr && active != nullptr; }
    void Set(int32_t f, uint8_t a) const {
        *frame = f;
        *active = a;
    }
};

struct CarSmokeSwitches {
    uint8_t heat = 0;
    uint8_t emitters[3] = {};
    int32_t limit = 10;
};

class CinematicEffects {
public:
    virtual ~CinematicEffects() = default;
    virtual void FireSequenceEvent(uint32_t) {}
    // Starts the cinematic's event sequence (its "START" event).
    virtual void StartSequence() {}
    // The car rendering's cinematic flag, cleared when a camera's tags end.
    virtual void ClearCarRenderingFlag() {}
    virtual CinematicFreezeRecord GetFreezeRecord() { return {}; }
    virtual void SetFreezeFrameFlag(bool) {}
    // Front-end overlay packages: push (controller mask 0x67), loaded, pop.
    virtual void PushOverlay(const char*) {}
    virtual bool IsOverlayLoaded(const char*) { return true; }
    virtual void PopOverlay(const char*) {}
    virtual void PostLoadingScreenOff() {}
    // The renderer's two lens-flare values and the lighting's flare override
    // (degrees); cleared: both values 1 and no override.
    virtual void SetLensFlare(float, float, float, float, float) {}
    virtual void ClearLensFlare() {}
    // The gradient filter: radius x, y, intensity, position x, y, start and
    // end colour.
    virtual void SetGradientFilter(const float (&)[11]) {}
    virtual CarSmokeSwitches GetSmoke() { return {}; }
    virtual void SetSmoke(const CarSmokeSwitches&) {}
    virtual void KillNonPersistentEmitters() {}
};
class NullCinematicEffects final : public CinematicEffects {};
using CinematicEffectsService = Service<CinematicEffects, NullCinematicEffects>;

namespace ICE {

// The thirteen game handlers, appended in order after the engine's own.
void AddUserChannelHandlers();

// The depth of field of a thin lens: lens length in millimetres, focus
// distance in metres, aperture index (0 to 36: f/1 to f/64 in sixth
// stops; any other index turns it off). {centre, depth, blur scale,
// intensity}.
void ComputeFocus(float lens, float focusDistance, float aperture, float (&out)[4]);
// Hue (turns), saturation and value to red, green and blue.
void HsvToRgb(float hue, float saturation, float value, float (&rgb)[3]);

extern const char* const kOverlayPackages[6];

} // namespace ICE
