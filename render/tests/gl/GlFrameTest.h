#pragma once
// The renderer as the program starts it, on the OpenGL device: the render
// thread makes the game window (640 x 480) and the device, the renderer's
// start-up step gives the frame build its frame memory and resources, and
// frames go through the hand-off. What the device presents last is kept for
// the test to look at. Without a display the test is skipped (failed when
// TARMAC_REQUIRE_DISPLAY is set).
#include "files/writers/BundleWriter.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/settings/MemorySettingsStore.h"
#include "platform/window/SdlWindow.h"
#include "render/device/DeviceSide.h"
#include "render/device/RenderServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace render::gltest {

// What the present's gamma ramp and the filtering may move a channel by.
constexpr int kTolerance = 24;
// The largest difference of the red, green and blue channels of two
// 0xAARRGGBB colours.
int Distance(uint32_t a, uint32_t b);

class GlFrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The game window the render thread makes; a test may give its own.
    virtual std::unique_ptr<platform::window::SdlWindow> MakeWindow();
    // The cameras of the views while the renderer runs (none: the null one).
    ViewCameras* cameras = nullptr;
    // Render option values the settings store holds before the renderer
    // reads its options ({registry name, value}; "FirstTime" 0 keeps them).
    std::vector<std::pair<const char*, uint32_t>> optionSettings;

    // Loads a bundle in place through the bundle loader and waits for its
    // packs' device objects, made on the render thread before the next frame.
    // It is unloaded when the test ends.
    void LoadBundle(const FileWriters::Bytes& bytes);
    // Frames through the hand-off, each after BeforeFrame (the game's part
    // of the frame); the last one presented, top row first.
    void Frames(int count);
    virtual void BeforeFrame() {}
    // The presented pixel nearest (px, py); 0 outside the picture.
    uint32_t Pixel(float px, float py) const;
    // Where a world point lands on the presented picture through the player
    // view's projection of the last frame.
    void ProjectPoint(float x, float y, float z, float& px, float& py) const;

    platform::gfx::gl::GlDevice* device = nullptr;
    bool started = false;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> picture;

private:
    platform::settings::MemorySettingsStore settings_;
    std::unique_ptr<platform::window::SdlWindow> window_;
    std::unique_ptr<DeviceSideService::Scoped> deviceInstalled_;
    std::unique_ptr<ViewCamerasService::Scoped> camerasInstalled_;
    void* bundle_ = nullptr;
    int bundleSize_ = 0;
};

} // namespace render::gltest
