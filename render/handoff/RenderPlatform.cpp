/*
 * Holds the one graphics system, engine and set of shared device objects, and carries them through
 * start, device reset and shutdown. Start runs in steps that feed each other: CreateGraphicsObject
 * fills the capabilities, mode list and options, ChooseDisplayMode settles the size, and
 * CreateDevice limits the options to the device and builds the resources. ResetDevice does its
 * work on the render thread alone; other threads leave a request flag. PlatformDeviceSide passes
 * the render thread's and window's calls on to these functions. State lives in file-level pointers
 * that are null until made, so most functions test them first.
 */
#include "render/handoff/RenderPlatform.h"

#include "core/Console.h"
#include "core/Timer.h"
#include "files/bFile.h"
#include "platform/sys/Atomic.h"
#include "platform/sys/Mutex.h"
#include "platform/sys/Process.h"
#include "platform/sys/Thread.h"
#include "render/device/DeviceSide.h"
#include "render/device/GammaRamp.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderThread.h"
#include "render/device/RenderWindow.h"
#include "render/device/VertexBufferManager.h"
#include "render/effects/Batches.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/Flares.h"
#include "render/frame/QuadRing.h"
#include "render/frame/RenderTargets.h"
#include "render/frame/ScreenPolygons.h"
#include "render/handoff/D3DEngine.h"
#include "render/handoff/ImmediateGeometry.h"
#include "render/handoff/PlatformTexture.h"
#include "render/handoff/QuadBatch.h"
#include "render/lighting/Sun.h"
#include "render/resources/PoseBatches.h"

#include <cstring>

namespace gfx = platform::gfx;
using platform::sys::AtomicExchange;
using platform::sys::AtomicLoad;

namespace {

// --- the platform object ------------------------------------------------------
gfx::IGfxSystem* sSystem = nullptr;
D3DEngine* sEngine = nullptr;
gfx::AdapterIdentifier sIdentifier{};
uint32_t sAdapter = 0;
// Width over height of the desktop; 0 means not recorded yet, and readers then ask the window
// instead.
float sDesktopAspect = 0.0f;
FlowTimer sFlowTimer{};
// Two targets for each of three sizes, at index size * 2 + pair: 0 and 1 are half the screen, 2
// and 3 a quarter, 4 and 5 an eighth of its width and height.
ReducedTarget sReduced[kReducedTargetCount];
gfx::ITexture* sWhite = nullptr;
FogRecord* sFog = nullptr;
// Owned here and also registered through SetBufferManager, so both pointers have to be cleared
// together.
render::eD3DBufferManager* sBuffers = nullptr;

// The mutex is built on the first call, which the language makes thread-safe, so it does not
// depend on the order in which static objects of different source files are initialised.
platform::sys::Mutex& TheMutex() {
    static platform::sys::Mutex mutex;
    return mutex;
}

gfx::IGfxDevice* Device() {
    return sEngine != nullptr ? sEngine->Device() : nullptr;
}

// Each size is halved from the one before, rounding down and stopping at 1: a 1366x768 screen
// gives 683x384, 341x192 and 170x96.
void CreateReducedTargets() {
    gfx::IGfxDevice* device = Device();
    if (device == nullptr) return;
    uint32_t width = uint32_t(RenderPlatform::ScreenWidth());
    uint32_t height = uint32_t(RenderPlatform::ScreenHeight());
    for (int size = 0; size < 3; ++size) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        for (int pair = 0; pair < 2; ++pair) {
            ReducedTarget& t = sReduced[size * 2 + pair];
            if (gfx::Failed(device->CreateTexture(width, height, 1, gfx::kUsageRenderTarget,
                                                  gfx::Format::A8R8G8B8, gfx::Pool::Default, &t.texture))) {
                ConsolePrintf("RenderPlatform: reduced render target %ux%u could not be created\n", width,
                              height);
                // A failed target keeps its intended size but has no texture, so users must test
                // the texture and not the size.
                t.texture = nullptr;
            }
            t.width = width;
            t.height = height;
        }
    }
}

