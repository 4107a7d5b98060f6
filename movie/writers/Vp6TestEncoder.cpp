/*
 * Encodes small pictures into VP6 packets and keeps the picture each packet should decode to, so a
 * decoder can be compared pixel by pixel. Encoder::Impl::Frame drives one packet: it writes the
 * header and model updates, then chooses and writes each macroblock's mode, and Block predicts,
 * codes and rebuilds its six blocks. Models, vectors and reference pictures live in Impl and carry
 * over between frames, so a key frame must come first and after each SetSize. Random choices come
 * from a seeded generator, which makes streams repeatable. FeatureStreams at the end builds the
 * ready-made streams from these parts.
 */
#include "movie/writers/Vp6TestEncoder.h"

#include <cstdlib>
#include <cstring>

#include "movie/vp6/Vp6Tables.h"

namespace movie::vp6::test {
namespace {

int Wrap16(int v) {
    // Keeps the low 16 bits as a signed value, so 40000 becomes -25536. Coefficients and transform
    // steps pass through here because the rebuilt picture must overflow in the same way as 16-bit
    // arithmetic.
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}
// Division by 2^s rounding toward minus infinity.
int64_t FloorShift(int64_t v, int s) {
    // Written with division so that the result does not depend on how a negative number shifts: -1
    // by 4 gives -((1 + 15) / 16) = -1, where plain division would give 0.
    int64_t d = int64_t{1} << s;
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}
int ClampPixel(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// A linear congruential generator modulo 2^32 that drops its low 8 bits. Each draw moves the state
// on, so adding, removing or reordering a call to Below changes everything random that follows in
// the frame. Below needs n above zero.
struct Rng {
    uint32_t s;
    uint32_t Next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

// Boolean encoder producing what the decoder's boolean decoder reads.
struct BoolWriter {
    std::vector<uint8_t> out;
    uint32_t range = 255;
    uint32_t bottom = 0;
    int bitCount = 24;

    void Put(int bit, int prob) {
        // prob is the chance of a 0 bit in 256ths. For prob 1 to 255 the split stays between 1 and
        // range - 1, so neither bit gets an empty interval. With range 255 and prob 128 the split
        // is 1 + (254 * 128 >> 8) = 128: a 0 keeps range 128, a 1 keeps 127.
        uint32_t split = 1 + (((range - 1) * static_cast<uint32_t>(prob)) >> 8);
        if (bit) {
            bottom += split;
            range -= split;
        } else {
            range = split;
        }
        // Renormalises until range is at least 128 again, which keeps enough precision for the
        // next split. Every doubling moves one bit of bottom towards the output.
        while (range < 128) {
            range <<= 1;
            // A set top bit is a carry into bytes already written. It runs back through 255s,
            // turning them to 0, and adds one to the first byte that can take it: 12 FF FF becomes
            // 13 00 00.
            if (bottom & (1u << 31)) {
                size_t i = out.size();
                while (i > 0 && out[i - 1] == 255) {
                    out[i - 1] = 0;
                    --i;
                }
                if (i > 0) ++out[i - 1];
            }
            bottom <<= 1;
            // The counter starts at 24 so the first byte leaves only once it has reached the top
            // of bottom. After that a byte leaves every 8 shifts, and the mask keeps the 24 bits
            // still open to change.
            if (!--bitCount) {
                out.push_back(static_cast<uint8_t>(bottom >> 24));
                bottom &= (1u << 24) - 1;
                bitCount = 8;
            }
        }
    }
    void Literal(int bit) { Put(bit, 128); }
    void Literals(int value, int n) {
        for (int b = n - 1; b >= 0; --b)
            Literal((value >> b) & 1);
    }
    std::vector<uint8_t> Finish() {
        // These zero bits carry no data. They push out the bits still held in bottom, without
        // which the last real symbols would be missing from the packet.
        for (int i = 0; i < 32; ++i)
            Put(0, 128);
        return out;
    }
};

// Packs plain bits from the top of each byte down, opening a new byte at every eighth bit. Put(5,
// 3) on an empty writer gives the byte 0xA0. Finish pads with 32 zero bits, so a reader that
// fetches ahead finds bytes there.
struct BitWriter {
    std::vector<uint8_t> out;
    int used = 0;
    void Put(uint32_t value, int n) {
        for (int b = n - 1; b >= 0; --b) {
            if (used % 8 == 0) out.push_back(0);
            if ((value >> b) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
            ++used;
        }
    }
    std::vector<uint8_t> Finish() {
        Put(0, 32);
        return out;
    }
};

// The format's tables come from the decoder (Vp6Tables.h): a wrong value
// there must show as a stream the decoder reads differently from what the
// encoder meant, not cancel out in the round trip.
const uint8_t* Flat(const VectorModel& model) {
    // Lets a model be read by index as one run of bytes. This relies on VectorModel holding its
    // bytes in the order VectorModels uses: long flag, sign, 7 short-tree values, 8 long-bit
    // values, with isLong first and no gaps.
    return &model.isLong;
}

int Group6(int i) {
    // Maps a position in scan order, from 1 up, to the group of probabilities used there: 1, 2 to
    // 4, 5 to 10, 11 to 21, 22 to 36, and the rest. Group4, used by the Huffman coder, joins the
    // last three groups into one.
    return i == 1 ? 0 : i <= 4 ? 1 : i <= 10 ? 2 : i <= 21 ? 3 : i <= 36 ? 4 : 5;
}
int Group4(int i) {
    return i == 1 ? 0 : i <= 4 ? 1 : i <= 10 ? 2 : 3;
}

// One dimension of the inverse transform, every step kept to 16 bits.
// One 8-point pass on 32-bit values; each product keeps its low 32 bits.
void Idct8(const int* x, int* o) {
    auto mul = [](int c, int v) {
        // The product is formed in 64 bits and then cut to a signed 32-bit value, because it can
        // exceed that range and has to wrap. 46341 * 50000 = 2317050000 wraps to -1977917296, and
        // the shift by 16 gives -30181.
        int64_t p = static_cast<int64_t>(c) * v;
        uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(p) & 0xFFFFFFFFu);
        int64_t wrapped = low >= 0x80000000u ? static_cast<int64_t>(low) - 0x100000000LL : low;
        return static_cast<int>(FloorShift(wrapped, 16));
    };
    int a = mul(64277, x[1]) + mul(12785, x[7]);
    int b = mul(12785, x[1]) - mul(64277, x[7]);
    int c = mul(54491, x[3]) + mul(36410, x[5]);
    int d = mul(54491, x[5]) - mul(36410, x[3]);
    int ad = mul(46341, a - c), bd = mul(46341, b - d);
    int cd = a + c, dd = b + d;
    int e = mul(46341, x[0] + x[4]), f = mul(46341, x[0] - x[4]);
    int g = mul(60547, x[2]) + mul(25080, x[6]);
    int h = mul(25080, x[2]) - mul(60547, x[6]);
    int ed = e - g, gd = e + g, add = f + ad, bdd = bd - h;
    int fd = f - ad, hd = bd + h;
    o[0] = gd + cd;
    o[7] = gd - cd;
    o[1] = add + hd;
    o[2] = add - hd;
    o[3] = ed + dd;
    o[4] = ed - dd;
    o[5] = fd + bdd;
    o[6] = fd - bdd;
}

void Residual(const int* coef, int dcf, int acf, int selector, int* res) {
    // Selector 1 means that only the DC counts, so the block is flat and the transform is skipped.
    // A coefficient of 3 with dcf 40 gives (120 + 15) >> 5 = 4 for all 64 pixels.
    if (selector <= 1) {
        int v = Wrap16((Wrap16(coef[0] * dcf) + 15) >> 5);
        for (int i = 0; i < 64; ++i)
            res[i] = v;
        return;
    }
    int dq[64] = {};
    // The selector is one more than the highest zigzag place that may be in use, so up to 10 only
    // the first ten places are dequantised. A coefficient beyond them would be lost, which is why
    // both coders derive the selector from the positions they reached.
    for (int z = 0; z < (selector <= 10 ? 10 : 64); ++z)
        dq[kZigzag[z]] = Wrap16(coef[kZigzag[z]] * (z == 0 ? dcf : acf));
    int t[64];
    for (int r = 0; r < 8; ++r) {
        bool any = false;
        for (int c = 0; c < 8; ++c)
            any |= dq[r * 8 + c] != 0;
        // A row or column of zeros transforms to zeros, so skipping it saves work without changing
        // the result; in the column pass (0 + 8) >> 4 is 0 as well.
        if (any) {
            int row[8];
            Idct8(dq + r * 8, row);
            for (int c = 0; c < 8; ++c)
                t[r * 8 + c] = Wrap16(row[c]);
        } else
            for (int c = 0; c < 8; ++c)
                t[r * 8 + c] = 0;
    }
    for (int c = 0; c < 8; ++c) {
        int col[8], out[8];
        bool any = false;
        for (int r = 0; r < 8; ++r) {
            col[r] = t[r * 8 + c];
            any |= col[r] != 0;
        }
        if (!any) {
            for (int r = 0; r < 8; ++r)
                res[r * 8 + c] = 0;
            continue;
        }
        Idct8(col, out);
        for (int r = 0; r < 8; ++r)
            res[r * 8 + c] = static_cast<int>(FloorShift(out[r] + 8, 4));
    }
}

struct PlaneRef {
    const std::vector<uint8_t>* data;
    int w, h;
    int At(int x, int y) const {
        // Coordinates outside the plane are clamped to the nearest edge pixel, so vectors may
        // point any distance outside the picture without reading beyond the data.
        x = x < 0 ? 0 : x >= w ? w - 1 : x;
        y = y < 0 ? 0 : y >= h ? h - 1 : y;
        return (*data)[static_cast<size_t>(y) * w + x];
    }
};

// Two-tap prediction read from a picture whose edges extend without end.
void Predict(const PlaneRef& p, int bx, int by, int step, int vx, int vy, bool luma, int* out) {
    // Luma vectors count quarter pixels, chroma vectors eighths. The whole part is cut toward zero
    // while the fraction comes from the low bits, so a negative vector has to blend with the pixel
    // before. Luma -5 gives ix -1, fx 3 and ox -1: pixels at -2 and -1 with weights 32 and 96,
    // which is position -1.25.
    int s = luma ? 2 : 3, m = luma ? 3 : 7;
    int ix = vx < 0 ? -((-vx) >> s) : vx >> s;
    int iy = vy < 0 ? -((-vy) >> s) : vy >> s;
    int fx = vx & m, fy = vy & m;
    int ox = fx ? (vx > 0 ? 1 : -1) : 0, oy = fy ? (vy > 0 ? 1 : -1) : 0;
    int wx1 = 16 * (luma ? 2 * fx : fx), wx0 = 128 - wx1;
    int wy1 = 16 * (luma ? 2 * fy : fy), wy0 = 128 - wy1;
    // Vertical motion is multiplied by step as well, so in an interlaced macroblock, where step is
    // 2, a block is predicted from every second line.
    auto px = [&](int r, int c) { return p.At(bx + ix + c, by + step * (iy + r)); };
    auto hf = [&](int r, int c) {
        int c0 = c + (ox < 0 ? -1 : 0);
        return (px(r, c0) * wx0 + px(r, c0 + 1) * wx1 + 64) >> 7;
    };
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            int v;
            if (!ox && !oy) {
                v = px(r, c);
            } else if (!oy) {
                v = hf(r, c);
            } else {
                // The vertical filter works on rows already filtered and rounded horizontally.
                // Rounding twice is part of the result, so joining the two passes into one formula
                // would change pixels.
                int r0 = r + (oy < 0 ? -1 : 0);
                int a = ox ? hf(r0, c) : px(r0, c);
                int b = ox ? hf(r0 + 1, c) : px(r0 + 1, c);
                v = (a * wy0 + b * wy1 + 64) >> 7;
            }
            out[r * 8 + c] = v;
        }
}

// What a block leaves for its right and lower neighbours: whether its coded DC was nonzero, its
// reference and its full DC. The starting ref of 4 equals no real reference, so an edge block
// finds no neighbour to predict from.
struct Ctx {
    int nz = 0;
    int ref = 4;
    int dc = 0;
};

struct HuffCode {
    uint32_t code[12];
    int len[12];
};

void BuildCodes(const uint32_t* weights, int n, HuffCode* hc) {
    struct Node {
        uint32_t w;
        int ref;
    };
    // The list stays sorted by weight, and a new entry goes in front of equal ones. That tie rule
    // decides the shape of the tree, so the reader of the stream must apply the same one.
    std::vector<Node> list;
    auto insert = [&](Node e) {
        size_t pos = 0;
        while (pos < list.size() && list[pos].w < e.w)
            ++pos;
        list.insert(list.begin() + static_cast<ptrdiff_t>(pos), e);
    };
    int kids[12][2];
    // An odd ref is a symbol, an even one an inner node. Zero weights count as 1, so even a symbol
    // with no probability gets a weight of its own.
    for (int i = 0; i < n; ++i)
        insert({weights[i] ? weights[i] : 1u, i * 2 + 1});
    // n symbols need n - 1 inner nodes, numbered downward so that the last merge, the root, is
    // node 0, where walk starts. Weights 5, 2, 1 first join symbols 2 and 1 and then add symbol 0,
    // giving the codes 1 for symbol 0, 01 for symbol 1 and 00 for symbol 2.
    int next = n - 2;
    while (list.size() > 1) {
        Node a = list[0], b = list[1];
        list.erase(list.begin(), list.begin() + 2);
        kids[next][0] = a.ref;
        kids[next][1] = b.ref;
        insert({a.w + b.w, next * 2});
        --next;
    }
    std::function<void(int, uint32_t, int)> walk = [&](int ref, uint32_t code, int len) {
        if (ref & 1) {
            hc->code[ref >> 1] = code;
            hc->len[ref >> 1] = len;
            return;
        }
        walk(kids[ref >> 1][0], code << 1, len + 1);
        walk(kids[ref >> 1][1], (code << 1) | 1, len + 1);
    };
    walk(0, 0, 0);
}

void TokenW(const uint8_t* p, uint32_t* w) {
    auto mul = [](uint32_t a, uint32_t b) { return (a * b) >> 8; };
    auto inv = [](uint32_t a) { return 255u - a; };
    // Turns the probabilities of the boolean token tree into one weight per Huffman token by
    // multiplying along each path, p for a 0 branch and 255 - p for a 1 branch. Tokens 0 to 4 are
    // the values themselves, 5 to 10 the larger ranges and 11 the end of the block. Each product
    // is cut to 8 bits at once, so the order of the multiplications matters.
    uint32_t t = mul(inv(p[0]), inv(p[2])), u = mul(t, p[3]), v = mul(u, inv(p[4]));
    uint32_t t2 = mul(t, inv(p[3])), x = mul(t2, p[6]), t3 = mul(t2, inv(p[6]));
    uint32_t y = mul(t3, p[8]), t4 = mul(t3, inv(p[8]));
    w[11] = mul(p[0], p[1]);
    w[0] = mul(p[0], inv(p[1]));
    w[1] = mul(inv(p[0]), p[2]);
    w[2] = mul(u, p[4]);
    w[3] = mul(v, p[5]);
    w[4] = mul(v, inv(p[5]));
    w[5] = mul(x, p[7]);
    w[6] = mul(x, inv(p[7]));
    w[7] = mul(y, p[9]);
    w[8] = mul(y, inv(p[9]));
    w[9] = mul(t4, p[10]);
    w[10] = mul(t4, inv(p[10]));
}

void RunW(const uint8_t* r, uint32_t* w) {
    auto mul = [](uint32_t a, uint32_t b) { return (a * b) >> 8; };
    auto inv = [](uint32_t a) { return 255u - a; };
    // The same for zero runs: weight k belongs to a run of k + 1 zeros, and weight 8 to every run
    // of nine or more, whose length follows in extra bits.
    uint32_t a = mul(r[0], r[1]), b = mul(inv(r[1]), r[0]);
    uint32_t q = mul(inv(r[0]), r[4]), c = mul(q, r[5]), d = mul(q, inv(r[5]));
    w[0] = mul(a, r[2]);
    w[1] = mul(a, inv(r[2]));
    w[2] = mul(b, r[3]);
    w[3] = mul(b, inv(r[3]));
    w[4] = mul(c, r[6]);
    w[5] = mul(c, inv(r[6]));
    w[6] = mul(d, r[7]);
    w[7] = mul(d, inv(r[7]));
    w[8] = mul(inv(r[0]), inv(r[4]));
}

} // namespace

struct Encoder::Impl {
    int w = 0, h = 0, mbCols = 0, mbRows = 0;
    bool interlaced = false;
    // prev and golden are the pictures to predict from; cur is rebuilt block by block and becomes
    // prev at the end of Frame. Prediction reads these rebuilt pictures and not the source, so
    // coding errors do not build up between encoder and decoder.
    Picture prev, golden, cur;
    // Probabilities by plane type (0 luma, 1 chroma), and for AC also by the class of the value
    // before and the position group. dcCtx is derived from dcProbs for 0, 1 or 2 neighbours with a
    // nonzero DC, so it must be rebuilt whenever dcProbs changes.
    uint8_t dcProbs[2][11] = {}, dcCtx[2][3][5] = {}, acProbs[2][3][6][11] = {}, runProbs[2][14] = {};
    uint8_t band[64] = {}, scan[64] = {}, selector[64] = {};
    // For each context and previous macroblock type: the weight of keeping that type, then the
    // weight of a change to it from another.
    uint8_t stats[3][10][2] = {};
    uint8_t vec[2][17] = {};
    // One entry per macroblock. During a frame, entries not yet reached still hold what the last
    // frame left there.
    std::vector<int> types;
    std::vector<MotionVector> vectors;
    Rng rng{1};
    FrameOptions opt;
    // e1 takes the header, the models and the modes, while the coefficients go to e2, or to hw in
    // a Huffman frame. Frame joins them into one packet.
    BoolWriter e1, e2;
    BitWriter hw;
    HuffCode dcCodes[2], runCodes[2], acCodes[3][2][6];
    // Blocks, per plane type, whose DC or AC an earlier Huffman token has already declared zero.
    // Nothing is written for those parts, so the blocks really must have zeros there.
    int zeroDcLeft[2] = {}, noAcLeft[2] = {};
    std::vector<Ctx> aboveY, aboveU, aboveV;
    // Two luma rows, then U and V.
    Ctx left[4];
    // The last DC per plane and reference, used as the prediction when neither neighbour shares
    // the block's reference.
    int lastDc[3][3] = {};
    int dcf = 0, acf = 0;
    bool key = false;

