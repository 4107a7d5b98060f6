#pragma once
// The base of the objects that compute a render view's camera every frame.
// A mover binds to its view and the view's Camera; the movers of a view form
// a list whose first element is the active one (a new or re-enabled mover
// goes to the front, so the one below takes over again when it leaves). Only
// the first mover of each view runs. The camera actions of the director
// create and delete movers; a mover never deletes itself.
//
// Also here: the tracked bodies (cars and props the cameras keep clear of),
// the per-frame mover step with the feed of camera positions to the track
// streamer, the reset of every mover, and the simulation service "CameraAI"
// that owns the tracked-body list and the directors for one simulation.
//
// Coordinates are the renderer's (z up); world collision queries take the
// simulation's (y up).
#include "core/Matrix.h"
#include "core/Vector.h"
#include "render/device/RenderServices.h"
#include "world/collision/WCollisionMgr.h"

#include <cstdint>

class Camera;
class IBody;
class WCollider;
struct CameraAnchor;
namespace render {
struct eView;
}

class CameraMover : public render::CameraMoverNode, public WCollisionMgr::ICollisionHandler {
public:
    // Mover types (the value given to the base).
    enum Type : int32_t {
        kDriving = 1,
        kDebug = 2,
        kRearViewMirror = 5,
        kTrackCar = 6,
        kSelectCar = 8,
        kRaceStart = 10,
        kCinematic = 14,
        kShowcase = 18,
    };

    // Binds the view and its camera (none for view index −1) and enables
    // the mover, so it is at once the view's active one. Types 2 and 6 count
    // as free cameras while they exist.
    CameraMover(int viewIndex, int type);
    ~CameraMover() override;
    CameraMover(const CameraMover&) = delete;
    CameraMover& operator=(const CameraMover&) = delete;

    // The operations of every mover, with the base behaviour.
    bool OnWCollide(const WCollisionInfo&, const bVector3&, void*) override { return true; }
    virtual void Update(float dt) { (void)dt; }
    virtual void Notify(int) {}
    virtual CameraAnchor* GetAnchor() { return nullptr; }
    virtual void SetLookBack(bool) {}
    virtual void Signal(int) {}
    virtual void SetPov(int pov) { (void)pov; }
    virtual int16_t GetPov() const { return -1; }
    virtual bool IsHoodPov() const { return false; }
    virtual bool IsOutsidePov() const { return true; }
    virtual bool ShowsCarBody() const { return true; }
    virtual bool IsLookingBack() const { return false; }
    virtual float GetClearance() const { return 0.7f; }
    virtual void Reset() {}
    // To the front of the view's list (the camera's mover word restored,
    // near plane 0.5); nothing when enabled already.
    virtual void Enable();
    // Off the view's list (the camera's mover word kept); nothing when not
    // enabled.
    virtual void Disable();
    // The camera's target point; null without a camera.
    virtual const bVector3* GetTarget() const;

    int GetType() const { return mType; }
    int GetViewIndex() const { return mViewIndex; }
    bool IsEnabled() const { return mEnabled; }
    render::eView* GetView() const { return mView; }
    Camera* GetCamera() const { return mCamera; }
    float GetFollowBlend() const { return mFollowBlend; }
    void SetFollowBlend(float blend) { mFollowBlend = blend; }

    // The mover of a list node (every node of a view's list is a mover).
    static CameraMover* FromNode(render::CameraMoverNode* node) { return static_cast<CameraMover*>(node); }
    static const CameraMover* FromNode(const render::CameraMoverNode* node) {
        return static_cast<const CameraMover*>(node);
    }

protected:
    // Moves the eye out of the world geometry and above the ground (at most
    // 4.5 m above it in a restricted view); whether it moved.
    bool CollideEyeWithWorld(bVector3& eye, const bVector3& target);
    // The world framing correction: the view's eye moved out of the world
    // (CollideEyeWithWorld) and the view turned so that P keeps its place
    // on the screen; whether the eye moved.
    bool ReaimAfterWorld(Matrix4& view, const bVector3& P);
    // The second framing correction: the eye raised over the tracked bodies
    // that cover it (smoothed, and held while the view stands still), the
    // view turned so that P keeps its place; whether it rose.
    bool LiftOverCars(Matrix4& view, const bVector3& P, const bVector3& velocity);
    // The wall part of the above: the smoothed pull towards the target.
    bool PullEyeFromWalls(const bVector3& target, const bVector3& eye, bVector3& push);
    // How far the eye must rise to clear the tracked bodies (0 when none
    // covers it).
    float GetTrackedBodyLift(const bVector3& eye) const;

    int32_t mType;
    int32_t mViewIndex;
    bool mEnabled = false;
    render::eView* mView = nullptr;
    Camera* mCamera = nullptr;
    int32_t mSavedCameraWord = 0;
    WCollider* mCollider = nullptr;
    WCollisionTri mGroundProbe;
    float mWallPush = 0.0f;
    float mAppliedRise = 0.0f;
    float mLastRise = 0.0f;
    bVector3 mLastAxis{};
    float mFollowBlend = 1.0f;

    friend float TrackedBodyLiftForTest(const CameraMover&, const bVector3&);
};

// View helpers the movers share (renderer axes).
namespace CameraMath {
// The view matrix of an eye looking at a target with an up direction.
Matrix4 LookAt(const bVector3& eye, const bVector3& target, const bVector3& up);
// The eye of a view matrix: the translation of its rigid inverse.
bVector3 EyeOf(const Matrix4& view);
// Keeps P where it is on the screen of the view while the view turns to the
// eye E; nothing (false) when P is behind the camera or the result is not
// finite.
bool Reaim(Matrix4& view, const bVector3& E, const bVector3& P);
} // namespace CameraMath

// The view's active mover, or null.
CameraMover* GetViewCameraMover(int viewIndex);
// The world id the mover's anchor follows; 0 without an anchor.
uint32_t GetMoverAnchorWorldId(const CameraMover* mover);

// ---- tracked bodies
// Appends the body unless it is null, already there, or the list does not
// exist (outside a simulation).
void AddCameraTrackedBody(IBody* body);
// Removes the first node that holds the body.
void RemoveCameraTrackedBody(IBody* body);
// The bodies in list order (0 without a list).
int CountCameraTrackedBodies();
IBody* GetCameraTrackedBody(int index);

// ---- per frame
// Runs the first mover of every view; then, unless the player's car is
// jumping to a marker or the race is still to tell the scripts it has
// loaded, feeds the track streamer's camera slots from views 1 and 2 and
// advances the shakes.
void UpdateCameraMovers(float dt);
// Resets every director and the top movers of views 1 and 2.
void ResetAllCameraMovers();

// The camera service's start and stop (registered with the simulation as
// "CameraAI"; public for tests that run without a simulation).
void StartCameraService();
void StopCameraService();
bool IsCameraServiceRunning();
