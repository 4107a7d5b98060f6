#pragma once
// Vinyl bitmaps and the anti-aliasing samplers. The vinyl compositor
// rasterises shapes into one-bit masks at twice the target's resolution in
// each direction; these classes resolve the four samples under each output
// pixel into a 32-bit texture (BitMap32) or an 8-bit layer map (BitMap8),
// and reduce a finished 32-bit image to a palette.
//
// Colour words hold alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
// Every blend works on the four bytes separately and truncates its result.
#include "core/Service.h"

#include <cstdint>

struct VinylGradient;

// One-bit samples: sample (x, y) is bit (x & 31) of word
// y * wordsPerRow + (x >> 5). Output pixel (x, y) owns the samples
// (2x, 2y), (2x+1, 2y), (2x, 2y+1) and (2x+1, 2y+1).
struct VinylMask {
    uint32_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t wordsPerRow = 0;

    bool Get(int32_t x, int32_t y) const { return (bits[y * wordsPerRow + (x >> 5)] >> (x & 31)) & 1u; }
    void Set(int32_t x, int32_t y) { bits[y * wordsPerRow + (x >> 5)] |= 1u << (x & 31); }
    // The number of the four samples of output pixel (x, y) that are set.
    int CountPixel(int32_t x, int32_t y) const;
};

// One float per pixel; reading outside the map gives 0.
struct VinylFloatMap {
    float* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;

    float Read(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height ? data[y * pitch + x] : 0.0f;
    }
};

// Pixels x0 <= x < x1, y0 <= y < y1.
struct VinylRect {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
};

namespace VinylSystem {

class Sampler4XAABoxFilter;
class Sampler4XAAMinFilter;
class Sampler4XAAMaxFilter;
class Sampler4XAANoFilter;

// How the four samples under a pixel become coverage. Callers ask the four
// As... operations in order and use the first that answers.
class ISamplerFilter {
public:
    explicit ISamplerFilter(const VinylMask* sampled) : mask(sampled) {}
    virtual ~ISamplerFilter() = default;
    virtual Sampler4XAABoxFilter* AsBoxFilter() { return nullptr; }
    virtual Sampler4XAAMinFilter* AsMinFilter() { return nullptr; }
    virtual Sampler4XAAMaxFilter* AsMaxFilter() { return nullptr; }
    virtual Sampler4XAANoFilter* AsNoFilter() { return nullptr; }

    const VinylMask* mask;
};

// Fractional coverage n / 4.
class Sampler4XAABoxFilter : public ISamplerFilter {
public:
    using ISamplerFilter::ISamplerFilter;
    Sampler4XAABoxFilter* AsBoxFilter() override { return this; }
};
// Covered when all four samples are set.
class Sampler4XAAMinFilter : public ISamplerFilter {
public:
    using ISamplerFilter::ISamplerFilter;
    Sampler4XAAMinFilter* AsMinFilter() override { return this; }
};
// Covered when any sample is set.
class Sampler4XAAMaxFilter : public ISamplerFilter {
public:
    using ISamplerFilter::ISamplerFilter;
    Sampler4XAAMaxFilter* AsMaxFilter() override { return this; }
};
// Covered when the top-left sample is set.
class Sampler4XAANoFilter : public ISamplerFilter {
public:
    using ISamplerFilter::ISamplerFilter;
    Sampler4XAANoFilter* AsNoFilter() override { return this; }
};

// Whoever takes a bitmap's pixel store (a texture lock, a compression job):
// it is handed the address of the pixel pointer, the store's size in bytes
// and the alignment wanted.
class IPixelSink {
public:
    virtual ~IPixelSink() = default;
    virtual void BindPixels(void** pixels, uint32_t size, uint32_t alignment) = 0;
};

// A bitmap over memory it does not own (a locked texture or scratch
// texture). Rectangles given to the fills are in output pixels and are not
// clipped: callers clamp them to the bitmap. With the mirror flag every
// pixel (x, y) written is written the same way at (width - 1 - x, y).
class IBitMap {
public:
    IBitMap(void* store, int32_t w, int32_t h, int32_t rowPitch)
        : pixels(store), width(w), height(h), pitch(rowPitch) {}
    virtual ~IBitMap() = default;
    // Hands the sink the pixel pointer's address, the store's size
    // (height x pitch x bytes per pixel) and 1024.
    virtual void BindPixels(IPixelSink& sink) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void Clear() = 0;
    virtual void SetPixel(int32_t x, int32_t y, uint32_t colour) = 0;
    virtual void BlendCoverageMap(const VinylFloatMap& map, uint32_t colour, int32_t dx, int32_t dy,
                                  const VinylRect& rect, bool mirror) = 0;
    virtual void FillSampled(ISamplerFilter& filter, uint32_t colour, const VinylRect& rect, bool mirror) = 0;
    virtual void FillGradient(ISamplerFilter& filter, const VinylGradient& gradient, const VinylRect& rect,
                              bool mirror) = 0;
    virtual void FillDistanceBand(const VinylFloatMap& map, int32_t dx, int32_t dy, float outer, float inner,
                                  bool invert, uint32_t colour, ISamplerFilter& filter, const VinylRect& rect,
                                  bool mirror) = 0;

