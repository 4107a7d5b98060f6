/*
 * Paints shapes into 32-bit and 8-bit bitmaps and reduces a finished 32-bit bitmap to palette
 * indices. Most fills walk a half-open rectangle and ask a mask, reached through the filter, how
 * much of each pixel is covered; BlendCoverageMap takes its weights from a float map instead.
 * Weighted 32-bit drawing ends in BitMap32::Blend, while plain fills store the value directly.
 * Pixel memory has to be bound through BindPixels before any drawing. The fills do no bounds
 * checks, so callers must clip their rectangles to the bitmap first.
 */
#include "car/vinyl/VinylBitMap.h"

#include "car/vinyl/VinylShapeData.h"
#include "core/Angle16.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// The mask has twice the bitmap's resolution in both directions, so a pixel owns four samples and
// the result is 0 to 4. Pixel (3, 5) reads samples (6, 10), (7, 10), (6, 11) and (7, 11).
int VinylMask::CountPixel(int32_t x, int32_t y) const {
    const int32_t sx = 2 * x, sy = 2 * y;
    return int(Get(sx, sy)) + int(Get(sx + 1, sy)) + int(Get(sx, sy + 1)) + int(Get(sx + 1, sy + 1));
}

namespace VinylSystem {

namespace {

// None is the filter that takes a single sample; Nothing means the filter was of no known kind,
// and the fills then draw nothing.
enum class Rule { Box, Min, Max, None, Nothing };

// The first conversion that succeeds decides, so the order of the tests matters for a filter that
// answers to more than one.
Rule SelectRule(ISamplerFilter& filter) {
    if (filter.AsBoxFilter()) return Rule::Box;
    if (filter.AsMinFilter()) return Rule::Min;
    if (filter.AsMaxFilter()) return Rule::Max;
    if (filter.AsNoFilter()) return Rule::None;
    return Rule::Nothing;
}

// Whether a pixel counts as covered under a plain-store rule (box: any).
bool Covered(Rule rule, const VinylMask& mask, int32_t x, int32_t y) {
    // Box shares Max's test here, which matters for the 8-bit fill; the 32-bit fill handles Box by
    // blending before it gets this far.
    switch (rule) {
    case Rule::Box:
    case Rule::Max:
        return mask.CountPixel(x, y) >= 1;
    case Rule::Min:
        return mask.CountPixel(x, y) == 4;
    case Rule::None:
        // Looks at the first of the pixel's four samples and ignores the other three.
        return mask.Get(2 * x, 2 * y);
    case Rule::Nothing:
        break;
    }
    return false;
}

uint8_t ByteOf(uint32_t word, int shift) {
    return uint8_t(word >> shift);
}

} // namespace

uint32_t BlendColour(uint32_t colour, uint32_t old, float w) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float v = float(ByteOf(colour, shift)) * w + float(ByteOf(old, shift)) * (1.0f - w);
        out |= uint32_t(uint8_t(int(v))) << shift;
    }
    return out;
}

void BitMap32::BindPixels(IPixelSink& sink) {
    // Passes the address of the pointer, so the sink can set it. The factor 4 is the bytes per
    // pixel, so pitch counts pixels here.
    sink.BindPixels(&pixels, uint32_t(height) * uint32_t(pitch) * 4u, 1024);
}

void BitMap32::Clear() {
    // Clears one unbroken run, so it relies on rows being packed with pitch equal to width.
    std::memset(pixels, 0, size_t(width) * size_t(height) * 4u);
}

void BitMap32::SetPixel(int32_t x, int32_t y, uint32_t colour) {
    // Points outside the bitmap are dropped, unlike in the other drawing methods.
    if (x >= 0 && x < width && y >= 0 && y < height) Row(y)[x] = colour;
}

// The mirrored column counts from the right edge: with a width of 256, x = 10 also blends column
// 245. A rectangle that crosses the middle blends the pixels there once for each side.
void BitMap32::Blend(int32_t x, int32_t y, uint32_t colour, float w, bool mirror) {
    uint32_t* row = Row(y);
    row[x] = BlendColour(colour, row[x], w);
    if (mirror) {
        const int32_t mx = width - 1 - x;
        row[mx] = BlendColour(colour, row[mx], w);
    }
}