    void Scan() {
        // Sorts places 1 to 63 by band and, within a band, by place; the DC stays first. Every
        // band has to be below 16, or its place would be left out of the scan.
        int n = 0;
        scan[n++] = 0;
        for (int b = 0; b < 16; ++b)
            for (int p = 1; p < 64; ++p)
                if (band[p] == b) scan[n++] = static_cast<uint8_t>(p);
        // A running maximum, because a scan can jump ahead and come back: a scan starting 0, 4, 1
        // gives the selectors 1, 5, 5. Stopping at position 2 therefore still keeps place 4.
        int mx = 0;
        for (int i = 0; i < 64; ++i) {
            mx = scan[i] > mx ? scan[i] : mx;
            selector[i] = static_cast<uint8_t>(mx + 1);
        }
    }

    // Writes an optional probability update and returns the new value, or
    // -1 without an update.
    int MaybeUpdate(int updateProb) {
        // The flag is written even when updates are switched off, since the stream has one for
        // each value. In that case no random number is drawn.
        bool upd = opt.modelUpdates && rng.Below(6) == 0;
        e1.Put(upd, updateProb);
        if (!upd) return -1;
        int v7 = rng.Below(128);
        e1.Literals(v7, 7);
        // Seven bits are sent for an 8-bit probability, so values are even, except that 0 becomes
        // 1 to keep a probability from being zero.
        return v7 ? v7 * 2 : 1;
    }

