/*
 * Wraps the single front-end engine for the game: callers push, pop and message packages by name,
 * and the engine calls back for package data, resources, input, visibility and drawing. Those
 * callbacks pass the work on to services for package records, movies, object geometry and the game
 * link, and to the front-end renderer. The wrapper and the pad record are two file-level
 * singletons made together by CreateFEng. The wrapper also keeps the action queue in step with the
 * packages, enabling it on normal and modal pushes and disabling it once no ordinary package is
 * left. The first modal package pauses the game and popping the last one resumes it.
 */
#include "frontend/engine/framework/cFEng.h"

#include "frontend/engine/fe/FEServices.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEngRender.h"

#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "core/Timer.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/Pause.h"
#include "input/ActionQueue.h"
#include "render/device/MouseState.h"
#include "render/device/RenderServices.h"

#include <cctype>
#include <cstring>

namespace {

cFEng* gFEng = nullptr;
// Outlives the wrapper in DestroyFEng and may be null, hence the checks before the queue is
// touched.
cFEngJoyInput* gJoy = nullptr;

constexpr uint32_t kConfigDefault = 0x82D21520u;
constexpr uint32_t kConfigAlternative = 0x58364113u;
// The same reason value must be passed when the sound pause is set and when it is cleared.
constexpr uint32_t kPauseAllSystems = 16;
// Dropped in NotificationMessage before they reach a screen.
constexpr uint32_t kUnhandledNotifications[] = {0x05922615u, 0x7E4D1288u};
constexpr int kModalPriority = 106;

// A resource name without its folder and extension, in upper case.
void ResourceKey(const char* name, char (&out)[256]) {
    const char* start = name;
    // The last separator wins, so dots in folder names cannot cut the key short.
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
    size_t n = 0;
    // Stops at the first dot of the file name: "ui/Icons.big.tga" becomes "ICONS". Longer names
    // are cut to 255 characters to leave room for the terminator.
    for (const char* p = start; *p != '\0' && *p != '.' && n + 1 < sizeof(out); ++p)
        out[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    out[n] = '\0';
}

// Port 2 gives 4. A port outside 0 to 3 gives 0xFF, which sets the bits of all four ports and the
// four above them.
uint32_t PortBit(int port) {
    return port >= 0 && port <= 3 ? 1u << port : 0xFFu;
}

class FrontEndDrawingLink final : public render::FrontEndDrawing {
public:
    // The leading :: is needed: without it the call would find this member itself and recurse
    // without end.
    void RenderFrontEnd() override { ::RenderFrontEnd(); }
};

} // namespace

// --- the game interface ------------------------------------------------------

const unsigned char* cFEngGameInterface::GetPackageData(const char* name, bool* owned, uint32_t* size) {
    *owned = false;
    *size = 0;
    return FEPackageRecordsService::Get().GetImage(name, size);
}

// Type 4 requests get a pool block holding the key text, the rest get the hash of the key. Since
// the key has no folder, extension or case, "a/Foo.tga" and "b/FOO.dds" get the same hash. A null
// name counts as empty.
bool cFEngGameInterface::LoadResources(FEPackage*, uint32_t count, FEResourceRequest* requests) {
    for (uint32_t i = 0; i < count; ++i) {
        FEResourceRequest& r = requests[i];
        char key[256];
        ResourceKey(r.name != nullptr ? r.name : "", key);
        if (r.type == 4) {
            auto* text = static_cast<char*>(PoolMalloc(256, "FEResourceString", 0));
            // Copies the whole buffer, so the block size above must stay equal to the size of key.
            std::memcpy(text, key, sizeof(key));
            r.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
        } else {
            r.handle = StringHash(key);
        }
        r.handle2 = 0;
    }
    return true;
}

bool cFEngGameInterface::UnloadResources(FEPackage*, uint32_t count, FEResourceRequest* requests) {
    for (uint32_t i = 0; i < count; ++i)
        if (requests[i].type == 4 && requests[i].handle != 0) {
            PoolFree(reinterpret_cast<void*>(static_cast<uintptr_t>(requests[i].handle)));
            // Cleared so that a second unload of the same requests does not free the block twice.
            // Hash handles own nothing and are left as they are.
            requests[i].handle = 0;
        }
    return true;
}

bool cFEngGameInterface::PackageLoaded(FEPackage* package) {
    FEPackageRecordsService::Get().PackageLoaded(package);
    FEPackageMoviesService::Get().StartMovies(package);
    // Objects authored for other machines only stay out of sight here.
    FEngHidePCObjects hidePC;
    package->VisitObjects(&hidePC);
    // Sampled when a package loads and used by RenderObject for objects with the override flag. A
    // race status that appears later shows at the next load.
    colourOverrideMode = FEGameLinkService::Get().RaceStatusExists() ? 1 : 0;
    return true;
}

// Also called by the wrapper's destructor for packages still loaded. Movies and render objects are
// let go while the package's objects can still be visited.
bool cFEngGameInterface::PackageUnloaded(FEPackage* package) {
    FEPackageMoviesService::Get().StopMovies(package);
    RenderObjectDisconnect disconnect;
    package->VisitObjects(&disconnect);
    FEPackageRecordsService::Get().PackageUnloaded(package);
    // Keeps drawing from pointing at a package that is going away.
    if (drawing == package) drawing = nullptr;
    return true;
}

void cFEngGameInterface::NotificationMessage(uint32_t message, FEObject* object, uint32_t controller,
                                             FEPackage* package) {
    for (uint32_t unhandled : kUnhandledNotifications)
        if (message == unhandled) return;
    FEPackageRecordsService::Get().DeliverToScreen(message, object, controller, package);
}

void cFEngGameInterface::FEngMsg(uint32_t message, FEObject* object, uint32_t controller,
                                 FEPackage* package) {
    FEPackageRecordsService::Get().ScreenSound(message, object, controller, package);
}

void cFEngGameInterface::BeginPackageRender(FEPackage* package) {
    FEGameLink& link = FEGameLinkService::Get();
    // Starts from true for each package; the tests below can only switch drawing off. RenderObject
    // reads the result until the next package begins.
    renderingOn = true;
    if (link.DiscErrorShown() && package->GetNameHash() != kDiscErrorPackage) renderingOn = false;
    const uint32_t solo = link.SoloPackageHash();
    if (solo != 0 && package->GetNameHash() != solo) renderingOn = false;
    if (!FEPackageRecordsService::Get().RendersPackage(package)) renderingOn = false;
    drawing = package;
    drawDepth = -999999;
}

uint32_t cFEngGameInterface::AssignRenderSlot(uint32_t context, FEObject* group) {
    cFEngRender* render = cFEngRender::Get();
    // Without a renderer the answer is 0, the same as for a group with no opacity.
    return render != nullptr ? render->AssignRenderSlot(context, group) : 0;
}

bool cFEngGameInterface::GetObjectMatrix(uint32_t context, float* matrix16) {
    if (context == 0) return FEGameInterface::GetObjectMatrix(0, matrix16); // identity
    cFEngRender* render = cFEngRender::Get();
    // Contexts past the slots have no matrix.
    if (render == nullptr || context >= cFEngRender::kSlotCount) return false;
    std::memcpy(matrix16, &render->GetSlot(context).matrix, 16 * sizeof(float));
    return true;
}

void cFEngGameInterface::RenderObjectList(FEObject** objects, uint32_t count) {
    // Runs from the last entry to the first, so the first entry is drawn last and lies over the
    // others. The unsigned countdown also copes with a count of 0.
    for (uint32_t i = count; i-- > 0;)
        RenderObject(objects[i]);
}

void cFEngGameInterface::RenderObject(FEObject* object) {
    // The override colour is written before the renderingOn test, so the object takes it even
    // while its package is not being drawn.
    if ((object->flags & FEObjFlag_ColorOverride) != 0)
        object->SetColor(FEColor::FromPacked(kOverrideColours[colourOverrideMode != 0 ? 1 : 0]), false);
    if (!renderingOn) return;
    if (cFEngRender* render = cFEngRender::Get()) render->RenderObject(object);
}

uint32_t cFEngGameInterface::GetPadState(uint32_t port) {
    return FEGameLinkService::Get().FrontEndPadBits(port);
}

void cFEngGameInterface::GetMouseState(FEMouseSample* sample) {
    const MouseState& mouse = TheMouseState;
    // Moves the origin from the top-left corner to the centre of the 640 x 480 screen: mouse
    // position (0, 0) becomes (-320, -240). OnCanvas in the renderer shifts the other way.
    sample->x = static_cast<int16_t>(mouse.x - 320);
    sample->y = static_cast<int16_t>(mouse.y - 240);
    sample->wheel = static_cast<int16_t>(mouse.wheel);
    sample->buttons =
        static_cast<uint16_t>((mouse.buttons[0].down != 0 ? 1 : 0) | (mouse.buttons[1].down != 0 ? 2 : 0));
}

bool cFEngGameInterface::IsPointInObject(int32_t x, int32_t y, FEObject* object) {
    if (object == nullptr) return false;
    float left = 0, top = 0, right = 0, bottom = 0;
    FEObjectGeometryService::Get().GetObjectBounds(object, &left, &top, &right, &bottom);
    const float px = static_cast<float>(x);
    const float py = static_cast<float>(y);
    // The edges are put in order first, since bounds with left above right would otherwise contain
    // no point. Points on an edge count as inside.
    return px >= (left < right ? left : right) && px <= (left < right ? right : left) &&
           py >= (top < bottom ? top : bottom) && py <= (top < bottom ? bottom : top);
}

bool cFEngGameInterface::IsObjectVisible(FEObject* object) {
    // Looks at the object's own flag; a hidden parent group is not considered here.
    return object != nullptr && (object->flags & FEObjFlag_Hidden) == 0;
}

// --- the pad record ----------------------------------------------------------

cFEngJoyInput::cFEngJoyInput() {
    // Chosen once, when the record is made; a later change of the controls setting does not alter
    // this queue.
    configKey = FEGameLinkService::Get().AlternativeControls() ? kConfigAlternative : kConfigDefault;
    queue = new ActionQueue(0, configKey, "FEng", false);
    queue->SetEnabled(false);
    // The queue starts out enabled, so EnsureFEActionQueueEnabled has nothing to do until
    // PopPackages has disabled it.
    queue->SetEnabled(true);
}

cFEngJoyInput::~cFEngJoyInput() {
    delete queue;
}

// --- the wrapper -------------------------------------------------------------

cFEng::cFEng() {
    mEngine = new FEngine;
    // The engine is given the address of a member. That holds because the destructor deletes the
    // engine in its body, before mGame is destroyed.
    mEngine->SetGameInterface(&mGame);
    // The front end reads one pad (the pad record holds port 0's queue
    // only) and the mouse, from the first update on.
    mEngine->SetPadCount(1);
    mEngine->Reset();
    mEngine->SetEnabled(true);
    mEngine->mouseOn = true;
}

cFEng::~cFEng() {
    // The packages still loaded go with the engine: their screens, movies and
    // render links are let go first, as an unload does, so that nothing keeps
    // a pointer into a package freed here.
    for (FEMinNode* n = mEngine->GetPackages().GetHead(); n != nullptr; n = n->next)
        mGame.PackageUnloaded(static_cast<FEPackage*>(n));
    delete mEngine;
}

cFEng* cFEng::Get() {
    return gFEng;
}

void cFEng::CreateFEng() {
    if (gFEng != nullptr) return;
    if (gJoy == nullptr) gJoy = new cFEngJoyInput;
    gFEng = new cFEng;
}

void cFEng::DestroyFEng() {
    // gFEng stays set while the destructor runs, so unload callbacks can still reach the wrapper
    // through Get. A second call finds null pointers and does nothing.
    delete gFEng;
    gFEng = nullptr;
    delete gJoy;
    gJoy = nullptr;
}

cFEngJoyInput* cFEng::JoyInput() {
    return gJoy;
}

void cFEng::MarkAllObjectsDirtyIfCreated() {
    if (gFEng != nullptr) gFEng->MarkAllObjectsDirty();
}

void cFEng::MarkAllObjectsDirty() {
    ObjectDirtySetter setter;
    for (FEMinNode* node = mEngine->GetPackages().GetHead(); node != nullptr; node = node->next)
        static_cast<FEPackage*>(node)->VisitObjects(&setter);
}

void cFEng::UpdateEngine(float frameSeconds) {
    // The fraction of a tick is dropped and not carried over: 0.0105 s is 12.6 ticks and counts as
    // 12. The time must not be negative, as the conversion to unsigned is undefined then.
    mEngine->Update(static_cast<uint32_t>(frameSeconds * 1200.0f));
}

void cFEng::UpdateEngineNow() {
    mEngine->Update(0);
}

int cFEng::ServiceMessages(int n) {
    return static_cast<int>(mEngine->ProcessMessages(n));
}

int cFEng::PopPackages(int n) {
    // Counted with the queued push and pop commands.
    const int count = mEngine->CountPackagesBelow(100);
    // With 3 packages, n = 2 queues 2 pops and leaves 1, while n = 5 or n = 0 queues 3 and leaves
    // none. The remainder is worked out from the count taken before the pops are queued.
    const int pops = n <= 0 ? count : (n < count ? n : count);
    for (int i = 0; i < pops; ++i)
        mEngine->QueuePopPackage();
    const int left = count - pops;
    if (left == 0 && gJoy != nullptr && gJoy->queue->IsEnabled()) {
        gJoy->queue->SetEnabled(false);
        gJoy->queue->Flush();
        // The releases flushed with the queue never come: a button held
        // now would stay held for the front end until pressed again.
        FEGameLinkService::Get().ClearFrontEndActions();
    }
    return left;
}

uint32_t cFEng::GetCurrentControllerMask() {
    FEGameLink& link = FEGameLinkService::Get();
    const int player = link.CurrentPlayer();
    // A player number above 3 stands for all four players, whose port bits are joined: ports 0 to
    // 3 give 0x0F. One player with an invalid port widens the mask to 0xFF.
    if (player <= 3) return PortBit(link.PlayerPort(player));
    uint32_t mask = 0;
    for (int p = 0; p < 4; ++p)
        mask |= PortBit(link.PlayerPort(p));
    return mask;
}

void cFEng::EnsureFEActionQueueEnabled() {
    if (gJoy == nullptr || gJoy->queue->IsEnabled()) return;
    gJoy->queue->SetEnabled(true);
    // Whatever the queue holds from before is dropped, so the new package does not react to old
    // input.
    gJoy->queue->Flush();
    FEGameLinkService::Get().ClearFrontEndActions();
}

void cFEng::PushPackage(const char* name, uint32_t callerValue) {
    EnsureFEActionQueueEnabled();
    if (GetGameFlowState() == kGameFlowState_Racing) FEGameLinkService::Get().HideHuds();
    // Stored under the name before the push is queued, so that the value is there whenever the
    // engine carries the push out.
    FEPackageRecordsService::Get().SetCallerValue(name, callerValue);
    mEngine->QueuePushPackage(name, GetCurrentControllerMask());
}

// Unlike PushPackage it neither enables the action queue nor hides the HUDs, and it passes a
// controller mask of 0.
void cFEng::PushPackageWithPriority(const char* name, int priority, uint32_t callerValue) {
    FEPackageRecordsService::Get().SetCallerValue(name, callerValue);
    mEngine->PushPackage(name, priority, 0, false);
}

void cFEng::PushModalPackage(const char* name, int controller, uint32_t callerValue) {
    EnsureFEActionQueueEnabled();
    FEPackageRecordsService::Get().SetCallerValue(name, callerValue);
    mEngine->PushModalPackage(name, PortBit(controller));
    // Further modal packages find the game already paused, and a push that left no modal package
    // must not pause it.
    if (mEngine->GetModalCount() != 1) return;
    // The first modal package pauses the game as a whole.
    RequestPause(true);
    FEGameLink& link = FEGameLinkService::Get();
    link.PauseCinematic(true);
    link.HideHuds();
    render::SoundPausesService::Get().SetPauseReason(true, kPauseAllSystems, "PauseAllSystems");
    // Records that the pause was requested here, so that PopModalPackageAndResume releases it
    // exactly once.
    mSystemsPaused = true;
}

void cFEng::PopModalPackageAndResume() {
    mEngine->PopModalPackage();
    // Resumes after the last modal package has gone, and only if a push had paused the game.
    if (mEngine->GetModalCount() != 0 || !mSystemsPaused) return;
    render::SoundPausesService::Get().SetPauseReason(false, kPauseAllSystems, "PauseAllSystems");
    ReleasePause();
    FEGameLink& link = FEGameLinkService::Get();
    link.PauseCinematic(false);
    // Input still queued for the modal package is dropped so that it does not reach the game or
    // the package underneath.
    if (gJoy != nullptr) gJoy->queue->Flush();
    link.ClearFrontEndActions();
    link.RootHandleEvent(4);
    mSystemsPaused = false;
}

void cFEng::UnloadPackage(const char* name) {
    if (FEPackage* package = mEngine->FindPackage(name)) mEngine->UnloadPackage(package);
}

FEPackage* cFEng::FindPackage(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    return FEPackageRecordsService::Get().FindLoaded(name);
}

bool cFEng::IsPackageLoaded(const char* name) {
    FEPackageRecords& records = FEPackageRecordsService::Get();
    // While the records do not exist the engine's own package list answers instead.
    if (!records.Exists()) return mEngine->FindPackage(name) != nullptr;
    return name != nullptr && records.FindLoaded(name) != nullptr;
}

// The controller word is where the message goes: -4 the package (its
// responses, then its message targets), -1 the game (the package's screen),
// or an object of the package. A code is no object, so it is never handed on
// as the message's sender.
void cFEng::QueueMessage(uint32_t message, const char* name, FEObject* controller, uint32_t mask) {
    const intptr_t target = reinterpret_cast<intptr_t>(controller);
    FEObject* sender = target >= FETarget_Engine && target <= 0 ? nullptr : controller;
    if (name != nullptr) {
        // A message for a package the engine does not know is dropped.
        if (FEPackage* package = mEngine->FindPackage(name))
            mEngine->QueueMessage(message, sender, package, target, mask);
        return;
    }
    for (FEMinNode* n = mEngine->GetPackages().GetHead(); n != nullptr; n = n->next)
        mEngine->QueueMessage(message, sender, static_cast<FEPackage*>(n), target, 0);
}

void cFEng::QueueMessageDefault(uint32_t message, const char* name, uint32_t mask) {
    QueueMessage(message, name, reinterpret_cast<FEObject*>(intptr_t(-1)), mask);
}

void cFEng::QueuePackageMessage(uint32_t message, const char* name, FEObject* controller) {
    QueueMessage(message, name,
                 controller != nullptr ? controller : reinterpret_cast<FEObject*>(intptr_t(-4)), 255);
}

// --- drawing -----------------------------------------------------------------

void RenderFrontEnd() {
    cFEng* feng = cFEng::Get();
    if (feng == nullptr || !feng->GetEngine()->enabled) return;
    feng->GetEngine()->Render();
    // Drawn after the engine's pass so that the cursor lies on top. The divided tick count is the
    // clock against which DrawMouseCursor measures its idle limit of 2.
    if (cFEngRender* render = cFEngRender::Get())
        render->DrawMouseCursor(TheMouseState.x, TheMouseState.y,
                                static_cast<float>(RealTimeTicks) / 4000.0f);
}

void InstallFrontEndDrawing() {
    // Static, because the service is given its address and the object must outlast this call.
    static FrontEndDrawingLink link;
    render::FrontEndDrawingService::Install(&link);
}
