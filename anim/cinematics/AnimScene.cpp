/*
 * Builds and runs cinematic scenes. The player owns scenes by 16-bit handle; each scene creates
 * its entities from data records, hangs them on one anchor node and moves entities and cars along
 * a common time. Creating a scene initialises it but neither plays it nor makes it current, and
 * the player's update advances only the current scene, after checking whether it must be released.
 * Placement, online state, vehicle boxes and overlays go through replaceable hooks. Door ramps and
 * the picture-in-picture scene are serviced even when no scene is current.
 */
#include "anim/cinematics/AnimScene.h"

#include "anim/AnimController.h"
#include "anim/cinematics/INIS.h"
#include "anim/cinematics/SceneMemory.h"
#include "anim/scene/AnimEntity.h"
#include "anim/scene/CharacterClips.h"
#include "anim/scene/SceneCharacters.h"
#include "core/Bounds.h"
#include "core/Hash.h"
#include "game/flow/GameMode.h"
#include "render/resources/Textures.h"
#include "render/world/SpaceNode.h"
#include "render/world/WorldModel.h"
#include "world/streaming/TrackSectionLayout.h"

#include <cstring>

namespace NIS {

namespace {

// Starts at 1 because handle 0 means that no scene was created.
uint16_t gNextHandle = 1;

void DefaultPlacement(Matrix4& rotation, Matrix4& translation) {
    BuildSceneMatrices(rotation, translation, true);
}
// The four hooks start with a default and their installers turn null back into it, so callers
// invoke them without a check.
ScenePlacement gPlacement = DefaultPlacement;

// The online-game flag (the data-access value 3036).
bool OnlineGame() {
    return IsOnlineGame();
}
OnlineGameQuery gOnline = OnlineGame;

int NoBoxes(HeldVehicleBox*, int) {
    return 0;
}
HeldVehicleBoxes gBoxes = NoBoxes;

void StreamerOverlay(const char* name) {
    if (name != nullptr)
        TrackSectionLayout::Get().ApplyOverlay(name);
    else
        TrackSectionLayout::Get().RemoveOverlay();
}
SceneOverlaySwitch gOverlay = StreamerOverlay;

TextureInfo* gFloodlightTexture = nullptr;

struct DoorRamp {
    bool running = false;
    float from = 0, delta = 0, duration = 0, elapsed = 0;
};
DoorRamp gRamps[kDoorRamps];

// Holds plain pointers into the picture-in-picture scene, so it is emptied before that scene is
// stopped and destroyed.
std::vector<DriverAnimRecord> gDriverAnims;

// The kind is tested first because the cast is valid only for characters.
bool IsStartLineCharacter(const IAnimEntity* e) {
    return e->GetKind() == IAnimEntity::kCharacter &&
           static_cast<const CBasicCharacterAnimEntity*>(e)->characterType == 0;
}

} // namespace

float gNISRampValues[kDoorRamps];

void InstallScenePlacement(ScenePlacement placement) {
    gPlacement = placement != nullptr ? placement : DefaultPlacement;
}
void InstallOnlineGameQuery(OnlineGameQuery query) {
    gOnline = query != nullptr ? query : OnlineGame;
}
void InstallHeldVehicleBoxes(HeldVehicleBoxes boxes) {
    gBoxes = boxes != nullptr ? boxes : NoBoxes;
}
void InstallSceneOverlaySwitch(SceneOverlaySwitch overlay) {
    gOverlay = overlay != nullptr ? overlay : StreamerOverlay;
}

uint16_t NextSceneHandle() {
    const uint16_t h = gNextHandle;
    // Wraps from 65535 to 1, stepping over 0.
    gNextHandle = gNextHandle == 0xFFFF ? 1 : static_cast<uint16_t>(gNextHandle + 1);
    return h;
}

void SetNextSceneHandle(uint16_t next) {
    gNextHandle = next != 0 ? next : 1;
}

// ---- the scene -----------------------------------------------------------------------------

void* CAnimScene::operator new(std::size_t size) noexcept {
    void* block = FastMemAlloc(size, "ICEScene");
    // This operator is noexcept, so on a null return the new expression yields null without
    // running the constructor; CreateScene tests for that.
    if (block != nullptr) std::memset(block, 0, size);
    return block;
}

void CAnimScene::operator delete(void* block, std::size_t size) noexcept {
    FastMemFree(block, size, "ICEScene");
}

// After DestroyScene there is nothing left to release here; the work matters for a scene deleted
// by another path, such as a failed Init.
CAnimScene::~CAnimScene() {
    ReleaseEntities();
    if (anchor != nullptr) anchor->Release();
    anchor = nullptr;
}

void CAnimScene::ReleaseEntities() {
    for (IAnimEntity* e : entities) {
        e->Release();
        delete e;
    }
    entities.clear();
}

// May run again on the same scene: anchor, cars and entities are rebuilt, while properties, length
// and the running state carry over. The data must have a header.
bool CAnimScene::Init(CAnimSceneData* sceneData, int32_t arg) {
    data = sceneData;
    argument = arg;
    const SceneHeader& h = *data->header;

    // 1-2. The placement.
    static const uint32_t kTrackside = StringHash("TracksideCharHD");
    // The trackside character scene keeps identity matrices even when its type would normally be
    // placed.
    const bool placed = (h.type == 0 || h.type == 2 || h.type == 3 || h.type == 5) && h.key != kTrackside;
    Matrix4 rotation = Matrix4Identity(), translation = Matrix4Identity();
    if (placed) gPlacement(rotation, translation);
    rootRotation = rotation;
    rootTranslation = translation;
    rootHeight = translation.m[3][2];
    Matrix4MultiplyTo(rotation, translation, rootTransform);
    if (anchor != nullptr) anchor->Release();
    anchor = render::SpaceNode::Create();
    if (anchor != nullptr) anchor->SetLocalMatrix(rootTransform);

    // 3-4. Cars, then the entities.
    if (initialised && drivesCars) ClearAllCarSlots();
    FillCarSlots();
    BindCars();
    ReleaseEntities();
    const int eventCount = static_cast<int>(data->events.size());
    for (const SceneEntityRecord& r : data->entities) {
        // A record whose kind yields no entity, or whose entity fails to initialise, is skipped;
        // the rest of the scene still loads.
        IAnimEntity* e = CreateAnimEntity(r.kind);
        if (e == nullptr) continue;
        AnimEntityDescription d;
        // Copies a full description whatever the record's alignment, so the record must hold at
        // least that many bytes.
        std::memcpy(&d, r.record, sizeof d);
        if (e->Init(d, anchor)) {
            if (e->GetKind() == IAnimEntity::kCharacter)
                static_cast<CBasicCharacterAnimEntity*>(e)->CollectClips(data->EventBytes(), eventCount);
            entities.push_back(e);
        } else {
            e->Release();
            delete e;
        }
    }

    // 5-7.
    if (h.type == 0 || h.type == 3) {
        // Added only when absent, so a value set earlier through SetProperty survives another
        // Init.
        bool existing = false;
        for (const CAnimProperty& p : properties)
            if (p.key == kPropertyReleaseAtEnd) existing = true;
        if (!existing) properties.push_back(CAnimProperty{kPropertyReleaseAtEnd, true});
    }
    // First Init only. Frames become seconds at 30 per second, so 90 frames last 3 seconds.
    // Setting carsBound makes StartCars do nothing on the first Play.
    if (!initialised) {
        running = 1;
        length = static_cast<float>(h.lengthFrames) / 30.0f;
        PutCarsAtRest();
        carsBound = 1;
    }
    initialised = 1;
    ResetCars();

    // 8.
    gCharacterShadowTexture = render::GetTextureInfo(StringHash("CHARACTERSHADOW"), 0);
    gFloodlightTexture = render::GetTextureInfo(StringHash("FLOODLIGHTSPOT"), 0);
    // DestroyScene removes the overlay under the same test, so a scene without an overlay name
    // leaves the current one alone.
    if (h.overlayName[0] != '\0') gOverlay(h.overlayName);
    return true;
}

bool CAnimScene::HasEnded() const {
    if (CinematicSceneType() == kHubSceneType) return false;
    // The comparison is strict: a scene standing exactly at its length has not ended unless an end
    // was requested.
    return endRequested != 0 || currentTime > length;
}

void CAnimScene::Update(float dt) {
    currentTime += dt;
    lastFrameTime = dt;
    // With a fixed frame, position comes from frameNumber while currentTime still runs on dt, so
    // the end tests below keep working.
    if (fixedFrame) {
        entityStep = 0.0f;
        position = static_cast<float>(frameNumber) * kSceneFrame;
    } else {
        entityStep = dt;
        position += dt;
    }
    for (IAnimEntity* e : entities) {
        if (fixedFrame)
            e->SetPosition(position);
        else
            e->Advance(entityStep);
    }
    // Every entity has moved by now; PostUpdate runs in a second pass so that it sees the others
    // at their new positions.
    MarkSceneGroundDirty();
    for (IAnimEntity* e : entities)
        e->PostUpdate();
    if (data->header->type == 0 && HasEnded() && running) running = 0;
    if (rewindAtEnd && currentTime >= length) {
        // Seek already drives the cars to the start, hence the return before the drive below.
        Seek(0.0f);
        if (drivesCars) ResetCars();
        return;
    }
    if (drivesCars) DriveCarsTo(position);
}

void CAnimScene::Seek(float t) {
    // A repeated seek to the same time is dropped, except at 0: Play and Stop clear the times
    // first and still need their Seek(0) to place the entities.
    if (t == currentTime && currentTime != 0.0f) return;
    currentTime = position = t;
    lastFrameTime = entityStep = 0.0f;
    MarkSceneGroundDirty();
    for (IAnimEntity* e : entities)
        e->SetPosition(position);
    if (drivesCars) DriveCarsTo(position);
}

// A scene with a start-line character only gets its end flag set. Others jump one frame past the
// length, because HasEnded needs a time greater than it.
bool CAnimScene::Skip() {
    if (HasActiveCharacter()) {
        endRequested = 1;
        return true;
    }
    Seek(length + kSceneFrame);
    return true;
}

bool CAnimScene::MayPlay() const {
    return CinematicSceneType() != kHubSceneType;
}

void CAnimScene::Pause() {
    if (state == kScenePlaying) state = kScenePaused;
}

void CAnimScene::ClearTimes() {
    currentTime = position = 0.0f;
    endRequested = 0;
}

// From stopped it rewinds and starts the cars; from paused it resumes at the current time; while
// playing it does nothing.
void CAnimScene::Play() {
    if (state == kSceneStopped) {
        ClearTimes();
        Seek(0.0f);
        StartCars();
        state = kScenePlaying;
    } else if (state == kScenePaused) {
        state = kScenePlaying;
    }
}

// Returns whether the key already existed; false means it was added, not that the call failed.
bool CAnimScene::SetProperty(int32_t key, bool value) {
    for (CAnimProperty& p : properties)
        if (p.key == key) {
            p.value = value;
            return true;
        }
    properties.push_back(CAnimProperty{key, value});
    return false;
}

// A missing key reads the same as a stored false.
bool CAnimScene::GetProperty(int32_t key) const {
    for (const CAnimProperty& p : properties)
        if (p.key == key) return p.value;
    return false;
}

// Compares the model of any entity that has one; the entity's kind is not tested.
IAnimEntity* CAnimScene::FindCharacterByModel(const char* name) const {
    const uint32_t key = StringHash(name);
    for (IAnimEntity* e : entities) {
        render::WorldModel* m = e->GetWorldModel();
        if (m != nullptr && m->GetCurrentModelNameHash() == key) return e;
    }
    return nullptr;
}

void CAnimScene::DrawShadows(const render::eView& view, int flags) {
    for (IAnimEntity* e : entities)
        e->DrawShadow(view, flags & 0x1000);
}

// Lands exactly on the length, so reaching it does not by itself make HasEnded true.
void CAnimScene::SeekToEnd() {
    for (int i = 0; i < kSceneCarSlots; ++i)
        SceneCarTable()[i].updateCount = 0;
    Seek(length);
}

void CAnimScene::Finish() {
    for (IAnimEntity* e : entities) {
        // A negative result means no jump; when several entities jump, the last one sets the time.
        const float t = e->JumpToSecondClip();
        if (t >= 0.0f) currentTime = t;
    }
    for (int i = 0; i < kSceneCarSlots; ++i)
        SceneCarTable()[i].updateCount = 0;
    // The cars take their pose one frame before the end, and this must precede StopCars, which
    // releases them.
    DriveCarsTo(length - kSceneFrame);
    StopCars();
}

void CAnimScene::StopCars() {
    if (!carsBound) return;
    running = 0;
    ReleaseCars();
    carsBound = 0;
}

// Init has already bound the cars for the first Play. After StopCars clears carsBound, the next
// Play puts them at rest and binds them again.
void CAnimScene::StartCars() {
    if (carsBound) return; // once per scene
    running = 1;
    length = static_cast<float>(data->header->lengthFrames) / 30.0f;
    PutCarsAtRest();
    carsBound = 1;
}

void CAnimScene::StartCharacters() {
    for (IAnimEntity* e : entities)
        if (IsStartLineCharacter(e)) e->PlayClipsFrom(2);
}

void CAnimScene::LoopCharacters() {
    for (IAnimEntity* e : entities)
        if (IsStartLineCharacter(e)) e->PlayClipLooped(1);
}

// One finished start-line character is enough; the others may still be playing.
bool CAnimScene::CharacterFinished() const {
    for (IAnimEntity* e : entities)
        if (IsStartLineCharacter(e) && e->ClipsFinished()) return true;
    return false;
}

bool CAnimScene::HasActiveCharacter() const {
    for (IAnimEntity* e : entities)
        if (IsStartLineCharacter(e)) return true;
    return false;
}

bool CAnimScene::CharacterHit(const Vector3& boxMin, const Vector3& boxMax, const Vector3& origin) const {
    for (IAnimEntity* e : entities) {
        if (!IsStartLineCharacter(e)) continue;
        float p[3];
        if (!static_cast<const CBasicCharacterAnimEntity*>(e)->BoneWorldPosition(kContactBone, p)) continue;
        // Only the origin is subtracted, without rotation, so the box limits are offsets along the
        // world axes: a bone at x 12 with origin 10 is tested at 2.
        const Vector3 local{p[0] - origin.x, p[1] - origin.y, p[2] - origin.z};
        if (PointInBoxWithMargin(boxMin, boxMax, local, kContactMargin)) return true;
    }
    return false;
}

// ---- the player ----------------------------------------------------------------------------

CAnimPlayer& CAnimPlayer::Get() {
    static CAnimPlayer player;
    return player;
}

CAnimPlayer::~CAnimPlayer() {
    DestroyAll();
}

void CAnimPlayer::DestroyAll() {
    // Ends because each DestroyScene call takes the front scene out of the list.
    while (!scenes.empty())
        DestroyScene(scenes.front()->handle);
    current = nullptr;
    currentWord = 0;
}

uint16_t CAnimPlayer::CreateScene(CAnimSceneData* sceneData, int32_t argument) {
    if (sceneData == nullptr) return 0;
    CAnimScene* scene = new CAnimScene();
    if (scene == nullptr) return 0;
    scene->handle = NextSceneHandle();
    if (!scene->Init(sceneData, argument)) {
        delete scene;
        return 0;
    }
    scenes.push_back(scene);
    return scene->handle;
}

uint16_t CAnimPlayer::CreateSceneByKey(uint32_t sceneKey, int32_t argument) {
    return CreateScene(FindSceneData(sceneKey), argument);
}

uint16_t CAnimPlayer::CreateAndPlay(uint32_t sceneKey, int32_t argument) {
    const uint16_t h = CreateSceneByKey(sceneKey, argument);
    if (h != 0) Play(h);
    return h;
}

void CAnimPlayer::LoopCurrentSceneCharacters() {
    if (current == nullptr) return;
    current->LoopCharacters();
    currentWord = 1;
}

CAnimScene* CAnimPlayer::FindScene(uint16_t handle) const {
    for (CAnimScene* s : scenes)
        if (s->handle == handle) return s;
    return nullptr;
}

CAnimScene* CAnimPlayer::FindPIPScene() const {
    return pipHandle != 0 ? FindScene(pipHandle) : nullptr;
}

bool CAnimPlayer::Play(uint16_t handle) {
    CAnimScene* s = FindScene(handle);
    if (s == nullptr) return false;
    s->Play();
    return true;
}

void CAnimPlayer::Stop(uint16_t handle, bool destroy) {
    CAnimScene* s = FindScene(handle);
    if (s == nullptr) return;
    if (s->state == kScenePaused || s->state == kScenePlaying) {
        s->state = kSceneStopped;
        s->StopCars();
        // Times are cleared before the seek so that it is not dropped as a repeat. Without
        // destroy, the scene stays listed and can be played again.
        s->currentTime = s->position = 0.0f;
        s->endRequested = 0;
        s->Seek(0.0f);
    }
    if (destroy) DestroyScene(handle);
}

// Entities go before the anchor they were initialised with, and the list, current and pipHandle
// let go of the scene before it is deleted.
void CAnimPlayer::DestroyScene(uint16_t handle) {
    CAnimScene* s = FindScene(handle);
    if (s == nullptr) return;
    for (IAnimEntity* e : s->entities) {
        e->Release();
        delete e;
    }
    s->entities.clear();
    if (s->drivesCars) s->ClearAllCarSlots();
    if (s->anchor != nullptr) s->anchor->Release();
    s->anchor = nullptr;
    gCharacterShadowTexture = nullptr;
    gFloodlightTexture = nullptr;
    if (s->data != nullptr && s->data->header->overlayName[0] != '\0') gOverlay(nullptr);
    for (auto it = scenes.begin(); it != scenes.end(); ++it)
        if (*it == s) {
            scenes.erase(it);
            break;
        }
    if (current == s) SetCurrentScene(nullptr);
    if (pipHandle == handle) pipHandle = 0;
    delete s;
}

void CAnimPlayer::ReleaseCurrentScene() {
    if (current == nullptr) return;
    // Read before Stop, which deletes the scene. The data is unloaded last because the scene
    // points into it.
    const uint32_t key = current->GetKey();
    Stop(current->handle, true);
    UnloadScene(key);
    SetCurrentScene(nullptr);
}

namespace {

// Handles one state per call: 1 waits for loading to finish, 2 builds the scene and holds it at
// its start, 3 tears it down.
void ServicePIPScene(CAnimPlayer& player) {
    switch (player.pipState) {
    case 0:
        // Waits for the streamer; nothing here starts a picture-in-picture load.
        break;
    case 1:
        if (!IsSceneLoading()) player.pipState = 2;
        break;
    case 2: {
        // Missing data gives handle 0, which no scene carries, so the lookup returns null and the
        // state falls back to 0.
        const uint16_t h = player.CreateScene(FindSceneData(player.pipSceneKey), 0);
        CAnimScene* s = player.FindScene(h);
        if (s == nullptr) {
            player.pipState = 0;
            break;
        }
        player.pipHandle = h;
        for (IAnimEntity* e : s->entities) {
            if (e->GetKind() != IAnimEntity::kCharacter) continue;
            AnimController* c = e->GetController();
            // Only characters are recorded, which makes the cast in the input loop below valid. A
            // character without a controller gets 0 instead of half its animation length.
            gDriverAnims.push_back(
                DriverAnimRecord{s, e, c != nullptr ? c->length * 0.5f : 0.0f, 0, nullptr});
        }
        SeatCharactersInCars(s->entities.data(), static_cast<int>(s->entities.size()));
        // The racer each character now sits with gives the record its input.
        for (DriverAnimRecord& r : gDriverAnims)
            r.input = SeatedRacerInput(*static_cast<CBasicCharacterAnimEntity*>(r.character));
        // Stays 0 through Play, because Init has already bound the cars and StartCars returns
        // early.
        s->running = 0;
        s->Play();
        s->Pause();
        s->Seek(0.0f);
        player.pipState = 3;
        break;
    }
    case 3:
        gDriverAnims.clear();
        player.Stop(player.pipHandle, true);
        player.pipHandle = 0;
        UnloadScene(player.pipSceneKey);
        player.pipState = 0;
        break;
    default:
        break;
    }
}

} // namespace

bool IsPIPLoaded() {
    const int s = CAnimPlayer::Get().pipState;
    // State 2 counts as loaded although its scene is not built until the next service call.
    return s == 2 || s == 3;
}

void CAnimPlayer::Update(float dt) {
    if (pipEnabled) ServicePIPScene(*this);
    UpdateNISRamps(dt);
    if (current == nullptr) return;
    if (gOnline()) {
        ReleaseCurrentScene();
        return;
    }
    // Both are needed: a character may finish its clips before the scene's length has passed.
    if (current->CharacterFinished() && current->currentTime >= current->length) {
        ReleaseCurrentScene();
        return;
    }
    if (current->HasActiveCharacter()) {
        HeldVehicleBox boxes[32];
        // The hook must return no more than the 32 boxes it is offered.
        const int n = gBoxes(boxes, 32);
        for (int i = 0; i < n; ++i)
            if (current->CharacterHit(boxes[i].boxMin, boxes[i].boxMax, boxes[i].origin)) {
                // The release deletes the current scene, so the loop and the update below must not
                // go on using it.
                ReleaseCurrentScene();
                return;
            }
    }
    current->Update(dt);
}

// ---- door ramps ----------------------------------------------------------------------------

void StartNISRamp(int index, float from, float duration, float to) {
    // An index out of range is ignored. A duration of zero or less sets the value to from and
    // stops any ramp in that slot.
    if (index < 0 || index >= kDoorRamps) return;
    DoorRamp& r = gRamps[index];
    gNISRampValues[index] = from;
    if (duration > 0.0f) {
        r.running = true;
        r.from = from;
        r.delta = to - from;
        r.duration = duration;
        r.elapsed = 0.0f;
    } else {
        r.running = false;
    }
}

void UpdateNISRamps(float dt) {
    for (int i = 0; i < kDoorRamps; ++i) {
        DoorRamp& r = gRamps[i];
        if (!r.running) continue;
        r.elapsed += dt;
        if (r.elapsed <= 0.0f) {
            gNISRampValues[i] = r.from;
        } else if (r.elapsed < r.duration) {
            // Linear: from 0 to 1 over 2 seconds gives 0.25 after 0.5 seconds. At the end the
            // exact target is stored, so a long step cannot overshoot, and the value then holds.
            gNISRampValues[i] = r.from + r.delta * r.elapsed / r.duration;
        } else {
            gNISRampValues[i] = r.from + r.delta;
            r.running = false;
        }
    }
}

void DrawNISShadows(const render::eView& view, int flags) {
    INIS* nis = INIS::Get();
    if (nis == nullptr) return;
    if (CAnimScene* s = nis->GetAnimScene()) s->DrawShadows(view, flags);
}

namespace {
// Adapter through which the renderer's shadow interface reaches the active scene; it keeps no
// state, so one shared instance is enough.
class NISShadowStep final : public render::SceneShadows {
public:
    void DrawForView(const render::eView& view, uint32_t passFlags) override {
        DrawNISShadows(view, static_cast<int>(passFlags));
    }
};
} // namespace

render::SceneShadows& NISSceneShadows() {
    static NISShadowStep step;
    return step;
}

// Refers to the live list: its records hold from the building of the picture-in-picture scene
// until its teardown, so don't keep pointers from it across player updates.
const std::vector<DriverAnimRecord>& PIPDriverAnims() {
    return gDriverAnims;
}

} // namespace NIS
