#pragma once
// Numbers and records shared by the graphics device interfaces. The numeric
// values of formats, pools, usages, lock flags, states and results are the
// ones the renderer stores in its data and compares against, so they are kept
// exactly.
#include <cstdint>

namespace platform::gfx {

using Result = int32_t;

constexpr Result kOk = 0;
constexpr Result kNotReady = 1; // a query whose data is not there yet
constexpr Result kFail = static_cast<Result>(0x80004005u);
constexpr Result kOutOfMemory = static_cast<Result>(0x8007000Eu);
constexpr Result kDeviceLost = static_cast<Result>(0x88760868u);
constexpr Result kDeviceNotReset = static_cast<Result>(0x88760869u);
constexpr Result kNotAvailable = static_cast<Result>(0x8876086Au);
constexpr Result kInvalidCall = static_cast<Result>(0x8876086Cu);
constexpr Result kOutOfVideoMemory = static_cast<Result>(0x8876017Cu);

inline bool Succeeded(Result r) {
    return r >= 0;
}
inline bool Failed(Result r) {
    return r < 0;
}

constexpr uint32_t MakeFourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

enum class Format : uint32_t {
    Unknown = 0,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    A2R10G10B10 = 35,
    P8 = 41,
    L8 = 50,
    D16 = 80,
    D24S8 = 75,
    Index16 = 101,
    R32F = 114,
    Dxt1 = MakeFourCc('D', 'X', 'T', '1'),
    Dxt3 = MakeFourCc('D', 'X', 'T', '3'),
    Dxt5 = MakeFourCc('D', 'X', 'T', '5'),
};

// Bytes per texel for plain formats, 0 for block formats and unknown ones.
uint32_t BytesPerTexel(Format format);
// Bytes per 4x4 block for block formats, 0 otherwise.
uint32_t BytesPerBlock(Format format);
bool IsBlockFormat(Format format);
// Whether a surface copy between the two formats is plain: the same format, or
// the two 32-bit colour formats (alpha is kept as stored).
bool CopyCompatible(Format a, Format b);
// Tight row pitch (a row of blocks for block formats) and the byte size of one
// image of the given size; 0 for unknown formats.
uint32_t RowPitch(Format format, uint32_t width);
uint32_t RowCount(Format format, uint32_t height);
uint64_t ImageSize(Format format, uint32_t width, uint32_t height);
// Levels of a full mip chain down to 1 x 1 (x 1).
uint32_t FullMipLevels(uint32_t width, uint32_t height, uint32_t depth);

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };
constexpr int kPoolCount = 4;

// Usage bits.
constexpr uint32_t kUsageRenderTarget = 0x1;
constexpr uint32_t kUsageDepthStencil = 0x2;
constexpr uint32_t kUsageWriteOnly = 0x8;
constexpr uint32_t kUsageDynamic = 0x200;

// Lock flags.
constexpr uint32_t kLockReadOnly = 0x10;
constexpr uint32_t kLockNoSysLock = 0x800;
constexpr uint32_t kLockNoOverwrite = 0x1000;
constexpr uint32_t kLockDiscard = 0x2000;

enum class DeviceType : uint32_t { Hal = 1, Reference = 2 };

// Device creation behaviour flags.
constexpr uint32_t kCreateSoftwareVertexProcessing = 0x20;
constexpr uint32_t kCreateHardwareVertexProcessing = 0x40;

enum class QueryType : uint32_t { Event = 8, Occlusion = 9 };
constexpr uint32_t kIssueEnd = 0x1;
constexpr uint32_t kIssueBegin = 0x2;

enum class PrimitiveType : uint32_t { LineStrip = 3, TriangleList = 4, TriangleStrip = 5, TriangleFan = 6 };
// Vertices (or indices) a list of `primitives` primitives of a type reads;
// 0 for an unknown type or no primitives.
uint32_t PrimitiveVertexCount(PrimitiveType type, uint32_t primitives);

enum class ResourceType : uint32_t {
    Surface = 1,
    Texture = 3,
    VolumeTexture = 4,
    CubeTexture = 5,
    VertexBuffer = 6,
    IndexBuffer = 7
};

// Render-state numbers (they index the renderer's state cache).
enum RenderState : uint32_t {
    kRsZEnable = 7,
    kRsZWriteEnable = 14,
    kRsAlphaTestEnable = 15,
    kRsSrcBlend = 19,
    kRsDestBlend = 20,
    kRsCullMode = 22,
    kRsZFunc = 23,
    kRsAlphaRef = 24,
    kRsAlphaFunc = 25,
    kRsAlphaBlendEnable = 27,
    kRsFogEnable = 28,
    kRsSpecularEnable = 29,
    kRsLighting = 137,
    kRsMultisampleAntialias = 161,
    kRsColorWriteEnable = 168,
    kRsSlopeScaleDepthBias = 175,
    kRsDepthBias = 195,
    kRsSeparateAlphaBlendEnable = 206,
    kRsSrcBlendAlpha = 207,
    kRsDestBlendAlpha = 208,
};
constexpr uint32_t kRenderStateCount = 210;

