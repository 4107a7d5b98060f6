#pragma once
// Puts the renderer's process-wide state back to its load-time values and
// gives each test a headless window of its own.
#include "game/main/MainLoop.h"
#include "platform/sys/Atomic.h"
#include "platform/window/NullWindow.h"
#include "render/handoff/FrameHandOff.h"
#include "render/device/MouseState.h"
#include "render/handoff/RenderDeviceCalls.h"
#include "render/handoff/RenderHooks.h"
#include "render/device/RenderThread.h"
#include "render/device/RenderWindow.h"

#include <gtest/gtest.h>

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override {
        ResetAll();
        RenderPlatform::SetWindow(nullptr);
    }
    void ResetAll() {
        RenderPlatform::ResetWindowState();
        ResetRendererCalls();
        SetCarViewUpdateHook(nullptr);
        SetSoundManagerExistsHook(nullptr);
        SetSoundPauseReasonHook(nullptr);
        SetFEStateTypeQueryHook(nullptr);
        SetFEKeyboardInput(nullptr);
        SetDynamicAds(nullptr);
        SetOnlineDeactivationHook(nullptr);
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
