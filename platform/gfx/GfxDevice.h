#pragma once
// The graphics system (adapters, modes, device creation) and the device with
// its resource objects. Every call returns a Result or fills an out pointer
// the way the renderer expects: a failed creation leaves the out pointer as
// it was. Objects are reference counted; Release drops one reference and
// destroys the object at zero.
#include "platform/gfx/GfxTypes.h"

namespace platform::gfx {

class IResource {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual ResourceType Type() const = 0;
    virtual Pool GetPool() const = 0;

protected:
    virtual ~IResource() = default;
};

// One image: a render target, a depth-stencil surface, an off-screen plain
// surface in system memory, or a level (or cube face) of a texture. A
// surface of a texture keeps its texture alive.
class ISurface : public IResource {
public:
    virtual Result GetDesc(LevelDesc* out) const = 0;
    // Only surfaces made lockable (off-screen plain surfaces, texture levels
    // of lockable pools) can be locked.
    virtual Result LockRect(LockedRect* out, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
};

// A texture of any shape, for binding.
class IBaseTexture : public IResource {
public:
    virtual uint32_t LevelCount() const = 0;
    virtual Result GetLevelDesc(uint32_t level, LevelDesc* out) const = 0;
};

class ITexture : public IBaseTexture {
public:
    virtual Result LockRect(uint32_t level, LockedRect* out, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t level) = 0;
    // The surface of a level, with a reference added.
    virtual Result GetSurfaceLevel(uint32_t level, ISurface** out) {
        return (void)level, (void)out, kNotAvailable;
    }
};

enum class CubeFace : uint32_t { PositiveX = 0, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

class ICubeTexture : public IBaseTexture {
public:
    virtual Result LockRect(CubeFace face, uint32_t level, LockedRect* out, uint32_t flags) = 0;
    virtual Result UnlockRect(CubeFace face, uint32_t level) = 0;
    virtual Result GetCubeMapSurface(CubeFace face, uint32_t level, ISurface** out) {
        return (void)face, (void)level, (void)out, kNotAvailable;
    }
};

class IVolumeTexture : public IBaseTexture {
public:
    virtual Result LockBox(uint32_t level, LockedBox* out, uint32_t flags) = 0;
    virtual Result UnlockBox(uint32_t level) = 0;
};

class IVertexBuffer : public IResource {
public:
    // size 0 locks from offset to the end.
    virtual Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    virtual uint32_t Length() const = 0;
};

class IIndexBuffer : public IResource {
public:
    virtual Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    virtual uint32_t Length() const = 0;
};

class IQuery : public IResource {
public:
    virtual QueryType GetQueryType() const = 0;
    virtual Result Issue(uint32_t flags) = 0;
    // kOk with the data written, kNotReady while pending.
    virtual Result GetData(void* data, uint32_t size, uint32_t flags) = 0;
};

// A vertex declaration; it holds no device memory and survives a reset.
// State records and shader objects that effects hand through to the device
// (defined with the effect runtime).
struct Material;
struct Light;
class IVertexShader;
class IPixelShader;

class IVertexDeclaration {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // Copies the elements, end marker included, when out is not null, and
    // stores their number in count.
    virtual Result GetDeclaration(VertexElement* out, uint32_t* count) const = 0;

protected:
    virtual ~IVertexDeclaration() = default;
};

class IGfxDevice {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

    virtual Result TestCooperativeLevel() = 0;
    virtual Result Reset(PresentParameters* parameters) = 0;
    virtual Result GetDeviceCaps(Caps* out) = 0;

    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    virtual Result Present() = 0;
    virtual Result Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) = 0;
    virtual void SetGammaRamp(const GammaRamp& ramp) = 0;

