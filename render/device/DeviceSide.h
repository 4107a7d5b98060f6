#pragma once
// The renderer's device side as the render thread and the game window drive
// it: the graphics object and the display mode chosen while the window is
// made, the window's size, the device made once the window exists, the
// device reset the render thread runs while one is requested, the shutdown
// and the screen's shape. The program entry installs the render platform
// (render/handoff/RenderPlatform.h); tests install their own. Until then the
// null device side answers: nothing is made, the window is 640 x 480 and the
// device counts as made.
#include "core/Service.h"

#include <cstdint>

namespace render {

class DeviceSide {
public:
    virtual ~DeviceSide() = default;
    // Window creation: the graphics object with the adapter's capabilities,
    // the mode list and the options; then the display mode.
    virtual void CreateGraphicsObject() = 0;
    virtual void SelectDisplayMode() = 0;
    // The size of the window's client area.
    virtual void DisplaySize(int32_t& width, int32_t& height) = 0;
    // The device and its resources; false when the device cannot be made.
    virtual bool CreateDevice() = 0;
    // Keeps the desktop's shape for ScreenAspect.
    virtual void RecordDesktopAspect() = 0;
    virtual float ScreenAspect() = 0;
    // Run by the render thread's idle wait while a reset is requested; it
    // clears the request once the reset is done.
    virtual void ResetDevice() = 0;
    // The options written, the device and the graphics object released.
    virtual void Shutdown() = 0;
};

class NullDeviceSide final : public DeviceSide {
public:
    void CreateGraphicsObject() override {}
    void SelectDisplayMode() override {}
    void DisplaySize(int32_t& width, int32_t& height) override;
    bool CreateDevice() override { return true; }
    void RecordDesktopAspect() override {}
    // The window backend's desktop shape, 4:3 when it reports none.
    float ScreenAspect() override;
    // There is nothing to reset: the request is cleared.
    void ResetDevice() override;
    void Shutdown() override {}
};

using DeviceSideService = Service<DeviceSide, NullDeviceSide>;

} // namespace render
