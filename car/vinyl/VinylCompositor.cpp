/*
 * Draws a layered vector shape into a bitmap as a resumable sequence of numbered stages. Setup
 * sizes the buffers, one of the bind calls supplies their memory, and Step then advances the
 * stages until it returns true. For each layer the curves are traced into a fill mask and an
 * outline mask at two samples per pixel each way, and shadow, fill, gradient, bands and stroke are
 * drawn from these in that order. One float map serves both the shadow and the distance bands, so
 * the shadow must be drawn before the distances overwrite it.
 */
#include "car/vinyl/VinylCompositor.h"

#include "car/CarTextures.h"
#include "core/Timer.h"
#include "render/device/TextureRecords.h"

#include <cmath>
#include <cstring>
#include <new>

using namespace VinylSystem;

namespace {

// Float to int, truncating toward zero; NaN gives 0 and the ends saturate,
// so hostile shape data or transforms never make an undefined conversion.
int32_t ToInt(float v) {
    if (!(v == v)) return 0;
    // The bound is 2^30, which a float holds exactly, so the comparison does not round and the
    // conversion below stays inside the range of int32_t.
    if (v >= 1073741824.0f) return 1073741824;
    if (v <= -1073741824.0f) return -1073741824;
    return int32_t(v);
}

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// The 1-sample-thin, 8-connected outline of a traced segment.
struct OutlineTracer {
    VinylMask* mask;
    // (cx, cy) is the newest point, held back because the next one may show it to be a corner;
    // (px, py) is the point before it. The starting value (-1, -1) is never drawn, since Plot
    // drops negative rows.
    int32_t cx = -1, cy = -1, px = -1, py = -1;

    void Plot(int32_t x, int32_t y) {
        // Points past the right, top or bottom edge are dropped, while points left of the mask are
        // moved to column 0.
        if (x >= mask->width || y < 0 || y >= mask->height) return;
        mask->Set(x < 0 ? 0 : x, y);
    }
    // Feeds the next traced point. For (5,5), (6,5), (6,6) the last point is a diagonal neighbour
    // of (5,5), so it replaces (6,5) and the line steps diagonally instead of round the corner.
    void Add(int32_t x, int32_t y) {
        if (x == cx && y == cy) return;
        const int32_t ax = x - px, ay = y - py;
        if ((ax == 1 || ax == -1) && (ay == 1 || ay == -1)) {
            cx = x, cy = y; // the corner point is dropped
            return;
        }
        Plot(px, py);
        px = cx, py = cy;
        cx = x, cy = y;
    }
    // Draws the two points still held back; without this call the end of the line would be
    // missing.
    void Flush() {
        Plot(cx, cy);
        Plot(px, py);
    }
};

// Lists the sample offsets inside a disc, testing an n by n grid centred on zero and rounding the
// kept positions up to whole samples. Diameter 4 tests -1.5 to 1.5 on each axis, drops the four
// corners (4.5 against a squared radius of 4) and keeps 12 offsets from -1 to 2. A diameter below
// 1 or NaN allocates nothing.
VinylBrush::VinylBrush(float diameter) {
    if (diameter > kMaxDiameter) diameter = kMaxDiameter;
    const int n = ToInt(diameter);
    if (n <= 0) return;
    offsets = new Offset[size_t(n) * size_t(n)];
    const float c = (1.0f - diameter) / 2.0f;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float u = c + float(i), v = c + float(j);
            if (diameter * diameter / 4.0f < u * u + v * v) continue;
            const auto dx = int8_t(std::ceil(u)), dy = int8_t(std::ceil(v));
            offsets[count++] = {dx, dy};
            if (dx < minX) minX = dx;
            if (dy < minY) minY = dy;
            if (dx > maxX) maxX = dx;
            if (dy > maxY) maxY = dy;
        }
}

VinylBrush::~VinylBrush() {
    delete[] offsets;
}

// Must come before the bind calls: they check memory against these sizes, and this resets the mask
// pointers to null.
void VinylCompositor::Setup(int32_t w, int32_t h) {
    width = w, height = h;
    maskWidth = 2 * w, maskHeight = 2 * h;
    // Rows are padded to whole groups of four words, or 128 samples. A width of 100 pixels gives
    // 200 samples, so 8 words per row.
    const int32_t words = ((maskWidth - 1) / 128 + 1) * 4;
    for (VinylMask* m : {&fillMask, &outlineMask, &strokeMask})
        *m = {nullptr, maskWidth, maskHeight, words};
    effectMap.width = w, effectMap.height = h, effectMap.pitch = w;
    state = 0;
    layerIndex = 0;
}

// Copies at most four pairs, so the caller's arrays need not outlive the call.
void VinylCompositor::SetColourRemap(const uint32_t* keys, const uint32_t* colours, int count) {
    if (count < 0) count = 0;
    if (count > 4) count = 4;
    for (int i = 0; i < count; ++i)
        remapKeys[i] = keys[i], remapColours[i] = colours[i];
    remapCount = count;
}

