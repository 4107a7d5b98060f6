#pragma once
// The cinematic camera engine's scene manager in the game: its scenes are
// the scene list's, its avatars the running cinematic's named cars, its
// current scene the cinematic's camera scene while it plays; it starts a
// scene by placing the cinematic and starting the activity.
#include "camera/ICEManagers.h"
#include "core/FastMem.h"

namespace NIS {

class User_ICESceneManager final : public ICE::ICESceneManager {
public:
    static void* operator new(std::size_t size) noexcept { return FastMemAlloc(size, "ICESceneManager"); }
    static void operator delete(void* block, std::size_t size) noexcept {
        FastMemFree(block, size, "ICESceneManager");
    }

    uint32_t GetNameSize() const override { return 20; }
    int GetAvatarCount() const override;
    const char* GetAvatarName(int index) const override;
    Matrix4 GetAvatarFrame(int avatar, bool lock) const override;
    bVector3 GetAvatarPosition(int avatar, bool lock) const override;
    int GetMarkerKind(uint32_t sceneKey) const override;
    const char* GetMarkerKindName(int kind) const override;
    int GetMarkerCount(int kind) const override;
    uint32_t GetSceneCount() const override;
    uint32_t GetSceneKey(uint32_t index) const override;
    void GetSceneName(uint32_t key, char* out) const override;
    ICE::ICEScene* GetCurrentScene() override;
    bool StartScene(uint32_t key, int cameraIndex) override;
    void Stop() override;
    uint32_t GetContextOfScene(uint32_t key) const override;
    void GetPlayerFrame(Matrix4& out) const override;
};

// The kind of scene a name starts with, ignoring case: "HUB" 13, "ENDING"
// 3, "WM" 5, "FINISH" 12, "INTRO" 1, anything else 2.
int SceneKindOfName(const char* name);

// The heading (turns) of a cinematic placed without a marker, by the number
// of the loaded race's region: 0.25 for region 6700, else 0.
constexpr uint32_t kQuarterTurnRegion = 6700;
float UnmarkedSceneHeading(uint32_t regionNumber);

// Places the cinematic of a scene: at the camera index-th marker of the
// scene's kind, facing the marker's heading, when there is one (the first
// local player's car waits 5 units above it); else at the origin with the
// unmarked heading. Nothing without a cinematic activity.
void PlaceCinematic(uint32_t key, int cameraIndex);

// Registers the scene manager with the cinematic camera engine (start-up).
void InstallSceneManager();
// The in-game cinematics at start-up: the scene manager, the cinematic
// activity and its play event, the renderer's link to it, the scenes'
// player on the render update (after the renderer's own), and the listed
// scenes' take groups made once a track (with its scene list) has loaded.
void InstallCinematics();

} // namespace NIS
