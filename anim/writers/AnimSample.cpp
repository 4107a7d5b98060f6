// The sample data folder's animation bank and skeleton.
#include "anim/writers/AnimImageWriter.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace AnimWriters {

namespace {

// Writes the low byte first, so these words are little-endian on every host.
void PutU16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Copies the float's bytes in the host's own order, unlike PutU16, which fixes the order itself.
void PutF32(Bytes& b, float v) {
    uint8_t raw[4];
    std::memcpy(raw, &v, 4);
    b.insert(b.end(), raw, raw + 4);
}
// Maps -1 to 0, 0 to 32768 (32767.5 rounded away from zero) and 1 to 65535. Nothing clamps the
// input, so callers must stay inside the range.
uint16_t Unit16(float v) { // v in [-1, 1] → u16
    return static_cast<uint16_t>(std::lround((v + 1.0f) * 65535.0f / 2.0f));
}
// Drops the exponent's top bit and the 15 lowest mantissa bits, so it suits values below 2 in
// magnitude, such as quaternion components. 1.0f is 0x3F800000 and becomes 0x7F00; -1.0f becomes
// 0xFF00. The lost bits are cut off, not rounded.
uint16_t Half16(float v) { // the stateless channels' 16-bit form of a float
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return static_cast<uint16_t>(((bits >> 31) << 15) | ((bits >> 15) & 0x7FFF));
}
// Rounds to the nearest step and saturates at 0 and `top`, so a value just outside the range
// cannot spill into neighbouring bits when callers pack the result.
int Quantise(float v, int top) {
    const long q = std::lround(v);
    return q < 0 ? 0 : (q > top ? top : static_cast<int>(q));
}

// A delta stream over series[value][frame]: each row's steps are chosen from
// the values decoded so far, so rounding does not add up along the frames.
void StreamOf(const std::vector<std::vector<float>>& series, uint8_t bits,
              std::vector<DeltaStreamValue>& values, std::vector<std::vector<uint16_t>>& rows) {
    // The first series sets the frame count for all of them, so there must be at least one series,
    // none shorter than the first, and at least one frame.
    const size_t n = series.size(), frames = series[0].size();
    const int top = (1 << bits) - 1;
    values.clear();
    rows.assign(frames - 1, std::vector<uint16_t>(n, 0));
    for (size_t v = 0; v < n; ++v) {
        float lo = 0, hi = 0;
        for (size_t f = 0; f + 1 < frames; ++f) {
            const float d = series[v][f + 1] - series[v][f];
            // The first difference seeds both bounds. Starting from 0 instead would stretch the
            // range of a series whose steps all have the same sign.
            lo = f == 0 || d < lo ? d : lo;
            hi = f == 0 || d > hi ? d : hi;
        }
        // The extra tenth on each side leaves room for steps that also correct earlier rounding.
        // The constant term keeps `scale` above zero for a series that never changes, which would
        // otherwise divide by zero below.
        const float margin = (hi - lo) * 0.1f + 1e-4f;
        lo -= margin;
        hi += margin;
        const float scale = (hi - lo) / static_cast<float>(top);
        values.push_back({lo, scale, series[v][0]});
        float decoded = series[v][0];
        for (size_t r = 0; r + 1 < frames; ++r) {
            // Take 8 bits and the series 0, 0.02, -0.02, 0: `lo` is -0.0461 and `scale` about
            // 0.000283. The first step gives raw 233, which decodes to 0.01987, and the second is
            // measured from there, giving raw 22.
            const int raw = Quantise((series[v][r + 1] - decoded - lo) / scale, top);
            rows[r][v] = static_cast<uint16_t>(raw);
            decoded += static_cast<float>(raw) * scale + lo;
        }
    }
}

// "SampleWave": a small sway of bones 2 to 7 over 30 frames, one channel
// kind for each part of it, so that a character playing it decodes every
// kind of pose channel the banks carry.
uint32_t WriteSampleWave(ImageWriter& w) {
    // Each block below writes its channels into the image and adds the returned offset to
    // `children`; the compound written last ties them together, and its own offset is returned for
    // the bank.
    constexpr int kFrames = 30;
    // One frame in four is a full key: 0, 4, 8 and so on up to 28. The frames between hold only
    // steps.
    constexpr uint8_t kShift = 2;
    const auto isKey = [](int f) { return (f & ((1 << kShift) - 1)) == 0; };
    std::vector<uint32_t> children;

    // Bone 2 about y, four stored 12-bit components and 6-bit steps.
    {
        DeltaQBlock q;
        q.type = 18;
        q.shift = kShift;
        q.bones = {2};
        // The scale is stored with 1 taken off because Unit16 adds 1. Reading it back as scaleU *
        // 2 / 65535 gives 0.04 again, so steps run from about -0.02 to 0.02.
        const uint16_t minU = Unit16(-0.02f), scaleU = Unit16(0.04f - 1.0f);
        for (int j = 0; j < 4; ++j)
            PutU16(q.params, minU);
        for (int j = 0; j < 4; ++j)
            PutU16(q.params, scaleU);
        // The encoder works with the parameters as they read back from 16 bits, not with -0.02 and
        // 0.04, so that `decoded` follows the stored values.
        const float min = minU * 2.0f / 65535.0f - 1.0f, scale = scaleU * 2.0f / 65535.0f;
        float decoded[4] = {};
        for (int f = 0; f < kFrames; ++f) {
            // The half-angle sine changes by at most about 0.015 a frame, which fits the step
            // range of 0.02 either way. A larger or faster swing would need wider parameters.
            const float a = 0.1f * std::sin(f * 0.3f);
            const float target[4] = {0.0f, std::sin(a / 2), 0.0f, std::cos(a / 2)};
            Bytes frame;
            if (isKey(f)) {
                int v[4];
                for (int j = 0; j < 4; ++j) {
                    v[j] = Quantise((target[j] + 1.0f) * 4095.0f / 2.0f, 4095);
                    // A key replaces the running value outright, so rounding left by earlier steps
                    // ends here.
                    decoded[j] = v[j] * 2.0f / 4095.0f - 1.0f;
                }
                // Each word holds one 12-bit component in its upper bits and a nibble of w below,
                // highest nibble first. At frame 0 x, y and z are 2048 and w is 4095, so all three
                // words are 0x800F.
                PutU16(frame, static_cast<uint16_t>((v[0] << 4) | ((v[3] >> 8) & 15)));
                PutU16(frame, static_cast<uint16_t>((v[1] << 4) | ((v[3] >> 4) & 15)));
                PutU16(frame, static_cast<uint16_t>((v[2] << 4) | (v[3] & 15)));
            } else {
                int e[4];
                for (int j = 0; j < 4; ++j) {
                    // Codes 0 to 63 span the step range, about 0.000635 apart. The step is taken
                    // from `decoded`, so what one frame rounds away the next can make up.
                    e[j] = Quantise((target[j] - decoded[j] - min) * 63.0f / scale, 63);
                    decoded[j] += e[j] * scale / 63.0f + min;
                }
                // Same layout as the key in half the size: 6 bits of a component, then two bits of
                // w's step, highest pair first.
                frame.push_back(static_cast<uint8_t>((e[0] << 2) | ((e[3] >> 4) & 3)));
                frame.push_back(static_cast<uint8_t>((e[1] << 2) | ((e[3] >> 2) & 3)));
                frame.push_back(static_cast<uint8_t>((e[2] << 2) | (e[3] & 3)));
            }
            q.frames.push_back(frame);
        }
        children.push_back(WriteDeltaQ(w, q));
    }

    // Bone 3 about z alone: an 8-bit axis component and w, nibble steps.
    {
        DeltaQBlock q;
        q.type = 19;
        q.shift = kShift;
        q.bones = {3};
        const uint16_t minU = Unit16(-0.02f), scaleU = Unit16(0.04f - 1.0f);
        // The steps below depend only on the third word, the minimum, and the fifth, the scale.
        for (uint16_t u : {uint16_t(32768), uint16_t(32768), minU, Unit16(0.0f), scaleU, uint16_t(0)})
            PutU16(q.params, u);
        q.params.push_back(2); // about z
        q.params.push_back(0);
        const float min = minU * 2.0f / 65535.0f - 1.0f, scale = scaleU * 2.0f / 65535.0f;
        float decoded = 0;
        for (int f = 0; f < kFrames; ++f) {
            const float c = 0.12f * std::sin(f * 0.25f);
            const float axis = std::sin(c / 2);
            Bytes frame;
            if (isKey(f)) {
                // With 8 bits zero is not exact: at frame 0 the code is 128, which decodes to
                // 0.0039. Frame 1 wants 0.0148, so `d` comes out as 12 and `decoded` becomes
                // 0.0159.
                const int k = Quantise((axis + 1.0f) * 255.0f / 2.0f, 255);
                decoded = k * 2.0f / 255.0f - 1.0f;
                frame.push_back(static_cast<uint8_t>(k));
                frame.push_back(255); // w 1
            } else {
                const int d = Quantise((axis - decoded - min) * 15.0f / scale, 15);
                decoded += d * scale / 15.0f + min;
                // The step sits in the high nibble and the low nibble stays 0.
                frame.push_back(static_cast<uint8_t>(d << 4));
            }
            q.frames.push_back(frame);
        }
        children.push_back(WriteDeltaQ(w, q));
    }

    // Bone 4 about z at keys 0, 10, 20 and 29, blended by the shortest path.
    {
        // StreamOf wants one row per value, so the four rows are x, y, z and w, each with one
        // entry per key.
        std::vector<std::vector<float>> series(4);
        for (float a : {0.0f, 0.1f, -0.1f, 0.0f}) {
            series[0].push_back(0.0f);
            series[1].push_back(0.0f);
            series[2].push_back(std::sin(a / 2));
            series[3].push_back(std::cos(a / 2));
        }
        std::vector<DeltaStreamValue> values;
        std::vector<std::vector<uint16_t>> rows;
        // Keys take the place of frames here: the four entries give a first value for key 0 and
        // three rows, one for each of the later keys 10, 20 and 29.
        StreamOf(series, 16, values, rows);
        const uint32_t stream = WriteDeltaStream(w, 16, values, rows);
        // Channel indices are bone * 12 plus a component: 4 for a rotation, 8 to 10 for the
        // translation's x, y and z. Bone 4's rotation is therefore 52.
        children.push_back(WriteKeyChan(w, 13, 0, stream, {10, 20, 29}, 4, {4 * 12 + 4}));
    }

    // Bone 5 about y, a quaternion stepped every frame (8-bit steps).
    {
        std::vector<std::vector<float>> series(4);
        for (int f = 0; f < kFrames; ++f) {
            const float a = 0.15f * std::sin(f * 0.2f);
            series[0].push_back(0.0f);
            series[1].push_back(std::sin(a / 2));
            series[2].push_back(0.0f);
            series[3].push_back(std::cos(a / 2));
        }
        std::vector<DeltaStreamValue> values;
        std::vector<std::vector<uint16_t>> rows;
        // Thirty frames give one first value and 29 rows of steps.
        StreamOf(series, 8, values, rows);
        const uint32_t stream = WriteDeltaStream(w, 8, values, rows);
        children.push_back(WriteDeltaChan(w, 11, 0, stream, kFrames, {5 * 12 + 4}));
    }

    // Bone 6: turned about z by raw Euler degrees, and its translation
    // stepped in 4-bit steps (three values: each row ends half a byte in).
    {
        // The list is indexed by bone, so it needs seven entries to reach bone 6; bones 0 to 5
        // keep empty signatures.
        std::vector<std::vector<uint32_t>> signatures(7);
        signatures[6] = {1};
        std::vector<float> frames;
        for (int f = 0; f < kFrames; ++f) {
            // Three floats a frame, laid end to end, 90 in all.
            frames.push_back(0.0f);
            frames.push_back(0.0f);
            frames.push_back(5.0f * std::sin(f * 0.2f));
        }
        children.push_back(WriteRawPose(w, 0, signatures, 3, frames));
        std::vector<std::vector<float>> series(3);
        for (int f = 0; f < kFrames; ++f) {
            series[0].push_back(0.01f * std::sin(f * 0.3f));
            series[1].push_back(0.0f);
            // 0.25 is the third component of the rest translation SampleSkeletonImage gives this
            // bone, so the sway is centred on the rest pose.
            series[2].push_back(0.25f + 0.01f * std::cos(f * 0.3f));
        }
        std::vector<DeltaStreamValue> values;
        std::vector<std::vector<uint16_t>> rows;
        StreamOf(series, 4, values, rows);
        const uint32_t stream = WriteDeltaStream(w, 4, values, rows);
        children.push_back(WriteDeltaChan(w, 10, 0, stream, kFrames, {6 * 12 + 8, 6 * 12 + 9, 6 * 12 + 10}));
    }

    // Bone 7: its translation's x and z by block-delta floats, y at keys;
    // its rotation about y as a stateless track.
    {
        DeltaFBlock x;
        x.shift = kShift;
        x.indices = {7 * 12 + 8, 7 * 12 + 10};
        // Keys can express x from -0.03 to 0.03 and z from 0.22 to 0.28, which covers the curves
        // below with some room to spare.
        const float mins[2] = {-0.03f, 0.22f}, r = 0.06f;
        const uint16_t a = 27306, b = 10923; // steps of -0.01 to 0.01
        for (float m : mins) {
            // Each channel's minimum, range and two step words stand together, 12 bytes a channel.
            // The three-value block in SampleBankImage groups them by kind instead.
            PutF32(x.params, m);
            PutF32(x.params, r);
            PutU16(x.params, a);
            PutU16(x.params, b);
        }
        // The step words are fractions of the range: 27306 reads as -0.1667, times 0.06 is -0.01,
        // and 10923 reads as 0.3333, which makes 0.02 shared over 255 codes.
        const float keyScale = r / 65535.0f, stepBase = r * (2.0f * a / 65535.0f - 1.0f);
        const float stepScale = 2.0f * b * r / 65535.0f / 255.0f;
        float decoded[2] = {};
        for (int f = 0; f < kFrames; ++f) {
            const float v[2] = {0.02f * std::sin(f * 0.3f), 0.25f + 0.015f * std::sin(f * 0.2f)};
            Bytes frame;
            for (int i = 0; i < 2; ++i) {
                if (isKey(f)) {
                    // A key costs two bytes a channel and a step one, so this block's frames are
                    // four or two bytes long.
                    const int k = Quantise((v[i] - mins[i]) / keyScale, 65535);
                    decoded[i] = mins[i] + k * keyScale;
                    PutU16(frame, static_cast<uint16_t>(k));
                } else {
                    const int d = Quantise((v[i] - decoded[i] - stepBase) / stepScale, 255);
                    decoded[i] += d * stepScale + stepBase;
                    frame.push_back(static_cast<uint8_t>(d));
                }
            }
            x.frames.push_back(frame);
        }
        children.push_back(WriteDeltaF(w, x));

        std::vector<std::vector<float>> series = {{0.0f, 0.02f, -0.02f, 0.0f}};
        std::vector<DeltaStreamValue> values;
        std::vector<std::vector<uint16_t>> rows;
        StreamOf(series, 8, values, rows);
        const uint32_t stream = WriteDeltaStream(w, 8, values, rows);
        // Index 93 is the y that the block above leaves out between 92 and 94, so the two channels
        // together drive the whole translation.
        children.push_back(WriteKeyChan(w, 12, 0, stream, {10, 20, 29}, 4, {7 * 12 + 9}));

        StatelessQBlock q;
        q.frames = kFrames;
        q.animated = 1;
        q.bones = {7};
        for (int f = 0; f < kFrames; ++f) {
            // `h` is already the half angle, so it goes into the sine and cosine undivided; the
            // bone turns by up to 0.08 radians.
            const float h = 0.04f * std::sin(f * 0.3f);
            for (float c : {0.0f, std::sin(h), 0.0f, std::cos(h)})
                q.values.push_back(Half16(c));
        }
        children.push_back(WriteStatelessQ(w, q));
    }
    return WriteCompound(w, 0, {}, kFrames, children);
}

} // namespace