// The first matching key wins, and a key without a match is itself used as the colour.
uint32_t VinylCompositor::RemapColour(uint32_t key) const {
    for (int i = 0; i < remapCount; ++i)
        if (remapKeys[i] == key) return remapColours[i];
    return key;
}

// Slots 0 to 2 are the fill, outline and stroke masks, slot 3 the effect map. Each block must be
// non-null, 16-byte aligned and large enough. Suitable blocks are bound even when another one
// fails and the result is false.
bool VinylCompositor::BindScratchMemory(void* const memory[4], const uint32_t sizes[4], bool needEffectMap) {
    const auto suitable = [](void* p, uint32_t size, uint64_t need) {
        return p && (reinterpret_cast<uintptr_t>(p) & 15u) == 0 && uint64_t(size) >= need;
    };
    const uint64_t maskBytes = uint64_t(fillMask.wordsPerRow) * uint64_t(maskHeight) * 4u;
    VinylMask* masks[3] = {&fillMask, &outlineMask, &strokeMask};
    bool bound = true;
    for (int i = 0; i < 3; ++i) {
        if (suitable(memory[i], sizes[i], maskBytes))
            masks[i]->bits = static_cast<uint32_t*>(memory[i]);
        else
            bound = false;
    }
    if (needEffectMap) {
        if (suitable(memory[3], sizes[3], uint64_t(width) * uint64_t(height) * 4u))
            effectMap.data = static_cast<float*>(memory[3]);
        else
            bound = false;
    }
    return bound;
}

bool VinylCompositor::BindScratchTextures(bool needEffectMap) {
    const uint32_t names[4] = {kVinylFillMaskTexture, kVinylOutlineMaskTexture, kVinylStrokeMaskTexture,
                               kVinylEffectMapTexture};
    const int wanted = needEffectMap ? 4 : 3;
    TextureInfo* found[4] = {};
    // All textures are looked up before the first lock, so a missing one returns with nothing
    // locked.
    for (int i = 0; i < wanted; ++i)
        if (!(found[i] = CarTexturesService::Get().Find(names[i]))) return false;
    void* memory[4] = {};
    uint32_t sizes[4] = {};
    for (int i = 0; i < wanted; ++i) {
        memory[i] = CarTexturesService::Get().Lock(*found[i]);
        // Only successful locks are recorded for unlocking. If a lock or a size check fails, the
        // others stay locked until UnlockScratchTextures is called.
        if (memory[i]) lockedTextures[i] = found[i];
        sizes[i] = found[i]->imageSize;
    }
    return BindScratchMemory(memory, sizes, needEffectMap);
}

// Clearing each record makes a second call do nothing. The masks and the effect map keep their old
// addresses, so bind again before running more stages.
void VinylCompositor::UnlockScratchTextures() {
    for (TextureInfo*& t : lockedTextures)
        if (t) CarTexturesService::Get().Unlock(*t), t = nullptr;
}

const VinylShapeLayer* VinylCompositor::Layer() const {
    if (!shape || layerIndex < 0 || uint32_t(layerIndex) >= shape->layerCount) return nullptr;
    return shape->layers[layerIndex];
}

// Tells whether a stage applies to the current layer. Stages 4 to 6 draw the shadow, 7 the fill, 8
// the gradient, 9 to 12 the bands, 13 and 14 the stroke. Plain mode keeps only 1 to 3 and 7.
bool VinylCompositor::HasWork(int32_t stage) const {
    const VinylShapeLayer* l = Layer();
    if (!l) return false;
    switch (stage) {
    case 1:
    case 2:
    case 3:
        return true;
    case 4:
    case 5:
    case 6:
        return !plainMode && l->shadow;
    case 7:
        return plainMode || l->fill;
    case 8:
        return !plainMode && l->gradient;
    case 9:
    // Both bands read the same blurred distances, so either one is enough to need these two
    // stages.
    case 10:
        return !plainMode && (l->innerBand || l->offsetBand);
    case 11:
        return !plainMode && l->innerBand;
    case 12:
        return !plainMode && l->offsetBand;
    case 13:
    case 14:
        return !plainMode && l->stroke;
    default:
        return false;
    }
}

// Later layers restart at 2, not 1: stage 1 depends only on the placement and the size, which the
// layers share.
void VinylCompositor::NextState() {
    if (state == kFinished) return;
    if (state < 14) {
        ++state;
        return;
    }
    ++layerIndex;
    state = shape && uint32_t(layerIndex) < shape->layerCount ? 2 : kFinished;
}

// In plain mode, runs stages until the budget is spent; time is checked after each stage, so every
// call makes progress and may overrun by one stage. Otherwise it runs a single stage that has work
// and ignores the budget. There the call that runs the last stage still returns false, and the
// next one returns true.
bool VinylCompositor::Step(float budgetMs) {
    if (plainMode) {
        const uint32_t start = GetTicks();
        while (state != kFinished) {
            RunStage(state);
            NextState();
            if (TicksElapsedMs(start) >= budgetMs) break;
        }
        return state == kFinished;
    }
    while (state != kFinished && !HasWork(state))
        NextState();
    if (state == kFinished) return true;
    RunStage(state);
    NextState();
    return false;
}

