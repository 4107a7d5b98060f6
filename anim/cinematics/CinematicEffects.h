#pragma once
// The cinematic camera's effects in the game, past the camera itself: event
// tags and the sequence start go to the running cinematic's event
// sequencer, the freeze channel holds the cinematic's scene (and the crowd)
// on a frame, the lens-flare channel sets the renderer's flare scales and
// the time-of-day override, the gradient channel the visual treatment's
// gradient filter, and the smoke channel's kill switch empties the
// non-persistent emitter groups. Front-end overlays are the front end's to
// add (the program derives from this class).
#include "anim/cinematics/CrowdActivity.h"

namespace NIS {

class GameCinematicEffects : public CrowdCinematicEffects {
public:
    void FireSequenceEvent(uint32_t tag) override;
    void StartSequence() override;
    // The running cinematic's scene: its fixed frame and fixed-frame flag.
    CinematicFreezeRecord GetFreezeRecord() override;
    void SetLensFlare(float blend, float scale, float latitude, float lightLongitude,
                      float flareLongitude) override;
    void ClearLensFlare() override;
    void SetGradientFilter(const float (&values)[11]) override;
    void KillNonPersistentEmitters() override;
};

// A scene's freeze record: its fixed frame and fixed-frame flag; unbound
// without a scene.
class CAnimScene;
CinematicFreezeRecord GetSceneFreezeRecord(CAnimScene* scene);

// Installs one process-wide GameCinematicEffects.
void InstallGameCinematicEffects();

} // namespace NIS
