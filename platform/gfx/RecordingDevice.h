#pragma once
// The headless graphics backend. Adapters, capabilities, modes and format
// answers are scripted; textures and buffers live in memory with tight
// pitches; nothing is rasterised, but every state change, bind and draw is
// written to a per-frame log that tests read.
//
// Rules it enforces so that tests catch renderer faults:
// - only the owning thread (the one that created the device, or the one set
//   with SetOwnerThread) may call it; managed-pool texture creation, lock
//   and unlock are allowed from any thread. A breach aborts the program;
// - memory of DEFAULT-pool objects starts filled with kPoison and a DISCARD
//   lock poisons it again, so a caller that forgets to refill shows garbage;
// - Reset fails while a DEFAULT-pool object is alive or the back buffer or
//   the device's depth surface is still held, and fails with kDeviceLost
//   while the scripted cooperative level is lost; releasing one of those
//   two more often than it was taken aborts;
// - surfaces live in memory too: a clear of the target fills the viewport
//   of the bound render target with the colour (32-bit formats), so a
//   read-back shows what was cleared; a surface copy copies the texels.
#include "platform/gfx/GfxDevice.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform::sys {
class Thread;
}

namespace platform::gfx {

constexpr uint8_t kPoison = 0xCD;

struct RecordingScript {
    std::vector<AdapterIdentifier> adapters = {AdapterIdentifier{}};
    Caps caps;
    std::vector<DisplayMode> modes;  // reported for X8R8G8B8
    bool deviceTypeSupported = true; // CheckDeviceType
    bool r32fRenderTarget = true;    // CheckDeviceFormat for R32F render targets
    bool depthStencilMatch = true;   // CheckDepthStencilMatch
    std::map<Format, uint32_t>
        multiSampleLevels;                   // non-maskable quality levels per format; absent = unsupported
    std::vector<Result> createDeviceResults; // answers for the next CreateDevice calls, then kOk
    uint32_t occlusionPixels = 0;            // what an occlusion query reports
    std::string vertexShaderProfile = "vs_3_0";
    std::string pixelShaderProfile = "ps_3_0";
    // Render-target textures, render-target surfaces and depth-stencil
    // surfaces in these formats fail to be created (kOutOfVideoMemory).
    std::vector<Format> refusedTargetFormats;
    // Devices keep the log of their calls (tests read it); a program that
    // runs for as long as it is left running keeps none.
    bool keepLogs = true;
};

class RecordingDevice;

class RecordingSystem final : public IGfxSystem {
public:
    explicit RecordingSystem(RecordingScript script = {});

    uint32_t Release() override;
    uint32_t GetAdapterCount() override;
    Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) override;
    Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* out) override;
    uint32_t GetAdapterModeCount(uint32_t adapter, Format format) override;
    Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* out) override;
    Result CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat, Format backBufferFormat,
                           bool windowed) override;
    Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                             ResourceType resourceType, Format format) override;
    Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                  Format renderTargetFormat, Format depthFormat) override;
    Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format format, bool windowed,
                                      MultiSampleType multiSample, uint32_t* qualityLevels) override;
    Result CreateDevice(uint32_t adapter, DeviceType type, void* window, uint32_t behaviourFlags,
                        PresentParameters* parameters, IGfxDevice** out) override;

    RecordingScript& Script() { return script_; }
    // The last device created (no reference added), and the calls to
    // CreateDevice with their device type and behaviour flags.
    RecordingDevice* LastDevice() const { return last_; }
    struct CreateCall {
        uint32_t adapter;
        DeviceType type;
        uint32_t behaviourFlags;
        PresentParameters parameters;
    };
    const std::vector<CreateCall>& CreateCalls() const { return createCalls_; }
    uint32_t References() const { return refs_; }

private:
    friend class RecordingDevice;
    RecordingScript script_;
    std::vector<CreateCall> createCalls_;
    RecordingDevice* last_ = nullptr;
    uint32_t refs_ = 1;
};