// Limits both ends of a box to the last column and row. A box entirely off one side collapses to
// an empty one: at width 256, x from 300 to 340 becomes 255 to 255. The 64-bit arguments leave
// callers room to add margins without overflow.
VinylRect VinylCompositor::ClampBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
    const int64_t w = width - 1, h = height - 1;
    return {int32_t(Clamp64(x0, 0, w)), int32_t(Clamp64(y0, 0, h)), int32_t(Clamp64(x1, 0, w)),
            int32_t(Clamp64(y1, 0, h))};
}

void VinylCompositor::RunStage(int32_t stage) {
    if (!HasWork(stage)) return;
    // Without bound masks, an effect map where one is read or a target, the
    // stage has nothing it may write to.
    if (!fillMask.bits || !outlineMask.bits || !strokeMask.bits || !target) return;
    if (!effectMap.data && ((stage >= 4 && stage <= 6) || (stage >= 9 && stage <= 12))) return;
    const VinylShapeLayer& L = *Layer();
    const bool mirrored = mirror != 0;
    switch (stage) {
    case 1: {
        sampleTransform[0] = float(maskWidth), sampleTransform[1] = float(maskHeight);
        std::memcpy(&sampleTransform[2], &placement, sizeof placement);
        // The scale is the length in output pixels of the placed unit square's diagonal, and the
        // effect widths, offsets and blurs are multiplied by it. An unrotated, full-size placement
        // on 256 by 256 gives about 362, so a width of 0.01 becomes 3.6 pixels.
        const float vx = float(width) * (placement.a + placement.c);
        const float vy = float(height) * (placement.b + placement.d);
        scale = std::sqrt(vx * vx + vy * vy);
        break;
    }
    case 2:
        if (!plainMode && effectMap.data)
            std::memset(effectMap.data, 0, size_t(width) * size_t(height) * sizeof(float));
        // The box starts inside out, so the first traced point replaces all four limits. If
        // nothing is traced it stays reversed and the fill loop in Rasterise has no rows to visit.
        sampleBox[0] = sampleBox[1] = 0xFFFF, sampleBox[2] = sampleBox[3] = 0;
        pixelBox = {0xFFFF, 0xFFFF, 0, 0};
        break;
    case 3:
        Rasterise(L);
        break;
    case 4:
        // Any set sample makes the pixel fully covered. Pixels outside the box keep the zeros
        // written by stage 2, which the blur then spreads into.
        for (int32_t y = pixelBox.y0; y < pixelBox.y1; ++y)
            for (int32_t x = pixelBox.x0; x < pixelBox.x1; ++x)
                effectMap.data[y * effectMap.pitch + x] = fillMask.CountPixel(x, y) ? 1.0f : 0.0f;
        break;
    case 5: {
        const float sigma = L.shadow->blur * scale;
        // The blur reaches about three sigma, so the box grows by that much: sigma 4.7 gives 3 x 4
        // = 12 pixels. effectBox is set even without a blur because stage 6 reads it.
        const int64_t r = 3 * int64_t(ToInt(sigma));
        effectBox = ClampBox(pixelBox.x0 - r, pixelBox.y0 - r, pixelBox.x1 + r, pixelBox.y1 + r);
        // At sigma 0 the formula in GaussianBlur would give a negative q (3.97156 - 4.14554), so
        // an unblurred shadow skips it.
        if (sigma != 0.0f) GaussianBlur(effectBox, sigma);
        break;
    }
    case 6: {
        const int32_t dx = ToInt(L.shadow->x * scale), dy = ToInt(L.shadow->y * scale);
        // The target rectangle is the effect box moved by minus the offset: with dx = 10, map
        // columns 50 to 80 are drawn at 40 to 70.
        const VinylRect rect = ClampBox(int64_t(effectBox.x0) - dx, int64_t(effectBox.y0) - dy,
                                        int64_t(effectBox.x1) - dx, int64_t(effectBox.y1) - dy);
        target->BlendCoverageMap(effectMap, RemapColour(L.shadow->colour), dx, dy, rect, mirrored);
        break;
    }
    case 7: {
        const uint32_t colour = plainMode ? plainColour : RemapColour(L.fill->colour);
        Sampler4XAABoxFilter box(&fillMask);
        Sampler4XAAMinFilter min(&fillMask);
        Sampler4XAAMaxFilter max(&fillMask);
        Sampler4XAANoFilter none(&fillMask);
        // The filter depends on how the stroke will meet the fill. Under an outside stroke, a
        // pixel with three filled samples is filled completely and then gets a quarter of stroke
        // over it, so opaque colours mix 3 to 1. Box coverage there would let 3/16 of the
        // background show through. Under an inside stroke only whole pixels are filled, as the
        // stroke itself covers the partial ones.
        ISamplerFilter* filter = &box;
        if (!L.stroke)
            filter = plainMode ? static_cast<ISamplerFilter*>(&none) : &box;
        else if (L.stroke->type == kStrokeInside)
            filter = &min;
        else if (L.stroke->type == kStrokeOutside)
            filter = &max;
        else
            filter = &none;
        target->FillSampled(*filter, colour, pixelBox, mirrored);
        break;
    }
    case 8: {
        // Works on a copy, so remapping the colours leaves the shape data unchanged for the next
        // use.
        VinylGradient g = *L.gradient;
        g.colour0 = RemapColour(g.colour0), g.colour1 = RemapColour(g.colour1);
        Sampler4XAABoxFilter box(&fillMask);
        target->FillGradient(box, g, pixelBox, mirrored);
        break;
    }
    case 9:
        // Nine pixels is three times the sigma of 3 used by stage 10, the same margin rule as in
        // stage 5.
        effectBox = ClampBox(int64_t(pixelBox.x0) - 9, int64_t(pixelBox.y0) - 9, int64_t(pixelBox.x1) + 9,
                             int64_t(pixelBox.y1) + 9);
        // From here on the effect map holds distances to the outline in output pixels instead of
        // shadow coverage.
        DistanceTransform(effectBox);
        break;
    case 10:
        GaussianBlur(effectBox, 3.0f);
        break;
    case 11: {
        // The band limits are in output pixels, like the distances in the map, and innerFactor is
        // a fraction of the outer limit.
        const float outer = scale * L.innerBand->width, inner = outer * L.innerBand->innerFactor;
        Sampler4XAAMinFilter min(&fillMask);
        target->FillDistanceBand(effectMap, 0, 0, outer, inner, L.innerBand->invert != 0,
                                 RemapColour(L.innerBand->colour), min, pixelBox, mirrored);
        break;
    }
    case 12: {
        const int32_t dx = ToInt(L.offsetBand->x * scale), dy = ToInt(L.offsetBand->y * scale);
        const float outer = scale * L.offsetBand->width, inner = outer * L.offsetBand->innerFactor;
        Sampler4XAAMinFilter min(&fillMask);
        target->FillDistanceBand(effectMap, dx, dy, outer, inner, true, RemapColour(L.offsetBand->colour),
                                 min, pixelBox, mirrored);
        break;
    }
    case 13: {
        const int32_t type = L.stroke->type;
        // The diameter is in samples, two per pixel. Inside and outside strokes are drawn twice as
        // wide because the clip removes about half: a stroke of 3.6 pixels needs 7.2 samples when
        // centred and 14.4 otherwise.
        strokeDiameter = 2.0f * scale * L.stroke->width * (type == kStrokeCentred ? 1.0f : 2.0f);
        // Written so that NaN is rejected too. strokeDiameter is already stored at this point, so
        // stage 14 makes the same decision for this layer.
        if (!(strokeDiameter >= 1.0f)) break;
        const int64_t r = int64_t(ToInt(strokeDiameter)) + 1;
        const VinylRect rect{int32_t(Clamp64(sampleBox[0] - r, 0, maskWidth - 1)),
                             int32_t(Clamp64(sampleBox[1] - r, 0, maskHeight - 1)),
                             int32_t(Clamp64(sampleBox[2] + r, 0, maskWidth - 1)),
                             int32_t(Clamp64(sampleBox[3] + r, 0, maskHeight - 1))};
        VinylBrush brush(strokeDiameter);
        std::memset(strokeMask.bits, 0, size_t(strokeMask.wordsPerRow) * size_t(maskHeight) * 4u);
        // An inside stroke keeps only samples that the fill covers, an outside stroke only those
        // it does not.
        if (type == kStrokeInside || type == kStrokeOutside)
            Dilate(brush, rect, &fillMask, type == kStrokeOutside);
        else
            Dilate(brush, rect, nullptr, false);
        break;
    }
    case 14: {
        if (!(strokeDiameter >= 1.0f)) break;
        // The margin is counted in samples but applied in pixels, so it is wider than the stroke
        // needs; the extra pixels have no samples set.
        const int64_t r = int64_t(ToInt(strokeDiameter)) + 1;
        const VinylRect rect = ClampBox(pixelBox.x0 - r, pixelBox.y0 - r, pixelBox.x1 + r, pixelBox.y1 + r);
        Sampler4XAABoxFilter box(&strokeMask);
        target->FillSampled(box, RemapColour(L.stroke->colour), rect, mirrored);
        break;
    }
    default:
        break;
    }
}

