#pragma once
// What the cinematic camera engine asks of the game: the scene that plays,
// the world, the view's camera, the followed car and time. The engine holds
// one process-wide pointer to each manager; the game registers its own at
// start-up. Until then no manager is registered and the engine answers as
// if no scene played, nothing blocked a line of sight and the ground lay at
// the given default height.
//
// Coordinates are the renderer's: z up; a frame is a 4 × 4 matrix of rows
// {forward, left, up, position}.
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

class Camera;

namespace ICE {

class ICETake;

// A scene the engine follows: its clock drives the take, and it can be
// moved to a time or asked to end.
class ICEScene {
public:
    virtual ~ICEScene() = default;
    virtual uint32_t GetKey() const = 0;
    // The take index the scene was created with.
    virtual int32_t GetArgument() const = 0;
    virtual bool Skip() = 0;
    virtual bool MayPlay() const = 0;
    virtual float GetCurrentTime() const = 0;
    virtual void Seek(float seconds) = 0;
    // A query that every game scene answers false; while it is true the
    // mover leaves the camera alone.
    virtual bool IsHeld() const { return false; }
    // The scene's placement: rotation rows and translation row.
    virtual const Matrix4& GetRootRotation() const = 0;
    virtual const bVector3& GetRootTranslation() const = 0;
};

class ICESceneManager {
public:
    virtual ~ICESceneManager() = default;
    virtual uint32_t GetNameSize() const = 0;
    virtual int GetAvatarCount() const = 0;
    virtual const char* GetAvatarName(int index) const = 0;
    // The avatar's rotation (no translation) and position.
    virtual Matrix4 GetAvatarFrame(int avatar, bool lock) const = 0;
    virtual bVector3 GetAvatarPosition(int avatar, bool lock) const = 0;
    virtual int GetMarkerKind(uint32_t sceneKey) const = 0;
    virtual const char* GetMarkerKindName(int kind) const = 0;
    virtual int GetMarkerCount(int kind) const = 0;
    virtual uint32_t GetSceneCount() const = 0;
    virtual uint32_t GetSceneKey(uint32_t index) const = 0;
    // Writes at most GetNameSize() bytes, terminated.
    virtual void GetSceneName(uint32_t key, char* out) const = 0;
    // The playing scene, or null.
    virtual ICEScene* GetCurrentScene() = 0;
    virtual bool StartScene(uint32_t key, int cameraIndex) = 0;
    virtual void Stop() = 0;
    virtual uint32_t GetContextOfScene(uint32_t key) const = 0;
    // Unchanged when there is no local player.
    virtual void GetPlayerFrame(Matrix4& out) const = 0;
};

class ICEWorldManager {
public:
    virtual ~ICEWorldManager() = default;
    virtual void RaiseFlag() = 0;
    virtual void ViewCut() = 0;
    virtual bool IsLineBlocked(const bVector3& eye, const bVector3& look) = 0;
    virtual bool AvoidStatic(Matrix4& frame, const bVector3& anchorPosition) = 0;
    virtual bool AvoidDynamic(Matrix4& frame, const bVector3& anchorPosition,
                              const bVector3& anchorVelocity) = 0;
    virtual float GetGroundHeight(float defaultHeight, const bVector3& point) = 0;
};

// The view's camera, as the cinematic mover drives it.
class ICECamera {
public:
    virtual ~ICECamera() = default;
    virtual void ViewCut() = 0;
    virtual void SetTimeScale(float scale) = 0;
    virtual void SetFieldOfView(uint16_t angle) = 0;
    virtual uint16_t GetFieldOfView() const = 0;
    virtual void SetMatrix(const Matrix4& frame, float elapsed) = 0;
    virtual bVector3 GetPosition() const = 0;
    virtual bVector3 GetDirection() const = 0;
    virtual void SetTargetDistance(float distance) = 0;
    // The game's camera behind it, for the channel handlers' effects (its
    // focus, near plane, letterbox and fade); null when there is none.
    virtual Camera* GetViewCamera() const { return nullptr; }
};

// The followed car's frame, as the cinematic mover reads it.
class ICECameraAnchor {
public:
    virtual ~ICECameraAnchor() = default;
    // Rotation rows only.
    virtual Matrix4 GetFrame() const = 0;
    virtual bVector3 GetPosition() const = 0;
    virtual bVector3 GetVelocity() const = 0;
    virtual bVector3 GetForwardAcceleration() const = 0;
};

class ICETimer {
public:
    virtual ~ICETimer() = default;
    virtual float Get() const = 0;
    virtual float GetSmallerTime() const = 0;
    virtual void Set(float time) = 0;
};

class ICEGenericManager {
public:
    virtual ~ICEGenericManager() = default;
    virtual void Initialise() = 0;
    // Writes a terminated name of at most 20 bytes.
    virtual void GetNameOfKey(uint32_t key, char* out) const = 0;
};

// A channel handler turns a take's channel values into effects beyond the
// camera frame; every operation defaults to nothing.
class ICEChannelHandler {
public:
    virtual ~ICEChannelHandler() = default;
    virtual void Reset() {}
    virtual void TakeStarted() {}
    virtual void Notify() {}
    virtual void Restart() {}
    virtual void End() {}
    virtual void Simulate(ICETake&, float) {}
    virtual void Apply(ICETake&, float) {}
};

// The engine's registered managers; null until the game registers its own.
// Registering a manager gives the engine ownership: a replaced one and the
// registered ones at shutdown are deleted.
void SetSceneManager(ICESceneManager* manager);
void SetWorldManager(ICEWorldManager* manager);
void SetTimer(ICETimer* timer);
void SetGenericManager(ICEGenericManager* manager);
ICESceneManager* GetSceneManager();
ICEWorldManager* GetWorldManager();
ICETimer* GetTimer();
ICEGenericManager* GetGenericManager();

} // namespace ICE