void ReleaseReducedTargets() {
    for (ReducedTarget& t : sReduced)
        ReleaseHeld(t.texture);
}

// Made in the managed pool, which survives a device reset, so the reset path neither releases nor
// recreates it. A second call keeps the existing texture.
void CreateWhiteTexture() {
    gfx::IGfxDevice* device = Device();
    if (device == nullptr || sWhite != nullptr) return;
    if (gfx::Failed(device->CreateTexture(1, 1, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &sWhite))) {
        sWhite = nullptr;
        return;
    }
    gfx::LockedRect rect;
    if (gfx::Succeeded(sWhite->LockRect(0, &rect, 0)) && rect.bits != nullptr) {
        // One A8R8G8B8 texel is four bytes, so all bits set gives opaque white.
        std::memset(rect.bits, 0xFF, 4);
        sWhite->UnlockRect(0);
    }
}

// Every resource in the DEFAULT pool, in the order the reset releases them.
void ReleaseDefaultPool() {
    render::ReleaseQuadRingBuffers();
    render::ReleaseSunQueries();
    // The polygon queue's and the quad batches' vertex blocks are the buffer
    // manager's, which keeps them over the reset.
    if (sBuffers != nullptr) sBuffers->ReleaseDeviceBuffers();
    ReleaseReducedTargets();
    render::ReleaseSpareVertexBuffer();
    render::ReleaseFlareBatch();
    render::ReleaseDecalBatches();
    // The engine is used without a test: ResetDevice has already made sure that it and its device
    // exist.
    sEngine->ReleaseEventQuery();
    render::ReleaseSortedQuadBatch();
    render::ReleaseImmediateGeometryBuffers();
    render::ReleaseRenderTargets();
    LoseAllEffects();
}

// ... and recreate them.
void RecreateDefaultPool() {
    // The device is dereferenced at once, so this may run only while one exists, after a
    // successful Reset.
    gfx::IGfxDevice& device = *Device();
    render::CreateRenderTargets();
    CreateReducedTargets();
    render::CreateSortedQuadBatch(device);
    sEngine->ApplyDefaultState(RenderPlatform::Options());
    sEngine->CreateEventQuery();
    ResetAllEffects();
    // A failure here is only reported; the reset carries on with the remaining resources.
    if (sBuffers != nullptr && !sBuffers->RestoreDeviceBuffers())
        ConsolePrintf("RenderPlatform: the model vertex buffers could not be made again\n");
    render::CreateSpareVertexBuffer();
    render::RecreateQuadRingBuffers();
    render::CreateDecalBatch(0, 1024, "SKID_COMBINED");
    render::CreateDecalBatch(1, 512, "SCRAPE_COMBINED");
    render::CreateFlareBatch();
    render::CreateImmediateGeometryBuffers(device);
    render::CreateSunQueries();
}

// Everything the device side made, released before the device itself.
void ReleaseDeviceSide() {
    // Without an engine nothing was made. With an engine but no device, the device resources are
    // skipped, while the fog record and the engine's own hold are still let go.
    if (sEngine == nullptr) return;
    if (Device() != nullptr) {
        render::ReleaseAllPlatformTextures();
        render::ReleaseRenderTargets();
        render::ReleaseMainQuadBatch();
        render::ReleasePoseBatches();
        render::ReleaseFlareBatch();
        sEngine->ReleaseEventQuery();
        // The rest of what creation made, so that no device object outlives
        // the device.
        render::ReleaseDecalBatches();
        render::DestroyWorldDecalBatches();
        render::ReleaseSortedQuadBatch();
        render::ReleaseImmediateGeometryBuffers();
        render::ReleaseQuadRingBuffers();
        render::ReleaseSpareVertexBuffer();
        render::ReleaseSunQueries();
        render::DestroyPolygonQueue();
        // The effects go too: their declarations are device objects.
        ShutdownEffects();
        ReleaseReducedTargets();
        ReleaseHeld(sWhite);
        // The registered pointer is cleared before the delete so that it never refers to a
        // destroyed manager.
        render::SetBufferManager(nullptr);
        delete sBuffers;
        sBuffers = nullptr;
    }
    delete sFog;
    sFog = nullptr;
    // Comes after the resource releases above, which still need the device. The engine object
    // itself stays allocated; ResetPlatformState deletes it.
    sEngine->Release();
    render::SetRenderDevice(nullptr);
    render::SetRenderThread(nullptr);
}

