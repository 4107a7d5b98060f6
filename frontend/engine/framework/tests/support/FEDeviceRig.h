#pragma once
// A headless recording device under the frame build with the front end
// drawing into it, for the life of the rig.
#include "platform/gfx/RecordingDevice.h"
#include "render/frame/QuadRing.h"

#include <vector>

namespace fetest {

class FEDeviceRig {
public:
    FEDeviceRig();
    ~FEDeviceRig();
    FEDeviceRig(const FEDeviceRig&) = delete;
    FEDeviceRig& operator=(const FEDeviceRig&) = delete;

    // Builds one frame (its records run at once) and returns the vertices of
    // its last draw from memory.
    std::vector<render::QuadVertex> DrawFrame();
    platform::gfx::RecordingDevice* Device() { return mSystem->LastDevice(); }

private:
    platform::gfx::RecordingSystem* mSystem = nullptr;
    platform::gfx::IGfxDevice* mBase = nullptr;
};

} // namespace fetest
