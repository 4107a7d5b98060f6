/*
 * Gives the fallback answers of a renderer without a device, taking the screen's shape from the
 * window backend.
 */
#include "render/device/DeviceSide.h"

#include "platform/sys/Atomic.h"
#include "render/device/RenderWindow.h"

namespace render {

void NullDeviceSide::DisplaySize(int32_t& width, int32_t& height) {
    width = 640;
    height = 480;
}

float NullDeviceSide::ScreenAspect() {
    int32_t width = 0, height = 0;
    RenderPlatform::Window().DesktopSize(width, height);
    // Testing both sides keeps a zero height out of the division; 1920 x 1080 gives about 1.78.
    return width > 0 && height > 0 ? float(width) / float(height) : 4.0f / 3.0f;
}

void NullDeviceSide::ResetDevice() {
    platform::sys::AtomicExchange(&RenderPlatform::ResetRequested, 0);
}

} // namespace render
