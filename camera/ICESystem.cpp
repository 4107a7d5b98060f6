/*
 * Chooses takes and plays them on one shared main take player, and holds the managers through
 * which the engine reaches the game. SelectTake picks a take from the playing scene or, without
 * one, from the stored request; StartTake binds it and passes it to the mover, and Tick then moves
 * its time on. All of this shares one state object. The queries that need a take's values borrow
 * the same player, which afterwards holds the queried take at time 0. Startup comes first, and
 * Shutdown returns the state to where Startup can run again.
 */
#include "camera/ICESystem.h"

#include "camera/ICECameraMover.h"
#include "camera/ice/ICEElements.h"
#include "core/Console.h"
#include "core/Hash.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace ICE {

namespace {

ICESceneManager* gSceneManager = nullptr;
ICEWorldManager* gWorldManager = nullptr;
ICETimer* gTimer = nullptr;
ICEGenericManager* gGenericManager = nullptr;

// Registering the manager already in the slot must change nothing, since deleting it would leave
// the slot dangling. A null manager empties the slot.
template <typename T> void Replace(T*& slot, T* manager) {
    if (slot == manager) return;
    delete slot;
    slot = manager;
}

// The engine's own channel handlers, which do nothing.
class ICEChannelMain final : public ICEChannelHandler {};
class ICEChannelAssembly final : public ICEChannelHandler {};
class ICEChannelSim final : public ICEChannelHandler {};
class ICEChannelShake final : public ICEChannelHandler {};

struct SystemState {
    ICETake* main = nullptr;
    // Set only by StartTake, for a take with a positive duration; Tick does nothing while it is
    // false.
    bool active = false;
    // The height of the scene's root when the take started, against which GetSceneGroundOffset
    // measures the ground.
    float sceneReferenceHeight = 0.0f;
    TakeRequest request;
    bool smoothExit = false;
    ICECameraMover* mover = nullptr;
    std::vector<std::unique_ptr<ICEChannelHandler>> handlers;
};

SystemState gSystem;

// Handlers run in the order they were added. A callback must not add a handler, as growing the
// vector would invalidate this loop.
template <typename F> void ForEachHandler(F f) {
    for (auto& h : gSystem.handlers)
        f(*h);
}

ICEScene* CurrentScene() {
    return gSceneManager != nullptr ? gSceneManager->GetCurrentScene() : nullptr;
}

// The main take player, made on first use should start-up not have run.
ICETake& Main() {
    if (gSystem.main == nullptr) gSystem.main = new ICETake();
    return *gSystem.main;
}

// The time is set to 0 after attaching, so values read next are those of the take's start.
void Bind(ICETakeData* take) {
    Main().Attach(take, false);
    Main().SetTime(0.0f, true);
}

// Assembly takes hold the lowest indices: with two of them, 0 and 1 are assembly takes and 2 is
// not.
bool IsAssemblyIndex(const ICEGroup* group, uint32_t n) {
    return n < group->assembly.count;
}

// A row vector times the frame: x goes along forward, y along left, z along up, then the position
// is added. In an unrotated frame at (10, 0, 5) the point (2, 1, 0) becomes (12, 1, 5).
bVector3 Transform(const Matrix4& f, float x, float y, float z) {
    bVector3 r;
    r.x = x * f.m[0][0] + y * f.m[1][0] + z * f.m[2][0] + f.m[3][0];
    r.y = x * f.m[0][1] + y * f.m[1][1] + z * f.m[2][1] + f.m[3][1];
    r.z = x * f.m[0][2] + y * f.m[1][2] + z * f.m[2][2] + f.m[3][2];
    r.w = 0.0f;
    return r;
}

} // namespace

void SetSceneManager(ICESceneManager* manager) {
    Replace(gSceneManager, manager);
}
void SetWorldManager(ICEWorldManager* manager) {
    Replace(gWorldManager, manager);
}
void SetTimer(ICETimer* timer) {
    Replace(gTimer, timer);
}
void SetGenericManager(ICEGenericManager* manager) {
    Replace(gGenericManager, manager);
    // Runs even when the same manager is registered again, so Initialise must bear repeated calls.
    if (manager != nullptr) manager->Initialise();
}
ICESceneManager* GetSceneManager() {
    return gSceneManager;
}
ICEWorldManager* GetWorldManager() {
    return gWorldManager;
}
ICETimer* GetTimer() {
    return gTimer;
}
ICEGenericManager* GetGenericManager() {
    return gGenericManager;
}