    void CoefficientModels() {
        uint8_t work[11];
        // On a key frame a value without an update does not keep its old state; it takes the last
        // value sent for the same node, or 128 if none was. The array runs on from luma DC through
        // chroma DC into all the AC models, so it must not be reset between the loops. On other
        // frames the old values stay.
        std::memset(work, 128, 11);
        for (int pt = 0; pt < 2; ++pt)
            for (int n = 0; n < 11; ++n) {
                int v = MaybeUpdate(kDcUpdateProbs[pt][n]);
                if (v >= 0)
                    work[n] = dcProbs[pt][n] = static_cast<uint8_t>(v);
                else if (key)
                    dcProbs[pt][n] = work[n];
            }
        if (key) std::memcpy(runProbs, kDefaultRunProbs, sizeof(runProbs));
        // The order of these sections, DC, scan order, runs and then AC, is the order in the
        // stream. Without a new scan order the bands of the earlier frame remain in force.
        bool order = opt.modelUpdates && rng.Below(2) == 0;
        e1.Put(order, 128);
        if (order) {
            for (int p = 1; p < 64; ++p) {
                bool u = rng.Below(4) == 0;
                e1.Put(u, kVp6OrderUpdateProbs[p]);
                if (u) {
                    band[p] = static_cast<uint8_t>(rng.Below(16));
                    e1.Literals(band[p], 4);
                }
            }
            Scan();
        }
        for (int m = 0; m < 2; ++m)
            for (int n = 0; n < 14; ++n) {
                int v = MaybeUpdate(kRunUpdateProbs[m][n]);
                if (v >= 0) runProbs[m][n] = static_cast<uint8_t>(v);
            }
        for (int ct = 0; ct < 3; ++ct)
            for (int pt = 0; pt < 2; ++pt)
                for (int cg = 0; cg < 6; ++cg)
                    for (int n = 0; n < 11; ++n) {
                        int v = MaybeUpdate(kVp6AcUpdateProbs[ct][pt][cg][n]);
                        if (v >= 0)
                            work[n] = acProbs[pt][ct][cg][n] = static_cast<uint8_t>(v);
                        else if (key)
                            acProbs[pt][ct][cg][n] = work[n];
                    }
        for (int pt = 0; pt < 2; ++pt)
            for (int c = 0; c < 3; ++c)
                for (int n = 0; n < 5; ++n) {
                    // Each context value is a line over the plain DC probability, a factor in
                    // 256ths plus an offset, limited to 1 to 255 so that the boolean coder can use
                    // it.
                    int v =
                        ((dcProbs[pt][n] * kDcContextCoeffs[n][c][0] + 128) >> 8) + kDcContextCoeffs[n][c][1];
                    dcCtx[pt][c][n] = static_cast<uint8_t>(v < 1 ? 1 : v > 255 ? 255 : v);
                }
    }

    void ModeProbs(int c, int t, int* same, int* p) {
        // same is the probability of a 0 bit, which means that the type changes, so a heavy first
        // weight makes it small. Weights 60 and 19 give 255 - 255 * 60 / 80 = 64. The + 1 avoids a
        // division by zero and keeps the result at 1 or more.
        unsigned a = stats[c][t][0], b = stats[c][t][1];
        *same = static_cast<int>(255 - 255 * a / (a + b + 1));
        unsigned wt[10];
        // The previous type gets weight 0, because the tree is used only after the stream has said
        // that the type differs from it.
        for (int k = 0; k < 10; ++k)
            wt[k] = k == t ? 0 : 100u * stats[c][k][1];
        auto P = [](unsigned num, unsigned den) { return static_cast<int>(1 + 255 * num / (den + 1)); };
        unsigned w02 = wt[0] + wt[2], w34 = wt[3] + wt[4], w17 = wt[1] + wt[7];
        unsigned w56 = wt[5] + wt[6], w89 = wt[8] + wt[9];
        p[0] = P(w02 + w34, w02 + w34 + w17 + w56 + w89);
        p[1] = P(w02, w02 + w34);
        p[2] = P(w17, w17 + w56 + w89);
        p[3] = P(wt[0], w02);
        p[4] = P(wt[3], w34);
        p[5] = P(wt[1], w17);
        p[6] = P(w56, w56 + w89);
        p[7] = P(wt[5], w56);
        p[8] = P(wt[8], w89);
    }

