#pragma once
// A compositor over a small 32-bit target with scratch memory of its own,
// guard words around every buffer, and shape layers built in memory.
#include "car/vinyl/VinylCompositor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace VinylTest {

constexpr uint32_t kGuard = 0x5AFEC0DEu;

// A 16-byte aligned run of words with guard words on both sides.
class GuardedWords {
public:
    explicit GuardedWords(size_t words);
    uint32_t* Data() { return mData; }
    size_t Size() const { return mWords; }
    bool GuardsIntact() const;

private:
    std::vector<uint32_t> mStore;
    uint32_t* mData;
    size_t mWords;
};

// A layer record over vectors the test owns.
struct MemoryLayer {
    std::vector<VinylPath> paths;
    std::vector<VinylPoint> points;
    VinylFill fill{};
    VinylStroke stroke{};
    VinylShadow shadow{};
    VinylInnerBand innerBand{};
    VinylOffsetBand offsetBand{};
    VinylGradient gradient{};
    bool hasFill = false, hasStroke = false, hasShadow = false, hasInner = false, hasOffset = false,
         hasGradient = false;
    VinylShapeLayer record{};

    void AddSquare(float u0, float v0, float u1, float v1);
    // Binds the record's pointers to the vectors and chosen effects.
    VinylShapeLayer* Bind();
};

// Point units of a unit-square coordinate.
uint16_t PointUnits(float u);

struct VinylRig {
    VinylRig(int32_t w, int32_t h);
    // Composites the layers in plain or full mode; false when the compositor
    // did not finish within a generous number of steps.
    bool Run(std::vector<MemoryLayer>& layers, const VinylPlacement& placement, bool plain = false,
             bool mirror = false);
    uint32_t Pixel(int32_t x, int32_t y) { return pixels.Data()[y * width + x]; }
    bool GuardsIntact() const;

    int32_t width, height;
    GuardedWords pixels, fill, outline, stroke, effect;
    VinylSystem::BitMap32 bitmap;
    VinylCompositor compositor;
    VinylShapeSet set{};
    std::vector<VinylShapeLayer*> table;
    uint32_t plainColour = 0xFF00FF00u;
};

} // namespace VinylTest
