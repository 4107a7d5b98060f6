// Vinyls end to end: a shape set with every effect composited into a 64 x 64
// 32-bit target must equal, byte for byte, what a plain re-derivation of the
// compositing arithmetic computes here. The reference below is written
// sample by sample and pixel by pixel, without the compositor's packed words,
// incremental spans or word-wide tricks.
#include "car/vinyl/VinylCompositor.h"
#include "car/vinyl/tests/support/VinylRig.h"
#include "core/Angle16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace VinylTest;

namespace Ref {

// Added to an angle so that SinRadians also yields its cosine.
constexpr float kHalfPi = 1.5707964f;

// One byte per sample, rows padded as the masks are (128 samples).
struct Mask {
    int w = 0, h = 0, stride = 0;
    std::vector<uint8_t> s;
    void Init(int width, int height) {
        // The stride rounds the width up to whole groups of 128: a width of 128 gives 128, a width
        // of 129 gives 256.
        w = width, h = height, stride = ((width - 1) / 128 + 1) * 128;
        s.assign(size_t(stride) * size_t(height), 0);
    }
    void Clear() { std::fill(s.begin(), s.end(), 0); }
    uint8_t& At(int x, int y) { return s[size_t(y) * size_t(stride) + size_t(x)]; }
    // Sums the 2 x 2 samples under one pixel. Samples are only ever 0 or 1, so the result is a
    // coverage from 0 to 4.
    int Count(int px, int py) {
        return At(2 * px, 2 * py) + At(2 * px + 1, 2 * py) + At(2 * px, 2 * py + 1) +
               At(2 * px + 1, 2 * py + 1);
    }
};

// The upper bounds are read in two ways: sampleBox includes x1 and y1, while the loops over pixel
// boxes stop before them.
struct Box {
    int x0, y0, x1, y1;
};

uint32_t Channel(uint32_t c, int n) {
    return (c >> (8 * n)) & 0xFF;
}

struct Image {
    int w, h;
    std::vector<uint32_t> px;
    uint32_t& At(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
    // Blend with weight w, then the same colour and weight into the
    // mirrored pixel (a middle column is blended twice).
    void Blend(int x, int y, uint32_t colour, float wgt, bool mirror) {
        // Without mirroring the second target is -1 and is skipped. The old value is read inside
        // the loop, so a middle column's second blend starts from the result of its first.
        for (int target : {x, mirror ? w - 1 - x : -1}) {
            if (target < 0) continue;
            uint32_t out = 0;
            const uint32_t old = At(target, y);
            // Each channel, the top one included, is truncated and not rounded: colour 200 over
            // 100 at weight 0.25 gives 50 + 75 = 125. The shifted values are not masked, so the
            // weight must stay within 0 to 1 or a channel would spill into its neighbour.
            for (int n = 0; n < 4; ++n)
                out |= uint32_t(int(float(Channel(colour, n)) * wgt + float(Channel(old, n)) * (1.0f - wgt)))
                       << (8 * n);
            At(target, y) = out;
        }
    }
};

// Holds the state for one whole run. W and H count pixels, MW and MH count samples at two per
// pixel each way. The masks, the map and the boxes are reused from layer to layer, so Run and
// Rasterise reset them; the image is borrowed from the caller.
struct Compositor {
    int W, H, MW, MH;
    Mask fill, outline, stroke;
    std::vector<float> map;
    Image* image;
    VinylPlacement p;
    bool mirror = false, plain = false;
    uint32_t plainColour = 0;
    // Turns the layers' relative widths, offsets and blurs into pixels; set at the start of Run.
    float scale = 0;
    Box sampleBox{}, pixelBox{}, effectBox{};

    Compositor(Image* img, const VinylPlacement& placement) : image(img), p(placement) {
        W = img->w, H = img->h, MW = 2 * W, MH = 2 * H;
        fill.Init(MW, MH);
        outline.Init(MW, MH);
        stroke.Init(MW, MH);
        map.assign(size_t(W) * size_t(H), 0.0f);
    }

    // Reads 0 outside the image, so lookups shifted by a shadow or band offset need no bounds
    // check. MapAt has no such check and needs coordinates inside the image.
    float Map(int x, int y) {
        return x >= 0 && x < W && y >= 0 && y < H ? map[size_t(y) * size_t(W) + size_t(x)] : 0.0f;
    }
    float& MapAt(int x, int y) { return map[size_t(y) * size_t(W) + size_t(x)]; }
    Box Clamp(Box b) {
        auto cx = [&](int v) { return std::clamp(v, 0, W - 1); };
        auto cy = [&](int v) { return std::clamp(v, 0, H - 1); };
        return {cx(b.x0), cy(b.y0), cx(b.x1), cy(b.y1)};
    }

