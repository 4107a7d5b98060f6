#pragma once
// The renderer's thread identity and the device it drives. Device calls are
// made only on the render thread; before the render thread runs its frame
// loop, and on the render thread itself, device work requested by the game
// thread runs at once on the calling thread (the device is used by one thread
// only at that time); once the loop runs, it goes through the frame hand-off
// (render/handoff/FrameHandOff.h).
#include "platform/gfx/GfxDevice.h"
#include "render/device/RenderWindow.h"

#include <cstdint>

namespace platform::sys {
class Thread;
}

namespace render {

// The thread allowed to call the device. Without one set here, the game
// main's render thread once it has been started; before that every thread
// counts as the render thread.
void SetRenderThread(platform::sys::Thread* thread);
bool IsRenderThread();

// The device of the running engine (no reference held), or null.
void SetRenderDevice(platform::gfx::IGfxDevice* device);
platform::gfx::IGfxDevice* RenderDevice();

// Set by the game thread while it builds a frame; a device reset waits for it
// to clear. Cleared while a reset releases and recreates device resources.
using RenderPlatform::BuildingFrame;
using RenderPlatform::ResourcesUsable;

// True when the render thread runs its frame loop and the caller is another
// thread: device work then goes through the hand-off.
bool HandOffActive();

} // namespace render