class RecordingDevice final : public IGfxDevice {
public:
    RecordingDevice(RecordingSystem& system, const PresentParameters& parameters);

    uint32_t AddRef() override;
    uint32_t Release() override;
    Result TestCooperativeLevel() override;
    Result Reset(PresentParameters* parameters) override;
    Result GetDeviceCaps(Caps* out) override;
    Result BeginScene() override;
    Result EndScene() override;
    Result Present() override;
    Result Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) override;
    void SetGammaRamp(const GammaRamp& ramp) override;
    Result CreateQuery(QueryType type, IQuery** out) override;
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, ITexture** out) override;
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             ICubeTexture** out) override;
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                               uint32_t usage, Format format, Pool pool, IVolumeTexture** out) override;
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                              IVertexBuffer** out) override;
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                             IIndexBuffer** out) override;
    Result SetRenderState(uint32_t state, uint32_t value) override;
    Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override;
    Result SetTexture(uint32_t stage, IBaseTexture* texture) override;
    Result SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    Result SetIndices(IIndexBuffer* buffer) override;
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                           uint32_t stride) override;
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) override;
    Result CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) override;
    Result SetVertexDeclaration(IVertexDeclaration* declaration) override;
    // The hand-through states are logged by name and first argument.
    Result SetTransform(uint32_t state, const float* matrix16) override;
    Result SetMaterial(const Material* material) override;
    Result SetLight(uint32_t index, const Light* light) override;
    Result LightEnable(uint32_t index, bool enable) override;
    Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
    Result SetNPatchMode(float segments) override;
    Result SetFVF(uint32_t fvf) override;
    Result SetVertexShader(IVertexShader* shader) override;
    Result SetVertexShaderConstantF(uint32_t reg, const float* data, uint32_t count) override;
    Result SetVertexShaderConstantI(uint32_t reg, const int32_t* data, uint32_t count) override;
    Result SetVertexShaderConstantB(uint32_t reg, const int32_t* data, uint32_t count) override;
    Result SetPixelShader(IPixelShader* shader) override;
    Result SetPixelShaderConstantF(uint32_t reg, const float* data, uint32_t count) override;
    Result SetPixelShaderConstantI(uint32_t reg, const int32_t* data, uint32_t count) override;
    Result SetPixelShaderConstantB(uint32_t reg, const int32_t* data, uint32_t count) override;

    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultiSampleType multiSample,
                              uint32_t quality, bool lockable, ISurface** out) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                     MultiSampleType multiSample, uint32_t quality, bool discard,
                                     ISurface** out) override;
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                       ISurface** out) override;
    Result GetBackBuffer(ISurface** out) override;
    Result GetDepthStencilSurface(ISurface** out) override;
    Result SetRenderTarget(uint32_t index, ISurface* surface) override;
    Result SetDepthStencilSurface(ISurface* surface) override;
    Result SetViewport(const Viewport& viewport) override;
    Result StretchRect(ISurface* source, ISurface* destination, TextureFilter filter) override;
    Result GetRenderTargetData(ISurface* target, ISurface* destination) override;
    const char* VertexShaderProfile() override;
    const char* PixelShaderProfile() override;

    // Written to the frame log as it is.
    void SetMarker(const char* text) override;

    // --- test controls and observations ---
    // The cooperative level reported from now on (kOk, kDeviceLost or
    // kDeviceNotReset). While it is not kOk, Present reports kDeviceLost.
    void ScriptCooperativeLevel(Result level) { cooperativeLevel_ = level; }
    // The answer of the next Reset calls (after the live-object check).
    void ScriptResetResult(Result result) { resetResult_ = result; }
    void SetOwnerThread(sys::Thread* owner) { owner_ = owner; }

    // Objects alive per pool (queries count in the DEFAULT pool).
    uint32_t LiveCount(Pool pool) const;
    uint32_t LiveTotal() const;
    // Entries of the frame being recorded, and the finished frames (each
    // Present closes one). The device-level log keeps creation, release
    // and reset entries of every frame in order.
    const std::vector<std::string>& CurrentFrame() const { return current_; }
    const std::vector<std::vector<std::string>>& Frames() const { return frames_; }
    const std::vector<std::string>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // Forgets every recorded entry: frames, the frame being recorded and the
    // device-level log (a device that lives for many runs stays small).
    void ClearRecords() {
        current_.clear();
        frames_.clear();
        log_.clear();
    }
    uint32_t PresentCount() const { return presents_; }
    uint32_t DrawCount() const { return draws_; }
    // The vertex bytes of the last draw from user memory.
    const std::vector<uint8_t>& LastUserVertices() const { return userVertices_; }
    uint32_t RenderState(uint32_t state) const {
        return state < kRenderStateCount ? renderStates_[state] : 0;
    }
    uint32_t SamplerStateValue(uint32_t sampler, uint32_t type) const;
    const GammaRamp& GetGammaRamp() const { return gamma_; }
    const PresentParameters& Parameters() const { return parameters_; }
    uint32_t ResetCount() const { return resets_; }
    // Vertex declarations alive (they belong to no pool) and the one bound.
    uint32_t LiveDeclarations() const { return liveDeclarations_; }
    IVertexDeclaration* BoundDeclaration() const { return declaration_; }

    // The surfaces drawing goes to (no reference added) and the viewport.
    ISurface* BoundRenderTarget() const { return renderTarget_; }
    ISurface* BoundDepthSurface() const { return depthTarget_; }
    const Viewport& CurrentViewport() const { return viewport_; }
    // References taken to the back buffer and the device depth surface and
    // not yet released.
    uint32_t ImplicitSurfacesHeld() const;

    // Internal: objects report their life and check the calling thread.
    void SurfaceGone(ISurface* surface);
    void Track(Pool pool, int delta);
    void Note(const std::string& entry);
    void NoteF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool KeepsLog() const;
    void CheckThread(const char* call) const;
    uint32_t NextId() { return ++nextId_; }
    uint32_t OcclusionPixels() const { return system_.script_.occlusionPixels; }
    void TrackDeclaration(IVertexDeclaration* declaration, int delta);

