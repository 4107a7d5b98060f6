#pragma once
// A recording device installed as the renderer's, with a stand-in render
// thread that never runs, so that flushes run the queued device commands on
// the calling (game) thread. Stop releases every platform texture and checks
// that no device object is left.
#include "platform/gfx/RecordingDevice.h"
#include "render/device/RenderDeviceContext.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/PlatformTexture.h"
#include "render/handoff/RenderOptions.h"
#include "render/tests/StandInThread.h"

#include <gtest/gtest.h>

namespace render {

struct TextureDevice {
    void Start(platform::gfx::RecordingScript script = {}) {
        using namespace platform::gfx;
        system = new RecordingSystem(script);
        PresentParameters pp;
        ASSERT_EQ(system->CreateDevice(0, DeviceType::Hal, nullptr, 0, &pp, &base), kOk);
        device = system->LastDevice();
        SetRenderDevice(device);
        SetRenderThread(other.get());
    }
    void Stop() {
        SetRenderThread(nullptr);
        RunDeferredCommandsNow();
        ReleaseAllPlatformTextures();
        RenderPlatform::ResetOptionsState();
        SetRenderDevice(nullptr);
        EXPECT_EQ(device->LiveTotal(), 0u);
        base->Release();
        system->Release();
    }
    platform::gfx::RecordingSystem* system = nullptr;
    platform::gfx::IGfxDevice* base = nullptr;
    platform::gfx::RecordingDevice* device = nullptr;
    StandInThread other;
};

} // namespace render