void BitMap32::BlendCoverageMap(const VinylFloatMap& map, uint32_t colour, int32_t dx, int32_t dy,
                                const VinylRect& rect, bool mirror) {
    // dx and dy turn bitmap coordinates into map coordinates, and the map's value is used directly
    // as the blend weight.
    for (int32_t y = rect.y0; y < rect.y1; ++y)
        for (int32_t x = rect.x0; x < rect.x1; ++x)
            Blend(x, y, colour, map.Read(x + dx, y + dy), mirror);
}

void BitMap32::FillSampled(ISamplerFilter& filter, uint32_t colour, const VinylRect& rect, bool mirror) {
    const Rule rule = SelectRule(filter);
    if (rule == Rule::Nothing) return;
    const VinylMask& mask = *filter.mask;
    if (rule == Rule::Box) {
        for (int32_t y = rect.y0; y < rect.y1; ++y)
            for (int32_t x = rect.x0; x < rect.x1; ++x) {
                const int n = mask.CountPixel(x, y);
                // The weight is a quarter per covered sample: n = 3 gives 192 / 256 = 0.75, and n
                // = 0 leaves the pixel as it was.
                Blend(x, y, colour, float(2 * n * 32) / 256.0f, mirror);
            }
        return;
    }
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        uint32_t* row = Row(y);
        for (int32_t x = rect.x0; x < rect.x1; ++x)
            if (Covered(rule, mask, x, y)) row[x] = colour;
        // Coverage is read from the unmirrored x, so the shape comes out reversed on the other
        // side.
        if (mirror)
            for (int32_t x = rect.x1 - 1; x >= rect.x0; --x)
                if (Covered(rule, mask, x, y)) row[width - 1 - x] = colour;
    }
}

