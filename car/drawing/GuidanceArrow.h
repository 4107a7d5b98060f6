#pragma once
// The route guidance's direction-aid arrow in a local player's view: the
// "MARKER_DIRECTION_AID" model drawn with the pose the guidance answers for
// the view's camera. Nothing is drawn outside a local player's car view,
// while an in-game cinematic runs, while the game is paused, while guidance
// is idle, or while a HUD shows its lost-connection message.
//
// What the arrow asks of the libraries above the car drawing comes through
// GuidanceArrowQueriesService; until the program installs its own the null
// form answers: no cinematic, no HUD message, the low placement.
#include "core/Service.h"
#include "render/frame/FrameServices.h"
#include "render/resources/Models.h"

#include <cstdint>

class GuidanceArrowQueries {
public:
    virtual ~GuidanceArrowQueries() = default;
    virtual bool CinematicRunning() = 0;
    // Some active HUD shows the message of this name hash.
    virtual bool HudShowsMessage(const char* name) = 0;
    // The front end's arrow placement item (5048) is set.
    virtual bool HighArrowPlacement() = 0;
};
class NullGuidanceArrowQueries final : public GuidanceArrowQueries {
public:
    bool CinematicRunning() override { return false; }
    bool HudShowsMessage(const char*) override { return false; }
    bool HighArrowPlacement() override { return false; }
};
using GuidanceArrowQueriesService = Service<GuidanceArrowQueries, NullGuidanceArrowQueries>;

class GuidanceArrowDrawer final : public render::FrameGuidance {
public:
    // One drawn frame's time step (the renderer draws at the frame rate).
    static constexpr float kFrameTime = 1.0f / 60.0f;

    ~GuidanceArrowDrawer() override;
    bool DrawGuidance(const render::eView& view) override;

    // The marker model, bound at the first drawn frame.
    const render::eModel& GetMarker() const { return mMarker; }

private:
    render::eModel mMarker;
    bool mBound = false;
};

// Installs the drawer as the renderer's guidance drawing (once per process).
void InstallGuidanceArrow();
