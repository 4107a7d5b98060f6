#pragma once
// A cinematic scene as it plays: its characters and props, the race cars it
// drives along their tracks, its clock of 30 frames a second and its
// placement at the cinematic's start location. The player owns every live
// scene, finds them by handle and updates the current one once a frame.
// The cinematic camera engine drives a scene through ICEScene. Game thread
// only.
#include "anim/cinematics/SceneCars.h"
#include "anim/cinematics/SceneData.h"
#include "camera/ICEManagers.h"
#include "core/FastMem.h"
#include "core/Matrix.h"

#include <cstdint>
#include <vector>

class IAnimEntity;
class IInput;
namespace render {
class SceneShadows;
struct SpaceNode;
struct eView;
class WorldModel;
} // namespace render

namespace NIS {

constexpr float kSceneFrame = 0.033333335f;
constexpr int kContactBone = 30;
constexpr float kContactMargin = 0.1f;
constexpr int kHubSceneType = 13;

enum ScenePlayState : int32_t { kSceneStopped = 0, kScenePaused = 1, kScenePlaying = 2 };
enum ScenePropertyKey : int32_t { kPropertyDrivesCars = 1, kPropertyReleaseAtEnd = 2 };

struct CAnimProperty {
    int32_t key;
    bool value;
};

class CAnimScene final : public ICE::ICEScene {
public:
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;

    CAnimScene() = default;
    ~CAnimScene() override;

    // ---- ICEScene
    uint32_t GetKey() const override { return data != nullptr ? data->header->key : 0u; }
    int32_t GetArgument() const override { return argument; }
    bool Skip() override;
    bool MayPlay() const override;
    float GetCurrentTime() const override { return currentTime; }
    void Seek(float seconds) override;
    const Matrix4& GetRootRotation() const override { return rootRotation; }
    const bVector3& GetRootTranslation() const override {
        return *reinterpret_cast<const bVector3*>(&rootTransform.m[3][0]);
    }
    bool IsRunning() const { return running != 0; }
    float GetLength() const { return length; }
    void Pause();
    void Play();
    bool IsPlaying() const { return state != kSceneStopped && state != kScenePaused; }
    bool IsPaused() const { return state == kScenePaused; }

    // ---- set-up and the frame
    bool Init(CAnimSceneData* sceneData, int32_t argument);
    void Update(float dt);
    // True when the property existed.
    bool SetProperty(int32_t key, bool value);
    bool GetProperty(int32_t key) const; // missing: off
    IAnimEntity* FindCharacterByModel(const char* name) const;
    void DrawShadows(const render::eView& view, int flags);
    void SeekToEnd();
    void Finish();
    void StopCars();
    void StartCars();
    void StartCharacters();
    void LoopCharacters();
    bool CharacterFinished() const;
    bool HasActiveCharacter() const;
    bool CharacterHit(const Vector3& boxMin, const Vector3& boxMax, const Vector3& origin) const;
    // Ended outside hub scenes: end requested or past its length.
    bool HasEnded() const;

    // ---- the cars
    void FillCarSlots();
    void BindCars();
    void PutCarsAtRest();
    void ResetCars();
    void DriveCarsTo(float position);
    void AdvanceCars(float s);
    void ApplyCarPose(int slot, float s);
    void ReleaseCars();
    void ReleaseCarControl(IVehicle* car);
    void ReattachCar(IVehicle* car);
    void ClearAllCarSlots();