void BitMap32::FillGradient(ISamplerFilter& filter, const VinylGradient& g, const VinylRect& rect,
                            bool mirror) {
    const VinylMask& mask = *filter.mask;
    const float W = float(rect.x1 - rect.x0), H = float(rect.y1 - rect.y0);
    const float x0 = float(rect.x0), y0 = float(rect.y0), x1 = float(rect.x1), y1 = float(rect.y1);

    // Quadrant and reduced angle of the gradient's direction.
    const float a = 360.0f - g.angle;
    // Folds the direction into a quadrant q and an angle r of 0 to 90 degrees from the horizontal,
    // for g.angle in 0 to 360. An angle of 225 gives a = 135, hence q = 1 and r = 45.
    int q;
    float r;
    if (a < 90.0f) {
        q = 0, r = a;
    } else if (a < 180.0f) {
        q = 1, r = 180.0f - a;
    } else if (a < 270.0f) {
        q = 2, r = a - 180.0f;
    } else {
        q = 3, r = 360.0f - a;
    }
    r *= 0.017453292f;
    const float sinR = SinRadians(r), cosR = SinRadians(r + 1.5707964f);

    // The gradient line across the rectangle: start S, vector V.
    float Sx, Sy, Vx, Vy;
    // A line at angle r climbs W * tan(r) across the full width. If that fits in H, the line runs
    // from side to side and e is the margin left above and below. With W = 100, H = 60 and a
    // tangent of 0.4 it climbs 40, so e = 10 and V is (100, 40) in quadrant 0. The cosine is
    // tested first to keep the division away from zero.
    if (std::fabs(cosR) >= 0.0001f && W * (sinR / cosR) <= H) {
        const float e = (H - W * (sinR / cosR)) / 2.0f;
        switch (q) {
        case 0:
            Sx = x0, Sy = y0 + e, Vx = W, Vy = H - 2 * e;
            break;
        case 1:
            Sx = x1, Sy = y0 + e, Vx = -W, Vy = H - 2 * e;
            break;
        case 2:
            Sx = x1, Sy = y1 - e, Vx = -W, Vy = 2 * e - H;
            break;
        default:
            Sx = x0, Sy = y1 - e, Vx = W, Vy = 2 * e - H;
            break;
        }
    } else {
        // The steep case: the line runs the full height and e is the margin at the sides. With W =
        // 100, H = 60 and a tangent of 2 it covers 30 across, so e = 35.
        const float e = (W - H * cosR / sinR) / 2.0f;
        switch (q) {
        case 0:
            Sx = x0 + e, Sy = y0, Vx = W - 2 * e, Vy = H;
            break;
        case 1:
            Sx = x1 - e, Sy = y0, Vx = 2 * e - W, Vy = H;
            break;
        case 2:
            Sx = x1 - e, Sy = y1, Vx = 2 * e - W, Vy = -H;
            break;
        default:
            Sx = x0 + e, Sy = y1, Vx = W - 2 * e, Vy = -H;
            break;
        }
    }
    // The origin shifts the start by fractions of the rectangle's size; the direction and length
    // stay the same.
    const float Ox = Sx + g.originX * W, Oy = Sy + g.originY * H;
    const float L = std::sqrt(Vx * Vx + Vy * Vy);
    float Nx = 1.0f, Ny = 0.0f;
    if (L != 0.0f) Nx = Vx / L, Ny = Vy / L;

    float c0[4], c1[4];
    for (int i = 0; i < 4; ++i)
        c0[i] = float(ByteOf(g.colour0, 8 * i)), c1[i] = float(ByteOf(g.colour1, 8 * i));
    // Colour and alpha have separate ramps along the same line, so each needs its own span and
    // step.
    const float colourSpan = g.rampEnd - g.rampStart, alphaSpan = g.alphaEnd - g.alphaStart;
    // Equal ramp ends make a step at the ramp start: the ramp value is then
    // worked out per pixel instead of advanced by a step that would divide
    // by zero.
    const bool colourStep = colourSpan == 0.0f, alphaStep = alphaSpan == 0.0f;
    // Maps a position on the line to 0 to 1. With start 0.2 and span 0.5, t = 0.45 gives 0.5.
    const auto ramp = [](float t, float start, float span) {
        if (span == 0.0f) return t < start ? 0.0f : 1.0f;
        const float s = (t - start) / span;
        return s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    };

    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        // Projects the row's left end onto the line, in units of its length: 0 at the origin, 1
        // one line length further on.
        const float t = ((x0 - Ox) * Nx + (float(y) - Oy) * Ny) / L;
        const float s = ramp(t, g.rampStart, colourSpan), al = ramp(t, g.alphaStart, alphaSpan);
        float value[4], step[4];
        for (int i = 0; i < 3; ++i) {
            value[i] = c0[i] * (1.0f - s) + c1[i] * s;
            // Moving one pixel right changes t by Nx / L; dividing by the span turns that into the
            // change of this channel.
            step[i] = colourStep ? 0.0f : (c1[i] - c0[i]) * Nx / L / colourSpan;
        }
        value[3] = c0[3] * (1.0f - al) + c1[3] * al;
        step[3] = alphaStep ? 0.0f : (c1[3] - c0[3]) * Nx / L / alphaSpan;

        for (int32_t x = rect.x0; x < rect.x1; ++x) {
            // A channel group with a step ramp is recomputed for each pixel, while the other group
            // may still advance by its own step.
            if (colourStep || alphaStep) {
                const float tx = ((float(x) - Ox) * Nx + (float(y) - Oy) * Ny) / L;
                if (colourStep) {
                    const float sx = ramp(tx, g.rampStart, 0.0f);
                    for (int i = 0; i < 3; ++i)
                        value[i] = c0[i] * (1.0f - sx) + c1[i] * sx;
                }
                if (alphaStep) {
                    const float ax = ramp(tx, g.alphaStart, 0.0f);
                    value[3] = c0[3] * (1.0f - ax) + c1[3] * ax;
                }
            }
            uint32_t word = 0;
            for (int i = 0; i < 4; ++i) {
                // The advanced values can run past the end colours, so each is held between the
                // two, whichever is larger.
                const float lo = c0[i] < c1[i] ? c0[i] : c1[i], hi = c0[i] < c1[i] ? c1[i] : c0[i];
                // A ramp of damaged geometry (a zero-length or not-a-number
                // direction) gives no number: it takes the first colour.
                const float v = !(value[i] >= lo) ? lo : (value[i] > hi ? hi : value[i]);
                word |= uint32_t(uint8_t(int(v))) << (8 * i);
            }
            const int n = mask.CountPixel(x, y);
            // 65280 is 256 * 255, so full coverage and alpha 255 give a weight of 1. Two samples
            // at alpha 128 give 16384 / 65280, about 0.25.
            const float w = float(n * 64 * int(word >> 24)) / 65280.0f;
            Blend(x, y, word, w, mirror);
            for (int i = 0; i < 4; ++i)
                value[i] += step[i];
        }
    }
}

