/*
 * Connects the cinematic activity with the camera engine, the renderer and the game flow through
 * small adapter objects. InstallCinematics registers them at start-up; after that they look up the
 * current activity on each call and give a neutral answer when there is none. StartScene carries
 * the main path: it stops what runs, makes sure an activity exists, places it with PlaceCinematic,
 * adds cars and starts the scene under the name found for its key.
 */
#include "anim/cinematics/NISSceneManager.h"

#include "anim/cinematics/AnimScene.h"
#include "anim/cinematics/CinematicEffects.h"
#include "anim/cinematics/CrowdActivity.h"
#include "anim/cinematics/INIS.h"
#include "anim/cinematics/NISActivity.h"
#include "anim/cinematics/NISSceneList.h"
#include "anim/cinematics/SceneChooser.h"
#include "anim/cinematics/SceneMemory.h"
#include "camera/CameraServices.h"
#include "camera/ICESystem.h"
#include "core/Format.h"
#include "core/Hash.h"
#include "game/flow/GameFlowManager.h"
#include "game/sim/Player.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"
#include "render/post/VisualTreatment.h"
#include "render/world/WorldRenderUpdate.h"
#include "vehicle/behavior/IVehicle.h"
#include "world/streaming/WorldMarkers.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace NIS {

namespace {

ISimable* FirstLocalBody() {
    IPlayer* player = IPlayer::Get(PLAYER_LOCAL, 0);
    return player != nullptr ? player->GetSimable() : nullptr;
}

// Only the text is raised to upper case, so the prefix must be given in capitals. "hubIntro"
// starts with "HUB"; the text "HU" does not, as it ends first.
bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text == '\0' || std::toupper(static_cast<unsigned char>(*text)) != *prefix) return false;
    return true;
}

} // namespace

// A camera index of -1 skips the marker search. An unknown marker kind or a marker that is not
// found leads to the same fallback at the origin.
void PlaceCinematic(uint32_t key, int cameraIndex) {
    INIS* nis = INIS::Get();
    if (nis == nullptr) return;
    if (cameraIndex != -1) {
        const char* kind = GetMarkerKindName(GetMarkerKind(key));
        WorldMarker* marker = kind[0] != '\0' ? FindMarkerByKey(StringHash(kind), cameraIndex) : nullptr;
        if (marker != nullptr) {
            const bVector3 at{marker->position[0], marker->position[1], marker->position[2], 0.0f};
            if (ISimable* body = FirstLocalBody()) {
                if (IRigidBody* rigid = body->GetRigidBody()) {
                    // The marker is in render axes and the body needs simulation axes, where y
                    // points up, so the 5 units are added after the conversion. The cinematic
                    // itself is given the unconverted position.
                    Vector3 p = RenderToSimAxes(at.x, at.y, at.z);
                    p.y += 5.0f;
                    rigid->SetPosition(p);
                    rigid->SetOrientation(Matrix4Identity()); // facing (1, 0, 0)
                }
            }
            nis->SetStartLocationAngle(at, marker->Heading());
            return;
        }
    }
    nis->SetStartLocation(Vector3{0.0f, 0.0f, 0.0f},
                          UnmarkedSceneHeading(TheGameFlowManager().CurrentRegion()));
}

float UnmarkedSceneHeading(uint32_t regionNumber) {
    return regionNumber == kQuarterTurnRegion ? 0.25f : 0.0f;
}

// No prefix here begins another one, so the order of the tests does not affect the result. A null
// name counts as kind 2.
int SceneKindOfName(const char* name) {
    if (name == nullptr) return 2;
    if (StartsWithNoCase(name, "HUB")) return 13;
    if (StartsWithNoCase(name, "ENDING")) return 3;
    if (StartsWithNoCase(name, "WM")) return 5;
    if (StartsWithNoCase(name, "FINISH")) return 12;
    if (StartsWithNoCase(name, "INTRO")) return 1;
    return 2;
}

int User_ICESceneManager::GetAvatarCount() const {
    const INIS* nis = INIS::Get();
    return nis != nullptr ? nis->GetNamedCarCount() : 0;
}

const char* User_ICESceneManager::GetAvatarName(int index) const {
    const INIS* nis = INIS::Get();
    return nis != nullptr ? nis->GetCarName(index) : nullptr;
}

Matrix4 User_ICESceneManager::GetAvatarFrame(int avatar, bool lock) const {
    Matrix4 m = Matrix4Identity();
    const INIS* nis = INIS::Get();
    // A failed read returns a fresh identity, not whatever the call left in m.
    if (nis == nullptr || !nis->GetCarMatrix(avatar, m, lock)) return Matrix4Identity();
    // Only the rotation is wanted here; GetAvatarPosition reads the translation row of the same
    // matrix.
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[3][3] = 1.0f;
    return m;
}

