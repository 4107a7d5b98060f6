#pragma once
// What the frame build takes from the libraries above the renderer, one
// typed interface per owning library. Until an owner installs its object
// the null implementations answer:
//   car rendering   no connection hears the per-view hook; no car, best line,
//                   car flare or car shadow is drawn; the best line and the
//                   car shadows are off;
//   cameras         a mover has identifier 0 and answers no; face cameras
//                   are not placed;
//   front end       no movie plays (its picture word is 0); the first
//                   player is not active; no screen change is pending and
//                   there is no hook to run;
//   animation       the cinematic-camera flag is clear;
//   route guidance  no direction-aid arrow is drawn.
#include "core/Matrix.h"
#include "core/Service.h"

#include <cstdint>

namespace render {

struct CameraMoverNode;
struct eView;

class FrameCars {
public:
    virtual ~FrameCars() = default;
    // The per-view hook of every registered vehicle render connection.
    virtual void ConnectionsViewHook(int view, int value) = 0;
    // Draws the cars into the view: the race drawing while racing, else the
    // front end's (called with the view and two zeros).
    virtual void DrawCars(const eView& view, bool race, int a, int b) = 0;
    virtual bool BestLineOn() = 0;
    virtual void SubmitBestLine(const eView& view) = 0;
    virtual void SubmitCarFlares(const eView& view) = 0;
    // Both car-shadow switches are on: the cars cast shadow-map shadows.
    virtual bool CarShadowsOn() { return false; }
    // Every registered vehicle render connection's shadow drawing: its car
    // into the view's render list.
    virtual void DrawCarShadows(const eView& view) { (void)view; }
};
class NullFrameCars final : public FrameCars {
public:
    void ConnectionsViewHook(int, int) override {}
    void DrawCars(const eView&, bool, int, int) override {}
    bool BestLineOn() override { return false; }
    void SubmitBestLine(const eView&) override {}
    void SubmitCarFlares(const eView&) override {}
};
using FrameCarsService = Service<FrameCars, NullFrameCars>;

class FrameCameras {
public:
    virtual ~FrameCameras() = default;
    // A mover's identifier word and its yes/no query (the one the layout
    // reads: no while the mover leaves the mirror to the first player).
    virtual uint32_t MoverIdentifier(const CameraMoverNode* mover) = 0;
    virtual bool MoverQuery(const CameraMoverNode* mover) = 0;
    // Puts a view's camera at the matrix with its clip distances; the field
    // of view (16-bit angle) is set unless keepFieldOfView.
    virtual void SetFaceCamera(int view, const Matrix4& matrix, float nearClip, float farClip, uint16_t fov,
                               bool keepFieldOfView) = 0;
};
class NullFrameCameras final : public FrameCameras {
public:
    uint32_t MoverIdentifier(const CameraMoverNode*) override { return 0; }
    bool MoverQuery(const CameraMoverNode*) override { return false; }
    void SetFaceCamera(int, const Matrix4&, float, float, uint16_t, bool) override {}
};
using FrameCamerasService = Service<FrameCameras, NullFrameCameras>;

class FrameFrontEnd {
public:
    virtual ~FrameFrontEnd() = default;
    virtual bool IsMoviePlaying() = 0;
    // The package the track streamer shows while it blocks is up.
    virtual bool LoadingScreenShown() { return false; }
    // The first entry of the local-player list exists and its attached
    // object answers yes.
    virtual bool IsFirstPlayerActive() = 0;
    // Render thread, at the end of the views: applies a pending screen
    // change; true when one was pending (the front-end hook then runs).
    virtual bool ApplyPendingScreenChange() = 0;
    // Render thread: the front-end object's hook, before the overlay is
    // drawn; nothing when there is no front-end object.
    virtual void RunFrontEndHook() = 0;
    // A word that changes whenever the playing movie's picture does (a new
    // picture, another movie, its end); 0 without a movie.
    virtual uint32_t MoviePicture() { return 0; }
};
class NullFrameFrontEnd final : public FrameFrontEnd {
public:
    bool IsMoviePlaying() override { return false; }
    bool IsFirstPlayerActive() override { return false; }
    bool ApplyPendingScreenChange() override { return false; }
    void RunFrontEndHook() override {}
};
using FrameFrontEndService = Service<FrameFrontEnd, NullFrameFrontEnd>;

class FrameAnimation {
public:
    virtual ~FrameAnimation() = default;
    // Set by the in-game cinematic listener: face cameras keep their field
    // of view.
    virtual bool CinematicCameraFlag() = 0;
};
class NullFrameAnimation final : public FrameAnimation {
public:
    bool CinematicCameraFlag() override { return false; }
};
using FrameAnimationService = Service<FrameAnimation, NullFrameAnimation>;

class FrameGuidance {
public:
    virtual ~FrameGuidance() = default;
    // Draws the route guidance's direction-aid arrow into a view; whether
    // anything was submitted.
    virtual bool DrawGuidance(const eView& view) = 0;
};
class NullFrameGuidance final : public FrameGuidance {
public:
    bool DrawGuidance(const eView&) override { return false; }
};
using FrameGuidanceService = Service<FrameGuidance, NullFrameGuidance>;

} // namespace render