    // ---- rasterising
    void Toggle(float x0, float y0, float x1, float y1, bool onlyOne) {
        // Ordering the ends by y makes the result independent of the edge's direction.
        if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
        // A row belongs to the edge when y0 < row <= y1, so a joint shared by two edges counts
        // once: for 1.5 to 3.0 to 4.2, row 3 goes to the first edge and row 4 to the second.
        // Counting it twice would cancel the crossing.
        std::vector<int> rows;
        for (int y = int(std::floor(y0)) - 1; y <= int(std::ceil(y1)) + 1; ++y)
            if (y0 < float(y) && float(y) <= y1) rows.push_back(y);
        if (onlyOne && rows.size() != 1) return;
        for (int y : rows) {
            float x;
            // A nearly flat edge takes its midpoint, since the slope would divide by almost zero.
            if (y1 - y0 < 0.0001f)
                x = (x0 + x1) * 0.5f;
            else
                x = x0 + (x1 - x0) / (y1 - y0) * (float(y) - y0);
            // The toggle lands on the first column right of the crossing: x = 5.3 gives column 6.
            int col = int(x + 1.0f);
            // A crossing beyond the right edge has no samples after it to flip and is dropped. One
            // beyond the left edge moves to column 0, because the whole row still has to change
            // parity.
            if (col >= MW || y < 0 || y >= MH) continue;
            if (col < 0) col = 0;
            // Toggling instead of setting lets two crossings at the same sample cancel out.
            fill.At(col, y) ^= 1;
        }
    }
    // Points left of the mask are pulled onto column 0, while those past the other three sides are
    // dropped. The tracer's starting -1, -1 therefore leaves no mark, as its row is negative.
    void SetOutline(int x, int y) {
        if (x < MW && y >= 0 && y < MH) outline.At(std::max(x, 0), y) = 1;
    }
    // Holds back the last two distinct samples: c is the newest and p the one before it, neither
    // yet drawn.
    struct Tracer {
        int cx = -1, cy = -1, px = -1, py = -1;
    };
    void Trace(Tracer& t, int x, int y) {
        if (x == t.cx && y == t.cy) return;
        // When the new sample touches p diagonally, the corner between them is replaced and never
        // drawn. For (5,5), (6,5), (6,6) the outline keeps (5,5) and (6,6), which thins staircases
        // to a single diagonal line.
        if (std::abs(x - t.px) == 1 && std::abs(y - t.py) == 1) {
            t.cx = x, t.cy = y;
            return;
        }
        SetOutline(t.px, t.py);
        t.px = t.cx, t.py = t.cy;
        t.cx = x, t.cy = y;
    }
    // Draws the two samples still held back; without this each segment would lose its end.
    void Flush(Tracer& t) {
        SetOutline(t.cx, t.cy);
        SetOutline(t.px, t.py);
    }
    // Rescales the forward differences {third, second, first, value} to half the step, leaving the
    // value alone. For t cubed at 0, {6, 6, 1, 0} becomes {0.75, 0.75, 0.125, 0}, and 0.125 is
    // indeed 0.5 cubed.
    static void Halve(float v[4]) {
        const float d3 = v[0], d2 = v[1], d1 = v[2];
        v[0] = 0.125f * d3;
        v[1] = -0.125f * d3 + 0.25f * d2;
        v[2] = 0.0625f * d3 + -0.125f * d2 + 0.5f * d1;
    }
    // The inverse of Halve: {0.75, 0.75, 0.125, 0} goes back to {6, 6, 1, 0}. The old differences
    // are copied first because later lines need them unchanged.
    static void Double(float v[4]) {
        const float d3 = v[0], d2 = v[1], d1 = v[2];
        v[0] = 8.0f * d3;
        v[1] = 4.0f * d3 + 4.0f * d2;
        v[2] = d2 + 2.0f * d1;
    }
    void Segment(const float X[4], const float Y[4], float* lastX, float* lastY) {
        // Forward differences of the cubic Bezier curve at t = 0 for a step of 1, in the order
        // third, second, first, value. Evenly spaced control points 0, 1, 2, 3 give {0, 0, 3, 0},
        // a straight line.
        float vx[4] = {-6 * X[0] + 18 * X[1] + -18 * X[2] + 6 * X[3], 6 * X[1] + -12 * X[2] + 6 * X[3],
                       -X[0] + X[3], X[0]};
        float vy[4] = {-6 * Y[0] + 18 * Y[1] + -18 * Y[2] + 6 * Y[3], 6 * Y[1] + -12 * Y[2] + 6 * Y[3],
                       -Y[0] + Y[3], Y[0]};
        auto len = [](float dx, float dy) { return std::sqrt(dx * dx + dy * dy); };
        float e = 0.75f * (len(X[1] - X[0], Y[1] - Y[0]) + len(X[2] - X[1], Y[2] - Y[1]) +
                           len(X[3] - X[2], Y[3] - Y[2]));
        // Keeps the division below finite when all four control points coincide.
        e = std::max(e, 0.0001f);
        float step = 1.0f, k = 1.0f / e;
        // Halves the step until there are at least e steps: with e = 30, five halvings give a step
        // of 1/32. The loop below then adapts it to the curve's local speed.
        while (k < 1.0f) {
            Halve(vx), Halve(vy);
            step *= 0.5f;
            k *= 2.0f;
        }
        Tracer tracer;
        float t = 0.0f;
        // True only when the previous pass accepted a step. Doubling requires it, so a step that
        // was just halved cannot be doubled straight back and loop forever.
        bool kept = true;
        while (t < 1.0f) {
            const float nx = vx[3] + vx[2], ny = vy[3] + vy[2];
            const float dx = nx - vx[3], dy = ny - vy[3];
            const float d2 = dx * dx + dy * dy;
            // An accepted step is shorter than one sample and does not pass t = 1. Steps are
            // powers of two, so t adds up exactly and ends on 1.0.
            if (d2 >= 1.0f || t + step > 1.0f) {
                Halve(vx), Halve(vy);
                step *= 0.5f;
                kept = false;
            } else if (d2 < 0.25f && t + 2.0f * step <= 1.0f && kept) {
                Double(vx), Double(vy);
                step *= 2.0f;
                kept = false;
            } else {
                // A step shorter than one sample crosses at most one row, which is what the
                // onlyOne flag expects.
                Toggle(vx[3], vy[3], nx, ny, true);
                // The start of each step is what gets traced and added to the box; a segment's end
                // point is covered when the next segment starts there.
                const int ix = int(vx[3]), iy = int(vy[3]);
                sampleBox.x0 = std::min(sampleBox.x0, ix), sampleBox.y0 = std::min(sampleBox.y0, iy);
                sampleBox.x1 = std::max(sampleBox.x1, ix), sampleBox.y1 = std::max(sampleBox.y1, iy);
                Trace(tracer, ix, iy);
                for (float* v : {vx, vy}) {
                    // The order matters, as each entry must add the next one before that is
                    // advanced: {6, 6, 1, 0} becomes {6, 12, 7, 1}, and the following value is 1 +
                    // 7 = 8, which is 2 cubed.
                    v[3] += v[2];
                    v[2] += v[1];
                    v[1] += v[0];
                }
                t += step;
                kept = true;
            }
        }
        Flush(tracer);
        *lastX = vx[3], *lastY = vy[3];
    }
    void Rasterise(const VinylShapeLayer& L) {
        fill.Clear();
        outline.Clear();
        for (uint32_t pi = 0; pi < L.pathCount; ++pi) {
            const VinylPath& path = L.paths[pi];
            if (path.segmentCount == 0) continue;
            float firstX = 0, firstY = 0, lastX = 0, lastY = 0;
            for (int s = 0; s < path.segmentCount; ++s) {
                float X[4], Y[4];
                for (int k = 0; k < 4; ++k) {
                    // Neighbouring segments share an end point: segment 0 uses points 0 to 3,
                    // segment 1 points 3 to 6. A path thus needs 3 * segmentCount + 1 points.
                    const VinylPoint& pt = L.points[path.firstPoint + 3 * s + k];
                    const float u = float(pt.x) * kVinylPointScale, v = float(pt.y) * kVinylPointScale;
                    X[k] = (p.a * u + p.c * v + p.tx) * float(MW);
                    Y[k] = (p.b * u + p.d * v + p.ty) * float(MH);
                }
                if (s == 0) firstX = X[0], firstY = Y[0];
                Segment(X, Y, &lastX, &lastY);
            }
            // Closes the path in the fill mask only; this edge is not traced into the outline. It
            // may cross many rows, so onlyOne is off, and a path already closed crosses none.
            Toggle(lastX, lastY, firstX, firstY, false);
        }
        // If no step was traced, the box is still inverted and clamps to x0 = MW - 1, x1 = 0, so
        // the loops over it do nothing.
        Box& b = sampleBox;
        b.x0 = std::clamp(b.x0, 0, MW - 1), b.x1 = std::clamp(b.x1, 0, MW - 1);
        b.y0 = std::clamp(b.y0, 0, MH - 1), b.y1 = std::clamp(b.y1, 0, MH - 1);
        // Turns inclusive samples into pixels with an exclusive end: samples 10 to 21 give 5 to
        // 11, so pixels 5 to 10 are visited.
        pixelBox = {std::min(std::max(b.x0 / 2, 0), W - 1), std::min(std::max(b.y0 / 2, 0), H - 1),
                    std::min(std::max(b.x1 / 2 + 1, 0), W - 1), std::min(std::max(b.y1 / 2 + 1, 0), H - 1)};
        // A running XOR along each row turns the toggles into filled spans, with all paths sharing
        // one mask, so overlaps follow the even-odd rule. The range is widened to whole groups of
        // 32: bounds 37 and 70 cover columns 32 to 95.
        for (int y = b.y0; y <= b.y1; ++y) {
            uint8_t acc = 0;
            for (int x = (b.x0 / 32) * 32; x < (b.x1 / 32) * 32 + 32; ++x) {
                acc ^= fill.At(x, y);
                fill.At(x, y) = acc;
            }
        }
    }