// Toggles the edge flags of the scanlines an edge crosses (ymin < y <= ymax).
void VinylCompositor::ToggleEdge(float x0, float y0, float x1, float y1) {
    // Ordering the ends by y makes the result independent of the edge's direction.
    if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
    if (!(y0 == y0) || !(y1 == y1) || !(x0 == x0) || !(x1 == x1)) return;
    const float span = y1 - y0;
    // Rows clamped to the mask in double before conversion, so far-off or
    // infinite ends give an empty or bounded loop.
    const double rows = double(maskHeight);
    // Leaving out the upper end and including the lower one counts a shared vertex once: an edge
    // from 2 to 5 flags rows 3, 4 and 5, and the next from 5 to 8 flags 6, 7 and 8.
    double first = std::floor(double(y0)) + 1.0, last = std::floor(double(y1));
    first = first < 0.0 ? 0.0 : (first > rows ? rows : first);
    last = last < -1.0 ? -1.0 : (last > rows - 1.0 ? rows - 1.0 : last);
    const int64_t ys = int64_t(first), ye = int64_t(last);
    for (int64_t y = ys; y <= ye; ++y) {
        // A nearly level edge uses its middle, which avoids dividing by a span close to zero.
        const float x = span < 0.0001f ? (x0 + x1) * 0.5f : x0 + (x1 - x0) / span * (float(y) - y0);
        // The flag goes on the sample after the crossing: x = 3.2 flags column 4, where filling
        // starts or stops.
        int32_t column = ToInt(x + 1.0f);
        // A crossing past the right edge affects no sample of the row, but one left of the mask
        // must still count, so it moves to column 0.
        if (column >= maskWidth) continue;
        if (column < 0) column = 0;
        // XOR and not OR: two edges crossing at the same column must cancel out.
        fillMask.bits[y * fillMask.wordsPerRow + (column >> 5)] ^= 1u << (column & 31);
    }
}

