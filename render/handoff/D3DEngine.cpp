/*
 * Sets up the graphics device from the player's options, loads its default states, and gives up
 * the device and its event query at the end. The mode list, the selected index and the
 * capabilities are only read here, so callers must fill them before device creation and the
 * default states. Creation builds the present parameters, tries the device twice at most and draws
 * one cleared frame. The texture and screen-target calls at the end pass straight through to the
 * render namespace.
 */
#include "render/handoff/D3DEngine.h"

#include "render/effects/EffectSystem.h"
#include "render/frame/RenderTargets.h"
#include "render/handoff/ViewSetUp.h"

#include <cstring>

namespace gfx = platform::gfx;

namespace {

// The adapter a graphics performance tool presents: used with the reference
// device type so that the tool can observe the device.
constexpr const char* kToolAdapterDescription = "NVIDIA PerfHUD";

} // namespace

D3DEngine::D3DEngine(int32_t windowed) : windowed_(windowed) {}

D3DEngine::~D3DEngine() {
    Release();
}

// The negative test comes before the cast, because -1 (nothing selected) would turn into a huge
// unsigned index. The pointer refers into the mode vector, so it stops being valid when that list
// is refilled or grows.
const DisplayModeEntry* D3DEngine::SelectedEntry() const {
    if (selected_ < 0 || size_t(selected_) >= modes_.size()) return nullptr;
    return &modes_[size_t(selected_)];
}

gfx::Result D3DEngine::CreateDevice(gfx::IGfxSystem& system, uint32_t adapter, void* window,
                                    const RenderOptions& options) {
    // Stored first because BuildPresentParameters copies it into the device window field.
    window_ = window;
    uint32_t useAdapter = adapter;
    gfx::DeviceType type = gfx::DeviceType::Hal;
    const uint32_t adapters = system.GetAdapterCount();
    for (uint32_t i = 0; i < adapters; ++i) {
        gfx::AdapterIdentifier id;
        // An adapter that cannot be identified is passed over, and the search goes on with the
        // next one.
        if (gfx::Failed(system.GetAdapterIdentifier(i, &id))) continue;
        // Ends the text inside its array, so that strcmp cannot run past a description that fills
        // it completely.
        id.description[sizeof id.description - 1] = '\0';
        if (std::strcmp(id.description, kToolAdapterDescription) == 0) {
            useAdapter = i;
            type = gfx::DeviceType::Reference;
            break;
        }
    }
    // With no mode selected this returns early, and creation goes ahead with whatever the present
    // parameters already held.
    BuildPresentParameters(options);
    gfx::Result result = system.CreateDevice(useAdapter, type, window, gfx::kCreateHardwareVertexProcessing,
                                             &present_, &device_);
    // The second attempt goes back to the caller's adapter and the Hal type, even if the tool's
    // adapter was picked above. The present parameters are the same; only device choice and vertex
    // processing differ.
    if (gfx::Failed(result))
        result = system.CreateDevice(adapter, gfx::DeviceType::Hal, window,
                                     gfx::kCreateSoftwareVertexProcessing, &present_, &device_);
    // The empty frame replaces whatever the window showed with a cleared picture: colour 0, depth
    // 1.0 (the far end) and stencil 0.
    if (gfx::Succeeded(result) && device_ != nullptr) {
        device_->BeginScene();
        device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer | gfx::kClearStencil, 0, 1.0f, 0);
        device_->EndScene();
        device_->Present();
        shaderLevel_ = render::MeasureShaderLevel(device_);
    }
    return result;
}

void D3DEngine::BuildPresentParameters(const RenderOptions& options) {
    const DisplayModeEntry* mode = SelectedEntry();
    if (mode == nullptr) return;
    // Starts from zeroes, so that nothing from an earlier build survives in a field not set below.
    present_ = gfx::PresentParameters{};
    // Width and height fall back separately in a window: options of 800 by 0 with a 1024 by 768
    // mode give 800 by 768. Full screen ignores the option sizes, since the display must be given
    // a mode it lists.
    if (windowed_ != 0) {
        // A size edited by hand to nothing keeps the mode's.
        present_.backBufferWidth = options.width > 0 ? uint32_t(options.width) : mode->width;
        present_.backBufferHeight = options.height > 0 ? uint32_t(options.height) : mode->height;
        // Direct3D accepts only a refresh rate of zero for a windowed device.
        present_.fullScreenRefreshRate = 0;
    } else {
        present_.backBufferWidth = mode->width;
        present_.backBufferHeight = mode->height;
        present_.fullScreenRefreshRate = mode->refreshRate;
    }
    present_.backBufferFormat = gfx::Format(mode->format);
    present_.backBufferCount = 1;
    present_.windowed = windowed_;
    present_.deviceWindow = window_;
    // Multisampling works only with the Discard swap effect, so any antialiasing level above 0
    // forces it whatever the capabilities say. Copy, the other choice, allows no more than the one
    // back buffer asked for above.
    present_.swapEffect =
        (caps_.caps3 & gfx::kCaps3AlphaFullscreenFlipOrDiscard) != 0 || options.fsaaLevel > 0
            ? gfx::SwapEffect::Discard
            : gfx::SwapEffect::Copy;
    present_.enableAutoDepthStencil = 1;
    present_.autoDepthStencilFormat = gfx::Format::D24S8;
    present_.flags = 0;
    present_.presentationInterval =
        options.vsync != 0 ? gfx::kPresentIntervalOne : gfx::kPresentIntervalImmediate;
    // The option serves both as the switch and as the quality level: 0 turns multisampling off,
    // and 2 asks for NonMaskable at quality 2.
    if (options.fsaaLevel > 0) {
        present_.multiSampleType = gfx::MultiSampleType::NonMaskable;
        present_.multiSampleQuality = options.fsaaLevel;
    } else {
        present_.multiSampleType = gfx::MultiSampleType::None;
        present_.multiSampleQuality = 0;
    }
}

