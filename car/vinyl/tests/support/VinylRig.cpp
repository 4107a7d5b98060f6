/*
 * Runs the vinyl compositor on a small target and lets a test see whether it wrote outside its
 * buffers. Layers are described in MemoryLayer objects; Run binds them into a shape set, sets up a
 * new compositor with the rig's scratch memory and steps it to the end. The caller then reads
 * pixels and asks GuardsIntact. Run does not clear the pixels, so a second run draws over the
 * first.
 */
#include "car/vinyl/tests/support/VinylRig.h"

#include <cmath>

namespace VinylTest {

namespace {
constexpr size_t kGuardWords = 8;
// Two samples per pixel each way at one bit each, with rows rounded up to 128 bits, or 4 words.
// Width 64 needs 128 bits and takes 4 words a row; width 65 needs 130 and takes 8.
int32_t MaskWords(int32_t w, int32_t h) {
    return ((2 * w - 1) / 128 + 1) * 4 * 2 * h;
}
} // namespace

// The whole store starts as guard words. Aligning skips at most 3 of them, so the 4 spare words
// leave a full guard run behind the data as well.
GuardedWords::GuardedWords(size_t words) : mStore(words + 2 * kGuardWords + 4, kGuard), mWords(words) {
    uint32_t* base = mStore.data() + kGuardWords;
    while (reinterpret_cast<uintptr_t>(base) % 16)
        ++base;
    mData = base;
    for (size_t i = 0; i < words; ++i)
        mData[i] = 0;
}

// Checks the words skipped for alignment and the spare ones too, as they hold the same guard
// value.
bool GuardedWords::GuardsIntact() const {
    for (const uint32_t* p = mStore.data(); p < mData; ++p)
        if (*p != kGuard) return false;
    for (const uint32_t* p = mData + mWords; p < mStore.data() + mStore.size(); ++p)
        if (*p != kGuard) return false;
    return true;
}

// Clamped before the cast, since a value outside 0 to 65535 would not fit the 16-bit unit.
uint16_t PointUnits(float u) {
    const float c = std::round(u / kVinylPointScale);
    return uint16_t(c < 0 ? 0 : (c > 65535 ? 65535 : c));
}

// Each edge adds points at one third, two thirds and its end, and that end is also the start of
// the next edge. The path thus has 13 points, the last repeating the first; a second square starts
// at point 13.
void MemoryLayer::AddSquare(float u0, float v0, float u1, float v1) {
    const auto first = uint16_t(points.size());
    const float cu[5] = {u0, u1, u1, u0, u0}, cv[5] = {v0, v0, v1, v1, v0};
    points.push_back({PointUnits(cu[0]), PointUnits(cv[0])});
    for (int s = 0; s < 4; ++s)
        for (int k = 1; k <= 3; ++k) {
            const float t = float(k) / 3.0f;
            points.push_back(
                {PointUnits(cu[s] + (cu[s + 1] - cu[s]) * t), PointUnits(cv[s] + (cv[s + 1] - cv[s]) * t)});
        }
    paths.push_back({first, 4});
}

// The record points into this object and its vectors, so adding points or moving the layer
// afterwards calls for another Bind. A null effect pointer means that the effect is off.
VinylShapeLayer* MemoryLayer::Bind() {
    record.pathCount = uint32_t(paths.size());
    record.paths = paths.empty() ? nullptr : paths.data();
    record.pointCount = uint32_t(points.size());
    record.points = points.empty() ? nullptr : points.data();
    record.fill = hasFill ? &fill : nullptr;
    record.stroke = hasStroke ? &stroke : nullptr;
    record.shadow = hasShadow ? &shadow : nullptr;
    record.innerBand = hasInner ? &innerBand : nullptr;
    record.offsetBand = hasOffset ? &offsetBand : nullptr;
    record.gradient = hasGradient ? &gradient : nullptr;
    return &record;
}

VinylRig::VinylRig(int32_t w, int32_t h)
    : width(w), height(h), pixels(size_t(w) * size_t(h)), fill(size_t(MaskWords(w, h))),
      outline(size_t(MaskWords(w, h))), stroke(size_t(MaskWords(w, h))), effect(size_t(w) * size_t(h)),
      bitmap(pixels.Data(), w, h, w) {}

bool VinylRig::Run(std::vector<MemoryLayer>& layers, const VinylPlacement& placement, bool plain,
                   bool mirror) {
    table.clear();
    for (MemoryLayer& l : layers)
        table.push_back(l.Bind());
    set.layerCount = uint32_t(table.size());
    set.layers = table.empty() ? nullptr : table.data();
    compositor = VinylCompositor();
    compositor.Setup(width, height);
    void* memory[4] = {fill.Data(), outline.Data(), stroke.Data(), effect.Data()};
    // The buffers count words but the compositor is given bytes, hence the factor 4.
    const uint32_t sizes[4] = {uint32_t(fill.Size() * 4), uint32_t(outline.Size() * 4),
                               uint32_t(stroke.Size() * 4), uint32_t(effect.Size() * 4)};
    if (!compositor.BindScratchMemory(memory, sizes, true)) return false;
    compositor.target = &bitmap;
    compositor.shape = &set;
    compositor.placement = placement;
    compositor.mirror = mirror;
    compositor.plainMode = plain;
    compositor.plainColour = plainColour;
    // The limit turns a compositor that does not finish into a false result instead of a hang.
    for (int i = 0; i < 1000; ++i)
        if (compositor.Step(1e9f)) return true;
    return false;
}

bool VinylRig::GuardsIntact() const {
    return pixels.GuardsIntact() && fill.GuardsIntact() && outline.GuardsIntact() && stroke.GuardsIntact() &&
           effect.GuardsIntact();
}

} // namespace VinylTest