private:
    ~RecordingDevice() override;
    // The back buffer and the automatic depth surface for the present
    // parameters, bound, with the viewport over the back buffer.
    void MakeDeviceSurfaces();

    RecordingSystem& system_;
    PresentParameters parameters_;
    sys::Thread* owner_;
    uint32_t refs_ = 1;
    uint32_t nextId_ = 0;
    Result cooperativeLevel_ = kOk;
    Result resetResult_ = kOk;
    uint32_t live_[kPoolCount] = {};
    uint32_t renderStates_[kRenderStateCount] = {};
    uint32_t samplerStates_[kSamplerCount][14] = {};
    GammaRamp gamma_{};
    bool inScene_ = false;
    uint32_t presents_ = 0;
    uint32_t draws_ = 0;
    std::vector<uint8_t> userVertices_;
    uint32_t resets_ = 0;
    uint32_t liveDeclarations_ = 0;
    IVertexDeclaration* declaration_ = nullptr;
    ISurface* backBuffer_ = nullptr;
    ISurface* autoDepth_ = nullptr;
    ISurface* renderTarget_ = nullptr;
    ISurface* depthTarget_ = nullptr;
    Viewport viewport_{};
    std::vector<std::string> current_;
    std::vector<std::vector<std::string>> frames_;
    std::vector<std::string> log_;
};

// The label a recording-device object carries in the log ("VB#3", "TEX#7").
std::string RecordingLabel(const IResource* resource);
// The label of a recording-device vertex declaration ("DECL#4"), "null".
std::string RecordingLabel(const IVertexDeclaration* declaration);

} // namespace platform::gfx