// Walks one cubic curve by forward differences, adapting the step so that each move is shorter
// than one sample. Each move toggles the fill flags, widens sampleBox and feeds the tracer. Only
// the start of a move is recorded; the end of the curve is returned in endX and endY, and a
// following segment records it as its own start.
void VinylCompositor::TraceSegment(const float X[4], const float Y[4], OutlineTracer& tracer, float& endX,
                                   float& endY) {
    // Difference vectors (third, second, first, value) for x and y.
    float dx[4], dy[4];
    const auto start = [](const float P[4], float out[4]) {
        out[0] = -6 * P[0] + 18 * P[1] - 18 * P[2] + 6 * P[3];
        out[1] = 6 * P[1] - 12 * P[2] + 6 * P[3];
        out[2] = -P[0] + P[3];
        out[3] = P[0];
    };
    // Rebuilds the differences for half the step without moving the current point. v[3] is the
    // position, so it stays as it is.
    const auto halve = [](float v[4]) {
        const float a = v[0], b = v[1], c = v[2];
        v[0] = 0.125f * a;
        v[1] = -0.125f * a + 0.25f * b;
        v[2] = 0.0625f * a - 0.125f * b + 0.5f * c;
    };
    // The inverse of halve: rebuilds the differences for twice the step.
    const auto twice = [](float v[4]) {
        const float a = v[0], b = v[1], c = v[2];
        v[0] = 8 * a;
        v[1] = 4 * a + 4 * b;
        v[2] = b + 2 * c;
    };
    start(X, dx);
    start(Y, dy);
    // Three quarters of the control polygon's length estimates how many moves are needed. A length
    // of 100 gives e = 75, and seven halvings give a first step of 1/128.
    float e = 0.75f * (std::hypot(X[1] - X[0], Y[1] - Y[0]) + std::hypot(X[2] - X[1], Y[2] - Y[1]) +
                       std::hypot(X[3] - X[2], Y[3] - Y[2]));
    // Keeps the division below defined when all four points coincide; the reversed comparison also
    // catches NaN.
    if (!(e >= 0.0001f)) e = 0.0001f;
    float step = 1.0f, k = 1.0f / e, t = 0.0f;
    while (k < 1.0f)
        halve(dx), halve(dy), step *= 0.5f, k *= 2.0f;
    // True only just after a move was made. It blocks doubling straight after a halving or another
    // doubling; without it the two could alternate for ever without advancing t.
    bool kept = true;
    while (t < 1.0f) {
        const float nx = dx[3] + dx[2], ny = dy[3] + dy[2];
        const float ddx = nx - dx[3], ddy = ny - dy[3];
        const float d2 = ddx * ddx + ddy * ddy;
        // A move of one sample or more could skip a row or leave a gap in the outline. The second
        // test keeps the walk from passing the end; since steps are powers of two, t can land on
        // 1.0 exactly.
        if (d2 >= 1.0f || t + step > 1.0f) {
            halve(dx), halve(dy), step *= 0.5f, kept = false;
        } else if (d2 < 0.25f && t + 2 * step <= 1.0f && kept) {
            twice(dx), twice(dy), step *= 2.0f, kept = false;
        } else {
            ToggleEdge(dx[3], dy[3], nx, ny);
            const int32_t ix = ToInt(dx[3]), iy = ToInt(dy[3]);
            if (ix < sampleBox[0]) sampleBox[0] = ix;
            if (iy < sampleBox[1]) sampleBox[1] = iy;
            if (ix > sampleBox[2]) sampleBox[2] = ix;
            if (iy > sampleBox[3]) sampleBox[3] = iy;
            tracer.Add(ix, iy);
            // The order matters: each difference must be added before it is itself advanced.
            for (float* v : {dx, dy})
                v[3] += v[2], v[2] += v[1], v[1] += v[0];
            t += step;
            kept = true;
        }
    }
    endX = dx[3], endY = dy[3];
}

