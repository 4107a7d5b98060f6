#pragma once
// The graphics system and device over OpenGL 3.3 (core profile) in an SDL2
// window.
//
// The device draws into a back buffer of its own (a colour texture and a
// depth-stencil buffer at the back-buffer size), stored top row first like
// every target and texture of the device: the vertex stage flips y, so cull
// modes name the winding seen on the target (GlTables.h), and texture rows
// keep their memory order. Present scales the back buffer to the window's
// drawable area through the gamma ramp and swaps.
//
// Rules it shares with the recording device:
// - only the owning thread (the one that created it) may call it; managed
//   textures may be created, locked and unlocked from any thread: their
//   memory copy reaches GL on the owning thread at their next use;
// - an object released on another thread is destroyed by the owning
//   thread at its next frame boundary (BeginScene, Present, Reset);
// - every texture and buffer keeps a memory copy, so a lock hands out
//   memory that stays valid until unlock whatever thread writes it, and a
//   buffer locked across draws is sent again before each draw;
// - Reset fails while a DEFAULT-pool object is alive;
// - in full screen a minimised window loses the device (Present reports
//   kDeviceLost); restoring it leaves it not reset until Reset;
// - the context asks the driver for reset notification: a reset the driver
//   reports (a GPU hang, a driver restart) loses the device the same way,
//   and Reset then makes a new context and remakes what it held: the back
//   buffer, programs and device objects, and the GL copies of the managed
//   textures and buffers from their memory copies at their next use.
//
// Draws whose vertex or index range runs past the bound buffers, or whose
// declaration reads a stream that is not bound, are refused and never
// reach GL.
#include "platform/gfx/GfxDevice.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

union SDL_Event;
struct SDL_Window;

namespace platform::gfx::gl {

class GlDevice;

class GlSystem final : public IGfxSystem {
public:
    GlSystem();

    uint32_t AddRef();
    uint32_t Release() override;
    uint32_t GetAdapterCount() override;
    Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) override;
    Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* out) override;
    // SDL's modes of the first display; an unknown refresh rate reads 60.
    uint32_t GetAdapterModeCount(uint32_t adapter, Format format) override;
    Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* out) override;
    Result CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat, Format backBufferFormat,
                           bool windowed) override;
    Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                             ResourceType resourceType, Format format) override;
    Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                  Format renderTargetFormat, Format depthFormat) override;
    // NONMASKABLE offers one quality level per sample count the driver
    // supports for colour and depth renderbuffers (quality i is the i-th
    // count, ascending), learnt once from a context of the device or, before
    // there is one, from a hidden probe window.
    Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format format, bool windowed,
                                      MultiSampleType multiSample, uint32_t* qualityLevels) override;
    // `window` is the SDL window (created with SDL_WINDOW_OPENGL); the
    // context is made current on the calling thread, which owns the device.
    Result CreateDevice(uint32_t adapter, DeviceType type, void* window, uint32_t behaviourFlags,
                        PresentParameters* parameters, IGfxDevice** out) override;

    // Window events from the window's pump (the device follows minimise and
    // restore); on the device's thread.
    void OnWindowEvent(const SDL_Event& event);
    GlDevice* CurrentDevice() const { return device_; }
    // The sample counts above one that colour and depth renderbuffers both
    // take, ascending (empty when the driver has none).
    const std::vector<uint32_t>& SampleCounts();

    // A 3.3 core context on `window`, with reset notification where the
    // driver offers it (`robust` tells); null when none can be made.
    static void* CreateContext(SDL_Window* window, bool* robust);

private:
    friend class GlDevice;
    ~GlSystem();
    void LoadModes();
    // Reads the sample counts of the current context.
    void LoadSampleCounts();

    uint32_t refs_ = 1;
    bool video_ = false;
    bool modesLoaded_ = false;
    std::vector<DisplayMode> modes_;
    bool samplesLoaded_ = false;
    std::vector<uint32_t> sampleCounts_;
    GlDevice* device_ = nullptr;
};