// The platform as the render thread and the window drive it.
class PlatformDeviceSide final : public render::DeviceSide {
public:
    void CreateGraphicsObject() override { RenderPlatform::CreateGraphicsObject(); }
    void SelectDisplayMode() override { RenderPlatform::ChooseDisplayMode(); }
    void DisplaySize(int32_t& width, int32_t& height) override {
        width = RenderPlatform::ScreenWidth();
        height = RenderPlatform::ScreenHeight();
    }
    bool CreateDevice() override { return RenderPlatform::CreateDevice(); }
    void RecordDesktopAspect() override { RenderPlatform::RecordDesktopAspect(); }
    float ScreenAspect() override { return RenderPlatform::ScreenAspect(); }
    // ResetDevice's result is dropped, which loses nothing because it returns 0 on every path.
    void ResetDevice() override { RenderPlatform::ResetDevice(); }
    void Shutdown() override { RenderPlatform::Shutdown(); }
};

} // namespace

volatile uint8_t RenderPlatform::ScreenshotRequested = 0;

namespace RenderPlatform {

// Takes over the caller's reference: no reference is added, and the system held before is
// released. Passing the same pointer again must not release it, hence the comparison; null simply
// drops the current one.
void SetGraphicsSystem(gfx::IGfxSystem* system) {
    if (sSystem != nullptr && sSystem != system) sSystem->Release();
    sSystem = system;
}

gfx::IGfxSystem* GraphicsSystem() {
    return sSystem;
}

D3DEngine& Engine() {
    // Made on first use by whichever function asks first. There is no lock, so the first call must
    // not race with another.
    if (sEngine == nullptr) sEngine = new D3DEngine(Windowed);
    return *sEngine;
}

platform::sys::Mutex& PlatformMutex() {
    return TheMutex();
}

const gfx::Caps& DeviceCaps() {
    return Engine().DeviceCaps();
}

const gfx::AdapterIdentifier& AdapterIdentifier() {
    return sIdentifier;
}

uint32_t AdapterIndex() {
    return sAdapter;
}

void CreateGraphicsObject() {
    D3DEngine& e = Engine();
    // The engine may have been made earlier by any call to Engine(), so the window setting is
    // passed again before the mode list is built from it.
    e.SetWindowed(Windowed);
    if (sSystem != nullptr) {
        if (gfx::Failed(sSystem->GetDeviceCaps(sAdapter, gfx::DeviceType::Hal, &e.MutableCaps())))
            e.MutableCaps() = gfx::Caps{};
        // A failed query leaves an all-zero identifier, so the default row below is then chosen
        // for device id 0.
        if (gfx::Failed(sSystem->GetAdapterIdentifier(sAdapter, &sIdentifier))) sIdentifier = {};
        // Terminates the text whatever the driver wrote, so it can be read as a string.
        sIdentifier.description[sizeof sIdentifier.description - 1] = '\0';
    } else {
        ConsolePrintf("RenderPlatform: no graphics system\n");
    }
    BuildDisplayModeList();
    RenderOptions& options = Options();
    // The stored options come first because firstTime is read from them. A default row then
    // replaces the whole record, size and refresh rate included, and the derived options are
    // computed last so that they follow whichever values won.
    ReadOptionsFromRegistry(options);
    if (options.firstTime != 0 || SafeMode)
        options = kDefaultOptionRows[DefaultRowForAdapter(SafeMode, sIdentifier.deviceId)];
    ApplyDerivedOptions(options);
}

void ChooseDisplayMode() {
    const RenderOptions& o = Options();
    // Two steps: the search picks an index from the wanted size, then SetDisplayMode writes the
    // found mode's real size and rate back into the options.
    SetDisplayMode(SelectDisplayMode(o.width, o.height, o.refresh));
}

void BuildDisplayModeList() {
    D3DEngine& e = Engine();
    e.Modes().clear();
    // An index into the old list means nothing in the new one, so the selection is dropped with
    // it. Without a graphics system the list stays empty.
    e.SetSelectedMode(-1);
    if (sSystem != nullptr) BuildDisplayModes(*sSystem, sAdapter, e.Windowed() != 0, e.Modes());
}

// Marks the chosen entry as selected but leaves the options as they are; SetDisplayMode is the one
// that updates them.
int32_t SelectDisplayMode(int32_t width, int32_t height, int32_t refresh) {
    D3DEngine& e = Engine();
    const float aspect = sDesktopAspect > 0.0f ? sDesktopAspect : DesktopAspect(sAdapter);
    const int32_t index = ChooseDisplayModeIndex(e.Modes(), width, height, refresh, aspect);
    e.SetSelectedMode(index);
    return index;
}

void SetDisplayMode(int32_t index) {
    D3DEngine& e = Engine();
    e.SetSelectedMode(index);
    const DisplayModeEntry* mode = e.SelectedEntry();
    // An index that selects no entry leaves the options' size and refresh rate unchanged.
    if (mode == nullptr) return;
    RenderOptions& o = Options();
    o.width = int32_t(mode->width);
    o.height = int32_t(mode->height);
    o.refresh = int32_t(mode->refreshRate);
}

uint32_t DisplayModeCount() {
    return uint32_t(Engine().Modes().size());
}

// Returns false for an index past the end and then leaves out untouched.
bool GetDisplayMode(uint32_t index, DisplayModeEntry& out) {
    const std::vector<DisplayModeEntry>& modes = Engine().Modes();
    if (index >= modes.size()) return false;
    out = modes[index];
    return true;
}

int32_t CurrentDisplayModeIndex() {
    return Engine().SelectedMode();
}

bool CurrentDisplayMode(DisplayModeEntry& out) {
    const DisplayModeEntry* mode = Engine().SelectedEntry();
    if (mode == nullptr) return false;
    out = *mode;
    return true;
}

float DesktopAspect(uint32_t) {
    int32_t width = 0, height = 0;
    Window().DesktopSize(width, height);
    // A desktop height of 0 would divide by zero, so 4:3 is assumed.
    if (height == 0) return 1.3333334f;
    return float(width) / float(height);
}

float RecordedDesktopAspect() {
    return sDesktopAspect;
}

// Once recorded, the full-screen aspect and the mode search use this value, and later changes of
// the desktop size no longer affect them.
void RecordDesktopAspect() {
    sDesktopAspect = DesktopAspect(sAdapter);
}

int32_t ScreenWidth() {
    const DisplayModeEntry* mode = Engine().SelectedEntry();
    const int32_t option = Options().width;
    // In a window, or with no mode selected, a positive option wins, then the mode's width, then
    // 640. In full screen with a mode selected the option is ignored: an option of 1024 with a
    // 1920 wide mode gives 1920.
    if (Windowed != 0 || mode == nullptr)
        return option > 0 ? option : (mode != nullptr ? int32_t(mode->width) : 640);
    return int32_t(mode->width);
}

int32_t ScreenHeight() {
    const DisplayModeEntry* mode = Engine().SelectedEntry();
    const int32_t option = Options().height;
    if (Windowed != 0 || mode == nullptr)
        return option > 0 ? option : (mode != nullptr ? int32_t(mode->height) : 480);
    return int32_t(mode->height);
}

float ScreenAspect() {
    // Full screen uses the desktop's shape and not the mode's: a 1024x768 mode on a 1920x1080
    // desktop gives about 1.78.
    if (Windowed == 0) return sDesktopAspect > 0.0f ? sDesktopAspect : DesktopAspect(sAdapter);
    const DisplayModeEntry* mode = Engine().SelectedEntry();
    if (mode != nullptr && mode->height != 0) return float(mode->width) / float(mode->height);
    return float(ScreenWidth()) / float(ScreenHeight());
}

bool IsWideScreen() {
    // The limit lies just above 4:3 (1.3333), so 4:3 and 5:4 do not count as wide, while 16:10
    // (1.6) and 16:9 do.
    return ScreenAspect() > 1.34f;
}

bool CreateDevice() {
    // The maxima are built from the capabilities CreateGraphicsObject read, and the options are
    // lowered to them before they shape the device.
    BuildOptionMaxima(DeviceCaps(), sSystem, sAdapter);
    ClampOptionsToDevice();
    D3DEngine& e = Engine();
    RenderOptions& options = Options();
    void* window = Window().NativeHandle();
    gfx::Result result = gfx::kFail;
    if (sSystem != nullptr) {
        result = e.CreateDevice(*sSystem, sAdapter, window, options);
        if (gfx::Failed(result)) {
            // Once more without anti-aliasing.
            options.fsaaLevel = 0;
            // The options are a reference to the live record, so anti-aliasing stays off after
            // this second try: later resets use 0, and Shutdown stores it.
            result = e.CreateDevice(*sSystem, sAdapter, window, options);
        }
    }
    gfx::IGfxDevice* device = e.Device();
    if (gfx::Failed(result) || device == nullptr) {
        ConsolePrintf("RenderPlatform: CreateDevice failed (0x%08X)\n", uint32_t(result));
        platform::sys::ShowMessageBox(WindowTitle(),
                                      "The graphics device could not be created. The game will close.");
        return false;
    }
    // The calling thread becomes the render thread, the one on which ResetDevice will act, so this
    // function must be called there. Thread and device are registered before the resources are
    // made, since several of the creators below take no device argument.
    render::SetRenderThread(platform::sys::Thread::Current());
    render::SetRenderDevice(device);

    render::CreateRenderTargets();
    InitEffects(device);
    // A shaderDetail of 1 selects level 3; any other value selects level 2.
    SetEffectDetailLevels(options.shaderDetail == 1 ? 3 : 2, options.shadowDetail);
    e.CreateEventQuery();
    render::TheGammaRamp().Apply(*device);
    render::CreateImmediateGeometryBuffers(*device);
    render::CreateSortedQuadBatch(*device);
    render::CreateQuadRing(8000, 2000);
    CreateReducedTargets();
    render::CreateSpareVertexBuffer();
    // The fog record and the buffer manager are made only when absent, while the fog's entry 10 is
    // set each time.
    if (sFog == nullptr) sFog = new FogRecord{};
    sFog->values[10] = 1.0f;
    CreateWhiteTexture();
    if (sBuffers == nullptr) {
        sBuffers = new render::eD3DBufferManager(*device);
        render::SetBufferManager(sBuffers);
    }
    // Raised last, so a thread that sees stage 2 finds the resources above already made.
    AtomicExchange(&RenderStartupStage, 2);
    return true;
}

int ResetDevice() {
    if (!render::IsRenderThread()) {
        // Another thread only leaves the request and wakes the waiters; the reset has not happened
        // when this returns.
        AtomicExchange(&ResetRequested, 1);
        WakeRenderWaiters();
        return 0;
    }
    D3DEngine& e = Engine();
    if (e.Device() == nullptr) {
        // With no device there is nothing to reset, so the request is dropped instead of being
        // retried for ever.
        AtomicExchange(&ResetRequested, 0);
        return 0;
    }
    // Still lost: the request stays and the idle wait tries again.
    if (e.TestDevice() == gfx::kDeviceLost) return 0;

    // Cleared before the wait and the releases, so that code testing this flag stops using the
    // resources first.
    AtomicExchange(&ResourcesUsable, 0);
    // A frame build may still queue records that use the resources about to
    // be released, so the reset waits for it to end. A build that waits for
    // the render thread itself (a flush of deferred work, the frame it hands
    // over) would never end while this thread spins: the reset then gives
    // way and stays requested, and the render thread serves the build first.
    while (AtomicLoad(&BuildingFrame) != 0) {
        if (AtomicLoad(&FramePending) != 0) {
            AtomicExchange(&ResetRequested, 1);
            return 0;
        }
        RenderYield();
    }

    // In the Direct3D 9 model followed here, Reset fails while any default pool resource is still
    // held, so all are released first and made again afterwards.
    ReleaseDefaultPool();
    e.BuildPresentParameters(Options());
    // A copy is passed because Direct3D's Reset may write to the structure; the engine's own
    // parameters stay as built.
    gfx::PresentParameters parameters = e.PresentParameters();
    const gfx::Result result = e.Device()->Reset(&parameters);
    if (gfx::Failed(result)) {
        ConsolePrintf("RenderPlatform: Reset failed (0x%08X)\n", uint32_t(result));
        // The resources are already gone and there is no way back to the old device state, so the
        // process ends.
        platform::sys::EndProcess(0);
    }
    RecreateDefaultPool();
    // Set only after every resource has been recreated, the reverse of the order at the start of
    // the reset.
    AtomicExchange(&ResourcesUsable, 1);
    e.SetRecreatedFlag(1.0f);
    // The back buffer's picture is gone with the reset: the next frame is
    // drawn whole.
    AtomicExchange(&RepaintRequested, 1);
    AtomicExchange(&ResetRequested, 0);
    return 0;
}

void Shutdown() {
    // The options are stored first. Storing also sets firstTime to 0, so the next start keeps them
    // instead of taking a default row, unless it runs in safe mode.
    WriteOptionsToRegistry(Options());
    ReleaseDeviceSide();
    // The system goes after the device side, whose device was created through it.
    if (sSystem != nullptr) sSystem->Release();
    sSystem = nullptr;
}

void ApplyGammaIfDirty() {
    if (gfx::IGfxDevice* device = Device()) render::TheGammaRamp().ApplyIfDirty(*device);
}

const ReducedTarget& ReducedRenderTarget(int index) {
    static const ReducedTarget kNone{};
    // An index outside the table gives a shared empty target instead of failing, so callers can
    // test its texture for null.
    if (index < 0 || index >= kReducedTargetCount) return kNone;
    return sReduced[index];
}

gfx::IQuery* EventQuery() {
    return sEngine != nullptr ? sEngine->EventQuery() : nullptr;
}

gfx::ITexture* WhiteTexture() {
    return sWhite;
}

FogRecord* Fog() {
    return sFog;
}

void SetFileThreadRunning(bool running) {
    if (running)
        QueuedFileThread::Resume();
    else
        QueuedFileThread::Suspend();
}

void InitFlowTimer() {
    // Starts from the current tick count, with state -1 and both counters at 0.
    sFlowTimer.timestamp = RealTimeTicks;
    sFlowTimer.state = -1;
    sFlowTimer.counterA = 0;
    sFlowTimer.counterB = 0;
    sFlowTimer.limit = 10;
}

FlowTimer& GetFlowTimer() {
    return sFlowTimer;
}

render::DeviceSide& TheDeviceSide() {
    // One object without data of its own serves all callers; it is built on the first call.
    static PlatformDeviceSide side;
    return side;
}

void ResetPlatformState() {
    // Must come before the engine is deleted, because it works through sEngine. The next call to
    // Engine() then makes a new one with the Windowed value of that moment.
    ReleaseDeviceSide();
    delete sEngine;
    sEngine = nullptr;
    if (sSystem != nullptr) sSystem->Release();
    sSystem = nullptr;
    sIdentifier = {};
    sAdapter = 0;
    sDesktopAspect = 0.0f;
    sFlowTimer = FlowTimer{};
    ScreenshotRequested = 0;
    render::TheGammaRamp() = render::GammaRamp{};
    ResetOptionsState();
}

} // namespace RenderPlatform