// Builds both masks for a layer: curves become edge flags and outline samples, each path is
// closed, and a final pass turns the flags into filled areas. Stage 2 must have reset sampleBox
// first. All paths share one even-odd fill, so a path inside another cuts a hole.
void VinylCompositor::Rasterise(const VinylShapeLayer& layer) {
    const size_t words = size_t(fillMask.wordsPerRow) * size_t(maskHeight);
    std::memset(fillMask.bits, 0, words * 4u);
    std::memset(outlineMask.bits, 0, words * 4u);
    const VinylPlacement& p = placement;
    const float mw = float(maskWidth), mh = float(maskHeight);
    // Control points beyond this many mask sizes from the mask (or not
    // finite) come only from hostile transforms or data: such a segment is
    // not traced, which keeps the work bounded.
    const float limit = 8.0f * (mw > mh ? mw : mh);
    for (uint32_t pi = 0; pi < layer.pathCount; ++pi) {
        const VinylPath& path = layer.paths[pi];
        if (!path.segmentCount) continue;
        bool started = false;
        float firstX = 0, firstY = 0, lastX = 0, lastY = 0;
        for (uint32_t s = 0; s < path.segmentCount; ++s) {
            float X[4], Y[4];
            bool sane = true;
            for (int i = 0; i < 4; ++i) {
                // Neighbouring segments share an end point, so n segments use 3n + 1 points:
                // segment 0 uses points 0 to 3 and segment 1 uses 3 to 6.
                const VinylPoint& pt = layer.points[path.firstPoint + 3 * s + uint32_t(i)];
                const float u = float(pt.x) * kVinylPointScale, v = float(pt.y) * kVinylPointScale;
                // The placement yields fractions of the texture, which are then scaled to samples.
                X[i] = (p.a * u + p.c * v + p.tx) * mw;
                Y[i] = (p.b * u + p.d * v + p.ty) * mh;
                // A NaN fails this comparison as well, so it also marks the segment as not to be
                // traced.
                sane = sane && std::fabs(X[i]) <= limit && std::fabs(Y[i]) <= limit;
            }
            if (!started) firstX = X[0], firstY = Y[0], lastX = X[0], lastY = Y[0], started = true;
            if (!sane) continue;
            // A fresh tracer per segment, so corners are thinned within a segment but not across a
            // join.
            OutlineTracer tracer{&outlineMask};
            TraceSegment(X, Y, tracer, lastX, lastY);
            tracer.Flush();
        }
        // Closes the path for the fill, as each row needs its flags in pairs. The tracer does not
        // see this edge, so it adds nothing to the outline or the stroke.
        ToggleEdge(lastX, lastY, firstX, firstY);
    }

    // The limits are clamped because the fill below uses them as mask indices. They are inclusive,
    // while pixelBox has exclusive ends: samples 10 to 21 become x0 = 5 and x1 = 11.
    sampleBox[0] = int32_t(Clamp64(sampleBox[0], 0, maskWidth - 1));
    sampleBox[1] = int32_t(Clamp64(sampleBox[1], 0, maskHeight - 1));
    sampleBox[2] = int32_t(Clamp64(sampleBox[2], 0, maskWidth - 1));
    sampleBox[3] = int32_t(Clamp64(sampleBox[3], 0, maskHeight - 1));
    // The pixel box stops at width - 1 and height - 1: a shape touching the
    // right or bottom edge leaves the last column and row unfilled, as the
    // stored vinyls were made with.
    pixelBox.x0 = sampleBox[0] / 2;
    pixelBox.y0 = sampleBox[1] / 2;
    pixelBox.x1 = sampleBox[2] / 2 + 1;
    pixelBox.y1 = sampleBox[3] / 2 + 1;
    if (pixelBox.x0 > width - 1) pixelBox.x0 = width - 1;
    if (pixelBox.y0 > height - 1) pixelBox.y0 = height - 1;
    if (pixelBox.x1 > width - 1) pixelBox.x1 = width - 1;
    if (pixelBox.y1 > height - 1) pixelBox.y1 = height - 1;

    // Even-odd fill: a prefix XOR along each row, carried across words.
    for (int32_t y = sampleBox[1]; y <= sampleBox[3]; ++y) {
        uint32_t* row = fillMask.bits + y * fillMask.wordsPerRow;
        uint32_t carry = 0;
        for (int32_t w = sampleBox[0] / 32; w <= sampleBox[2] / 32; ++w) {
            uint32_t v = row[w];
            // After the five shifts each bit is the XOR of itself and all lower bits of the word,
            // so flags at bits 4 and 9 leave bits 4 to 8 set.
            v ^= v << 1;
            v ^= v << 2;
            v ^= v << 4;
            v ^= v << 8;
            v ^= v << 16;
            v ^= carry;
            row[w] = v;
            // If the top bit is set, the row is still inside the shape at the word's end, and the
            // next word must be inverted.
            carry = (v & 0x80000000u) ? 0xFFFFFFFFu : 0u;
        }
    }
}