class GlDevice final : public IGfxDevice {
public:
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
    Result SetVertexShaderConstantF(uint32_t reg, const float* data, uint32_t count) override;
    Result SetPixelShaderConstantF(uint32_t reg, const float* data, uint32_t count) override;
    // The program halves of the next draws (ShaderProgram.h), found by name
    // among the programs of GlPrograms.h; null for both is the plain
    // program. Each pair is compiled and linked at its first draw and kept;
    // a pair that fails is reported once and draws with the plain program.
    Result SetVertexShader(IVertexShader* shader) override;
    Result SetPixelShader(IPixelShader* shader) override;
    // Follows the effects' technique markers: a pair that fails to build is
    // reported with the technique that was begun when it was first drawn.
    void SetMarker(const char* text) override;

    // Surfaces and where drawing goes. Render targets and depth surfaces
    // are renderbuffers, multisampled at the count their NONMASKABLE quality
    // names (a multisampled back buffer is resolved before Present, copies
    // and read-back); a lockable target is a texture whose lock reads it
    // back and whose unlock sends the bytes again (a read-only lock sends
    // nothing); texture levels of RENDERTARGET textures are targets too;
    // off-screen plain surfaces live in memory. A multisampled target bound
    // with a depth surface of another sample count draws against a depth
    // buffer of the device's that matches it, so the framebuffer stays
    // complete. Every target keeps the back buffer's layout
    // (top row first), so cull winding and texture rows read the same on
    // all of them. Sizes past GL's limits are refused.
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
    const char* VertexShaderProfile() override { return "vs_3_0"; }
    const char* PixelShaderProfile() override { return "ps_3_0"; }

    // --- observations for tests and tools ---
    // The back buffer as 0xAARRGGBB words, top row first.
    Result ReadBackBuffer(std::vector<uint32_t>* argb, uint32_t* width, uint32_t* height);
    // Keeps a copy of what each Present puts in the window (ramp applied,
    // scaled), read before the swap, top row first.
    void CapturePresents(bool on) { capturePresents_ = on; }
    const std::vector<uint32_t>& LastPresented() const { return presented_; }
    uint32_t LastPresentedWidth() const { return presentedWidth_; }
    uint32_t LastPresentedHeight() const { return presentedHeight_; }
    // Presents made, and those that reached the window (PresentInterval in
    // FrameReadBack.h; a device keeping copies of its presents shows each).
    uint32_t Presents() const { return presents_; }
    uint32_t WindowPresents() const { return windowPresents_; }
    // One line per program pair that failed to build, in order: the
    // technique begun when it was first drawn (when an effect began one),
    // the pair's names and the driver's log.
    const std::vector<std::string>& ProgramFailures() const { return programFailures_; }
    // The GL renderer's name (GL_RENDERER) and the objects alive per pool.
    const std::string& RendererName() const { return rendererName_; }
    uint32_t LiveCount(Pool pool) const;
    void OnWindowEvent(const SDL_Event& event);
    // Acts as if the driver had reported a context reset (drivers in tests
    // never do): the device is lost at the next check.
    void SimulateContextReset() { simulatedReset_ = true; }
    // Counts the contexts the device has made (1 at creation, one more per
    // rebuild after a reset).
    uint32_t ContextGeneration() const { return generation_; }
    // Whether the context reports resets.
    bool ReportsResets() const { return robust_; }

    // Internal: resources report their life and queue GL names to delete
    // (a managed texture may be released off the owning thread).
    void Track(Pool pool, int delta);
    void CheckThread(const char* call) const;
    bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }
    void DestroyLater(std::function<void()> destroy);
    void DeleteTextureLater(uint32_t name);
    void DeleteBufferLater(uint32_t name);
    void ForgetBinding(const void* object);
    uint32_t MaxTextureSize() const { return caps_.maxTextureWidth; }
    uint32_t ReadFramebuffer() const { return readFbo_; }
    uint32_t DrawFramebuffer() const { return drawFbo_; }
    // Binds to GL_READ_FRAMEBUFFER a framebuffer holding the colour of
    // `surface` single-sampled (a multisampled one resolved first into a
    // scratch buffer); false when it cannot be read.
    bool BindForRead(ISurface* surface);
    // A surface going away stops being drawn to: a bound target falls back
    // to the back buffer, a bound depth surface to none.
    void SurfaceGone(ISurface* surface);
    const Viewport& CurrentViewport() const { return viewport_; }

