#pragma once
// The cinematic camera system: the process's one main take player, the
// channel handlers and the running cinematic camera's mover. It remembers
// the requested take, starts a take for the current scene or the request,
// advances it every frame (by the frame time, or by the scene's own clock)
// and answers the cinematic activity's questions about takes.
#include "camera/ICEManagers.h"
#include "camera/ice/ICETake.h"

#include <cstdint>

namespace ICE {

class ICECameraMover;

constexpr uint32_t kNoRequest = 0xFFFFFFFFu;

struct TakeRequest {
    uint32_t key = kNoRequest;
    int32_t index = -1;
    int32_t context = 0;
};

namespace System {

// Makes the main take player and the channel handlers (the engine's four,
// which do nothing); the game's handlers are appended after. Once.
void Startup();
// Deletes the handlers, the current mover, the managers and the main take
// player.
void Shutdown();
bool IsStarted();

// Appended in order after the engine's own; owned by the system.
void AddChannelHandler(ICEChannelHandler* handler);
uint32_t GetChannelHandlerCount();
ICEChannelHandler* GetChannelHandler(uint32_t i);

// An empty or null name stores no request.
void RequestTake(const char* name, int32_t index, int32_t context);
void ClearRequest();
bool HasRequest();
const TakeRequest& GetRequest();

ICETake* GetMainTake();
// The main take player while a take is active, else null.
ICETake* GetActiveTake();
bool IsActive();
float GetSceneReferenceHeight();

bool SelectTake();
bool StartTake(ICEGroup* group, uint32_t n);

void AttachMover(ICECameraMover* mover);
void DetachMover();
ICECameraMover* GetMover();
// The mover's own destruction clears it without the handlers' end.
void ForgetMover(ICECameraMover* mover);

// Once a frame at the start of the simulation frame, before the mover's
// simulation update.
void Tick(float dt);

uint32_t GetTakeCount(uint32_t context, uint32_t key);
float GetTakeDuration(uint32_t context, uint32_t key, uint32_t n);
bool GetTakeStartEye(uint32_t context, uint32_t key, uint32_t n, bVector3& eye, int32_t& eyeSpace);
bool IsTakePathBlocked(uint32_t key, uint32_t n);
float GetSceneGroundOffset(const bVector3& point);
// Every listed scene's group, in the context the scene manager names.
void CreateSceneGroups();

// The scripts' smooth-exit flag (nothing in the cameras reads it).
void SetSmoothExit(bool on);
bool GetSmoothExit();

} // namespace System
} // namespace ICE