    // ---- resolving into the image
    enum Rule { kBox, kMin, kMax, kTopLeft };
    // kMin wants all four samples set, kMax at least one, and kTopLeft looks at a single sample.
    // kBox does not arrive here because FillSampled handles it first.
    bool Covered(Mask& m, Rule rule, int x, int y) {
        const int n = m.Count(x, y);
        return rule == kMin ? n == 4 : rule == kMax ? n >= 1 : m.At(2 * x, 2 * y) != 0;
    }
    void FillSampled(Mask& m, Rule rule, uint32_t colour, Box r) {
        for (int y = r.y0; y < r.y1; ++y) {
            if (rule == kBox) {
                // The weight comes to a quarter per set sample: three samples give 192 / 256 =
                // 0.75. The colour's own alpha does not scale it, but is blended as a fourth
                // channel.
                for (int x = r.x0; x < r.x1; ++x)
                    image->Blend(x, y, colour, float(2 * m.Count(x, y) * 32) / 256.0f, mirror);
                continue;
            }
            // These rules store the colour outright, giving hard edges, and the decision reads
            // only the mask. A pixel reached by both the direct and the mirrored pass therefore
            // ends up the same.
            for (int x = r.x0; x < r.x1; ++x)
                if (Covered(m, rule, x, y)) image->At(x, y) = colour;
            if (mirror)
                for (int x = r.x1 - 1; x >= r.x0; --x)
                    if (Covered(m, rule, x, y)) image->At(W - 1 - x, y) = colour;
        }
    }
    void BlendMap(uint32_t colour, int dx, int dy, Box r) {
        // The offset is added to the lookup, so the map appears moved the other way: with dx = 3,
        // pixel 10 shows cell 13.
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                image->Blend(x, y, colour, Map(x + dx, y + dy), mirror);
    }
    void Band(int dx, int dy, float outer, float inner, bool invert, uint32_t colour, Box r) {
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x) {
                // Bands touch only fully covered pixels, so they never bleed over the shape's
                // edge.
                if (fill.Count(x, y) != 4) continue;
                const float o = Map(x + dx, y + dy);
                const float d = outer - inner;
                // When both limits coincide the huge factor makes a hard step: u becomes 0 or 1
                // depending on the side of the limit.
                const float k = std::fabs(d) < 0.0001f ? 1e12f : 1.0f / (d * d);
                // Rises from 0 at inner to 1 at outer along a parabola. With outer 8 and inner 4,
                // a distance of 6 gives (16 - 4) / 16 = 0.75. Inverted, the weight is strongest at
                // small distances instead.
                float u = (d * d + (o - outer) * std::fabs(o - outer)) * k;
                u = u > 0.0f ? std::min(u, 1.0f) : 0.0f;
                const float w = float(Channel(colour, 3)) / 255.0f * (invert ? 1.0f - u : u);
                image->Blend(x, y, colour, w, mirror);
            }
    }
    void Gradient(const VinylGradient& g, Box r) {
        const float Wf = float(r.x1 - r.x0), Hf = float(r.y1 - r.y0);
        // Folds the angle into 0 to 90 degrees plus a quadrant that later picks the axis's start
        // and signs. An angle of 30 gives a = 330, hence quadrant 3 and 30 degrees; an angle of 0
        // gives a = 360 and also lands in quadrant 3.
        const float a = 360.0f - g.angle;
        int q;
        float ang;
        if (a < 90.0f)
            q = 0, ang = a;
        else if (a < 180.0f)
            q = 1, ang = 180.0f - a;
        else if (a < 270.0f)
            q = 2, ang = a - 180.0f;
        else
            q = 3, ang = 360.0f - a;
        ang *= 0.017453292f;
        const float sn = SinRadians(ang), cs = SinRadians(ang + kHalfPi);
        float Sx, Sy, Vx, Vy;
        const float x0 = float(r.x0), y0 = float(r.y0), x1 = float(r.x1), y1 = float(r.y1);
        // Here the axis through the box's centre leaves by the left and right sides, and e is its
        // margin from the corners. For a 20 x 20 box at 30 degrees, the rise is about 11.5 and e
        // about 4.2, so quadrant 3 runs from (x0, y1 - 4.2) by (20, -11.5).
        if (std::fabs(cs) >= 0.0001f && Wf * (sn / cs) <= Hf) {
            const float e = (Hf - Wf * (sn / cs)) / 2.0f;
            const float Sxs[4] = {x0, x1, x1, x0}, Sys[4] = {y0 + e, y0 + e, y1 - e, y1 - e};
            const float Vxs[4] = {Wf, -Wf, -Wf, Wf},
                        Vys[4] = {Hf - 2 * e, Hf - 2 * e, 2 * e - Hf, 2 * e - Hf};
            Sx = Sxs[q], Sy = Sys[q], Vx = Vxs[q], Vy = Vys[q];
        } else {
            // The steeper axis leaves through the top and bottom, so the margin lies along x and
            // the slope is taken as cs / sn, avoiding a division by a vanishing cosine.
            const float e = (Wf - Hf * cs / sn) / 2.0f;
            const float Sxs[4] = {x0 + e, x1 - e, x1 - e, x0 + e}, Sys[4] = {y0, y0, y1, y1};
            const float Vxs[4] = {Wf - 2 * e, 2 * e - Wf, 2 * e - Wf, Wf - 2 * e},
                        Vys[4] = {Hf, Hf, -Hf, -Hf};
            Sx = Sxs[q], Sy = Sys[q], Vx = Vxs[q], Vy = Vys[q];
        }
        const float Ox = Sx + g.originX * Wf, Oy = Sy + g.originY * Hf;
        const float L = std::sqrt(Vx * Vx + Vy * Vy);
        float Nx = 1.0f, Ny = 0.0f;
        if (L > 0.0f) Nx = Vx / L, Ny = Vy / L;
        // Both spans are divisors below, so the start and end of each ramp must differ.
        const float ramp = g.rampEnd - g.rampStart, alphaRamp = g.alphaEnd - g.alphaStart;
        for (int y = r.y0; y < r.y1; ++y) {
            // Projects the row's first pixel onto the axis, in units of its length: 0 at the axis
            // start, 1 at its end.
            const float t = ((x0 - Ox) * Nx + (float(y) - Oy) * Ny) / L;
            const float s = std::clamp((t - g.rampStart) / ramp, 0.0f, 1.0f);
            const float al = std::clamp((t - g.alphaStart) / alphaRamp, 0.0f, 1.0f);
            float v[4], stepv[4], lo[4], hi[4];
            for (int n = 0; n < 4; ++n) {
                const float c0 = float(Channel(g.colour0, n)), c1 = float(Channel(g.colour1, n));
                const float f = n == 3 ? al : s;
                // The row starts from the clamped fraction and then adds a constant step per
                // pixel. Recomputing the fraction for every pixel would change the bytes where the
                // clamp applies.
                v[n] = c0 * (1.0f - f) + c1 * f;
                // One pixel to the right moves the projection by Nx / L. With a channel difference
                // of 255, a horizontal axis 20 long and a ramp of 0.8, that is about 15.9 per
                // pixel.
                stepv[n] = (c1 - c0) * Nx / L / (n == 3 ? alphaRamp : ramp);
                // The channel is held between its two end colours, whichever is larger, once
                // stepping runs past the ramp.
                lo[n] = std::min(c0, c1), hi[n] = std::max(c0, c1);
            }
            for (int x = r.x0; x < r.x1; ++x) {
                uint32_t bytes[4];
                for (int n = 0; n < 4; ++n)
                    bytes[n] = uint32_t(int(std::clamp(v[n], lo[n], hi[n])));
                // 65280 is 4 * 64 * 255, so full coverage with alpha 255 weighs exactly 1, and two
                // samples out of four weigh 0.5.
                const float w = float(fill.Count(x, y) * 64 * int(bytes[3])) / 65280.0f;
                const uint32_t colour = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
                image->Blend(x, y, colour, w, mirror);
                for (int n = 0; n < 4; ++n)
                    v[n] += stepv[n];
            }
        }
    }