void BitMap32::FillDistanceBand(const VinylFloatMap& map, int32_t dx, int32_t dy, float outer, float inner,
                                bool invert, uint32_t colour, ISamplerFilter& filter, const VinylRect& rect,
                                bool mirror) {
    const VinylMask& mask = *filter.mask;
    const float d = outer - inner;
    // Bands of almost no width would divide by zero; the huge factor turns them into a sharp edge
    // at outer instead.
    const float k = std::fabs(d) < 0.0001f ? 1e12f : 1.0f / (d * d);
    const float alpha = float(colour >> 24) / 255.0f;
    for (int32_t y = rect.y0; y < rect.y1; ++y)
        for (int32_t x = rect.x0; x < rect.x1; ++x) {
            // Partly covered pixels are skipped, not weighted.
            if (mask.CountPixel(x, y) != 4) continue;
            const float o = map.Read(x + dx, y + dy);
            // A quadratic falloff that is 1 at outer and 0 one band width below it. With outer =
            // 10, inner = 6 and o = 8 it gives (16 - 4) / 16 = 0.75.
            float u = (d * d + (o - outer) * std::fabs(o - outer)) * k;
            // Written as a negated test so that a not-a-number value also becomes 0.
            if (!(u > 0.0f)) u = 0.0f;
            if (u > 1.0f) u = 1.0f;
            Blend(x, y, colour, alpha * (invert ? 1.0f - u : u), mirror);
        }
}