enum SamplerState : uint32_t {
    kSsAddressU = 1,
    kSsAddressV = 2,
    kSsAddressW = 3,
    kSsBorderColor = 4,
    kSsMagFilter = 5,
    kSsMinFilter = 6,
    kSsMipFilter = 7,
    kSsMipMapLodBias = 8,
    kSsMaxMipLevel = 9,
    kSsMaxAnisotropy = 10,
    kSsSrgbTexture = 11,
    kSsElementIndex = 12,
    kSsDMapOffset = 13,
};
constexpr uint32_t kSamplerCount = 8;

// Clear flags.
constexpr uint32_t kClearTarget = 0x1;
constexpr uint32_t kClearZBuffer = 0x2;
constexpr uint32_t kClearStencil = 0x4;

// Capability bits the renderer reads.
constexpr uint32_t kCaps3AlphaFullscreenFlipOrDiscard = 0x20;
constexpr uint32_t kFilterCapsMinAnisotropic = 0x400;
constexpr uint32_t kFilterCapsMipLinear = 0x20000;
constexpr uint32_t kFilterCapsMagAnisotropic = 0x4000000;
constexpr uint32_t kFilterCapsMagPoint = 0x1000000;
constexpr uint32_t kFilterCapsMagLinear = 0x2000000;
constexpr uint32_t kPrimMiscSeparateAlphaBlend = 0x20000;

struct Caps {
    uint32_t caps3 = 0;
    uint32_t primitiveMiscCaps = 0;
    uint32_t textureFilterCaps = 0;
    uint32_t stretchRectFilterCaps = 0;
    uint32_t maxTextureWidth = 4096;
    uint32_t maxTextureHeight = 4096;
    uint32_t maxAnisotropy = 1;
};

struct AdapterIdentifier {
    char description[512] = {};
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
};

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    Format format = Format::Unknown;
};

enum class SwapEffect : uint32_t { Discard = 1, Flip = 2, Copy = 3 };
enum class MultiSampleType : uint32_t { None = 0, NonMaskable = 1 };
constexpr uint32_t kPresentIntervalOne = 0x1;
constexpr uint32_t kPresentIntervalImmediate = 0x80000000u;

struct PresentParameters {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    Format backBufferFormat = Format::Unknown;
    uint32_t backBufferCount = 0;
    MultiSampleType multiSampleType = MultiSampleType::None;
    uint32_t multiSampleQuality = 0;
    SwapEffect swapEffect = SwapEffect::Discard;
    void* deviceWindow = nullptr;
    int32_t windowed = 0;
    int32_t enableAutoDepthStencil = 0;
    Format autoDepthStencilFormat = Format::Unknown;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t presentationInterval = 0;
};

struct LockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};

struct LockedBox {
    int32_t rowPitch = 0;
    int32_t slicePitch = 0;
    void* bits = nullptr;
};

struct LevelDesc {
    Format format = Format::Unknown;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
};

struct Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

// Filters of a surface copy.
enum class TextureFilter : uint32_t { None = 0, Point = 1, Linear = 2 };

// Three ramps of 256 entries (red, green, blue).
struct GammaRamp {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};
static_assert(sizeof(GammaRamp) == 1536);

// Vertex declarations: one element per vertex attribute, ended by
// kVertexElementEnd. Type and usage numbers are the device's own.
enum class DeclType : uint8_t {
    Float1 = 0,
    Float2 = 1,
    Float3 = 2,
    Float4 = 3,
    D3DColor = 4,
    UByte4 = 5,
    Short2 = 6,
    Short4 = 7,
    UByte4N = 8,
    Short2N = 9,
    Short4N = 10,
    UShort2N = 11,
    UShort4N = 12,
    UDec3 = 13,
    Dec3N = 14,
    Float16_2 = 15,
    Float16_4 = 16,
    Unused = 17,
};
enum class DeclUsage : uint8_t {
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PSize = 4,
    TexCoord = 5,
    Tangent = 6,
    Binormal = 7,
    TessFactor = 8,
    PositionT = 9,
    Color = 10,
    Fog = 11,
    Depth = 12,
    Sample = 13,
};
constexpr uint8_t kDeclMethodDefault = 0;

struct VertexElement {
    uint16_t stream;
    uint16_t offset;
    uint8_t type; // DeclType
    uint8_t method;
    uint8_t usage; // DeclUsage
    uint8_t usageIndex;
};
static_assert(sizeof(VertexElement) == 8);
constexpr VertexElement kVertexElementEnd = {0xFF, 0, uint8_t(DeclType::Unused), 0, 0, 0};
// Elements a declaration may hold, the end marker included.
constexpr uint32_t kMaxVertexElements = 65;
// Elements before the end marker; kMaxVertexElements when there is none
// within that many.
uint32_t DeclarationLength(const VertexElement* elements);

} // namespace platform::gfx