    // ---- effect maps
    void Gauss(Box r, float sigma) {
        // A recursive Gaussian filter, run in place, whose cost does not grow with sigma. Below
        // 2.5 the square root's argument stays above 0.32, so it is real for the non-negative
        // sigmas of that branch.
        const float q = sigma >= 2.5f ? 0.98711f * sigma - 0.96330f
                                      : 3.97156f - 4.14554f * std::sqrt(1.0f - 0.26891f * sigma);
        const float b0 = 1.57825f + 2.44413f * q + 1.4281f * q * q + 0.422205f * q * q * q;
        const float b1 = 2.44413f * q + 2.85619f * q * q + 1.26661f * q * q * q;
        const float b2 = -(1.4281f * q * q + 1.26661f * q * q * q);
        const float b3 = 0.422205f * q * q * q;
        // Makes the filter's gain 1: B plus the three feedback weights sum to 1, so a flat area
        // keeps its value.
        const float B = 1.0f - (b1 + b2 + b3) / b0;
        // The recursion reads up to three cells away on either side, so the four outermost cells
        // of the map are read but not filtered.
        const int xs = std::max(r.x0, 4), xe = std::min(r.x1, W - 4);
        const int ys = std::max(r.y0, 4), ye = std::min(r.y1, H - 4);
        for (int y = ys; y < ye; ++y) {
            // Each cell feeds on neighbours already filtered in this pass. The backward pass then
            // runs over the forward result, which cancels the one-sided lag; the columns repeat
            // this on the finished rows.
            for (int x = xs; x < xe; ++x)
                MapAt(x, y) = B * MapAt(x, y) +
                              (b1 * MapAt(x - 1, y) + b2 * MapAt(x - 2, y) + b3 * MapAt(x - 3, y)) / b0;
            for (int x = xe - 1; x >= xs; --x)
                MapAt(x, y) = B * MapAt(x, y) +
                              (b1 * MapAt(x + 1, y) + b2 * MapAt(x + 2, y) + b3 * MapAt(x + 3, y)) / b0;
        }
        for (int x = xs; x < xe; ++x) {
            for (int y = ys; y < ye; ++y)
                MapAt(x, y) = B * MapAt(x, y) +
                              (b1 * MapAt(x, y - 1) + b2 * MapAt(x, y - 2) + b3 * MapAt(x, y - 3)) / b0;
            for (int y = ye - 1; y >= ys; --y)
                MapAt(x, y) = B * MapAt(x, y) +
                              (b1 * MapAt(x, y + 1) + b2 * MapAt(x, y + 2) + b3 * MapAt(x, y + 3)) / b0;
        }
    }
    void Distance(Box r) {
        // The cells hold int16 pairs in place of the floats.
        auto get = [&](int x, int y, int* dx, int* dy) {
            uint32_t bits;
            std::memcpy(&bits, &MapAt(x, y), 4);
            *dx = int16_t(bits & 0xFFFF), *dy = int16_t(bits >> 16);
        };
        auto put = [&](int x, int y, int dx, int dy) {
            // Narrowing to uint16_t first keeps a negative dx from spreading its sign bits into
            // dy's half.
            const uint32_t bits = uint32_t(uint16_t(dx)) | uint32_t(uint16_t(dy)) << 16;
            std::memcpy(&MapAt(x, y), &bits, 4);
        };
        // Outline pixels start at offset (0, 0), the rest at (W, H), which is longer than any real
        // offset inside the image.
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                put(x, y, outline.Count(x, y) != 0 ? 0 : W, outline.Count(x, y) != 0 ? 0 : H);
        auto offer = [&](int x, int y, int nx, int ny, int ax, int ay) {
            int dx, dy, cx, cy;
            get(nx, ny, &dx, &dy);
            dx += ax, dy += ay;
            get(x, y, &cx, &cy);
            // Takes the neighbour's offset plus one step only if it is strictly shorter: (2, 1)
            // from above becomes (2, 2), whose squared length 8 beats an existing (3, 0) with 9.
            if (dx * dx + dy * dy < cx * cx + cy * cy) put(x, y, dx, dy);
        };
        // The downward sweep carries offsets from above and from both sides, and the upward sweep
        // below does the same from beneath. Both are needed, since an outline pixel may lie in any
        // direction.
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x) {
                if (y > 0) offer(x, y, x, y - 1, 0, 1);
                if (x > 0) offer(x, y, x - 1, y, 1, 0);
            }
            for (int x = r.x1 - 1; x >= r.x0; --x)
                if (x < W - 1) offer(x, y, x + 1, y, -1, 0);
        }
        for (int y = r.y1 - 1; y >= r.y0; --y) {
            for (int x = r.x1 - 1; x >= r.x0; --x) {
                if (y < H - 1) offer(x, y, x, y + 1, 0, -1);
                if (x < W - 1) offer(x, y, x + 1, y, -1, 0);
            }
            for (int x = r.x0; x < r.x1; ++x)
                if (x > 0) offer(x, y, x - 1, y, 1, 0);
        }
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x) {
                int dx, dy;
                get(x, y, &dx, &dy);
                // Replaces the packed offset with its length in pixels, (3, 4) giving 5. Until
                // this is done the cells are not valid floats for Gauss or Band.
                MapAt(x, y) = std::sqrt(float(dx * dx + dy * dy));
            }
    }
    void Dilate(float D, Box r, Mask* clip, bool invert) {
        struct Off {
            int x, y;
        };
        std::vector<Off> offs;
        int minX = 127, minY = 127, maxX = -1, maxY = -1;
        // Builds the brush as a list of sample offsets inside a disc of diameter D, on an n x n
        // grid centred on 0. D must be at least 1, or the list stays empty.
        const int n = int(D);
        const float c = (1.0f - D) / 2.0f;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const float u = c + float(i), v = c + float(j);
                // For D = 5 the limit is 6.25 and u and v run from -2 to 2: (-2, -1) with 5 is in,
                // (-2, -2) with 8 is out, leaving 21 offsets.
                if (D * D / 4.0f >= u * u + v * v) {
                    // Rounding up shifts brushes of even size right and down: D = 2 covers offsets
                    // 0 and 1 in both directions.
                    const Off o{int(std::ceil(u)), int(std::ceil(v))};
                    offs.push_back(o);
                    minX = std::min(minX, o.x), minY = std::min(minY, o.y);
                    maxX = std::max(maxX, o.x), maxY = std::max(maxY, o.y);
                }
            }
        const int xs = std::max(r.x0, 1 - minX), xe = std::min(r.x1, MW - maxX - 1);
        const int ys = std::max(r.y0, 1 - minY), ye = std::min(r.y1, MH - maxY - 1);
        const int span = std::max(maxX, maxY) - std::min(minX, minY) + 1;
        // The last scanned column depends on the brush size: with xe = 70, a span up to 32 scans
        // to column 95, a wider one stops after 63.
        const int xEnd = span > 32 ? (xe / 32) * 32 : (xe / 32) * 32 + 32;
        for (int y = ys; y < ye; ++y)
            for (int x = xs; x < std::min(xEnd, outline.stride); ++x) {
                if (!outline.At(x, y)) continue;
                for (const Off& o : offs) {
                    int tx = x + o.x;
                    const int ty = y + o.y;
                    if (span > 32) {
                        if (tx >= MW || ty < 0 || ty >= MH) continue;
                        tx = std::max(tx, 0);
                        // With invert off, samples outside the clip shape are skipped; with it on,
                        // those inside are. Narrow brushes get the same test in one pass after
                        // stamping.
                        if (clip && (clip->At(tx, ty) != 0) == invert) continue;
                    }
                    stroke.At(tx, ty) = 1;
                }
            }
        if (span <= 32 && clip)
            for (int y = ys; y < ye; ++y)
                for (int x = (xs / 32) * 32; x < (xe / 32) * 32 + 32; ++x)
                    if ((clip->At(x, y) != 0) == invert) stroke.At(x, y) = 0;
    }

    void Run(const VinylShapeSet& set) {
        // The length in pixels of the placed unit square's diagonal. For an identity placement on
        // 64 x 64 it is about 90.5, so a width of 0.023 is about 2.1 pixels.
        scale = std::sqrt(float(W) * (p.a + p.c) * (float(W) * (p.a + p.c)) +
                          float(H) * (p.b + p.d) * (float(H) * (p.b + p.d)));
        for (uint32_t li = 0; li < set.layerCount; ++li) {
            const VinylShapeLayer& L = *set.layers[li];
            if (!plain) std::fill(map.begin(), map.end(), 0.0f);
            // An inverted box, so that the first traced sample sets all four bounds through min
            // and max.
            sampleBox = {0xFFFF, 0xFFFF, 0, 0};
            pixelBox = {0xFFFF, 0xFFFF, 0, 0};
            Rasterise(L);
            // The shadow comes first because everything after it is painted on top. It also has to
            // be blended before Distance reuses the map.
            if (!plain && L.shadow) {
                for (int y = pixelBox.y0; y < pixelBox.y1; ++y)
                    for (int x = pixelBox.x0; x < pixelBox.x1; ++x)
                        MapAt(x, y) = fill.Count(x, y) != 0 ? 1.0f : 0.0f;
                const float sigma = L.shadow->blur * scale;
                // Widens the box for the blur's spread using the truncated sigma: 2.8 gives a
                // margin of 6 pixels, not 8.
                const int r = 3 * int(sigma);
                effectBox = Clamp({pixelBox.x0 - r, pixelBox.y0 - r, pixelBox.x1 + r, pixelBox.y1 + r});
                if (sigma != 0.0f) Gauss(effectBox, sigma);
                const int dx = int(L.shadow->x * scale), dy = int(L.shadow->y * scale);
                // The box moves against the offset because BlendMap adds the offset to its
                // lookups.
                BlendMap(L.shadow->colour, dx, dy,
                         Clamp({effectBox.x0 - dx, effectBox.y0 - dy, effectBox.x1 - dx, effectBox.y1 - dy}));
            }
            if (plain || L.fill) {
                Rule rule = plain ? kTopLeft : kBox;
                // A stroke replaces the soft edge with a hard rule, even in plain mode: type 0
                // fills only fully covered pixels, type 1 any touched pixel, type 2 goes by one
                // sample.
                if (L.stroke) rule = L.stroke->type == 0 ? kMin : L.stroke->type == 1 ? kMax : kTopLeft;
                FillSampled(fill, rule, plain ? plainColour : L.fill->colour, pixelBox);
            }
            if (plain) continue;
            if (L.gradient) Gradient(*L.gradient, pixelBox);
            if (L.innerBand || L.offsetBand) {
                // The margin of 9 is three times the sigma of 3 used below. Both bands share this
                // one smoothed distance map.
                effectBox = Clamp({pixelBox.x0 - 9, pixelBox.y0 - 9, pixelBox.x1 + 9, pixelBox.y1 + 9});
                Distance(effectBox);
                Gauss(effectBox, 3.0f);
            }
            if (L.innerBand) {
                const float outer = scale * L.innerBand->width;
                Band(0, 0, outer, outer * L.innerBand->innerFactor, L.innerBand->invert != 0,
                     L.innerBand->colour, pixelBox);
            }
            if (L.offsetBand) {
                const int dx = int(L.offsetBand->x * scale), dy = int(L.offsetBand->y * scale);
                const float outer = scale * L.offsetBand->width;
                Band(dx, dy, outer, outer * L.offsetBand->innerFactor, true, L.offsetBand->colour, pixelBox);
            }
            if (L.stroke) {
                const int type = L.stroke->type;
                // The brush diameter in samples, two per pixel. Types 0 and 1 double it because
                // clipping to one side of the outline removes about half; with scale 90 and width
                // 0.02, type 2 gets 3.6 samples and the others 7.2.
                const float D = 2.0f * scale * L.stroke->width * (type == 2 ? 1.0f : 2.0f);
                if (D >= 1.0f) {
                    const int r = int(D) + 1;
                    Box rect = {
                        std::clamp(sampleBox.x0 - r, 0, MW - 1), std::clamp(sampleBox.y0 - r, 0, MH - 1),
                        std::clamp(sampleBox.x1 + r, 0, MW - 1), std::clamp(sampleBox.y1 + r, 0, MH - 1)};
                    stroke.Clear();
                    // Type 0 keeps the part inside the fill, type 1 the part outside, and type 2
                    // keeps both sides.
                    Dilate(D, rect, type == 2 ? nullptr : &fill, type == 1);
                    FillSampled(stroke, kBox, L.stroke->colour,
                                Clamp({pixelBox.x0 - r, pixelBox.y0 - r, pixelBox.x1 + r, pixelBox.y1 + r}));
                }
            }
        }
    }
};

} // namespace Ref