    virtual Result CreateQuery(QueryType type, IQuery** out) = 0;
    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 Format format, Pool pool, ITexture** out) = 0;
    virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                     ICubeTexture** out) = 0;
    virtual Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                       uint32_t usage, Format format, Pool pool, IVolumeTexture** out) = 0;
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                      IVertexBuffer** out) = 0;
    virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                     IIndexBuffer** out) = 0;

    virtual Result SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual Result SetTexture(uint32_t stage, IBaseTexture* texture) = 0;
    virtual Result SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset,
                                   uint32_t stride) = 0;
    virtual Result SetIndices(IIndexBuffer* buffer) = 0;
    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                        uint32_t vertexCount, uint32_t startIndex,
                                        uint32_t primitiveCount) = 0;
    // Draws vertices read from the caller's memory (stride bytes each),
    // without a vertex buffer.
    virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                   uint32_t stride) = 0;

    // elements ends with kVertexElementEnd; a list without it within
    // kMaxVertexElements entries is refused.
    virtual Result CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) = 0;
    virtual Result SetVertexDeclaration(IVertexDeclaration* declaration) = 0;

    // Surfaces and where drawing goes. The back buffer and the device's own
    // depth-stencil surface belong to the device: the getters add a
    // reference that the caller releases. Setting a render target sets the
    // viewport to the whole target; a clear touches the viewport of the
    // bound target. A backend without off-screen targets refuses them.
    virtual Result CreateRenderTarget(uint32_t width, uint32_t height, Format format,
                                      MultiSampleType multiSample, uint32_t quality, bool lockable,
                                      ISurface** out) {
        return (void)width, (void)height, (void)format, (void)multiSample, (void)quality, (void)lockable,
               (void)out, kNotAvailable;
    }
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                             MultiSampleType multiSample, uint32_t quality, bool discard,
                                             ISurface** out) {
        return (void)width, (void)height, (void)format, (void)multiSample, (void)quality, (void)discard,
               (void)out, kNotAvailable;
    }
    virtual Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                               ISurface** out) {
        return (void)width, (void)height, (void)format, (void)pool, (void)out, kNotAvailable;
    }
    virtual Result GetBackBuffer(ISurface** out) { return (void)out, kNotAvailable; }
    virtual Result GetDepthStencilSurface(ISurface** out) { return (void)out, kNotAvailable; }
    virtual Result SetRenderTarget(uint32_t index, ISurface* surface) {
        return (void)index, (void)surface, kNotAvailable;
    }
    // Null binds no depth surface.
    virtual Result SetDepthStencilSurface(ISurface* surface) { return (void)surface, kNotAvailable; }
    virtual Result SetViewport(const Viewport& viewport) { return (void)viewport, kNotAvailable; }
    // Whole source to whole destination, multisampled to single-sampled
    // included.
    virtual Result StretchRect(ISurface* source, ISurface* destination, TextureFilter filter) {
        return (void)source, (void)destination, (void)filter, kNotAvailable;
    }
    // Reads a render target back into a system-memory surface of its size
    // and format.
    virtual Result GetRenderTargetData(ISurface* target, ISurface* destination) {
        return (void)target, (void)destination, kNotAvailable;
    }
    // The vertex and pixel shader profile names the device supports best
    // ("vs_3_0", "ps_2_a"); empty when it names none.
    virtual const char* VertexShaderProfile() { return ""; }
    virtual const char* PixelShaderProfile() { return ""; }

    // A note for frame captures (the effect runtime marks techniques and
    // passes begun and ended); backends without a capture ignore it.
    virtual void SetMarker(const char* text) { (void)text; }

    // Fixed-function and shader state that an effect pass hands through to
    // the device unchanged. A backend that draws every technique with its own
    // programs takes them and ignores them.
    virtual Result SetTransform(uint32_t state, const float* matrix16) {
        return (void)state, (void)matrix16, kOk;
    }
    virtual Result SetMaterial(const Material* material) { return (void)material, kOk; }
    virtual Result SetLight(uint32_t index, const Light* light) { return (void)index, (void)light, kOk; }
    virtual Result LightEnable(uint32_t index, bool enable) { return (void)index, (void)enable, kOk; }
    virtual Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
        return (void)stage, (void)type, (void)value, kOk;
    }
    virtual Result SetNPatchMode(float segments) { return (void)segments, kOk; }
    virtual Result SetFVF(uint32_t fvf) { return (void)fvf, kOk; }
    virtual Result SetVertexShader(IVertexShader* shader) { return (void)shader, kOk; }
    virtual Result SetVertexShaderConstantF(uint32_t reg, const float* data, uint32_t count) {
        return (void)reg, (void)data, (void)count, kOk;
    }
    virtual Result SetVertexShaderConstantI(uint32_t reg, const int32_t* data, uint32_t count) {
        return (void)reg, (void)data, (void)count, kOk;
    }
    virtual Result SetVertexShaderConstantB(uint32_t reg, const int32_t* data, uint32_t count) {
        return (void)reg, (void)data, (void)count, kOk;
    }
    virtual Result SetPixelShader(IPixelShader* shader) { return (void)shader, kOk; }
    virtual Result SetPixelShaderConstantF(uint32_t reg, const float* data, uint32_t count) {
        return (void)reg, (void)data, (void)count, kOk;
    }
    virtual Result SetPixelShaderConstantI(uint32_t reg, const int32_t* data, uint32_t count) {
        return (void)reg, (void)data, (void)count, kOk;
    }
    virtual Result SetPixelShaderConstantB(uint32_t reg, const int32_t* data, uint32_t count) {
        return (void)reg, (void)data, (void)count, kOk;
    }

protected:
    virtual ~IGfxDevice() = default;
};

class IGfxSystem {
public:
    virtual uint32_t Release() = 0;

    virtual uint32_t GetAdapterCount() = 0;
    virtual Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) = 0;
    virtual Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* out) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, Format format) = 0;
    virtual Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* out) = 0;
    virtual Result CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                                   Format backBufferFormat, bool windowed) = 0;
    virtual Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                                     ResourceType resourceType, Format format) = 0;
    virtual Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                          Format renderTargetFormat, Format depthFormat) = 0;
    virtual Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format format, bool windowed,
                                              MultiSampleType multiSample, uint32_t* qualityLevels) = 0;
    virtual Result CreateDevice(uint32_t adapter, DeviceType type, void* window, uint32_t behaviourFlags,
                                PresentParameters* parameters, IGfxDevice** out) = 0;

protected:
    virtual ~IGfxSystem() = default;
};

} // namespace platform::gfx