bVector3 User_ICESceneManager::GetAvatarPosition(int avatar, bool lock) const {
    Matrix4 m = Matrix4Identity();
    const INIS* nis = INIS::Get();
    if (nis == nullptr || !nis->GetCarMatrix(avatar, m, lock)) return bVector3{0, 0, 0, 0};
    return bVector3{m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

int User_ICESceneManager::GetMarkerKind(uint32_t sceneKey) const {
    return NIS::GetMarkerKind(sceneKey);
}

const char* User_ICESceneManager::GetMarkerKindName(int kind) const {
    return NIS::GetMarkerKindName(kind);
}

int User_ICESceneManager::GetMarkerCount(int kind) const {
    const char* name = NIS::GetMarkerKindName(kind);
    // The empty name of an unknown kind must not be hashed and searched for, so the count is 0 at
    // once.
    return name[0] != '\0' ? CountMarkers(0, StringHash(name)) : 0;
}

uint32_t User_ICESceneManager::GetSceneCount() const {
    return NIS::GetSceneCount();
}

uint32_t User_ICESceneManager::GetSceneKey(uint32_t index) const {
    const SceneEntry* e = GetScene(index);
    return e != nullptr ? e->hash : 0u;
}

// The buffer must hold the 20 bytes that GetNameSize reports. An unknown key is written as
// hexadecimal text, which takes 11 bytes with its terminator. A known scene can still yield an
// empty name, which StartScene refuses.
void User_ICESceneManager::GetSceneName(uint32_t key, char* out) const {
    if (!IsKnownSceneHash(key)) {
        std::snprintf(out, 20, "0x%08x", unsigned(key));
        return;
    }
    GetSceneNameByHash(key, out, 20);
}

ICE::ICEScene* User_ICESceneManager::GetCurrentScene() {
    INIS* nis = INIS::Get();
    return nis != nullptr && nis->IsPlaying() ? nis->GetCameraScene() : nullptr;
}

void User_ICESceneManager::Stop() {
    if (INIS* nis = INIS::Get()) nis->End();
}

// The running cinematic is ended before the checks, so it stops even when the new scene cannot
// start. A start needs a local player with a rigid body and a key in the scene list.
bool User_ICESceneManager::StartScene(uint32_t key, int cameraIndex) {
    Stop();
    ISimable* body = FirstLocalBody();
    if (body == nullptr || body->GetRigidBody() == nullptr || !IsKnownSceneHash(key)) return false;
    // The cinematic activity, unless one still exists.
    if (INIS::Get() == nullptr) Sim::Activity::Create(UCrc32("NISActivity"), Sim::Param());
    // This must follow the creation of the activity, because PlaceCinematic does nothing when
    // there is none.
    PlaceCinematic(key, cameraIndex);
    char name[20] = {};
    GetSceneName(key, name);
    // Fetched again here, since the activity may have been created only a moment ago.
    INIS* nis = INIS::Get();
    if (nis != nullptr) nis->AddRaceCars(3, name);
    if (name[0] == '\0' || nis == nullptr) return false;
    // The kind comes from the start of the name, so "Intro01" starts as kind 1.
    nis->Start(SceneKindOfName(name), name, 0, 1);
    return true;
}

uint32_t User_ICESceneManager::GetContextOfScene(uint32_t key) const {
    // The scene list carries no context of its own: every listed scene's
    // takes are in the first cinematic context.
    (void)key;
    return 0;
}

// Converts the body's transform to render axes and reorders its rows. The simulation keeps right,
// up, forward and position in rows 0 to 3; the output has forward, left, up and position. Left is
// the negated right vector. Without a body, out is left as it was, so the caller should fill it
// beforehand.
void User_ICESceneManager::GetPlayerFrame(Matrix4& out) const {
    ISimable* body = FirstLocalBody();
    if (body == nullptr) return;
    Matrix4 s;
    body->GetTransform(s);
    const auto axes = [](const float* v) { return SimToRenderAxes(Vector3{v[0], v[1], v[2]}); };
    const bVector3 forward = axes(s.m[2]);
    const bVector3 right = axes(s.m[0]);
    const bVector3 up = axes(s.m[1]);
    const bVector3 position = axes(s.m[3]);
    const bVector3 rows[4] = {forward, bVector3{-right.x, -right.y, -right.z, 0.0f}, up, position};
    for (int r = 0; r < 4; ++r) {
        out.m[r][0] = rows[r].x;
        out.m[r][1] = rows[r].y;
        out.m[r][2] = rows[r].z;
        // Only the position row gets 1 in its last column; the three direction rows get 0.
        out.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

void InstallSceneManager() {
    // An already installed manager is kept, which makes a repeated call harmless.
    if (ICE::GetSceneManager() == nullptr) ICE::SetSceneManager(new User_ICESceneManager());
}

namespace {

// The renderer asks whether a cinematic plays, and runs its loading service
// once a frame from the world render service.
class ActivityLink final : public render::CinematicsLink {
public:
    bool IsPlaying() override {
        const INIS* nis = INIS::Get();
        return nis != nullptr && nis->IsPlaying();
    }
    void ServiceFrame() override {
        if (NISActivity* a = NISActivity::Current()) a->Service();
    }
};
ActivityLink gLink;

// The renderer's render update, then the scenes' player with the frame time.
void RenderUpdateWithScenes(float dt) {
    // The world goes first and the scenes' player then advances by the same time step.
    render::WorldRenderUpdate(dt);
    CAnimPlayer::Get().Update(dt);
}

} // namespace

namespace {

// What the camera directors ask of the running cinematic.
class CinematicForCameras final : public CameraCinematics {
public:
    bool ActivityExists() override { return NISActivity::Current() != nullptr; }
    bool IsPlaying() override {
        NISActivity* a = NISActivity::Current();
        return a != nullptr && a->IsPlaying();
    }
    bool IsMoment() override {
        NISActivity* a = NISActivity::Current();
        return a != nullptr && a->IsMoment();
    }
    // A camera-only scene runs while it exists; an animated one while it
    // plays.
    bool IsCameraSceneRunning() override {
        NISActivity* a = NISActivity::Current();
        ICE::ICEScene* scene = a != nullptr ? a->GetCameraScene() : nullptr;
        if (scene == nullptr) return false;
        CAnimScene* animated = a->GetScene();
        // The pointers are equal when the camera scene is the animated scene itself, and then its
        // playing state decides. When there is no animated scene they differ, so the null pointer
        // is never followed.
        return scene != animated || animated->IsPlaying();
    }
    ISimable* GetCar(uint32_t nameHash) override {
        NISActivity* a = NISActivity::Current();
        IVehicle* car = a != nullptr ? a->GetCar(nameHash) : nullptr;
        return car != nullptr ? car->GetSimable() : nullptr;
    }
    // The activity keeps no scene the streamer follows.
    bool IsStreamingForScene() override { return false; }
    bool GetScenePosition(Vector3& out) override {
        NISActivity* a = NISActivity::Current();
        if (a == nullptr) return false;
        out = *a->GetScenePosition();
        return true;
    }
    bool IsPictureInPictureRunning() override {
        CAnimPlayer& player = CAnimPlayer::Get();
        // A handle of 0 means that no such scene was set. A handle whose scene is gone finds null
        // and counts as not running.
        CAnimScene* pip = player.pipHandle != 0 ? player.FindScene(player.pipHandle) : nullptr;
        return player.pipEnabled && pip != nullptr && pip->IsPlaying();
    }
};
CinematicForCameras gForCameras;

} // namespace

// The adapters are handed over by address. They are objects of this file that live as long as the
// program, so the services can hold on to them.
void InstallCinematics() {
    InstallSceneManager();
    CameraCinematicsService::Install(&gForCameras);
    InstallCinematicActivity();
    InstallSceneChoice();
    InstallGameplayChooserRace();
    InstallFlagGirlVariant(ChooseFlagGirlVariant);
    render::CinematicsLinkService::Install(&gLink);
    InstallGameCinematicEffects(); // the cinematic camera's effects on the scene and the renderer
    Sim::SetHook(Sim::HOOK_RENDER_UPDATE, &RenderUpdateWithScenes);
    TheGameFlowManager().AddHook(GameFlowHook::TrackLoaded, "CinematicSceneGroups",
                                 [](void*) { ICE::System::CreateSceneGroups(); });
    // Loading a track of an offline game sets memory aside in the streamer's
    // pool for the next scene that loads there.
    TheGameFlowManager().AddHook(GameFlowHook::LoadTrack, "CinematicSceneMemory", [](void*) {
        // Asked at each track load and not once at start-up, since a game can be online one time
        // and offline the next.
        if (!Services().IsOnline()) ReserveSceneMemory(kTrackLoadReserve);
    });
}

} // namespace NIS