private:
    friend class GlSystem;
    GlDevice(GlSystem& system, SDL_Window* window, void* context, bool robust,
             const PresentParameters& parameters);
    ~GlDevice() override;
    bool Start();
    // The context's own objects: programs, vertex arrays, samplers, the
    // gamma texture and framebuffers.
    bool MakeContextObjects();
    // After a reported reset: a new context in place of the dead one, with
    // every name of the old one forgotten.
    bool RebuildContext();
    // Asks the driver whether the context was reset; loses the device when
    // it was.
    void CheckContextReset();
    bool MakeBackBuffer(uint32_t width, uint32_t height);
    void ApplyWindowMode();
    void ApplyDefaultStates();
    void ApplyRenderState(uint32_t state, uint32_t value);
    void ApplyBlend();
    void ApplyDepthBias();
    void ApplySamplerFilters(uint32_t sampler);
    void FlushDeletions();
    // Binds program, textures, constants and the vertex layout for a draw
    // reading `vertices` vertices from `firstVertex` on (streams from the
    // bound buffers); false when the draw must be refused.
    bool PrepareDraw(int64_t firstVertex, int64_t vertices, bool userMemory, uint32_t userStride);
    bool StreamsHold(int64_t firstVertex, int64_t vertices) const;
    // Attaches the bound target and depth surface to the framebuffer draws
    // go to, and applies the viewport.
    void BindTargets();
    void ApplyViewport();
    bool SurfaceSizeFits(uint32_t width, uint32_t height) const;
    // The sample count a multisample type and quality name (0: none); false
    // for a quality the driver does not offer.
    bool SamplesFor(MultiSampleType type, uint32_t quality, uint32_t* samples);
    // A multisampled back buffer's picture into the texture Present shows.
    void ResolveBackBuffer();

    // A linked program and where its shared uniforms sit.
    struct DrawProgram {
        uint32_t id = 0;
        int32_t uVc = -1, uPc = -1, uHalfPixel = -1, uAlphaFunc = -1, uAlphaRef = -1;
        int32_t uStageKind = -1, uStage2D = -1, uStageCube = -1, uStage3D = -1;
        uint32_t vcCount = 0, pcCount = 0; // constant registers the program keeps
    };
    static DrawProgram Describe(uint32_t id);
    // The program of the bound halves: built at first use, the plain one
    // when none is bound or the pair failed.
    const DrawProgram& CurrentProgram();

    GlSystem& system_;
    SDL_Window* window_;
    void* context_;
    std::thread::id owner_;
    PresentParameters parameters_;
    uint32_t refs_ = 1;
    Result cooperative_ = kOk;
    bool minimised_ = false;   // full screen, minimised
    bool contextLost_ = false; // a reset was reported; Reset rebuilds
    bool simulatedReset_ = false;
    bool robust_ = false;
    uint32_t generation_ = 1;
    void* resetStatus_ = nullptr; // glGetGraphicsResetStatusARB, when offered
    GammaRamp gamma_{};
    bool inScene_ = false;
    Caps caps_;
    std::string rendererName_;
    std::atomic<uint32_t> live_[kPoolCount] = {};

    // Back buffer.
    uint32_t fbo_ = 0, colour_ = 0, depth_ = 0;
    uint32_t width_ = 0, height_ = 0;
    // Multisampled: drawing goes to msColour_ (and a depth_ of as many
    // samples); resolveFbo_ holds colour_, the resolved picture.
    uint32_t backSamples_ = 0, msColour_ = 0, resolveFbo_ = 0;
    // Resolve scratch for multisampled sources of scaled copies and
    // read-back, and the depth buffer matching a multisampled target.
    uint32_t scratchColour_ = 0, scratchWidth_ = 0, scratchHeight_ = 0, scratchFormat_ = 0;
    uint32_t matchDepth_ = 0, matchWidth_ = 0, matchHeight_ = 0, matchSamples_ = 0;
    // Where drawing goes: the back buffer's framebuffer while the device's
    // own surfaces are bound, else one whose attachments follow the bound
    // surfaces. readFbo_ and copyFbo_ serve copies and read-back.
    uint32_t drawFbo_ = 0, targetFbo_ = 0, readFbo_ = 0, copyFbo_ = 0;
    ISurface* backSurface_ = nullptr; // the device's, one reference held
    ISurface* autoDepthSurface_ = nullptr;
    ISurface* renderTarget_ = nullptr; // not referenced (see SurfaceGone)
    ISurface* depthTarget_ = nullptr;
    Viewport viewport_{};
    uint32_t maxRenderbufferSize_ = 0;

    // Programs and the objects draws use. A failed pair is kept with id 0.
    DrawProgram plain_;
    // Each pair is built once for each set of texture kinds bound to its
    // stages (stageKinds_) and for the alpha test on or off: the kinds are
    // constants in its fragment half, so that a sample reads only the
    // texture kind bound there, and an alpha test that is off is not there.
    struct ProgramKey {
        const IVertexShader* vertex;
        const IPixelShader* pixel;
        uint32_t kinds;
        bool operator<(const ProgramKey& o) const {
            return vertex != o.vertex ? vertex < o.vertex
                   : pixel != o.pixel ? pixel < o.pixel
                                      : kinds < o.kinds;
        }
    };
    std::map<ProgramKey, DrawProgram> programs_;
    const DrawProgram* bound_ = nullptr;    // the program the draw state was sent to
    const DrawProgram* selected_ = nullptr; // the bound halves' program, until they change
    uint32_t selectedKinds_ = 0;            // the stage kinds (and kAlphaTestOn) of selected_
    // The kind (0 none, 1 2-D, 2 cube, 3 volume) of the texture bound to
    // each stage, two bits a stage from stage 0 up (kept by SetTexture).
    uint32_t stageKinds_ = 0;
    IVertexShader* vertexShader_ = nullptr;
    IPixelShader* pixelShader_ = nullptr;
    std::vector<std::string> programFailures_;
    std::set<std::pair<const IVertexShader*, const IPixelShader*>> failedPairs_;
    std::string technique_;                   // "<effect> <technique>" of the running technique
    uint32_t present_ = 0, presentExact_ = 0; // scaled, and pixel for pixel
    uint32_t vao_ = 0, emptyVao_ = 0, userVbo_ = 0, userVboSize_ = 0;
    uint32_t gammaTexture_ = 0;
    // The ramp gives every level back unchanged on every channel, and the
    // window keeps no alpha: a present at the back buffer's size is then a
    // plain copy, not a pass through the ramp.
    bool rampIsIdentity_ = false;
    bool windowHasAlpha_ = true;
    uint32_t samplers_[kSamplerCount] = {};

    // State as set.
    uint32_t renderStates_[kRenderStateCount] = {};
    uint32_t samplerStates_[kSamplerCount][14] = {};
    float vsConstants_[256][4] = {};
    float psConstants_[224][4] = {};
    uint32_t vsDirtyLow_ = 0, vsDirtyHigh_ = 256, psDirtyLow_ = 0, psDirtyHigh_ = 224;
    bool alphaDirty_ = true, halfPixelDirty_ = true;
    // The sampler uniforms as last sent: kinds, then the 2D, cube and
    // volume units.
    int32_t boundKinds_[4][kSamplerCount] = {{-1, -1, -1, -1, -1, -1, -1, -1},
                                             {-1, -1, -1, -1, -1, -1, -1, -1},
                                             {-1, -1, -1, -1, -1, -1, -1, -1},
                                             {-1, -1, -1, -1, -1, -1, -1, -1}};
    bool blendDirty_ = true;
    IBaseTexture* textures_[kSamplerCount] = {};
    struct Stream {
        IVertexBuffer* buffer = nullptr;
        uint32_t offset = 0;
        uint32_t stride = 0;
    } streams_[2];
    IIndexBuffer* indices_ = nullptr;
    IVertexDeclaration* declaration_ = nullptr;
    bool layoutDirty_ = true;
    bool drawBound_ = false; // the draw program and vertex array are bound

    std::mutex deletionsMutex_;
    std::vector<std::function<void()>> deadObjects_;
    std::vector<uint32_t> deadTextures_, deadBuffers_;

    bool capturePresents_ = false;
    uint32_t presents_ = 0, windowPresents_ = 0;
    std::vector<uint32_t> presented_;
    uint32_t presentedWidth_ = 0, presentedHeight_ = 0;
};

} // namespace platform::gfx::gl