    void WriteModeDelta(int delta) {
        if (delta == 0) {
            e1.Put(0, 205);
            return;
        }
        e1.Put(1, 205);
        e1.Literal(delta < 0);
        int m = std::abs(delta);
        // Deltas are multiples of 4. Sizes up to 24 have short codes and the others are sent as m
        // / 4 in 7 bits, so 28 is sent as 7 and the limit is 508.
        if (m == 4 || m == 8) {
            e1.Put(0, 171);
            e1.Put(m == 4, 83);
        } else if (m == 12 || m == 16 || m == 20 || m == 24) {
            e1.Put(1, 171);
            e1.Put(0, 199);
            e1.Put(m == 12, 140);
            if (m != 12) {
                e1.Put(m == 16, 125);
                if (m != 16) e1.Put(m == 20, 104);
            }
        } else {
            e1.Put(1, 171);
            e1.Put(1, 199);
            e1.Literals(m / 4, 7);
        }
    }

    void ModeModels() {
        for (int c = 0; c < 3; ++c) {
            bool preset = opt.modelUpdates && rng.Below(2) == 0;
            e1.Put(preset, 174);
            if (preset) {
                int i = rng.Below(16);
                e1.Literals(i, 4);
                std::memcpy(stats[c], kVp6ModePresets[i][c], sizeof(stats[c]));
            }
            bool deltas = (opt.modelUpdates && rng.Below(2) == 0) || opt.clampStatistics;
            e1.Put(deltas, 254);
            if (!deltas) continue;
            static const int kChoices[] = {0, 4, -4, 8, -8, 12, -16, 20, -24, 28, -40, 0};
            for (int t = 0; t < 10; ++t)
                for (int i = 0; i < 2; ++i) {
                    int d = kChoices[rng.Below(12)];
                    // A step of 480 takes any value in 0 to 255 beyond one end, so after clamping
                    // each statistic is exactly 0 or 255.
                    if (opt.clampStatistics) d = rng.Below(2) ? 4 * 120 : -4 * 120;
                    int v = stats[c][t][i] + d;
                    // Without that option, a delta that would leave the byte range is replaced by
                    // 0, so the stream does not depend on how a decoder treats the overflow.
                    if (!opt.clampStatistics && (v < 0 || v > 255)) {
                        d = 0;
                        v = stats[c][t][i];
                    }
                    WriteModeDelta(d);
                    stats[c][t][i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
        }
    }

    void VectorModels() {
        auto upd = [&](int comp, int idx) {
            int v = MaybeUpdate(Flat(kVectorUpdateProbs[comp])[idx]);
            if (v >= 0) vec[comp][idx] = static_cast<uint8_t>(v);
        };
        // The stream groups the updates by purpose: long flag and sign for x and then y, next the
        // short trees of both, last the long bits of both. Swapping these loops would make the
        // reader assign values to the wrong nodes.
        for (int c = 0; c < 2; ++c) {
            upd(c, 0);
            upd(c, 1);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 7; ++i)
                upd(c, 2 + i);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 8; ++i)
                upd(c, 9 + i);
    }

    int TypeAt(int r, int c) const {
        // Places outside the picture count as type 1, the type predicted from plain 128. Search
        // relies on the table giving that type a reference it does not look for, because it would
        // otherwise index vectors out of bounds.
        if (r < 0 || c < 0 || r >= mbRows || c >= mbCols) return 1;
        return types[static_cast<size_t>(r) * mbCols + c];
    }

    struct Found {
        MotionVector nearest, near;
        int index = 12;
        bool haveNear = false;
    };
    Found Search(int r, int c, int ref) const {
        // Walks the 12 candidates in table order. The first nonzero vector with the wanted
        // reference becomes nearest, and the first one that differs from it becomes near and ends
        // the search. An index of 12 means that nothing was found.
        Found f;
        for (int i = 0; i < 12; ++i) {
            int rr = r + kCandidates[i][0], cc = c + kCandidates[i][1];
            if (kTypeReference[TypeAt(rr, cc)] != ref) continue;
            MotionVector v = vectors[static_cast<size_t>(rr) * mbCols + cc];
            if (v.x == 0 && v.y == 0) continue;
            if (f.index == 12) {
                f.nearest = v;
                f.index = i;
            } else if (v.x != f.nearest.x || v.y != f.nearest.y) {
                f.near = v;
                f.haveNear = true;
                break;
            }
        }
        return f;
    }

    void WriteComponent(int d, int comp) {
        const uint8_t* m = vec[comp];
        int mag = std::abs(d);
        if (mag >= 8) {
            e1.Put(1, m[0]);
            // Long form, for magnitudes 8 to 255, with the bits in the order 0, 1, 2, 7, 6, 5, 4.
            // Bit 3 is written only if a higher bit is set; otherwise it must be 1, as the value
            // is at least 8. So 9 is sent without bit 3, while 24 has it written out.
            for (int b : {0, 1, 2, 7, 6, 5, 4})
                e1.Put((mag >> b) & 1, m[9 + b]);
            if (mag & 0xF0) e1.Put((mag >> 3) & 1, m[9 + 3]);
        } else {
            e1.Put(0, m[0]);
            const uint8_t* s = m + 2;
            if (mag >= 4) {
                e1.Put(1, s[0]);
                e1.Put(mag >= 6, s[4]);
                if (mag >= 6)
                    e1.Put(mag - 6, s[6]);
                else
                    e1.Put(mag - 4, s[5]);
            } else {
                e1.Put(0, s[0]);
                e1.Put(mag >= 2, s[1]);
                if (mag >= 2)
                    e1.Put(mag - 2, s[3]);
                else
                    e1.Put(mag, s[2]);
            }
        }
        // Zero has no sign, so none is written.
        if (mag) e1.Put(d < 0, m[1]);
    }

    MotionVector WriteDelta(const Found& f, MotionVector target) {
        // The nearest vector serves as the base only when it came from one of the first two
        // candidates; otherwise the vector is coded from zero.
        MotionVector base = f.index < 2 ? f.nearest : MotionVector{};
        int dx = target.x - base.x, dy = target.y - base.y;
        // A component can carry at most 255, so the target may not be reached: from a base of
        // -200, a target of 250 needs 450, gets 255 and ends at 55. Callers must go on with the
        // returned vector, which is what a decoder will see.
        dx = dx > 255 ? 255 : dx < -255 ? -255 : dx;
        dy = dy > 255 ? 255 : dy < -255 ? -255 : dy;
        WriteComponent(dx, 0);
        WriteComponent(dy, 1);
        return {Wrap16(base.x + dx), Wrap16(base.y + dy)};
    }

    void WriteType(int prevType, int ctx, int t) {
        int same, p[9];
        ModeProbs(ctx, prevType, &same, p);
        // One bit settles a repeated type. Otherwise the tree splits the types into the pairs 0
        // and 2, 3 and 4, 1 and 7, 5 and 6, 8 and 9, using the nodes that ModeProbs weighted for
        // the same pairs.
        e1.Put(t == prevType, same);
        if (t == prevType) return;
        switch (t) {
        case 0:
        case 2:
            e1.Put(0, p[0]);
            e1.Put(0, p[1]);
            e1.Put(t == 2, p[3]);
            break;
        case 3:
        case 4:
            e1.Put(0, p[0]);
            e1.Put(1, p[1]);
            e1.Put(t == 4, p[4]);
            break;
        case 1:
        case 7:
            e1.Put(1, p[0]);
            e1.Put(0, p[2]);
            e1.Put(t == 7, p[5]);
            break;
        case 5:
        case 6:
            e1.Put(1, p[0]);
            e1.Put(1, p[2]);
            e1.Put(0, p[6]);
            e1.Put(t == 6, p[7]);
            break;
        default:
            e1.Put(1, p[0]);
            e1.Put(1, p[2]);
            e1.Put(1, p[6]);
            e1.Put(t == 9, p[8]);
            break;
        }
    }

    // Coefficients (raster order) for a residual target, shaped by detail.
    void ChooseCoefficients(const int* target, int* coef, int pt, bool forceZeroAc) {
        std::memset(coef, 0, 64 * sizeof(int));
        int sum = 0, lr = 0, tb = 0;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                int v = target[r * 8 + c];
                sum += v;
                lr += c < 4 ? v : -v;
                tb += r < 4 ? v : -v;
            }
        // The DC is the mean difference times 32, divided by dcf and rounded to nearest, the
        // inverse of the flat case in Residual. A mean of 10 with dcf 40 gives (320 + 20) / 40 =
        // 8, and 8 * 40 comes back as 335 >> 5 = 10.
        int dc = (sum / 64) * 32;
        coef[0] = dc >= 0 ? (dc + dcf / 2) / dcf : -((-dc + dcf / 2) / dcf);
        if (forceZeroAc || opt.detail == 0) return;
        // The limit keeps a coefficient times acf within 16 bits, so large random values do not
        // wrap when dequantised.
        int limit = 32000 / acf;
        auto put = [&](int place, int v) { coef[place] = v > limit ? limit : v < -limit ? -limit : v; };
        // Place 1 gets the left half minus the right, place 8 the top minus the bottom: a rough
        // fit of the two lowest frequencies. Accuracy is not needed, because the rebuilt picture
        // includes whatever error remains.
        put(1, lr / acf / 2);
        put(8, tb / acf / 2);
        if (opt.detail >= 2) {
            // Up to six random coefficients at random places make the coders use long runs and
            // large values that smooth pictures would not produce.
            int n = rng.Below(7);
            for (int k = 0; k < n; ++k) {
                int place = kZigzag[1 + rng.Below(63)];
                static const int kMags[] = {1, 1, 2, 3, 4, 6, 9, 15, 30, 60, 70, 200};
                int m = kMags[rng.Below(12)];
                put(place, rng.Below(2) ? m : -m);
            }
        }
        (void)pt;
    }

