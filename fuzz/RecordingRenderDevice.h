#pragma once
// The renderer's targets draw into a recording device: made once, with a
// render thread that never runs, so queued device commands run on the
// calling thread, and the texture handle pool the texture records need. Each
// call clears the device's logs, so a long campaign does not pile them up.
#include "platform/gfx/RecordingDevice.h"
#include "platform/sys/Thread.h"
#include "render/device/RenderDeviceContext.h"
#include "render/handoff/PlatformTexture.h"

#include <cstdlib>

namespace fuzz {

inline void StartRecordingRenderDevice() {
    using namespace platform::gfx;
    static RecordingDevice* recording = [] {
        auto* system = new RecordingSystem();
        PresentParameters pp;
        IGfxDevice* device = nullptr;
        if (system->CreateDevice(0, DeviceType::Hal, nullptr, 0, &pp, &device) != kOk) std::abort();
        render::SetRenderDevice(device);
        render::SetRenderThread(platform::sys::Thread::Create([](void*) -> uint32_t { return 0; }, nullptr));
        render::CreateTextureHandlePool();
        return system->LastDevice();
    }();
    recording->ClearRecords();
}

} // namespace fuzz
