#pragma once
// The engine: the graphics device with its capabilities, present parameters,
// display-mode list and selection, the event query and the few flags the
// frame build reads.
#include "platform/gfx/GfxDevice.h"
#include "render/device/DisplayModes.h"
#include "render/handoff/RenderOptions.h"
#include "render/handoff/ViewSetUp.h"

#include <cstdint>
#include <vector>

class D3DEngine {
public:
    explicit D3DEngine(int32_t windowed);
    ~D3DEngine();
    D3DEngine(const D3DEngine&) = delete;
    D3DEngine& operator=(const D3DEngine&) = delete;

    // Chooses the adapter and device type, builds the present parameters,
    // creates the device (hardware, else software vertex processing on the
    // given adapter), draws one empty frame and measures the shader level.
    platform::gfx::Result CreateDevice(platform::gfx::IGfxSystem& system, uint32_t adapter, void* window,
                                       const RenderOptions& options);
    // Nothing when no display mode is selected.
    void BuildPresentParameters(const RenderOptions& options);
    // The default render, sampler and effect states.
    void ApplyDefaultState(const RenderOptions& options);
    // TestCooperativeLevel, also stored.
    platform::gfx::Result TestDevice();
    platform::gfx::Result LastTestResult() const { return lastTest_; }
    // The event query and the device released.
    void Release();

    void SetRecreatedFlag(float value) { recreated_ = value != 0.0f ? 1 : 0; }
    uint8_t RecreatedFlag() const { return recreated_; }
    platform::gfx::IBaseTexture* GetEnvironmentTexture() const;
    void CreateScreenTarget();
    platform::gfx::ITexture* SceneCopyTexture() const;
    platform::gfx::ISurface* SceneCopySurface() const;

    platform::gfx::IGfxDevice* Device() const { return device_; }
    const platform::gfx::Caps& DeviceCaps() const { return caps_; }
    platform::gfx::Caps& MutableCaps() { return caps_; }
    const platform::gfx::PresentParameters& PresentParameters() const { return present_; }
    std::vector<DisplayModeEntry>& Modes() { return modes_; }
    const std::vector<DisplayModeEntry>& Modes() const { return modes_; }
    int32_t SelectedMode() const { return selected_; }
    void SetSelectedMode(int32_t index) { selected_ = index; }
    const DisplayModeEntry* SelectedEntry() const;
    int32_t Windowed() const { return windowed_; }
    void SetWindowed(int32_t windowed) { windowed_ = windowed; }
    void SetWindow(void* window) { window_ = window; }
    int ShaderLevel() const { return shaderLevel_; }
    platform::gfx::Format RenderTargetFormat() const { return targetFormat_; }

    // The event query: created and its end issued; released.
    bool CreateEventQuery();
    void ReleaseEventQuery();
    platform::gfx::IQuery* EventQuery() const { return eventQuery_; }

private:
    platform::gfx::IGfxDevice* device_ = nullptr;
    platform::gfx::Caps caps_{};
    platform::gfx::PresentParameters present_{};
    std::vector<DisplayModeEntry> modes_;
    int32_t selected_ = -1;
    void* window_ = nullptr;
    int32_t windowed_ = 0;
    platform::gfx::IQuery* eventQuery_ = nullptr;
    platform::gfx::Result lastTest_ = platform::gfx::kOk;
    int shaderLevel_ = render::kUnmeasuredShaderLevel;
    platform::gfx::Format targetFormat_ = platform::gfx::Format::A8R8G8B8;
    uint8_t recreated_ = 1;
};

// Releases a held resource and clears the holder.
template <class T> void ReleaseHeld(T*& holder) {
    if (holder != nullptr) holder->Release();
    holder = nullptr;
}