    void WriteValueBool(int v, const uint8_t* p, const uint8_t* q) {
        // v must not be zero. p serves the first nodes and q the deeper ones: for DC they are the
        // neighbour-adjusted and the plain probabilities, for AC the same array. Magnitudes 1 to 4
        // have their own leaves; larger ones name a category and send the distance from its base,
        // high bit first.
        int m = std::abs(v);
        if (m == 1) {
            e2.Put(0, p[2]);
        } else {
            e2.Put(1, p[2]);
            if (m <= 4) {
                e2.Put(0, p[3]);
                e2.Put(m >= 3, p[4]);
                if (m >= 3) e2.Put(m - 3, q[5]);
            } else {
                e2.Put(1, p[3]);
                int cat = 5;
                while (cat > 0 && m < kCategoryBase[cat])
                    --cat;
                if (cat < 2) {
                    e2.Put(0, q[6]);
                    e2.Put(cat, q[7]);
                } else {
                    e2.Put(1, q[6]);
                    e2.Put(cat >= 4, q[8]);
                    e2.Put(cat & 1, cat >= 4 ? q[10] : q[9]);
                }
                int extra = m - kCategoryBase[cat];
                for (int b = kCategoryBits[cat] - 1; b >= 0; --b)
                    e2.Put((extra >> b) & 1, kCategoryProbs[cat][b]);
            }
        }
        e2.Literal(v < 0);
    }

    // Codes the coefficients (coded DC at place 0) and returns the selector.
    int WriteBool(const int* coef, int pt, Ctx& l, Ctx& a) {
        // The count of left and above neighbours with a nonzero coded DC, 0 to 2, picks the DC
        // probabilities. Both neighbours are then overwritten with this block's own result for the
        // blocks that follow.
        int ctx = l.nz + a.nz;
        const uint8_t* P = dcCtx[pt][ctx];
        int cls = 0;
        if (coef[0] == 0) {
            e2.Put(0, P[0]);
            l.nz = a.nz = 0;
        } else {
            e2.Put(1, P[0]);
            l.nz = a.nz = 1;
            WriteValueBool(coef[0], P, dcProbs[pt]);
            cls = std::abs(coef[0]) == 1 ? 1 : 2;
        }
        int last = 0;
        for (int i = 1; i < 64; ++i)
            if (coef[kZigzag[scan[i]]]) last = i;
        int i = 1;
        while (i <= 63) {
            const uint8_t* A = acProbs[pt][cls][Group6(i)];
            int v = coef[kZigzag[scan[i]]];
            // After a run of zeros the next coefficient is known to be nonzero, so its zero flag
            // is left out. At i = 1 a class of 0 only means that the DC was zero, and the flag is
            // still needed.
            bool afterRun = i > 1 && cls == 0;
            if (v) {
                if (!afterRun) e2.Put(1, A[0]);
                WriteValueBool(v, A, A);
                cls = std::abs(v) == 1 ? 1 : 2;
                ++i;
                continue;
            }
            e2.Put(0, A[0]);
            // Past the last nonzero coefficient a zero is followed by the end mark. A block filled
            // up to position 63 leaves the loop without one.
            if (i > last) {
                e2.Put(0, A[1]);
                break;
            }
            e2.Put(1, A[1]);
            int run = 0;
            while (!coef[kZigzag[scan[i + run]]])
                ++run;
            const uint8_t* R = runProbs[i < 6 ? 0 : 1];
            if (run <= 4) {
                e2.Put(0, R[0]);
                e2.Put(run >= 3, R[1]);
                e2.Put(run >= 3 ? run - 3 : run - 1, run >= 3 ? R[3] : R[2]);
            } else if (run <= 8) {
                e2.Put(1, R[0]);
                e2.Put(0, R[4]);
                e2.Put(run >= 7, R[5]);
                e2.Put(run >= 7 ? run - 7 : run - 5, run >= 7 ? R[7] : R[6]);
            } else {
                e2.Put(1, R[0]);
                e2.Put(1, R[4]);
                // Long runs send run - 9 in six bits, lowest first: a run of 12 is sent as 1, 1,
                // 0, 0, 0, 0. The Huffman coder sends the same number highest bit first.
                for (int b = 0; b < 6; ++b)
                    e2.Put(((run - 9) >> b) & 1, R[8 + b]);
            }
            i += run;
            cls = 0;
        }
        // i is the position where coding stopped, one past the last coefficient. A block with only
        // a DC therefore returns selector[1], which is at least 2, and goes through the full
        // transform instead of the flat case.
        return selector[i < 63 ? i : 63];
    }

    void PutHuff(const HuffCode& hc, int sym) { hw.Put(hc.code[sym], hc.len[sym]); }

    void WriteValueHuff(const HuffCode& hc, int v) {
        int m = std::abs(v);
        // Up to 4 the token is the magnitude itself. Tokens 5 to 9 carry 1 to 5 extra bits and
        // token 10 carries 11, each counting from the base of its range; the sign is the last bit.
        int token = m;
        if (m >= 5) {
            token = 5;
            while (token < 10 && m >= kCategoryBase[token - 4])
                ++token;
        }
        PutHuff(hc, token);
        if (token > 4)
            hw.Put(static_cast<uint32_t>(m - kCategoryBase[token - 5]), token < 10 ? token - 4 : 11);
        hw.Put(v < 0, 1);
    }