// Reads the capabilities for the road filters, so they must describe the current device by the
// time this runs.
void D3DEngine::ApplyDefaultState(const RenderOptions& options) {
    const struct {
        uint32_t state, value;
    } states[] = {
        {gfx::kRsSrcBlend, 1},        {gfx::kRsDestBlend, 1},        {gfx::kRsAlphaRef, 180},
        {gfx::kRsAlphaTestEnable, 0}, {gfx::kRsAlphaBlendEnable, 0}, {gfx::kRsCullMode, 1},
        {gfx::kRsSrcBlendAlpha, 2},   {gfx::kRsDestBlendAlpha, 2},   {gfx::kRsSeparateAlphaBlendEnable, 0},
        {gfx::kRsZEnable, 1},         {gfx::kRsZWriteEnable, 1},     {gfx::kRsZFunc, 4},
        {gfx::kRsAlphaFunc, 5},       {gfx::kRsSpecularEnable, 1},   {gfx::kRsLighting, 0},
        {gfx::kRsFogEnable, 0},       {gfx::kRsColorWriteEnable, 7}, {gfx::kRsSlopeScaleDepthBias, 0},
        {gfx::kRsDepthBias, 0},
    };
    for (const auto& s : states)
        SetDefaultRenderState(s.state, s.value);

    // Texture-filter types: 1 point, 2 linear, 3 anisotropic.
    const int32_t filtering = options.textureFiltering;
    // Option 0 gives point mip filtering, 1 gives linear, and 2 adds anisotropic filtering on the
    // road alone. Minification and magnification are checked apart: with option 2 and only the
    // minification capability, the road gets 3 for min, 2 for mag and 2 for mip.
    const bool anisotropic = filtering == 2;
    SetEffectInt("WORLD", "ciMinFilter", 2);
    SetEffectInt("WORLD", "ciMagFilter", 2);
    SetEffectInt("WORLD", "ciMipFilter", filtering != 0 ? 2 : 1);
    SetEffectInt("ROAD", "ciRoadMinFilter",
                 anisotropic && (caps_.textureFilterCaps & gfx::kFilterCapsMinAnisotropic) ? 3 : 2);
    SetEffectInt("ROAD", "ciRoadMagFilter",
                 anisotropic && (caps_.textureFilterCaps & gfx::kFilterCapsMagAnisotropic) ? 3 : 2);
    SetEffectInt("ROAD", "ciRoadMipFilter", filtering != 0 ? 2 : 1);
    SetEffectInt("ROAD", "ciRoadMaxAnisotropy", anisotropic ? int(caps_.maxAnisotropy) : 1);
    // Follows the same test as the present parameters, so the state agrees with the multisample
    // type the device was given.
    SetDefaultRenderState(gfx::kRsMultisampleAntialias, options.fsaaLevel > 0 ? 1 : 0);
    for (uint32_t sampler = 0; sampler < gfx::kSamplerCount; ++sampler) {
        SetDefaultSamplerState(sampler, gfx::kSsAddressU, 1);
        SetDefaultSamplerState(sampler, gfx::kSsAddressV, 1);
        SetDefaultSamplerState(sampler, gfx::kSsAddressW, 1);
        SetDefaultSamplerState(sampler, gfx::kSsBorderColor, 0xFFFFFFFFu);
        SetDefaultSamplerState(sampler, gfx::kSsMagFilter, 2);
        SetDefaultSamplerState(sampler, gfx::kSsMinFilter, 2);
        SetDefaultSamplerState(sampler, gfx::kSsMipFilter, 2);
        SetDefaultSamplerState(sampler, gfx::kSsMaxAnisotropy, 1);
    }
    SetEffectInt("WORLD", "ColorWriteMode", 7);
    ClearEffectDrawState();
}

gfx::Result D3DEngine::TestDevice() {
    // Having no device counts as a lost one, so callers need no separate null check.
    lastTest_ = device_ != nullptr ? device_->TestCooperativeLevel() : gfx::kDeviceLost;
    return lastTest_;
}

bool D3DEngine::CreateEventQuery() {
    // A second call keeps the existing query and reports success; without a device or a query the
    // answer is false.
    if (device_ == nullptr || eventQuery_ != nullptr) return eventQuery_ != nullptr;
    if (gfx::Failed(device_->CreateQuery(gfx::QueryType::Event, &eventQuery_)) || eventQuery_ == nullptr) {
        eventQuery_ = nullptr;
        return false;
    }
    // Issued at once, so that the first poll of the query already has an end marker to wait for.
    eventQuery_->Issue(gfx::kIssueEnd);
    return true;
}

void D3DEngine::ReleaseEventQuery() {
    ReleaseHeld(eventQuery_);
}

// The query goes before the device that made it. Both holders are cleared, so the destructor may
// run this again after an explicit call.
void D3DEngine::Release() {
    ReleaseEventQuery();
    ReleaseHeld(device_);
}

gfx::IBaseTexture* D3DEngine::GetEnvironmentTexture() const {
    return render::EnvironmentMapTexture();
}

void D3DEngine::CreateScreenTarget() {
    render::CreateScreenTarget();
}

gfx::ITexture* D3DEngine::SceneCopyTexture() const {
    return render::SceneCopyTexture();
}

gfx::ISurface* D3DEngine::SceneCopySurface() const {
    return render::SceneCopySurface();
}