constexpr uint32_t kBackground = 0x80406020u;

// The test's cases pick layers by index, so reordering this list changes what they cover.
std::vector<MemoryLayer> Fixture() {
    std::vector<MemoryLayer> layers(6);
    // A filled square with a blurred, offset shadow and a gradient.
    layers[0].AddSquare(0.13f, 0.17f, 0.47f, 0.52f);
    layers[0].hasFill = true;
    layers[0].fill.colour = 0xFF2040C0u;
    layers[0].hasShadow = true;
    layers[0].shadow = {0xC0000040u, 0.031f, 0.047f, 0.021f};
    layers[0].hasGradient = true;
    layers[0].gradient = {30.0f, 0, 0x20FF0000u, 0xF00000FFu, 0.1f, 0.9f, 0.0f, 1.0f, 0.2f, 0.1f};
    // An inside stroke and an inner band.
    layers[1].AddSquare(0.56f, 0.11f, 0.87f, 0.44f);
    layers[1].hasFill = true;
    layers[1].fill.colour = 0xFF10A030u;
    layers[1].hasStroke = true;
    layers[1].stroke = {0xFFE0E000u, 0.023f, kStrokeInside};
    layers[1].hasInner = true;
    layers[1].innerBand = {0xB0FF00FFu, 0, {}, 0.09f, 0.4f};
    // An outside stroke and an offset band.
    layers[2].AddSquare(0.21f, 0.61f, 0.52f, 0.89f);
    layers[2].hasFill = true;
    layers[2].fill.colour = 0xFF8080F0u;
    layers[2].hasStroke = true;
    layers[2].stroke = {0xFF00E0E0u, 0.019f, kStrokeOutside};
    layers[2].hasOffset = true;
    layers[2].offsetBand = {0xA0402000u, 0.033f, -0.027f, 0.07f, 0.3f};
    // A centred stroke over an unfilled square, overlapping layer 1.
    layers[3].AddSquare(0.63f, 0.36f, 0.93f, 0.81f);
    layers[3].hasStroke = true;
    layers[3].stroke = {0xFF202020u, 0.017f, kStrokeCentred};
    // Strokes wider than 32 samples, clipped inside and unclipped.
    layers[4].AddSquare(0.31f, 0.29f, 0.69f, 0.72f);
    layers[4].hasFill = true;
    layers[4].fill.colour = 0xFF603090u;
    layers[4].hasStroke = true;
    // Both this width and the next layer's must keep the brush span above 32 samples, or the
    // per-sample clipping branch of Dilate goes untested.
    layers[4].stroke = {0xFFF0A000u, 0.12f, kStrokeInside};
    layers[5].AddSquare(0.42f, 0.39f, 0.58f, 0.61f);
    layers[5].hasStroke = true;
    layers[5].stroke = {0x90FFFFFFu, 0.21f, kStrokeCentred};
    return layers;
}