    // Huffman coding; may force the DC (coded) to zero or drop the AC
    // when a run of such blocks was announced. Returns the selector.
    int WriteHuffman(int* coef, int pt, bool dcForced) {
        int cls = 0;
        if (dcForced) {
            coef[0] = 0;
        } else {
            bool empty = true;
            for (int k = 1; k < 64; ++k)
                empty = empty && coef[k] == 0;
            // An empty block may end at its DC token, but only if no AC run is open, since such a
            // run already accounts for the block's AC. The random draw leaves the longer form in
            // use as well.
            if (coef[0] == 0 && empty && noAcLeft[pt] == 0 && rng.Below(3) == 0) {
                PutHuff(dcCodes[pt], 11);
                return selector[0];
            }
            if (coef[0] == 0) {
                PutHuff(dcCodes[pt], 0);
                // A zero DC also announces how many further blocks of this plane type have a coded
                // DC of zero. 0 and 1 take two bits, 2 to 5 four, 6 to 9 five and 10 to 73 nine;
                // 73 is the largest count six bits can express.
                static const int kRuns[] = {0, 1, 2, 3, 5, 7, 9, 73};
                int n = kRuns[rng.Below(8)];
                if (n <= 1) {
                    hw.Put(static_cast<uint32_t>(n), 2);
                } else if (n <= 5) {
                    hw.Put(2, 2);
                    hw.Put(static_cast<uint32_t>(n - 2), 2);
                } else if (n <= 9) {
                    hw.Put(3, 2);
                    hw.Put(0, 1);
                    hw.Put(static_cast<uint32_t>(n - 6), 2);
                } else {
                    hw.Put(3, 2);
                    hw.Put(1, 1);
                    hw.Put(static_cast<uint32_t>(n - 10), 6);
                }
                zeroDcLeft[pt] = n;
            } else {
                WriteValueHuff(dcCodes[pt], coef[0]);
                cls = std::abs(coef[0]) < 2 ? 1 : 2;
            }
        }
        if (noAcLeft[pt] > 0) {
            // This block's AC was declared empty by an earlier one, so its coefficients are
            // cleared to match and no token is written. selector[0] is 1, which selects the flat
            // case.
            --noAcLeft[pt];
            for (int k = 1; k < 64; ++k)
                coef[k] = 0;
            return selector[0];
        }
        int last = 0;
        for (int i = 1; i < 64; ++i)
            if (coef[kZigzag[scan[i]]]) last = i;
        int i = 1, handled = 0;
        while (i <= 63) {
            handled = i;
            const HuffCode& hc = acCodes[cls][pt][Group4(i)];
            if (i > last) {
                PutHuff(hc, 11);
                // An end mark at the first AC position also tells how many blocks in a row have no
                // AC, this one included. For m = 40 the code is 3, then 1, then 29 in six bits,
                // and the next 39 blocks of the plane type lose their AC.
                if (i == 1) {
                    static const int kMs[] = {1, 2, 3, 4, 6, 7, 10, 11, 40};
                    int m = kMs[rng.Below(9)];
                    if (m <= 2) {
                        hw.Put(static_cast<uint32_t>(m - 1), 2);
                    } else if (m <= 6) {
                        hw.Put(2, 2);
                        hw.Put(static_cast<uint32_t>(m - 3), 2);
                    } else if (m <= 10) {
                        hw.Put(3, 2);
                        hw.Put(0, 1);
                        hw.Put(static_cast<uint32_t>(m - 7), 2);
                    } else {
                        hw.Put(3, 2);
                        hw.Put(1, 1);
                        hw.Put(static_cast<uint32_t>(m - 11), 6);
                    }
                    noAcLeft[pt] = m - 1;
                }
                break;
            }
            int v = coef[kZigzag[scan[i]]];
            if (v) {
                WriteValueHuff(hc, v);
                cls = std::abs(v) < 2 ? 1 : 2;
                ++i;
            } else {
                PutHuff(hc, 0);
                int zeros = 0;
                while (!coef[kZigzag[scan[i + zeros]]])
                    ++zeros;
                // Symbols 0 to 7 stand for runs of 1 to 8. Symbol 8 covers the longer ones with
                // six more bits, so 12 zeros give symbol 8 and the value 3.
                int r = zeros - 1;
                if (r <= 7) {
                    PutHuff(runCodes[i < 6 ? 0 : 1], r);
                } else {
                    PutHuff(runCodes[i < 6 ? 0 : 1], 8);
                    hw.Put(static_cast<uint32_t>(r - 8), 6);
                }
                i += zeros;
                cls = 0;
            }
        }
        return selector[handled < 63 ? handled : 63];
    }

    void Block(int b, int type, int blockType, MotionVector v, int bx, int by, int step, Ctx& l, Ctx& a,
               int* lastDcTable, const Picture& src) {
        bool luma = b < 4;
        const std::vector<uint8_t>& splane = luma ? src.y : b == 4 ? src.u : src.v;
        std::vector<uint8_t>& dplane = luma ? cur.y : b == 4 ? cur.u : cur.v;
        int pw = luma ? w : w / 2, ph = luma ? h : h / 2;
        int ref = kTypeReference[type];
        int pred[64];
        if (type == 1) {
            for (int& p : pred)
                p = 128;
        } else {
            const Picture& rp = ref == 2 ? golden : prev;
            PlaneRef pr{luma ? &rp.y : b == 4 ? &rp.u : &rp.v, pw, ph};
            // Types 0 and 5 use their reference without motion, as does a luma block of type 0
            // inside a split macroblock. Chroma blocks of a split macroblock do move, by the
            // averaged vector.
            bool moves = type != 0 && type != 5 && !(luma && blockType == 0);
            Predict(pr, bx, by, step, moves ? v.x : 0, moves ? v.y : 0, luma, pred);
        }
        int target[64];
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                target[r * 8 + c] =
                    splane[static_cast<size_t>(by + step * r) * pw + bx + c] - pred[r * 8 + c];
        int pt = luma ? 0 : 1;
        int coef[64];
        // Read before anything is written, because coding this block can open or use up a run.
        bool dcForced = opt.huffman && zeroDcLeft[pt] > 0;
        ChooseCoefficients(target, coef, pt, opt.huffman && noAcLeft[pt] > 0);
        // DC prediction: code the difference from the neighbours' DC.
        int n = 0, s = 0;
        if (l.ref == ref) {
            s += l.dc;
            ++n;
        }
        if (a.ref == ref) {
            s += a.dc;
            ++n;
        }
        // One matching neighbour gives its DC, two give their average cut toward zero, and none
        // gives the last DC of that plane and reference. With neighbours at 7 and 4 the prediction
        // is 5, so a DC of 8 is coded as 3.
        int prediction = n == 1 ? s : n == 2 ? s / 2 : lastDcTable[ref];
        int actualDc = coef[0];
        coef[0] = Wrap16(actualDc - prediction);
        int selector;
        if (opt.huffman) {
            if (dcForced) --zeroDcLeft[pt];
            selector = WriteHuffman(coef, pt, dcForced);
        } else {
            selector = WriteBool(coef, pt, l, a);
        }
        // The DC is rebuilt from what was really coded, not taken from actualDc, since
        // WriteHuffman may have forced the difference to zero. Using the wanted value here would
        // make the kept picture drift away from the decoded one.
        int dc = Wrap16(coef[0] + prediction);
        coef[0] = dc;
        lastDcTable[ref] = dc;
        l.ref = a.ref = ref;
        l.dc = a.dc = dc;
        int res[64];
        Residual(coef, dcf, acf, selector, res);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                dplane[static_cast<size_t>(by + step * r) * pw + bx + c] =
                    static_cast<uint8_t>(ClampPixel(pred[r * 8 + c] + res[r * 8 + c]));
    }