namespace System {

void Startup() {
    if (IsStarted()) return;
    Main().Attach(nullptr, false);
    BuildChannelTable();
    gSystem.handlers.emplace_back(new ICEChannelMain());
    gSystem.handlers.emplace_back(new ICEChannelAssembly());
    gSystem.handlers.emplace_back(new ICEChannelSim());
    gSystem.handlers.emplace_back(new ICEChannelShake());
    // A newly loaded shake library is bound to the running camera's players.
    SetTakesLoadedHook([] {
        // The hook outlives any one mover, so it looks up the current one when it fires.
        if (gSystem.mover != nullptr) gSystem.mover->AttachShakeLibrary();
    });
}

// The handler list doubles as the started mark. A handler added before Startup would therefore
// make Startup return without building the channel table.
bool IsStarted() {
    return !gSystem.handlers.empty();
}

void Shutdown() {
    gSystem.handlers.clear();
    // The mover goes while the managers and the main take player still exist, as it may hold that
    // player as its take.
    delete gSystem.mover; // clears itself from the system
    gSystem.mover = nullptr;
    SetTimer(nullptr);
    SetSceneManager(nullptr);
    SetGenericManager(nullptr);
    SetWorldManager(nullptr);
    if (gSystem.main != nullptr) {
        // Its take belongs to a group (which frees owned takes) and may have
        // been unloaded already: only unbound, never released here.
        gSystem.main->Attach(nullptr, false);
        delete gSystem.main;
        gSystem.main = nullptr;
    }
    gSystem.active = false;
    gSystem.request = TakeRequest{};
    gSystem.sceneReferenceHeight = 0.0f;
    gSystem.smoothExit = false;
}

void AddChannelHandler(ICEChannelHandler* handler) {
    if (handler != nullptr) gSystem.handlers.emplace_back(handler);
}

uint32_t GetChannelHandlerCount() {
    return uint32_t(gSystem.handlers.size());
}

ICEChannelHandler* GetChannelHandler(uint32_t i) {
    return i < gSystem.handlers.size() ? gSystem.handlers[i].get() : nullptr;
}

// Keeps only the name's hash, so the text need not outlive the call. A null or empty name stores
// no request. Nothing plays until SelectTake reads it.
void RequestTake(const char* name, int32_t index, int32_t context) {
    gSystem.request.key = (name == nullptr || name[0] == '\0') ? kNoRequest : StringHash(name);
    gSystem.request.index = index;
    gSystem.request.context = context;
}

void ClearRequest() {
    gSystem.request = TakeRequest{};
}

bool HasRequest() {
    return gSystem.request.key != kNoRequest;
}

const TakeRequest& GetRequest() {
    return gSystem.request;
}

ICETake* GetMainTake() {
    return &Main();
}

// Null unless a take is active, whereas GetMainTake gives the player in either case.
ICETake* GetActiveTake() {
    return gSystem.active ? &Main() : nullptr;
}

bool IsActive() {
    return gSystem.active;
}

float GetSceneReferenceHeight() {
    return gSystem.sceneReferenceHeight;
}

bool StartTake(ICEGroup* group, uint32_t n) {
    // Cleared first, so that every failure below leaves no active take.
    gSystem.active = false;
    ICETakeData* take = group != nullptr ? NthTake(group, n) : nullptr;
    if (take != nullptr) {
        Bind(take);
        // Handlers hear of the bound take even if its duration turns out to be zero and it never
        // becomes active.
        ForEachHandler([](ICEChannelHandler& h) { h.TakeStarted(); });
        ICETake& main = Main();
        if (main.MainTakeDuration() > 0.0f) {
            gSystem.active = true;
            ICEScene* scene = CurrentScene();
            // In an assembly the scene must begin where the sub-take does, not at its own start.
            // The sub-take's time is a fraction of its duration: 0.25 of 8 seconds seeks to 2
            // seconds.
            if (scene != nullptr && main.ValueInt(kContainsSubtake) != 0)
                scene->Seek(main.SubTakeDuration() * main.GetSubTakeTime());
            gSystem.sceneReferenceHeight =
                (scene != nullptr && scene->MayPlay()) ? scene->GetRootTranslation().z : 0.0f;
        }
    }
    // The mover gets null on failure, so it does not go on with the take it had before.
    if (gSystem.mover != nullptr) gSystem.mover->SetTake(gSystem.active ? &Main() : nullptr);
    return gSystem.active;
}

bool SelectTake() {
    // A playing scene outranks the stored request, even when the scene's take cannot be found.
    if (ICEScene* scene = CurrentScene()) {
        const uint32_t key = scene->GetKey();
        ICEGroup* group = FindGroup(gSceneManager->GetContextOfScene(key), key);
        if (StartTake(group, uint32_t(scene->GetArgument()))) return true;
        char name[64] = {};
        gSceneManager->GetSceneName(key, name);
        name[sizeof name - 1] = '\0';
        ConsolePrintf("cinematic camera: scene \"%s\" has no take %d\n", name, int(scene->GetArgument()));
        return false;
    }
    // Without a scene the stored request chooses; none finds no group.
    const TakeRequest& r = gSystem.request;
    // The request is read but not used up; it stays until the take runs out in Tick or
    // ClearRequest is called.
    return StartTake(r.key == kNoRequest ? nullptr : FindGroup(uint32_t(r.context), r.key),
                     uint32_t(r.index));
}

void AttachMover(ICECameraMover* mover) {
    gSystem.mover = mover;
    if (mover != nullptr) ForEachHandler([](ICEChannelHandler& h) { h.Reset(); });
}

// Ends the take but keeps the mover registered; ForgetMover is what drops the pointer.
void DetachMover() {
    ForEachHandler([](ICEChannelHandler& h) { h.End(); });
    gSystem.active = false;
    if (gSystem.mover != nullptr) gSystem.mover->SetTake(nullptr);
}

ICECameraMover* GetMover() {
    return gSystem.mover;
}

void ForgetMover(ICECameraMover* mover) {
    // The comparison protects a newer mover: forgetting an old one after another was attached
    // leaves the new one in place.
    if (gSystem.mover == mover) gSystem.mover = nullptr;
}

void Tick(float dt) {
    // The timer gets the frame time even when the mover is paused or no take is active.
    if (gTimer != nullptr) gTimer->Set(dt);
    ICECameraMover* mover = gSystem.mover;
    if ((mover != nullptr && mover->IsPaused()) || !gSystem.active) return;
    ICETake& main = Main();
    const float duration = main.MainTakeDuration();
    if (duration <= 0.0f) return;
    ICEScene* scene = CurrentScene();
    if (scene == nullptr) {
        const float scale = mover != nullptr ? mover->GetTimeScale() : 1.0f;
        // Take time runs from 0 to 1, so seconds are divided by the duration. At time scale 0.5, a
        // 0.1 second frame of a 4 second take adds 0.0125.
        const float t = main.GetTime() + scale * dt / duration;
        main.SetTime(t, false);
        // The finished take's request is dropped so that it is not selected again, but the take
        // itself stays active.
        if (t >= 1.0f) {
            gSystem.request.key = kNoRequest;
            gSystem.request.index = -1;
        }
        return;
    }
    // Without assembly keys the scene's clock gives the time directly, 3 seconds into a 6 second
    // take being 0.5, and the scene is skipped at the end.
    if (main.KeyCount(kChannelAssembly) == 0) {
        const float t = scene->GetCurrentTime() / duration;
        main.SetTime(t, false);
        if (t >= 1.0f) scene->Skip();
        return;
    }
    // An assembly position that holds no sub-take ends the scene.
    if (main.ValueInt(kContainsSubtake) == 0) {
        scene->Skip();
        return;
    }
    // The scene's clock runs the sub-take.
    const float sub = main.SubTakeDuration();
    const float s = sub > 0.0f ? scene->GetCurrentTime() / sub : 0.0f;
    const uint16_t key = main.CurrentKey(kChannelAssembly);
    const float keyTime = key == kNoKey ? 0.0f : main.KeyTime(kChannelAssembly, key);
    // The progress since the sub-take's start is converted from its duration to the whole take's
    // and added to the key's time. With a 20 second take, an 8 second sub-take, key time 0.25,
    // start 0.5 and the scene at 6 seconds, s is 0.75 and t is 0.25 + 0.25 × 8 / 20 = 0.35.
    const float t = std::clamp(keyTime + (s - main.Value(kTakeStart)) * sub / duration, 0.0f, 1.0f);
    // A true result is handled as a cut: the mover and handlers restart, and the scene seeks to
    // the place the new sub-take begins. Its duration is read again because the value above was
    // taken before the time moved.
    if (main.SetTime(t, false)) {
        if (mover != nullptr) mover->Restart();
        ForEachHandler([](ICEChannelHandler& h) { h.Restart(); });
        scene->Seek(main.SubTakeDuration() * main.GetSubTakeTime());
        if (gWorldManager != nullptr) gWorldManager->ViewCut();
    }
}

uint32_t GetTakeCount(uint32_t context, uint32_t key) {
    const ICEGroup* group = FindGroup(context, key);
    if (group == nullptr) return 0;
    // Assembly takes hide the plain ones: a group with two assembly and three plain takes counts
    // two.
    return group->assembly.count > 0 ? group->assembly.count : group->plain.count;
}

float GetTakeDuration(uint32_t context, uint32_t key, uint32_t n) {
    const ICEGroup* group = FindGroup(context, key);
    ICETakeData* take = group != nullptr ? NthTake(group, n) : nullptr;
    if (take == nullptr) return 0.0f;
    // A plain take's length comes straight from its data. An assembly has to be bound to read its
    // keys, which replaces what the player held, so the active take is ended first.
    if (!IsAssemblyIndex(group, n)) return take->duration;
    gSystem.active = false;
    Bind(take);
    const uint16_t keys = Main().KeyCount(kChannelAssembly);
    // With a sub-take and at least two keys, the last key marks the end: at key time 0.9 a 10
    // second assembly lasts 9 seconds.
    if (take->duration > 0.0f && Main().ValueInt(kContainsSubtake) != 0 && keys >= 2)
        return Main().KeyTime(kChannelAssembly, keys - 1u) * take->duration;
    return take->duration;
}

// When there is no such take, both outputs are left untouched.
bool GetTakeStartEye(uint32_t context, uint32_t key, uint32_t n, bVector3& eye, int32_t& eyeSpace) {
    const ICEGroup* group = FindGroup(context, key);
    ICETakeData* take = group != nullptr ? NthTake(group, n) : nullptr;
    if (take == nullptr) return false;
    Bind(take);
    const ICETake& main = Main();
    eye.x = main.Value(kEyeX);
    eye.y = main.Value(kEyeY);
    eye.z = main.Value(kEyeZ);
    eyeSpace = main.ValueInt(kSpaceEye);
    return true;
}

bool IsTakePathBlocked(uint32_t key, uint32_t n) {
    if (gSceneManager == nullptr) return false;
    const ICEGroup* group = FindGroup(gSceneManager->GetContextOfScene(key), key);
    ICETakeData* take = group != nullptr ? NthTake(group, n) : nullptr;
    if (take == nullptr) return false;
    Matrix4 f = Matrix4Identity();
    gSceneManager->GetPlayerFrame(f);
    Bind(take);
    const ICETake& main = Main();
    bool blocked = false;
    const uint16_t keys = main.KeyCount(kChannelMain);
    for (uint32_t i = 0; i < keys && !blocked; ++i) {
        // Only keys with eye and look both in player space are tested, since the player's frame is
        // what places them in the world. The loop stops at the first blocked line.
        if (main.ValueAtInt(kSpaceEye, i) != 0 || main.ValueAtInt(kSpaceLook, i) != 0) continue;
        const uint32_t s = main.KeySlot(kChannelMain, i);
        const bVector3 eye =
            Transform(f, main.ValueAt(kEyeX, s), main.ValueAt(kEyeY, s), main.ValueAt(kEyeZ, s));
        const bVector3 look =
            Transform(f, main.ValueAt(kLookX, s), main.ValueAt(kLookY, s), main.ValueAt(kLookZ, s));
        blocked = gWorldManager != nullptr && gWorldManager->IsLineBlocked(eye, look);
    }
    return blocked;
}

float GetSceneGroundOffset(const bVector3& point) {
    ICEScene* scene = CurrentScene();
    if (scene == nullptr || !scene->MayPlay()) return 0.0f;
    const float reference = gSystem.sceneReferenceHeight;
    // The reference height is also the fallback, so without a world manager the offset is 0. With
    // a reference of 10 and ground at 12.5 it is 2.5.
    const float ground =
        gWorldManager != nullptr ? gWorldManager->GetGroundHeight(reference, point) : reference;
    return ground - reference;
}

void CreateSceneGroups() {
    if (gSceneManager == nullptr) return;
    const uint32_t count = gSceneManager->GetSceneCount();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t key = gSceneManager->GetSceneKey(i);
        // Groups that exist are found rather than made again, so this can be called repeatedly.
        FindOrCreateGroup(gSceneManager->GetContextOfScene(key), key);
    }
}

void SetSmoothExit(bool on) {
    gSystem.smoothExit = on;
}

bool GetSmoothExit() {
    return gSystem.smoothExit;
}

} // namespace System
} // namespace ICE
