#pragma once
// The vinyl compositor: draws one vector vinyl, placed by a 2-D affine
// transform, into a target bitmap. Every layer is rasterised into one-bit
// masks at twice the target's resolution; an outline, a stroke band, a
// blurred shadow map and a distance map are derived from them and resolved
// through the samplers. The work is split into fifteen stages per layer so
// that the caller can spread one vinyl over several frames.
#include "car/vinyl/VinylBitMap.h"
#include "car/vinyl/VinylShapeData.h"

#include <cstdint>

struct TextureInfo;

// Name hashes of the scratch textures that hold the masks and effect map.
constexpr uint32_t kVinylFillMaskTexture = 0x818BF68Au;
constexpr uint32_t kVinylOutlineMaskTexture = 0x818F410Bu;
constexpr uint32_t kVinylStrokeMaskTexture = 0x33813FBBu;
constexpr uint32_t kVinylEffectMapTexture = 0xB2C3EDA8u;

// A round brush: offsets within a diameter, as signed bytes.
struct VinylBrush {
    struct Offset {
        int8_t dx;
        int8_t dy;
    };
    Offset* offsets = nullptr;
    int count = 0;
    int8_t minX = 127, minY = 127, maxX = -1, maxY = -1;

    // Diameters beyond this do not fit the byte offsets and are limited to it.
    static constexpr float kMaxDiameter = 254.0f;
    explicit VinylBrush(float diameter);
    ~VinylBrush();
    VinylBrush(const VinylBrush&) = delete;
    VinylBrush& operator=(const VinylBrush&) = delete;
};

class VinylCompositor {
public:
    enum : int32_t { kFinished = 15 };

    // Sizes and mask geometry; mask pointers cleared (the effect map's data
    // pointer is kept), state 0, layer 0.
    void Setup(int32_t w, int32_t h);
    void SetColourRemap(const uint32_t* keys, const uint32_t* colours, int count);
    uint32_t RemapColour(uint32_t key) const;
    // Finds and locks the scratch textures and binds the masks (and, when
    // asked, the effect map) to them. False when one is missing or unsuitable.
    bool BindScratchTextures(bool needEffectMap);
    // Unlocks whatever BindScratchTextures locked.
    void UnlockScratchTextures();
    // Binds locked memory of the given sizes in bytes (fill, outline, stroke,
    // effect map): each only when 16-byte aligned and large enough. True when
    // the three masks, and the effect map when needed, were bound.
    bool BindScratchMemory(void* const memory[4], const uint32_t sizes[4], bool needEffectMap);

    // Runs the next stage (plainMode: stages until done or budgetMs has
    // elapsed). True once the vinyl is finished.
    bool Step(float budgetMs);
    bool HasWork(int32_t stage) const;
    void NextState();
    void RunStage(int32_t stage);

    int32_t width = 0, height = 0;
    int32_t maskWidth = 0, maskHeight = 0;
    float scale = 0.0f;
    VinylSystem::IBitMap* target = nullptr;
    const VinylShapeSet* shape = nullptr;
    VinylPlacement placement{1, 0, 0, 1, 0, 0};
    uint8_t mirror = 0;
    uint8_t plainMode = 0;
    uint32_t plainColour = 0;
    VinylMask fillMask, outlineMask, strokeMask;
    VinylFloatMap effectMap;
    float sampleTransform[8] = {};
    uint32_t remapKeys[4] = {}, remapColours[4] = {};
    int32_t remapCount = 0;
    int32_t sampleBox[4] = {}; // minX, minY, maxX, maxY in samples, inclusive
    VinylRect pixelBox;
    int32_t state = 0;
    int32_t layerIndex = 0;
    VinylRect effectBox;
    float strokeDiameter = 0.0f;
    TextureInfo* lockedTextures[4] = {};

    // Stage pieces, public for the benchmark and the tests.
    void Rasterise(const VinylShapeLayer& layer);
    void GaussianBlur(const VinylRect& rect, float sigma);
    void DistanceTransform(const VinylRect& rect);
    void Dilate(const VinylBrush& brush, const VinylRect& rect, const VinylMask* clip, bool invertClip);

private:
    const VinylShapeLayer* Layer() const;
    VinylRect ClampBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const;
    void ToggleEdge(float x0, float y0, float x1, float y1);
    void TraceSegment(const float X[4], const float Y[4], struct OutlineTracer& tracer, float& endX,
                      float& endY);
};