// Builds a single chain: each bone hangs from the one before it, 0.25 along the third axis, and
// the root gets parent -1 and no offset. Every bone is its own mirror.
Bytes SampleSkeletonImage() {
    ImageWriter w;
    std::vector<BoneRecord> bones(kSampleBones);
    for (int i = 0; i < kSampleBones; ++i) {
        bones[i].parent = i - 1;
        bones[i].restTranslation[2] = i == 0 ? 0.0f : 0.25f;
        bones[i].mirror = i;
    }
    WriteSkeleton(w, "ROOT", bones, {});
    return w.Finish();
}

// Data blocks are written before whatever refers to them, because each writer returns the offset
// that the compound, the idle clip or the bank then stores. Finish comes last.
Bytes SampleBankImage() {
    ImageWriter w;
    constexpr int kFrames = 30;
    // Keys fall on frames 0, 8, 16 and 24.
    constexpr uint8_t kShift = 3;

    // Rotations of bones 1 .. 7 swinging about x; bone 0 held by a constant.
    DeltaQBlock rot;
    rot.type = 17;
    rot.shift = kShift;
    for (int b = 1; b < kSampleBones; ++b) {
        rot.bones.push_back(static_cast<uint8_t>(b));
        // Parameters go bone by bone, three minimums and then three scales, in the same order as
        // `rot.bones`.
        for (int j = 0; j < 3; ++j)
            PutU16(rot.params, Unit16(-0.02f)); // min
        for (int j = 0; j < 3; ++j)
            PutU16(rot.params, Unit16(0.04f - 1.0f)); // scale 0.04
    }
    for (int f = 0; f < kFrames; ++f) {
        Bytes frame;
        for (int b = 1; b < kSampleBones; ++b) {
            const float x = 0.2f * std::sin(f * 0.21f + b * 0.5f);
            if ((f & ((1 << kShift) - 1)) == 0) {
                // x is rounded to 15 bits and shifted up, which leaves the word's lowest bit
                // clear. The constant key below clears the same bit in its first word.
                const uint16_t k0 = static_cast<uint16_t>(std::lround((x + 1.0f) * 32767.0f / 2.0f) << 1);
                PutU16(frame, k0);
                PutU16(frame, Unit16(0));
                PutU16(frame, Unit16(0));
            } else {
                // x moves by about a fiftieth of a unit each frame; y and z stay.
                const float dx = 0.042f * std::cos(f * 0.21f + b * 0.5f);
                // The step has 7 bits, clamped and shifted up by one. A zero step gives 63.5,
                // rounds to 64 and is stored as 128, the same byte that y and z hold.
                const int s0 = static_cast<int>(std::lround((dx + 0.02f) / 0.04f * 127.0f));
                frame.push_back(static_cast<uint8_t>((s0 < 0 ? 0 : s0 > 127 ? 127 : s0) << 1));
                frame.push_back(128);
                frame.push_back(128);
            }
        }
        rot.frames.push_back(frame);
    }
    rot.constBones = {0};
    PutU16(rot.constKeys, static_cast<uint16_t>(Unit16(0) & ~1u));
    PutU16(rot.constKeys, Unit16(0));
    PutU16(rot.constKeys, Unit16(0));
    const uint32_t rotations = WriteDeltaQ(w, rot);

    // The root's translation: forwards along y by a metre over the clip.
    DeltaFBlock move;
    move.f3 = true;
    move.shift = kShift;
    // One index covers all three values of the frame; 8 is the first translation component of bone
    // 0.
    move.indices = {8};
    const float mins[3] = {0, 0, 0}, ranges[3] = {0.01f, 1.0f, 0.01f};
    for (float v : mins)
        PutF32(move.params, v);
    for (float v : ranges)
        PutF32(move.params, v);
    for (int j = 0; j < 3; ++j)
        PutU16(move.params, 32768);
    for (int j = 0; j < 3; ++j)
        PutU16(move.params, 256);
    for (int f = 0; f < kFrames; ++f) {
        Bytes frame;
        if ((f & ((1 << kShift) - 1)) == 0) {
            PutU16(frame, 0);
            // The key is the share of the clip that has passed, on a range of 1.0: frame 24 stores
            // 52428, which is 0.8.
            PutU16(frame, static_cast<uint16_t>(std::lround(f / float(kFrames) * 65535.0f)));
            PutU16(frame, 0);
        } else {
            frame.push_back(128);
            frame.push_back(128 + 8);
            frame.push_back(128);
        }
        move.frames.push_back(frame);
    }
    const uint32_t translation = WriteDeltaF(w, move);
    const uint32_t walk = WriteCompound(w, 0, {{1, 30}}, kFrames, {translation, rotations});

    // A stateless idle: bone 1 nodding over four frames, the root held still.
    StatelessF3Block still;
    still.frames = 4;
    still.indices = {8};
    still.scales = {0.001f, 0.001f, 0.001f};
    for (int f = 0; f < 4; ++f)
        for (int j = 0; j < 3; ++j)
            still.values.push_back(static_cast<int16_t>(j == 2 ? 100 * f : 0));
    const uint32_t stillAt = WriteStatelessF3(w, still);
    StatelessQBlock idle;
    idle.frames = 4;
    // The animated bones lead the list: bone 1 has a quaternion for each frame in `values`, while
    // bone 0 behind it has a single one in `constants`. Reordering `bones` would swap their data.
    idle.animated = 1;
    idle.bones = {1, 0};
    idle.translation = stillAt;
    idle.attributes = {{1, 30}};
    for (int f = 0; f < 4; ++f) {
        // A half angle again, so the nod grows by 0.1 radian a frame, to 0.3 at frame 3.
        const float h = 0.05f * f;
        const float q[4] = {std::sin(h), 0, 0, std::cos(h)};
        for (float c : q) {
            uint32_t bits;
            std::memcpy(&bits, &c, 4);
            // The 16-bit form keeps the sign and the 15 bits below the exponent's top bit.
            idle.values.push_back(static_cast<uint16_t>(((bits >> 31) << 15) | ((bits >> 15) & 0x7FFF)));
        }
    }
    const float one = 1.0f;
    uint32_t oneBits;
    std::memcpy(&oneBits, &one, 4);
    // The identity quaternion, with w stored as 0x7F00. Its sign bit is 0 and can be left out.
    idle.constants = {0, 0, 0, static_cast<uint16_t>((oneBits >> 15) & 0x7FFF)};
    const uint32_t idleAt = WriteStatelessQ(w, idle);

    const uint32_t wave = WriteSampleWave(w);

    WriteBank(w, "SampleBank", {{"SampleWalk", walk}, {"SampleIdle", idleAt}, {"SampleWave", wave}}, 0);
    return w.Finish();
}

} // namespace AnimWriters