    void* pixels;
    int32_t width;
    int32_t height;
    int32_t pitch;
};

// Bins of the palette quantiser's scratch space: 16,384 of 12 bytes each.
struct QuantizeBin {
    uint32_t colour;
    uint32_t count;
    uint32_t cluster;
};
static_assert(sizeof(QuantizeBin) == 12);
constexpr int kQuantizeBinCount = 16384;
constexpr uint32_t kQuantizeScratchSize = kQuantizeBinCount * sizeof(QuantizeBin);

class BitMap32 final : public IBitMap {
public:
    BitMap32(uint32_t* store, int32_t w, int32_t h, int32_t rowPitch) : IBitMap(store, w, h, rowPitch) {}
    void BindPixels(IPixelSink& sink) override;
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    void Clear() override;
    void SetPixel(int32_t x, int32_t y, uint32_t colour) override;
    void BlendCoverageMap(const VinylFloatMap& map, uint32_t colour, int32_t dx, int32_t dy,
                          const VinylRect& rect, bool mirror) override;
    void FillSampled(ISamplerFilter& filter, uint32_t colour, const VinylRect& rect, bool mirror) override;
    void FillGradient(ISamplerFilter& filter, const VinylGradient& gradient, const VinylRect& rect,
                      bool mirror) override;
    void FillDistanceBand(const VinylFloatMap& map, int32_t dx, int32_t dy, float outer, float inner,
                          bool invert, uint32_t colour, ISamplerFilter& filter, const VinylRect& rect,
                          bool mirror) override;

    // Reduces the width x height words from the pixel pointer to `count`
    // (at most 256) palette colours: one index byte per pixel into indices,
    // count colour words into palette. scratch holds kQuantizeScratchSize
    // bytes lent by the caller.
    void QuantizeToPalette(uint8_t* indices, uint32_t* palette, int count, void* scratch);

    uint32_t* Row(int32_t y) { return static_cast<uint32_t*>(pixels) + y * pitch; }

private:
    // Blends colour into pixel (x, y) with weight w, and into its mirror.
    void Blend(int32_t x, int32_t y, uint32_t colour, float w, bool mirror);
};

class BitMap8 final : public IBitMap {
public:
    BitMap8(uint8_t* store, int32_t w, int32_t h, int32_t rowPitch) : IBitMap(store, w, h, rowPitch) {}
    void BindPixels(IPixelSink& sink) override;
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    void Clear() override;
    void SetPixel(int32_t, int32_t, uint32_t) override {}
    void BlendCoverageMap(const VinylFloatMap&, uint32_t, int32_t, int32_t, const VinylRect&, bool) override {
    }
    // Stamps the low byte of writeValue on every covered pixel; the colour
    // is ignored.
    void FillSampled(ISamplerFilter& filter, uint32_t colour, const VinylRect& rect, bool mirror) override;
    void FillGradient(ISamplerFilter&, const VinylGradient&, const VinylRect&, bool) override {}
    void FillDistanceBand(const VinylFloatMap&, int32_t, int32_t, float, float, bool, uint32_t,
                          ISamplerFilter&, const VinylRect&, bool) override {}

    int32_t writeValue = 0;
};

// Blends one colour word over another: each byte becomes
// colourByte x w + oldByte x (1 - w), truncated.
uint32_t BlendColour(uint32_t colour, uint32_t old, float w);

} // namespace VinylSystem

// What the quantiser needs of the sound system: it is called once during
// the long computation so that sound keeps running.
class VinylSoundPump {
public:
    virtual ~VinylSoundPump() = default;
    virtual void KeepSoundRunning() = 0;
};
class NullVinylSoundPump final : public VinylSoundPump {
public:
    void KeepSoundRunning() override {}
};
using VinylSoundPumpService = Service<VinylSoundPump, NullVinylSoundPump>;