    std::vector<uint8_t> Frame(bool isKey, const Picture& src, const FrameOptions& o,
                               const std::function<MacroblockPlan(int, int)>& plan,
                               const std::function<bool(int, int)>& interMb) {
        // o.quantiser indexes the dequantisation tables and later fills six bits of the first
        // byte, so it must be 0 to 63. A key frame resets the models and the stored vectors; any
        // other frame builds on what the last one left.
        opt = o;
        key = isKey;
        rng.s = o.seed;
        e1 = BoolWriter();
        e2 = BoolWriter();
        hw = BitWriter();
        dcf = 4 * kVp6DcDequant[o.quantiser];
        acf = 4 * kVp6AcDequant[o.quantiser];
        cur = Picture(w, h);
        if (isKey) {
            // Sizes are sent in macroblocks, 8 bits each, which limits a picture to 255
            // macroblocks either way.
            e1.Literals(mbRows, 8);
            e1.Literals(mbCols, 8);
            e1.Literals(mbRows, 8);
            e1.Literals(mbCols, 8);
            e1.Literals(0, 2);
        } else {
            e1.Literal(o.goldenRefresh);
        }
        e1.Literal(o.huffman);
        if (isKey) {
            std::memcpy(stats, kDefaultStats, sizeof(stats));
            std::memcpy(vec, kDefaultVectorModels, sizeof(vec));
            std::fill(types.begin(), types.end(), 1);
            std::fill(vectors.begin(), vectors.end(), MotionVector{});
            std::memcpy(band, interlaced ? kInterlacedBands : kProgressiveBands, 64);
            Scan();
        } else {
            ModeModels();
            VectorModels();
        }
        // Has to run after the band reset and before the Huffman trees, which are built from the
        // probabilities it leaves.
        CoefficientModels();
        if (o.huffman) {
            uint32_t wts[12];
            for (int pt = 0; pt < 2; ++pt) {
                TokenW(dcProbs[pt], wts);
                BuildCodes(wts, 12, &dcCodes[pt]);
            }
            for (int m = 0; m < 2; ++m) {
                RunW(runProbs[m], wts);
                BuildCodes(wts, 9, &runCodes[m]);
            }
            for (int ct = 0; ct < 3; ++ct)
                for (int pt = 0; pt < 2; ++pt)
                    for (int cg = 0; cg < 6; ++cg) {
                        TokenW(acProbs[pt][ct][cg], wts);
                        BuildCodes(wts, 12, &acCodes[ct][pt][cg]);
                    }
        }
        int interlaceProb = 0;
        if (interlaced) {
            interlaceProb = 1 + rng.Below(255);
            e1.Literals(interlaceProb, 8);
        }
        aboveY.assign(static_cast<size_t>(mbCols) * 2, Ctx{});
        aboveU.assign(static_cast<size_t>(mbCols), Ctx{});
        aboveV.assign(static_cast<size_t>(mbCols), Ctx{});
        std::memset(lastDc, 0, sizeof(lastDc));
        // With no neighbour yet, the first chroma block with reference 0 is predicted from a DC of
        // 128 instead of 0.
        lastDc[1][0] = lastDc[2][0] = 128;
        zeroDcLeft[0] = zeroDcLeft[1] = noAcLeft[0] = noAcLeft[1] = 0;
        int prevType = 0;
        for (int r = 0; r < mbRows; ++r) {
            for (Ctx& c : left)
                c = Ctx{};
            bool prevIl = false;
            for (int c = 0; c < mbCols; ++c) {
                MacroblockPlan mp;
                if (!isKey)
                    mp = plan(r, c);
                else if (interMb)
                    mp.interlaced = interMb(r, c);
                bool il = false;
                if (interlaced) {
                    int p = interlaceProb;
                    // The probability leans toward the neighbour's choice. From 200 it drops to
                    // 100 after an interlaced macroblock and rises to 228 after a progressive one,
                    // since p is the chance of a 0 bit.
                    if (c > 0) p = prevIl ? p - p / 2 : p + (256 - p) / 2;
                    il = mp.interlaced;
                    e1.Put(il, p);
                    prevIl = il;
                }
                int type = 1;
                int bTypes[6];
                MotionVector bVecs[6];
                size_t gi = static_cast<size_t>(r) * mbCols + c;
                if (!isKey) {
                    // The search for reference 1 is always made, because its outcome picks the
                    // context for coding the type: 0 with two vectors, 1 with none, 2 with one.
                    // The types that use golden search again for reference 2.
                    Found f1 = Search(r, c, 1);
                    int ctx = f1.index == 12 ? 1 : f1.haveNear ? 0 : 2;
                    type = mp.type;
                    WriteType(prevType, ctx, type);
                    types[gi] = type;
                    prevType = type;
                    MotionVector v{};
                    if (type == 2) {
                        v = WriteDelta(f1, mp.vector);
                    } else if (type == 3) {
                        v = f1.nearest;
                    } else if (type == 4) {
                        v = f1.near;
                    } else if (type == 6 || type == 8 || type == 9) {
                        Found f2 = Search(r, c, 2);
                        v = type == 6 ? WriteDelta(f2, mp.vector) : type == 8 ? f2.nearest : f2.near;
                    }
                    if (type == 7) {
                        // All four block types come before the first vector. Only 0, 2, 3 and 4
                        // have a code here; any other value would be sent as 4 but handled
                        // differently below.
                        for (int b = 0; b < 4; ++b) {
                            int bt = mp.blockTypes[b];
                            e1.Literals(bt == 0 ? 0 : bt == 2 ? 1 : bt == 3 ? 2 : 3, 2);
                        }
                        int sx = 0, sy = 0;
                        for (int b = 0; b < 4; ++b) {
                            int bt = mp.blockTypes[b];
                            MotionVector bv{};
                            if (bt == 2)
                                bv = WriteDelta(f1, mp.blockVectors[b]);
                            else if (bt == 3)
                                bv = f1.nearest;
                            else if (bt == 4)
                                bv = f1.near;
                            bTypes[b] = bt;
                            bVecs[b] = bv;
                            sx += bv.x;
                            sy += bv.y;
                        }
                        // Chroma uses the mean of the four vectors, rounded with halves away from
                        // zero: a sum of 6 gives 2 and -6 gives -2.
                        auto avg = [](int s) { return s >= 0 ? (s + 2) / 4 : -((-s + 2) / 4); };
                        bTypes[4] = bTypes[5] = 7;
                        bVecs[4] = bVecs[5] = MotionVector{avg(sx), avg(sy)};
                        // Later searches see a split macroblock through its last block's vector
                        // alone.
                        vectors[gi] = bVecs[3];
                    } else {
                        vectors[gi] = v;
                        for (int b = 0; b < 6; ++b) {
                            bTypes[b] = type;
                            bVecs[b] = v;
                        }
                    }
                } else {
                    for (int b = 0; b < 6; ++b) {
                        bTypes[b] = 1;
                        bVecs[b] = {};
                    }
                }
                for (int b = 0; b < 4; ++b) {
                    int bx = c * 16 + (b & 1) * 8;
                    // In an interlaced macroblock the upper two blocks take the even lines and the
                    // lower two the odd ones, so the lower blocks start one line down and step by
                    // 2. Chroma is coded the same way in both cases.
                    int by = r * 16 + (b >= 2 ? (il ? 1 : 8) : 0);
                    Block(b, type, bTypes[b], bVecs[b], bx, by, il ? 2 : 1, left[b >> 1],
                          aboveY[static_cast<size_t>(c) * 2 + (b & 1)], lastDc[0], src);
                }
                Block(4, type, bTypes[4], bVecs[4], c * 8, r * 8, 1, left[2], aboveU[static_cast<size_t>(c)],
                      lastDc[1], src);
                Block(5, type, bTypes[5], bVecs[5], c * 8, r * 8, 1, left[3], aboveV[static_cast<size_t>(c)],
                      lastDc[2], src);
            }
        }
        std::vector<uint8_t> part1 = e1.Finish();
        std::vector<uint8_t> part2 = o.huffman ? hw.Finish() : e2.Finish();
        std::vector<uint8_t> out;
        size_t headerSize = isKey ? 4 : 3;
        // The second part is found by its distance from the start of the packet, stored in 16 bits
        // with the high byte first. Header and first part together must therefore stay below 65536
        // bytes.
        size_t offset = headerSize + part1.size();
        out.push_back(static_cast<uint8_t>((isKey ? 0 : 0x80) | (o.quantiser << 1) | 1));
        if (isKey) out.push_back(static_cast<uint8_t>((8 << 3) | (interlaced ? 1 : 0)));
        out.push_back(static_cast<uint8_t>(offset >> 8));
        out.push_back(static_cast<uint8_t>(offset & 0xFF));
        out.insert(out.end(), part1.begin(), part1.end());
        out.insert(out.end(), part2.begin(), part2.end());
        // The references change only after the whole frame is coded, because Block still reads the
        // old ones until then.
        prev = cur;
        if (isKey || o.goldenRefresh) golden = cur;
        return out;
    }
};

Encoder::Encoder(int width, int height, bool interlaced) : impl_(std::make_shared<Impl>()) {
    SetSize(width, height, interlaced);
}

void Encoder::SetSize(int width, int height, bool interlaced) {
    Impl& m = *impl_;
    m.w = width;
    m.h = height;
    // Only whole macroblocks are coded, so sizes should be multiples of 16. The references are
    // replaced and the models left alone, which is why the next frame has to be a key frame.
    m.mbCols = width / 16;
    m.mbRows = height / 16;
    m.interlaced = interlaced;
    m.types.assign(static_cast<size_t>(m.mbCols) * m.mbRows, 1);
    m.vectors.assign(static_cast<size_t>(m.mbCols) * m.mbRows, MotionVector{});
    m.prev = m.golden = Picture(width, height);
}

std::vector<uint8_t> Encoder::EncodeKey(const Picture& source, const FrameOptions& options,
                                        const std::function<bool(int, int)>& interlacedMb) {
    auto out = impl_->Frame(true, source, options, {}, interlacedMb);
    // Keeps a copy of the picture just rebuilt, which is what a decoder should show for this
    // packet.
    previous_ = impl_->prev;
    return out;
}

std::vector<uint8_t> Encoder::EncodeInter(const Picture& source, const FrameOptions& options,
                                          const std::function<MacroblockPlan(int, int)>& plan) {
    auto out = impl_->Frame(false, source, options, plan, {});
    previous_ = impl_->prev;
    return out;
}

Picture SyntheticPicture(int width, int height, int phase) {
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A diagonal gradient that shifts with the phase, under a textured 16 by 16 square
            // moving 3 pixels right and 2 down per step. The remainders bring it back inside: at
            // width 48 and phase 11 it sits at 33 % 32 = 1.
            int v = (x * 3 + y * 2 + phase * 5) & 255;
            int sx = (phase * 3) % (width > 16 ? width - 16 : 1),
                sy = (phase * 2) % (height > 16 ? height - 16 : 1);
            if (x >= sx && x < sx + 16 && y >= sy && y < sy + 16) v = 230 - ((x ^ y) & 31);
            p.y[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v);
        }
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            p.u[static_cast<size_t>(y) * (width / 2) + x] = static_cast<uint8_t>(96 + ((x + phase) & 63));
            p.v[static_cast<size_t>(y) * (width / 2) + x] =
                static_cast<uint8_t>(160 - ((y * 2 + phase) & 63));
        }
    return p;
}

