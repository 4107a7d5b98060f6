#pragma once
// The render platform: the one object that owns the graphics system, the
// engine with its device, the options and the shared words; device creation,
// the device-lost recovery (reset) and the shutdown of the device side. The
// program entry installs it as the renderer's device side
// (render/device/DeviceSide.h), through which the render thread and the
// window reach it. Everything here runs on the render thread, except the
// reset request, which any thread may raise, and the option reads and
// changes.
#include "platform/gfx/GfxDevice.h"
#include "render/device/DisplayModes.h"
#include "render/handoff/RenderOptions.h"

#include <cstdint>

class D3DEngine;

namespace render {
class DeviceSide;
}

namespace platform::sys {
class Mutex;
}

// The flow-timing record the game flow uses.
struct FlowTimer {
    uint32_t timestamp;
    int32_t state;
    uint16_t counterA;
    uint16_t counterB;
    uint16_t limit;
};

// The fog record: eleven floats the drawing code fills, the last 1.0.
struct FogRecord {
    float values[11];
};
static_assert(sizeof(FogRecord) == 44);

// A reduced render-target texture and its level 0.
struct ReducedTarget {
    platform::gfx::ITexture* texture = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};
constexpr int kReducedTargetCount = 6; // three sizes, two each

namespace RenderPlatform {

// The graphics system the platform drives (not owned). Must be set before
// the window is made; without one no device can be created.
void SetGraphicsSystem(platform::gfx::IGfxSystem* system);
platform::gfx::IGfxSystem* GraphicsSystem();
D3DEngine& Engine();
platform::sys::Mutex& PlatformMutex();

// Window creation: the adapter's capabilities and identifier, the mode list,
// the options (default row on a first run or in safe mode, derived options)
// and the display mode.
void CreateGraphicsObject();
void ChooseDisplayMode();
const platform::gfx::Caps& DeviceCaps();
const platform::gfx::AdapterIdentifier& AdapterIdentifier();
uint32_t AdapterIndex();

// Device and device resources; false when the device cannot be created even
// without anti-aliasing (a message is shown; the caller stops in order).
bool CreateDevice();
// The reset: on any thread but the render thread it only raises the
// request. On the render thread it returns with the request still raised
// while the device is lost or a frame build waits for the render thread;
// otherwise it releases and recreates every DEFAULT-pool resource. Returns 0.
int ResetDevice();
// Options written, device resources, device and graphics object released.
void Shutdown();

// The display-mode list and its selection.
void BuildDisplayModeList();
int32_t SelectDisplayMode(int32_t width, int32_t height, int32_t refresh);
void SetDisplayMode(int32_t index);
uint32_t DisplayModeCount();
bool GetDisplayMode(uint32_t index, DisplayModeEntry& out);
int32_t CurrentDisplayModeIndex();
bool CurrentDisplayMode(DisplayModeEntry& out);

float DesktopAspect(uint32_t adapter);
// The recorded desktop aspect (0 until the render thread starts).
float RecordedDesktopAspect();
void RecordDesktopAspect();
int32_t ScreenWidth();
int32_t ScreenHeight();
float ScreenAspect();
bool IsWideScreen();

// Rebuilds the gamma ramp and sets it when the brightness changed (the end
// of a frame).
void ApplyGammaIfDirty();
// The resources the platform makes at device creation.
const ReducedTarget& ReducedRenderTarget(int index);
platform::gfx::IQuery* EventQuery();
platform::gfx::ITexture* WhiteTexture();
FogRecord* Fog();

void SetFileThreadRunning(bool running);
void InitFlowTimer();
FlowTimer& GetFlowTimer();
extern volatile uint8_t ScreenshotRequested;

// The platform as the renderer's device side, for the program entry to
// install.
render::DeviceSide& TheDeviceSide();
// Back to a fresh platform: device side released, options and words at
// their defaults (tests).
void ResetPlatformState();

} // namespace RenderPlatform