// Sorts the pixels into coarse colour bins, groups the used bins into at most count clusters, and
// writes each pixel's cluster as its index. scratch must hold kQuantizeBinCount bins, indices one
// byte per pixel, and count must not exceed 256.
void BitMap32::QuantizeToPalette(uint8_t* indices, uint32_t* palette, int count, void* scratch) {
    auto* bins = static_cast<QuantizeBin*>(scratch);
    for (int n = 0; n < kQuantizeBinCount; ++n) {
        const uint32_t blue = uint32_t(n & 15) * 16, red = uint32_t((n >> 4) & 15) * 16;
        const uint32_t green = uint32_t((n >> 8) & 15) * 16, alpha = uint32_t((n >> 12) & 3) * 64;
        bins[n] = {alpha << 24 | red << 16 | green << 8 | blue, 0, 0};
    }
    const uint32_t* src = static_cast<const uint32_t*>(pixels);
    const int32_t total = width * height;
    // Keeps the top four bits of each colour byte and the top two of alpha, in the layout the loop
    // above uses. 0x80FF4020 goes to bin 8192 + 1024 + 240 + 2 = 9458, whose colour is 0x80F04020.
    const auto binOf = [](uint32_t c) {
        return (c >> 30) << 12 | ((c >> 12) & 15) << 8 | ((c >> 20) & 15) << 4 | ((c >> 4) & 15);
    };
    for (int32_t p = 0; p < total; ++p)
        ++bins[binOf(src[p])].count;

    VinylSoundPumpService::Get().KeepSoundRunning();

    int used = 0;
    for (int n = 0; n < kQuantizeBinCount; ++n)
        used += bins[n].count > 0;

    // Per-byte mean of the used bins of a cluster (0 when it has none).
    const auto meanOf = [&](uint32_t cluster) {
        // Each used bin counts once however many pixels it holds, so a large flat area does not
        // pull the mean towards itself.
        uint32_t sum[4] = {}, members = 0;
        for (int n = 0; n < kQuantizeBinCount; ++n)
            if (bins[n].count && bins[n].cluster == cluster) {
                ++members;
                for (int i = 0; i < 4; ++i)
                    sum[i] += ByteOf(bins[n].colour, 8 * i);
            }
        uint32_t m = 0;
        if (members)
            for (int i = 0; i < 4; ++i)
                m |= (sum[i] / members) << (8 * i);
        return m;
    };
    const auto distance2 = [](uint32_t a, uint32_t b) {
        int s = 0;
        for (int i = 0; i < 32; i += 8) {
            const int d = int(ByteOf(a, i)) - int(ByteOf(b, i));
            s += d * d;
        }
        return s;
    };

    // With fewer used bins than entries, each used bin gets its own entry and no clustering is
    // needed.
    if (used < count) {
        uint32_t k = 0;
        for (int n = 0; n < kQuantizeBinCount; ++n) {
            if (bins[n].count) {
                palette[k] = bins[n].colour;
                bins[n].cluster = k++;
            } else {
                bins[n].cluster = 0;
            }
        }
    } else {
        // All bins start in cluster 0, and each pass splits one cluster to create cluster i.
        for (int i = 1; i < count; ++i) {
            // The cluster holding the most used bins; the first wins a tie.
            uint32_t members[256] = {};
            for (int n = 0; n < kQuantizeBinCount; ++n)
                if (bins[n].count) ++members[bins[n].cluster & 255];
            uint32_t c = 0;
            for (uint32_t j = 1; j < 256; ++j)
                if (members[j] > members[c]) c = j;
            const uint32_t m = meanOf(c);
            uint32_t f = 0;
            int farthest = 0;
            for (int n = 0; n < kQuantizeBinCount; ++n) {
                if (!bins[n].count || bins[n].cluster != c) continue;
                int sum = 0;
                for (int s = 0; s < 32; s += 8)
                    sum += std::abs(int(ByteOf(bins[n].colour, s)) - int(ByteOf(m, s)));
                if (sum > farthest) farthest = sum, f = bins[n].colour;
            }
            // The mean is nudged by one in each byte towards the farthest bin, and bins nearer the
            // old mean than the nudged one move to the new cluster. For a single byte with mean
            // 100 and farthest 180, the nudged value is 101: a bin at 96 moves, one at 112 stays.
            uint32_t moved = 0;
            for (int s = 0; s < 32; s += 8) {
                int b = int(ByteOf(m, s)) + (ByteOf(m, s) < ByteOf(f, s) ? 1 : -1);
                b = b < 0 ? 0 : (b > 255 ? 255 : b);
                moved |= uint32_t(b) << s;
            }
            for (int n = 0; n < kQuantizeBinCount; ++n)
                if (bins[n].count && bins[n].cluster == c &&
                    distance2(bins[n].colour, m) < distance2(bins[n].colour, moved))
                    bins[n].cluster = uint32_t(i);
        }
        // Means are taken after the last split, since later splits change earlier clusters.
        for (int j = 0; j < count; ++j)
            palette[j] = meanOf(uint32_t(j));
    }

    for (int32_t p = 0; p < total; ++p)
        indices[p] = uint8_t(bins[binOf(src[p])].cluster);
    // Entries past the used ones are left as the caller had them.
    const int entries = used < count ? used : count;
    for (int j = 0; j < entries; ++j) {
        uint32_t c = palette[j], out = 0;
        for (int s = 0; s < 24; s += 8) {
            // Bin colours are the low ends of their ranges, at most 240. The factor stretches 240
            // to 255, and the alpha factor below does the same for 192.
            const uint32_t b = uint32_t(float(ByteOf(c, s)) * 1.0625f);
            out |= (b > 255 ? 255 : b) << s;
        }
        const uint32_t a = uint32_t(float(c >> 24) * 1.328125f);
        palette[j] = out | (a > 255 ? 255 : a) << 24;
    }
}

void BitMap8::BindPixels(IPixelSink& sink) {
    sink.BindPixels(&pixels, uint32_t(height) * uint32_t(pitch), 1024);
}

void BitMap8::Clear() {
    std::memset(pixels, 0, size_t(width) * size_t(height));
}

// The colour argument is ignored: covered pixels get the low byte of writeValue, with no blending
// under any filter.
void BitMap8::FillSampled(ISamplerFilter& filter, uint32_t, const VinylRect& rect, bool mirror) {
    const Rule rule = SelectRule(filter);
    if (rule == Rule::Nothing) return;
    const uint8_t value = uint8_t(writeValue);
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        // Pixels are one byte wide, so pitch is in bytes here.
        uint8_t* row = static_cast<uint8_t*>(pixels) + y * pitch;
        for (int32_t x = rect.x0; x < rect.x1; ++x)
            if (Covered(rule, *filter.mask, x, y)) {
                row[x] = value;
                if (mirror) row[width - 1 - x] = value;
            }
    }
}

} // namespace VinylSystem