TEST(VinylEndToEnd, CompositeEqualsTheReferenceByteForByte) {
    struct Case {
        const char* what;
        bool plain, mirror;
        std::vector<int> layers; // of the fixture
    };
    const Case cases[] = {
        {"fill and shadow", false, false, {0}},         {"plain", true, false, {0, 1, 2, 3}},
        {"plain mirrored", true, true, {0, 1, 2, 3}},   {"full", false, false, {0, 1, 2, 3}},
        {"full mirrored", false, true, {0, 1, 2, 3}},   {"wide strokes", false, false, {4, 5}},
        {"wide strokes mirrored", false, true, {4, 5}},
    };
    VinylPlacement placement;
    placement.Set(0.93f, 0.11f, -0.08f, 0.97f, 0.03f, 0.02f);
    for (const Case& c : cases) {
        const std::vector<MemoryLayer> all = Fixture();
        std::vector<MemoryLayer> layers;
        for (int i : c.layers)
            layers.push_back(all[size_t(i)]);
        VinylRig rig(64, 64);
        // Adds 0 to 6 to every byte without carrying. As 64 is not a multiple of 7, the pattern
        // also shifts from row to row, so a pixel read from the wrong place tends to show up.
        for (size_t i = 0; i < 64 * 64; ++i)
            rig.pixels.Data()[i] = kBackground + uint32_t(i % 7) * 0x01010101u;
        // Copied before the rig runs, because that run draws into the same pixels.
        Ref::Image image{64, 64, std::vector<uint32_t>(rig.pixels.Data(), rig.pixels.Data() + 64 * 64)};
        ASSERT_TRUE(rig.Run(layers, placement, c.plain, c.mirror)) << c.what;
        EXPECT_TRUE(rig.GuardsIntact()) << c.what;

        Ref::Compositor ref(&image, placement);
        ref.mirror = c.mirror;
        ref.plain = c.plain;
        ref.plainColour = rig.plainColour;
        ref.Run(rig.set);

        int differing = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint32_t got = rig.Pixel(x, y), want = image.At(x, y);
                // Every mismatch is counted, but only the first five are printed.
                if (got != want && ++differing <= 5)
                    ADD_FAILURE() << c.what << ": pixel " << x << "," << y << " is " << std::hex << got
                                  << ", expected " << want;
            }
        EXPECT_EQ(differing, 0) << c.what;
        // The picture is not trivially the background.
        int changed = 0;
        for (int i = 0; i < 64 * 64; ++i)
            changed += image.px[size_t(i)] != kBackground + uint32_t(i % 7) * 0x01010101u ? 1 : 0;
        // Guards against both sides agreeing merely because neither drew anything much.
        EXPECT_GT(changed, 500) << c.what;
    }
}

} // namespace