// Blurs in place with a recursive filter, each value built from itself and three filtered
// neighbours. The cost per pixel therefore does not grow with sigma.
void VinylCompositor::GaussianBlur(const VinylRect& rect, float sigma) {
    float q = sigma >= 2.5f ? 0.98711f * sigma - 0.96330f
                            : 3.97156f - 4.14554f * std::sqrt(1.0f - 0.26891f * sigma);
    const float b0 = 1.57825f + 2.44413f * q + 1.4281f * q * q + 0.422205f * q * q * q;
    const float b1 = 2.44413f * q + 2.85619f * q * q + 1.26661f * q * q * q;
    const float b2 = -(1.4281f * q * q + 1.26661f * q * q * q);
    const float b3 = 0.422205f * q * q * q;
    // B and the three weights divided by b0 add up to 1, so an area of constant value keeps that
    // value.
    const float B = 1.0f - (b1 + b2 + b3) / b0;
    // Each pass reads three cells beyond its range, so a border of four cells is left out to keep
    // those reads inside the map. The border itself is not blurred.
    const int32_t xs = rect.x0 > 4 ? rect.x0 : 4, xe = rect.x1 < width - 4 ? rect.x1 : width - 4;
    const int32_t ys = rect.y0 > 4 ? rect.y0 : 4, ye = rect.y1 < height - 4 ? rect.y1 : height - 4;
    if (xs >= xe || ys >= ye) return;
    float* m = effectMap.data;
    const int32_t pitch = effectMap.pitch;
    // Filters one line forwards and then backwards; the second pass cancels the shift the first
    // one causes. A stride of 1 walks along a row and a stride of pitch down a column.
    const auto run = [&](float* base, int32_t stride, int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i)
            base[i * stride] =
                B * base[i * stride] +
                (b1 * base[(i - 1) * stride] + b2 * base[(i - 2) * stride] + b3 * base[(i - 3) * stride]) /
                    b0;
        for (int32_t i = to - 1; i >= from; --i)
            base[i * stride] =
                B * base[i * stride] +
                (b1 * base[(i + 1) * stride] + b2 * base[(i + 2) * stride] + b3 * base[(i + 3) * stride]) /
                    b0;
    };
    // The blur is separable, so the columns can work on the finished rows.
    for (int32_t y = ys; y < ye; ++y)
        run(m + y * pitch, 1, xs, xe);
    for (int32_t x = xs; x < xe; ++x)
        run(m + x, pitch, ys, ye);
}

// Replaces the map with each pixel's distance to the outline, found by passing offsets between
// neighbours in two sweeps. During the sweeps a float cell holds two 16-bit offsets, so the map
// has no usable float values in the rectangle until the last loop.
void VinylCompositor::DistanceTransform(const VinylRect& rect) {
    struct Pair {
        int16_t dx, dy;
    };
    static_assert(sizeof(Pair) == sizeof(float));
    float* m = effectMap.data;
    const int32_t pitch = effectMap.pitch;
    const auto get = [&](int32_t x, int32_t y) {
        Pair p;
        std::memcpy(&p, &m[y * pitch + x], sizeof p);
        return p;
    };
    const auto put = [&](int32_t x, int32_t y, Pair p) { std::memcpy(&m[y * pitch + x], &p, sizeof p); };
    // Two squared 16-bit offsets can add up to 2^31, which no longer fits a 32-bit int.
    const auto len2 = [](int32_t dx, int32_t dy) { return int64_t(dx) * dx + int64_t(dy) * dy; };
    // The cell takes (dx, dy) when that is strictly shorter.
    const auto offer = [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
        const Pair cur = get(x, y);
        if (len2(dx, dy) < len2(cur.dx, cur.dy)) put(x, y, Pair{int16_t(dx), int16_t(dy)});
    };
    // Outline pixels start at distance zero and the others at (width, height), which is longer
    // than any offset inside the map. Both sizes must fit in 16 bits.
    for (int32_t y = rect.y0; y < rect.y1; ++y)
        for (int32_t x = rect.x0; x < rect.x1; ++x)
            put(x, y, outlineMask.CountPixel(x, y) ? Pair{0, 0} : Pair{int16_t(width), int16_t(height)});

    // The first sweep carries offsets downwards, the second upwards, and both spread them left and
    // right in each row. A pixel two below an outline pixel gets (0, 2).
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        for (int32_t x = rect.x0; x < rect.x1; ++x) {
            if (y > 0) {
                const Pair up = get(x, y - 1);
                offer(x, y, up.dx, up.dy + 1);
            }
            if (x > 0) {
                const Pair left = get(x - 1, y);
                offer(x, y, left.dx + 1, left.dy);
            }
        }
        for (int32_t x = rect.x1 - 1; x >= rect.x0; --x)
            if (x < width - 1) {
                const Pair right = get(x + 1, y);
                offer(x, y, right.dx - 1, right.dy);
            }
    }
    for (int32_t y = rect.y1 - 1; y >= rect.y0; --y) {
        for (int32_t x = rect.x1 - 1; x >= rect.x0; --x) {
            if (y < height - 1) {
                const Pair down = get(x, y + 1);
                offer(x, y, down.dx, down.dy - 1);
            }
            if (x < width - 1) {
                const Pair right = get(x + 1, y);
                offer(x, y, right.dx - 1, right.dy);
            }
        }
        for (int32_t x = rect.x0; x < rect.x1; ++x)
            if (x > 0) {
                const Pair left = get(x - 1, y);
                offer(x, y, left.dx + 1, left.dy);
            }
    }
    // Converts only once both sweeps are done, because they need the offsets: (3, 4) becomes 5.
    for (int32_t y = rect.y0; y < rect.y1; ++y)
        for (int32_t x = rect.x0; x < rect.x1; ++x) {
            const Pair p = get(x, y);
            m[y * pitch + x] = std::sqrt(float(len2(p.dx, p.dy)));
        }
}