    // The fields, in the order the scene keeps them.
    uint16_t handle = 0;
    CAnimSceneData* data = nullptr;
    std::vector<IAnimEntity*> entities;
    int32_t state = kSceneStopped;
    float currentTime = 0.0f;
    float position = 0.0f;
    float lastFrameTime = 0.0f;
    float entityStep = 0.0f;
    int32_t frameNumber = 0;
    float length = 0.0f;
    std::vector<CAnimProperty> properties;
    uint8_t fixedFrame = 0;
    uint8_t carsBound = 0;
    int32_t argument = 0;
    uint8_t running = 0;
    uint8_t drivesCars = 0;
    uint8_t rewindAtEnd = 0;
    Matrix4 rootRotation = Matrix4Identity();
    Matrix4 rootTranslation = Matrix4Identity();
    Matrix4 rootTransform = Matrix4Identity();
    render::SpaceNode* anchor = nullptr;
    float rootHeight = 0.0f;
    uint8_t endRequested = 0;
    uint8_t initialised = 0;
    float carTime = 0.0f; // the car time already applied

private:
    void ClearTimes();
    void ReleaseEntities();
    void AdvanceCarTracks(float s);
};

// The scene's placement: rotation about the up axis and translation to the
// start location (the scene memory's BuildSceneMatrices by default).
using ScenePlacement = void (*)(Matrix4& rotation, Matrix4& translation);
void InstallScenePlacement(ScenePlacement placement); // null: the default

// Whether an online game runs (the player lets its current scene go then):
// the data-access value 3036 by default.
using OnlineGameQuery = bool (*)();
void InstallOnlineGameQuery(OnlineGameQuery query);

// The bodies the start-line characters must not touch: each vehicle's drawn
// position and its model's box. The car side installs the real one.
struct HeldVehicleBox {
    Vector3 origin;
    Vector3 boxMin, boxMax;
};
using HeldVehicleBoxes = int (*)(HeldVehicleBox* out, int capacity);
void InstallHeldVehicleBoxes(HeldVehicleBoxes boxes); // null: none

// The track's visible-section overlay while a scene that names one lives.
using SceneOverlaySwitch = void (*)(const char* name); // null name: remove
void InstallSceneOverlaySwitch(SceneOverlaySwitch overlay);

class CAnimPlayer {
public:
    static CAnimPlayer& Get();
    ~CAnimPlayer();

    uint16_t CreateScene(CAnimSceneData* sceneData, int32_t argument);
    uint16_t CreateSceneByKey(uint32_t sceneKey, int32_t argument);
    uint16_t CreateAndPlay(uint32_t sceneKey, int32_t argument);
    void LoopCurrentSceneCharacters();
    CAnimScene* FindScene(uint16_t handle) const;
    CAnimScene* FindPIPScene() const;
    bool Play(uint16_t handle);
    void Stop(uint16_t handle, bool destroy);
    void DestroyScene(uint16_t handle);
    void Update(float dt);
    void ReleaseCurrentScene();
    void DestroyAll();

    CAnimScene* GetCurrentScene() const { return current; }
    void SetCurrentScene(CAnimScene* scene) {
        current = scene;
        currentWord = 0;
    }
    int32_t GetCurrentWord() const { return currentWord; }
    void SetCurrentWord(int32_t word) { currentWord = word; }
    int SceneCount() const { return static_cast<int>(scenes.size()); }

    // The picture-in-picture service (nothing starts it, so it waits in 0).
    bool pipEnabled = true;
    int32_t pipState = 0;
    uint16_t pipHandle = 0;
    uint32_t pipSceneKey = 0;

private:
    std::vector<CAnimScene*> scenes;
    CAnimScene* current = nullptr;
    int32_t currentWord = 0;
};

// The next scene handle: 1 to 65,535, then 1 again.
uint16_t NextSceneHandle();
void SetNextSceneHandle(uint16_t next); // tests

// "NIS.IsPIPLoaded": the picture-in-picture scene is made (states 2, 3).
bool IsPIPLoaded();

// The four cop-car door ramps.
constexpr int kDoorRamps = 4;
extern float gNISRampValues[kDoorRamps];
void StartNISRamp(int index, float from, float duration, float to);
void UpdateNISRamps(float dt);

// The shadows of the cinematic's current scene (nothing without one).
void DrawNISShadows(const render::eView& view, int flags);
// The world-model drawing's shadow step that calls DrawNISShadows; the
// program installs it in the renderer.
render::SceneShadows& NISSceneShadows();

// The picture-in-picture scene's seated characters: the scene, the
// character, half its controller's length, a word and the input of the
// racer it sits with (null when unseated).
struct DriverAnimRecord {
    CAnimScene* scene;
    IAnimEntity* character;
    float halfLength;
    int32_t word;
    IInput* input;
};
const std::vector<DriverAnimRecord>& PIPDriverAnims();

} // namespace NIS