std::vector<uint8_t> PacketFile(const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<uint8_t> out;
    for (const auto& p : packets) {
        // Each packet is preceded by its length in four bytes, lowest first. An empty packet is
        // kept as four zero bytes, so the packet count survives.
        uint32_t n = static_cast<uint32_t>(p.size());
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(n >> (8 * i)));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

MacroblockPlan ScriptedPlan(int frame, int row, int column, bool interlaced) {
    MacroblockPlan p;
    // The plan is a pure hash of frame and position, so it gives the same answer however often and
    // in whatever order it is asked. Different bit ranges feed the type, the vectors and the block
    // types.
    uint32_t h = static_cast<uint32_t>(frame * 7919 + row * 131 + column * 17);
    h = h * 2654435761u;
    p.type = static_cast<int>((h >> 7) % 10);
    // Mixes short, long and opposite extreme values, so that both vector forms and the clamping in
    // WriteDelta come into use.
    static const int kVec[] = {0, 1, -1, 3, -3, 4, -4, 5, -7, 9, -12, 30, -60, 130, -200, 250};
    p.vector = {kVec[(h >> 11) & 15], kVec[(h >> 15) & 15]};
    for (int b = 0; b < 4; ++b) {
        static const int kBt[] = {0, 2, 3, 4};
        p.blockTypes[b] = kBt[(h >> (19 + 2 * b)) & 3];
        p.blockVectors[b] = {kVec[(h >> (3 + b)) & 15], kVec[(h >> (9 + b)) & 15]};
    }
    p.interlaced = interlaced && ((h >> 27) & 1) != 0;
    return p;
}

namespace {

struct StreamRecipe {
    const char* name;
    int width, height;
    bool interlaced;
    bool huffman; // on two frames of three
    bool modelUpdates;
    bool clampStatistics;
    int detail; // -1: 0, 1 and 2 in turn
    int quantiser;
    int frames;
    int keyEvery; // 1: intra only
};

void Append(TestStream* s, std::vector<uint8_t> packet, const Picture& shown) {
    // Packets and pictures must stay in step, one picture per packet. shown is copied only here,
    // after both arguments have been evaluated, so a reference to the encoder's picture is read
    // after the encode call in the same statement.
    s->packets.push_back(std::move(packet));
    s->pictures.push_back(shown);
}

TestStream Build(const StreamRecipe& r) {
    TestStream s;
    s.name = r.name;
    s.interlaced = r.interlaced;
    Encoder enc(r.width, r.height, r.interlaced);
    for (int f = 0; f < r.frames; ++f) {
        FrameOptions o;
        // Huffman recipes leave every third frame to the boolean coder, so a stream also covers
        // the switch between the two while the models carry over.
        o.huffman = r.huffman && f % 3 != 1;
        o.modelUpdates = r.modelUpdates;
        o.clampStatistics = r.clampStatistics && f > 0;
        o.detail = r.detail < 0 ? f % 3 : r.detail;
        // Moves through the quantiser table by 5 per frame and wraps to stay inside it: a start of
        // 40 reaches 65 % 64 = 1 at frame 5.
        o.quantiser = (r.quantiser + f * 5) % 64;
        o.seed = static_cast<uint32_t>(f * 77 + 5);
        // Frames 3, 7 and so on refresh golden, so that it differs from the previous picture in
        // the frames between.
        o.goldenRefresh = f % 4 == 3;
        Picture src = SyntheticPicture(r.width, r.height, f);
        if (f % r.keyEvery == 0)
            Append(&s,
                   enc.EncodeKey(src, o, [&](int row, int c) { return r.interlaced && ((row + c + f) & 1); }),
                   enc.Reconstruction());
        else
            Append(&s,
                   enc.EncodeInter(src, o,
                                   [&](int row, int c) { return ScriptedPlan(f, row, c, r.interlaced); }),
                   enc.Reconstruction());
    }
    return s;
}

} // namespace

std::vector<TestStream> FeatureStreams() {
    static const StreamRecipe kRecipes[] = {
        {"intra", 64, 48, false, false, false, false, -1, 3, 6, 1},
        {"intraHuffman", 48, 48, false, true, false, false, -1, 40, 6, 1},
        {"flat", 48, 32, false, false, false, false, 0, 10, 8, 5},
        {"inter", 64, 48, false, false, false, false, 1, 30, 10, 5},
        {"detail", 80, 64, false, false, false, false, 2, 40, 10, 5},
        {"huffman", 64, 48, false, true, false, false, 2, 35, 10, 5},
        {"updates", 80, 64, false, false, true, false, 2, 20, 10, 5},
        {"huffmanUpdates", 48, 48, false, true, true, false, 2, 25, 10, 5},
        {"interlaced", 64, 64, true, false, true, false, 2, 30, 8, 5},
        {"interlacedHuffman", 48, 64, true, true, false, false, 1, 45, 8, 5},
        {"clampedStatistics", 48, 32, false, false, false, true, 1, 30, 4, 8},
    };
    std::vector<TestStream> out;
    for (const StreamRecipe& r : kRecipes) {
        TestStream s = Build(r);
        if (r.clampStatistics)
            s.differsElsewhere =
                "mode statistics deltas leave 0..255: this system clamps them, others may wrap";
        out.push_back(std::move(s));
    }

    // A key frame of another size, then inter frames at the new size.
    {
        TestStream s;
        s.name = "sizeChange";
        Encoder enc(48, 32);
        FrameOptions o;
        o.detail = 2;
        Append(&s, enc.EncodeKey(SyntheticPicture(48, 32, 1), o), enc.Reconstruction());
        Append(&s,
               enc.EncodeInter(SyntheticPicture(48, 32, 2), o,
                               [](int row, int c) { return ScriptedPlan(2, row, c, false); }),
               enc.Reconstruction());
        for (int f = 3; f < 7; ++f) {
            if (f == 3) {
                // The key frame must follow directly, because the new size reaches the decoder
                // only through a key frame's header.
                enc.SetSize(80, 64, false);
                Append(&s, enc.EncodeKey(SyntheticPicture(80, 64, f), o), enc.Reconstruction());
            } else {
                o.huffman = f == 5;
                Append(&s,
                       enc.EncodeInter(SyntheticPicture(80, 64, f), o,
                                       [f](int row, int c) { return ScriptedPlan(f, row, c, false); }),
                       enc.Reconstruction());
            }
        }
        out.push_back(std::move(s));
    }

    // Empty packets between coded frames repeat the previous picture.
    {
        TestStream s;
        s.name = "emptyPackets";
        Encoder enc(48, 48);
        FrameOptions o;
        o.detail = 1;
        Append(&s, enc.EncodeKey(SyntheticPicture(48, 48, 0), o), enc.Reconstruction());
        Append(&s, {}, enc.Reconstruction());
        for (int f = 1; f < 5; ++f) {
            o.goldenRefresh = f == 2;
            Append(&s,
                   enc.EncodeInter(SyntheticPicture(48, 48, f), o,
                                   [f](int row, int c) { return ScriptedPlan(f, row, c, false); }),
                   enc.Reconstruction());
            // With the one after the key frame, empty packets follow frames 2 and 4. Frame 2 also
            // refreshes golden, so one of them comes right after a golden change.
            if (f % 2 == 0) Append(&s, {}, enc.Reconstruction());
        }
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace movie::vp6::test