// Stamps the brush into the stroke mask at the outline samples in the rectangle. With a clip,
// samples are kept where it is set, or where it is clear if invertClip is true. The caller clears
// the stroke mask first.
void VinylCompositor::Dilate(const VinylBrush& brush, const VinylRect& rect, const VinylMask* clip,
                             bool invertClip) {
    if (brush.count == 0) return;
    // Shrinks the scan so that the brush's reach stays inside the mask: with minX = -3, scanning
    // starts at column 4 or later.
    const int32_t xs = rect.x0 > 1 - brush.minX ? rect.x0 : 1 - brush.minX;
    const int32_t xe = rect.x1 < maskWidth - brush.maxX - 1 ? rect.x1 : maskWidth - brush.maxX - 1;
    const int32_t ys = rect.y0 > 1 - brush.minY ? rect.y0 : 1 - brush.minY;
    const int32_t ye = rect.y1 < maskHeight - brush.maxY - 1 ? rect.y1 : maskHeight - brush.maxY - 1;
    if (xs >= xe || ys >= ye) return;
    const int lo = brush.minX < brush.minY ? brush.minX : brush.minY;
    const int hi = brush.maxX > brush.maxY ? brush.maxX : brush.maxY;
    // A brush row of up to 32 samples, shifted by at most 31, fits in 64 bits and can be stamped
    // as two words. Wider brushes are set sample by sample.
    const bool wide = hi - lo + 1 > 32;
    const int32_t wpr = outlineMask.wordsPerRow;
    // Narrow brushes scan through the word holding xe, wide ones stop before it.
    const int32_t xEnd = wide ? (xe >> 5) * 32 : ((xe >> 5) + 1) * 32;

    if (wide) {
        for (int32_t y = ys; y < ye; ++y)
            for (int32_t x = xs; x < xEnd; ++x) {
                if (!outlineMask.Get(x, y)) continue;
                for (int i = 0; i < brush.count; ++i) {
                    int32_t tx = x + brush.offsets[i].dx;
                    const int32_t ty = y + brush.offsets[i].dy;
                    if (tx >= maskWidth || ty < 0 || ty >= maskHeight) continue;
                    if (tx < 0) tx = 0;
                    // Wide brushes test the clip for each sample, so they return without the
                    // word-wise pass at the end.
                    if (clip && clip->Get(tx, ty) == invertClip) continue;
                    strokeMask.Set(tx, ty);
                }
            }
        return;
    }

    // One 64-bit mask per brush row, bit 0 at offset `lo`.
    const int rows = brush.maxY - brush.minY + 1;
    uint64_t rowMasks[32] = {};
    for (int i = 0; i < brush.count; ++i)
        rowMasks[brush.offsets[i].dy - brush.minY] |= uint64_t(1) << (brush.offsets[i].dx - lo);
    for (int32_t y = ys; y < ye; ++y)
        for (int32_t x = xs; x < xEnd && (x >> 5) < wpr; ++x) {
            if (!outlineMask.Get(x, y)) continue;
            const int32_t base = x + lo; // at least 1: xs >= 1 - minX
            // With lo = -3, an outline sample at x = 70 gives base 67, so the row mask is shifted
            // by 3 and starts in word 2.
            const int32_t word = base >> 5, shift = base & 31;
            for (int r = 0; r < rows; ++r) {
                const uint64_t bits = rowMasks[r] << shift;
                uint32_t* row = strokeMask.bits + (y + brush.minY + r) * wpr;
                // The two checks keep a stamp near the right edge from running over into the next
                // row.
                if (word < wpr) row[word] |= uint32_t(bits);
                if (word + 1 < wpr) row[word + 1] |= uint32_t(bits >> 32);
            }
        }
    if (!clip) return;
    for (int32_t y = ys; y < ye; ++y) {
        uint32_t* row = strokeMask.bits + y * wpr;
        const uint32_t* c = clip->bits + y * wpr;
        // Stamping ignored the clip, so it is applied here to whole words: the fill itself for an
        // inside stroke, its complement for an outside one.
        for (int32_t w = xs >> 5; w <= (xe >> 5) && w < wpr; ++w)
            row[w] &= invertClip ? ~c[w] : c[w];
    }
}
