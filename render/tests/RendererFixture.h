#pragma once
// A fresh renderer for each test: the renderer's process-wide state back at
// its load-time values, a headless window of its own, and the services the
// renderer takes from elsewhere at their null implementations unless the
// test puts its own in place with their scoped installers.
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "game/main/MainLoop.h"
#include "platform/sys/Atomic.h"
#include "platform/window/NullWindow.h"
#include "render/device/DeviceSide.h"
#include "render/device/MouseState.h"
#include "render/device/RenderServices.h"
#include "render/device/RenderThread.h"
#include "render/device/RenderWindow.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/RendererStart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override {
        ResetAll();
        RenderPlatform::SetWindow(nullptr);
    }
    void ResetAll() {
        RenderPlatform::ResetWindowState();
        platform::sys::AtomicStore(&FramePending, 0);
        platform::sys::AtomicStore(&RenderStartupStage, 0);
        TheFrameBuffer.Init();
        TheDeferredBuffer.Init();
        RenderFrameCounter = 0;
        TheMouseState = MouseState{};
        ClearQuitFlag();
        RenderPlatform::SetWindow(&window);
    }

    platform::window::NullWindow window;
};

// The renderer installed into the game main for one test (render thread
// body, start-up and frame steps), and taken out again with the render
// thread stopped.
struct InstalledRenderer {
    InstalledRenderer() { InstallRenderer(); }
    ~InstalledRenderer() {
        StopRenderThread();
        SetRenderThreadBody(nullptr);
        SetShutdownRenderServices(nullptr);
        ClearInitHooks();
        ClearFrameHooks();
    }
    InstalledRenderer(const InstalledRenderer&) = delete;
    InstalledRenderer& operator=(const InstalledRenderer&) = delete;
};

// A device side that logs each call it gets (from whichever thread makes
// it: the render thread's calls happen while the test thread waits on a
// published word) and otherwise answers as the null device side does; a
// test may make the device creation fail.
class LoggingDeviceSide final : public render::DeviceSide {
public:
    void CreateGraphicsObject() override { log.push_back("graphics object"); }
    void SelectDisplayMode() override { log.push_back("display mode"); }
    void DisplaySize(int32_t& width, int32_t& height) override { null_.DisplaySize(width, height); }
    bool CreateDevice() override {
        stageAtDevice = platform::sys::AtomicLoad(&RenderStartupStage);
        log.push_back("device");
        return deviceMade;
    }
    void RecordDesktopAspect() override { log.push_back("desktop aspect"); }
    float ScreenAspect() override { return null_.ScreenAspect(); }
    void ResetDevice() override {
        log.push_back("reset");
        null_.ResetDevice();
    }
    void Shutdown() override { log.push_back("device shutdown"); }

    std::vector<std::string> log;
    bool deviceMade = true;
    int32_t stageAtDevice = -1;

private:
    render::NullDeviceSide null_;
};
