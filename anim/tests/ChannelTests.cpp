// Every channel type on writer-made banks, against reference decoders
// written from the formats' formulas.
#include "AnimFixture.h"

#include <cmath>
#include <functional>

using namespace QZGL4Anim;
using namespace AnimWriters;
using animtest::PutF32;
using animtest::PutU16;

namespace {

// A fixed seed makes the random test data the same on each run, so a failure can be repeated. The
// state is a uint32_t, so the multiplication wraps modulo 2^32 by definition.
struct Lcg {
    uint32_t s = 12345;
    uint32_t Next() { return s = s * 1103515245u + 12345u; }
    // The low 8 bits are dropped because the low bits of a generator modulo a power of two repeat
    // quickly: the lowest bit simply alternates. What is left is a 24-bit number, wide enough for
    // the limits of 256, 20000 and 65536 used here; n must not be 0.
    uint32_t Below(uint32_t n) { return (Next() >> 8) % n; }
};

class AnimChannels : public animtest::AnimTest {
protected:
    // Evaluates a fresh object of the block at t.
    std::vector<float> Fresh(uint8_t* data, float t, uint32_t floats) {
        // A new object has no earlier frame to continue from, so its result depends on t alone.
        // That makes it the yardstick for the played objects.
        FnAnim* a = Pool()->CreateForData(data);
        // Floats the channel does not write stay 0. The result of Evaluate is not checked here, so
        // a caller that cares about failure has to test it on its own object.
        std::vector<float> out(floats, 0.0f);
        a->Evaluate(t, Out{out.data(), floats}, nullptr);
        Pool()->DestroyObject(a);
        return out;
    }
    // One object played through the times equals a fresh one at each.
    void ExpectPlayEqualsFresh(uint8_t* data, const std::vector<float>& times, uint32_t floats,
                               float tolerance) {
        // This object is kept through the whole list, so whatever it caches at one time is carried
        // into the next. The comparison shows up dependence on the call history, not a wrong
        // formula: both sides run the same decoder, and the reference tests cover the formulas.
        FnAnim* a = Pool()->CreateForData(data);
        for (float t : times) {
            std::vector<float> out(floats, 0.0f);
            // A failed ASSERT leaves just this helper, which must therefore return void; the
            // calling test goes on after it.
            ASSERT_TRUE(a->Evaluate(t, Out{out.data(), floats}, nullptr));
            const std::vector<float> want = Fresh(data, t, floats);
            for (uint32_t i = 0; i < floats; ++i)
                ASSERT_NEAR(out[i], want[i], tolerance) << "t " << t << " float " << i;
        }
        Pool()->DestroyObject(a);
    }
};

std::vector<float> PlayTimes(int frames) {
    std::vector<float> t;
    // Steps of 0.5 are exact in binary, so the loop neither drifts nor gains a step: 11 frames
    // give 0 to 10.5. The last of these lies past the last frame, 10.
    for (float x = 0; x < static_cast<float>(frames); x += 0.5f)
        t.push_back(x);
    // Jumps ahead, back and by fractions, a time before the start and one far past the end. The
    // filter drops times beyond a short animation but lets 100 through on purpose.
    for (float x : {5.0f, 3.0f, 5.0f, 6.0f, 5.0f, 4.0f, 1.25f, 9.75f, 2.0f, -0.5f, 100.0f})
        if (x < static_cast<float>(frames) || x == 100.0f) t.push_back(x);
    // Whole frames backwards, so that a decoder which can only add steps has to go back to a key
    // again and again.
    for (float x = static_cast<float>(frames) - 1; x >= 0; x -= 1.0f)
        t.push_back(x);
    return t;
}

TEST_F(AnimChannels, DeltaF1MatchesTheReferenceDecoder) {
    Lcg r;
    DeltaFBlock b;
    // A shift of 2 makes groups of four frames: 0, 4 and 8 are 16-bit keys and the others 8-bit
    // steps. The masks with 3 below, in the writing loop and in the reference, rely on this value.
    b.shift = 2;
    const int n = 3, frames = 11;
    float mins[n], ranges[n];
    uint16_t offs[n], scales[n];
    for (int i = 0; i < n; ++i) {
        // Gives 8, 20 and 32, the same slot in three consecutive 12-float bones. Minimum, range,
        // offset and scale differ from value to value, so parameters read from the wrong entry
        // change the result.
        b.indices.push_back(static_cast<uint16_t>(12 * i + 8));
        mins[i] = -1.0f + 0.5f * i;
        ranges[i] = 2.0f + i;
        offs[i] = static_cast<uint16_t>(30000 + 1000 * i);
        scales[i] = static_cast<uint16_t>(500 + 100 * i);
        PutF32(b.params, mins[i]);
        PutF32(b.params, ranges[i]);
        PutU16(b.params, offs[i]);
        PutU16(b.params, scales[i]);
    }
    // Keeps the numbers that go into the stream, so the reference works from the written integers
    // and not from anything the decoder returns.
    std::vector<std::vector<uint32_t>> raw(frames);
    for (int f = 0; f < frames; ++f) {
        Bytes bytes;
        for (int i = 0; i < n; ++i) {
            if ((f & 3) == 0) {
                raw[f].push_back(r.Below(65536));
                PutU16(bytes, static_cast<uint16_t>(raw[f].back()));
            } else {
                raw[f].push_back(r.Below(256));
                bytes.push_back(static_cast<uint8_t>(raw[f].back()));
            }
        }
        b.frames.push_back(bytes);
    }
    b.constIndices = {47};
    b.constValues = {2.5f};
    uint8_t* data = LoadBlock([&](ImageWriter& w) { return WriteDeltaF(w, b); });
    ASSERT_NE(data, nullptr);
    // Starts at the group's key and adds the steps up to f: frame 6 is key 4 plus steps 5 and 6.
    // For value 0 the step base is 2 x (60000 / 65535 - 1) = -0.1689 and a step byte of 255 adds
    // 0.0305, so the largest byte still moves the value by -0.1384.
    auto value = [&](int i, int f) {
        const float keyScale = ranges[i] / 65535.0f;
        const float stepBase = ranges[i] * (2.0f * offs[i] / 65535.0f - 1.0f);
        const float stepScale = 2.0f * scales[i] * ranges[i] / 65535.0f / 255.0f;
        float v = mins[i] + static_cast<float>(raw[f & ~3][i]) * keyScale;
        for (int p = (f & ~3) + 1; p <= f; ++p)
            v += static_cast<float>(raw[p][i]) * stepScale + stepBase;
        return v;
    };
    FnAnim* a = Pool()->CreateForData(data);
    float length = 0;
    // The length is the number of frames, 11, and not the index of the last one.
    ASSERT_TRUE(a->GetLength(&length));
    EXPECT_EQ(length, 11.0f);
    for (float t : PlayTimes(frames)) {
        float out[48] = {};
        ASSERT_TRUE(a->Evaluate(t, Out{out, 48}, nullptr));
        // The cast truncates towards zero and w is taken before f is clamped. So -0.5 gives frame
        // 0 with w = -0.5, and the expected value is extrapolated backwards from frames 0 and 1.
        // At 10.5 and 100 the frame is 10, the last one, which is not blended.
        int f = static_cast<int>(t);
        const float w = t - static_cast<float>(f);
        f = f < 0 ? 0 : (f > frames - 1 ? frames - 1 : f);
        for (int i = 0; i < n; ++i) {
            float want = value(i, f);
            if (w != 0 && f < frames - 1) want += w * (value(i, f + 1) - want);
            EXPECT_NEAR(out[12 * i + 8], want, 2e-4f) << "t " << t << " value " << i;
        }
        EXPECT_EQ(out[47], 2.5f);
    }
    // Output indices past the pose are never written.
    float small[20];
    for (float& v : small)
        v = -7.0f;
    a->Evaluate(2.0f, Out{small, 9}, nullptr);
    for (int i = 9; i < 20; ++i)
        EXPECT_EQ(small[i], -7.0f);
    Pool()->DestroyObject(a);
}

TEST_F(AnimChannels, BlockDeltaWithoutAnimatedItemsWritesItsConstants) {
    // No animated values and a null index table: the constants still go out.
    DeltaFBlock b;
    // Two frames without bytes still give the block a time span, so 0.5 falls between two frames
    // that hold nothing to decode.
    b.frames = {{}, {}};
    b.constIndices = {5};
    b.constValues = {2.5f};
    uint8_t* data = LoadBlock([&](ImageWriter& w) {
        const uint32_t at = WriteDeltaF(w, b);
        // The patch has to follow WriteDeltaF, which fills in the block and returns the offset
        // from which the pointer field is counted.
        w.PatchPointer(at + 4, kNull);
        return at;
    });
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Fresh(data, 0.5f, 12)[5], 2.5f);
}

// Raw key and step bytes of the rotation members, random but in range.
Bytes RandomFrames(Lcg& r, int frames, int shift, int keyBytes, int stepBytes, FrameBytes& out) {
    // Appends to out without clearing it, so the caller passes an empty list. With shift 2 the
    // mask is 3, and frames 0, 4, 8 and 12 get keyBytes while the rest get stepBytes.
    for (int f = 0; f < frames; ++f) {
        Bytes b;
        const int count = (f & ((1 << shift) - 1)) == 0 ? keyBytes : stepBytes;
        for (int i = 0; i < count; ++i)
            b.push_back(static_cast<uint8_t>(r.Below(256)));
        out.push_back(b);
    }
    return {};
}

TEST_F(AnimChannels, BlockDeltaPlayEqualsFreshEvaluation) {
    Lcg r;
    struct Case {
        const char* what;
        // The makers run later, in the loop at the end, and draw from the shared generator in case
        // order. Reordering or adding cases changes the random data of the ones after them.
        std::function<uint32_t(ImageWriter&)> make;
        int frames;
    };
    const int frames = 13;
    std::vector<Case> cases;
    cases.push_back({"FnDeltaF3",
                     [&](ImageWriter& w) {
                         DeltaFBlock b;
                         b.f3 = true;
                         b.shift = 2;
                         b.indices = {8, 20};
                         // The parameters go in by kind: six minimums, six ranges, six offsets,
                         // six scales. The single-value blocks of the reference test instead put
                         // the four parameters of one value side by side.
                         for (int i = 0; i < 2 * 3; ++i)
                             PutF32(b.params, -0.5f);
                         for (int i = 0; i < 2 * 3; ++i)
                             PutF32(b.params, 1.0f);
                         for (int i = 0; i < 2 * 3; ++i)
                             PutU16(b.params, 32768);
                         for (int i = 0; i < 2 * 3; ++i)
                             PutU16(b.params, 700);
                         // Two items of three values need 6 x 2 = 12 bytes for a key frame and 6
                         // for a step frame.
                         RandomFrames(r, frames, 2, 12, 6, b.frames);
                         return WriteDeltaF(w, b);
                     },
                     frames});
    for (uint16_t type : {uint16_t(17), uint16_t(18), uint16_t(19)}) {
        cases.push_back({type == 17   ? "FnDeltaQ"
                         : type == 18 ? "FnDeltaQFast"
                                      : "FnDeltaSingleQ",
                         [&, type](ImageWriter& w) {
                             // The type is captured by value because the loop variable is gone by
                             // the time the maker runs; r and frames outlive the calls and are
                             // captured by reference.
                             DeltaQBlock b;
                             b.type = type;
                             b.shift = 2;
                             b.bones = {0, 2};
                             const int per = type == 17 ? 6 : type == 18 ? 8 : 7;
                             // The seventh parameter of type 19 is an axis number, not a scaled
                             // quantity, so it must stay in the range 0 to 2: bone 0 gets 0 and
                             // bone 1 gets 1. The other parameters are random from 20000 to 39999.
                             for (int bone = 0; bone < 2; ++bone)
                                 for (int i = 0; i < per; ++i)
                                     PutU16(b.params, type == 19 && i == 6
                                                          ? static_cast<uint16_t>(bone)
                                                          : static_cast<uint16_t>(20000 + r.Below(20000)));
                             // Bytes per bone: three 16-bit numbers and three step bytes for types
                             // 17 and 18, a single 16-bit number and one step byte for type 19.
                             const int key = type == 19 ? 2 : 6, step = type == 19 ? 1 : 3;
                             RandomFrames(r, frames, 2, key * 2, step * 2, b.frames);
                             // The constant bone 1 lies between the animated bones 0 and 2, so a
                             // decoder that mixed up the two lists would write to the wrong bone.
                             // Its constant is six bytes, the size of one key.
                             if (type != 19) {
                                 b.constBones = {1};
                                 for (int i = 0; i < 6; ++i)
                                     b.constKeys.push_back(static_cast<uint8_t>(r.Below(256)));
                             }
                             return WriteDeltaQ(w, b);
                         },
                         frames});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimWriters::ImageWriter w;
        const uint32_t block = c.make(w);
        // The animation takes the name of its case. Nothing is reset between cases, so the
        // distinct names are what lets the hash lookup below find the block just loaded.
        WriteBank(w, "B", {{c.what, block}}, 0);
        Load(kAnimBankChunk, w.Finish());
        CQRVAnimBank* bank = nullptr;
        int index = -1;
        ASSERT_TRUE(FindAnimation(StringHashOf(c.what), &bank, &index));
        ExpectPlayEqualsFresh(bank->table->GetAnimation(static_cast<uint32_t>(index)), PlayTimes(c.frames),
                              48, 2e-4f);
    }
}

TEST_F(AnimChannels, DeltaQKeysAndDeltaQFastFrames) {
    // FnDeltaQ: an over-unit key gives w = 0 and a unit x, y, z; a unit one
    // rebuilds w with the key's sign bit.
    auto q = [&](uint16_t k0, uint16_t k1, uint16_t k2, uint16_t type) {
        DeltaQBlock b;
        b.type = type;
        b.bones = {1};
        // Six parameters for type 17 and eight for type 18. The block holds a single key frame, so
        // there are no steps for them to act on.
        for (int i = 0; i < (type == 17 ? 6 : 8); ++i)
            PutU16(b.params, 32768);
        Bytes key;
        PutU16(key, k0);
        PutU16(key, k1);
        PutU16(key, k2);
        b.frames = {key};
        uint8_t* data = LoadBlock([&](ImageWriter& w) { return WriteDeltaQ(w, b); });
        std::vector<float> out = Fresh(data, 0, 24);
        // Floats 16 to 19 are the rotation of bone 1: 12 floats for bone 0, then 4 to reach the
        // quaternion.
        return std::vector<float>(out.begin() + 16, out.begin() + 20);
    };
    const uint16_t big = 62000;
    // The lowest bit of the first number is the sign of w and is cleared here. 62000 decodes to
    // 62000 x 2 / 65535 - 1 = 0.892 on each axis; the squares add up to about 2.39, well over unit
    // length, which leaves nothing for w.
    std::vector<float> r = q(static_cast<uint16_t>(big & ~1), big, big, 17);
    EXPECT_EQ(r[3], 0.0f);
    EXPECT_NEAR(r[0] * r[0] + r[1] * r[1] + r[2] * r[2], 1.0f, 1e-5f);
    // Starts the fixture afresh before the next block is loaded. The vector r owns its floats and
    // may outlive the reset, while objects and block pointers from before it must no longer be
    // used.
    TearDown();
    SetUp();
    // x = 0, y = 0, z = 0, sign bit set: w = -1.
    r = q(static_cast<uint16_t>((16383u << 1) | 1u), 32767, 32767, 17);
    EXPECT_NEAR(r[3], -1.0f, 1e-3f);
    TearDown();
    SetUp();
    // The steps after an over-unit key start from the unit key: key x, y, z
    // of 0.9 each become 0.9 / sqrt(2.43), and a step of -0.3 in x brings
    // the rotation back under unit length, so w is rebuilt (positive). From
    // the unnormalised key it would still be over unit, with w = 0.
    {
        DeltaQBlock b;
        b.bones = {1};
        for (uint16_t u :
             {uint16_t(22937), uint16_t(32768), uint16_t(32768), uint16_t(6554), uint16_t(0), uint16_t(0)})
            PutU16(b.params, u); // min x -0.3, y and z 0; scale x 0.2
        Bytes key;
        // 0.9 is stored as (0.9 + 1) / 2 of full scale. The first number has 15 bits for that,
        // 31129, and is then shifted up by one, which leaves the sign bit clear, so the rebuilt w
        // is positive.
        PutU16(key, static_cast<uint16_t>(std::lround(1.9f * 32767 / 2)) << 1);
        PutU16(key, static_cast<uint16_t>(std::lround(1.9f * 65535 / 2)));
        PutU16(key, static_cast<uint16_t>(std::lround(1.9f * 65535 / 2)));
        // Step bytes of 0 add just the minimums, so the step is -0.3 in x whatever the scale is.
        b.frames = {key, {0, 0, 0}};
        uint8_t* data = LoadBlock([&](ImageWriter& w) { return WriteDeltaQ(w, b); });
        // k is 0.9 / 1.5588 = 0.5774, x is 0.2774 and w is sqrt(1 - 0.0769 - 0.6667) = 0.5064.
        // Stepping from the raw key would give 0.6, 0.9, 0.9, whose squares add up to 1.98.
        const float k = 0.9f / std::sqrt(3 * 0.81f);
        const float x = k - 0.3f, w = std::sqrt(1 - x * x - 2 * k * k);
        for (float t : {1.0f, 0.0f, 1.0f}) {
            SCOPED_TRACE(t);
            std::vector<float> out = Fresh(data, t, 24);
            EXPECT_NEAR(out[16], t == 0 ? k : x, 1e-3f);
            EXPECT_NEAR(out[17], k, 1e-3f);
            EXPECT_NEAR(out[19], t == 0 ? 0.0f : w, 1e-3f);
        }
        // Played from the key and back, the same frames come out.
        ExpectPlayEqualsFresh(data, {0.0f, 1.0f, 0.0f, 1.0f, 0.5f}, 24, 1e-5f);
    }
    TearDown();
    SetUp();
    // FnDeltaQFast on a frame: the decoded 12-bit values, not normalised.
    const uint16_t k0 = (4095u << 4) | 0xA, k1 = (0u << 4) | 0xB, k2 = (2047u << 4) | 0xC;
    r = q(k0, k1, k2, 18);
    EXPECT_NEAR(r[0], 1.0f, 1e-6f);
    EXPECT_NEAR(r[1], -1.0f, 1e-6f);
    EXPECT_NEAR(r[2], 2047 * 2.0f / 4095 - 1, 1e-6f);
    EXPECT_NEAR(r[3], 0xABC * 2.0f / 4095 - 1, 1e-6f);
}

TEST_F(AnimChannels, DeltaSingleQTurnsAboutItsAxis) {
    DeltaQBlock b;
    b.type = 19;
    b.bones = {0};
    // Angles A = B = 0 (u = 32767.5 rounds to 32768: within 1e-4 rad).
    for (uint16_t v : {uint16_t(32768), uint16_t(32768), uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(0)})
        PutU16(b.params, v);
    b.params.push_back(2); // z
    b.params.push_back(0);
    // The sine and cosine of 45 degrees, which is the half angle of a quarter turn about z.
    const float s = std::sqrt(0.5f);
    // Both bytes come out as 218. Read as one 16-bit number that is 218 x 257 = 56026, the same
    // fraction of full scale as 218 of 255, so it decodes to 0.7098. This coarse rounding is why
    // the two checks against s allow 5e-3.
    b.frames = {{static_cast<uint8_t>(std::lround((s + 1) * 255 / 2)),
                 static_cast<uint8_t>(std::lround((s + 1) * 255 / 2))}};
    uint8_t* data = LoadBlock([&](ImageWriter& w) { return WriteDeltaQ(w, b); });
    std::vector<float> out = Fresh(data, 0, 12);
    EXPECT_NEAR(out[4], 0.0f, 1e-3f);
    EXPECT_NEAR(out[5], 0.0f, 1e-3f);
    EXPECT_NEAR(out[6], s, 5e-3f);
    EXPECT_NEAR(out[7], s, 5e-3f);
}

TEST_F(AnimChannels, DeltaStreamsAndKeyedChannels) {
    // Three values of 4-bit steps: each row ends with a half-used byte.
    const std::vector<DeltaStreamValue> values = {
        {0.5f, 0.25f, 1.0f}, {-1.0f, 0.5f, 0.0f}, {0.0f, 1.0f, -2.0f}};
    const std::vector<std::vector<uint16_t>> rows = {{1, 2, 15}, {3, 4, 0}, {7, 0, 9}};
    uint8_t* data = LoadBlock([&](ImageWriter& w) {
        const uint32_t stream = WriteDeltaStream(w, 4, values, rows);
        // Four frames from three rows: the start values are frame 0 and a row leads to the next
        // frame.
        return WriteDeltaChan(w, 10, 0, stream, 4, {0, 1, 2});
    });
    auto ref = [&](int v, int f) {
        float x = values[v].start;
        for (int r = 0; r < f; ++r)
            x += rows[r][v] * values[v].scale + values[v].base;
        return x;
    };
    FnAnim* a = Pool()->CreateForData(data);
    // The times run ahead and back on one object, so the decoder has to continue from its present
    // frame and also begin again from the start values. 7 is past the end and gives frame 3.
    for (float t : {0.0f, 2.5f, 1.0f, 3.0f, 2.0f, 0.25f, 7.0f}) {
        float out[3];
        a->Evaluate(t, Out{out, 3}, nullptr);
        const int f = std::min(3, static_cast<int>(t));
        for (int v = 0; v < 3; ++v) {
            float want = ref(v, f);
            // The last frame and times on a frame are written as they are.
            if (t != static_cast<float>(f) && f < 3) want += (t - f) * (ref(v, f + 1) - ref(v, f));
            EXPECT_NEAR(out[v], want, 1e-5f) << t;
        }
    }
    Pool()->DestroyObject(a);
    TearDown();
    SetUp();

    // Keyed values: keys at 0, 10 and 30; on a key exactly, no blend.
    data = LoadBlock([&](ImageWriter& w) {
        // A base of 1 with zero rows makes the keys 5, 6 and 7. The writer takes just the starts
        // of the later keys, 10 and 30, as the first is at 0.
        const uint32_t stream = WriteDeltaStream(w, 8, {{1.0f, 0.0f, 5.0f}}, {{0}, {0}});
        return WriteKeyChan(w, 12, 0, stream, {10, 30}, 3, {4});
    });
    a = Pool()->CreateForData(data);
    float length = 0;
    a->GetLength(&length);
    // The length is the last key's time plus one frame.
    EXPECT_EQ(length, 31.0f);
    // 20 is halfway between the keys at 10 and 30, so 6.5. Before the start the first key is
    // expected unchanged, unlike the block-delta channel above, which extrapolates there.
    for (auto [t, want] :
         {std::pair{10.0f, 6.0f}, {20.0f, 6.5f}, {5.0f, 5.5f}, {30.0f, 7.0f}, {40.0f, 7.0f}, {-1.0f, 5.0f}}) {
        float out[5] = {};
        a->Evaluate(t, Out{out, 5}, nullptr);
        EXPECT_NEAR(out[4], want, 1e-5f) << t;
    }
    Pool()->DestroyObject(a);
    TearDown();
    SetUp();

    // Keyed quaternions blend by the shortest path.
    data = LoadBlock([&](ImageWriter& w) {
        // The keys are (0, 0, 0, 1) and (0, 0.6, 0, -0.8). Their dot product is -0.8, so the
        // second is negated before blending and the midpoint is (0, -0.3, 0, 0.9) before
        // normalising. Without the sign change it would be (0, 0.3, 0, 0.1), a quite different
        // rotation.
        const uint32_t stream =
            WriteDeltaStream(w, 16, {{0, 0, 0}, {0.6f, 0, 0}, {0, 0, 0}, {-1.8f, 0, 1.0f}}, {{0, 0, 0, 0}});
        return WriteKeyChan(w, 13, 0, stream, {10}, 2, {4});
    });
    a = Pool()->CreateForData(data);
    float out[8] = {};
    a->Evaluate(5.0f, Out{out, 8}, nullptr);
    const float len = std::sqrt(0.09f + 0.81f);
    EXPECT_NEAR(out[5], -0.3f / len, 1e-5f);
    EXPECT_NEAR(out[7], 0.9f / len, 1e-5f);
    Pool()->DestroyObject(a);
}

TEST_F(AnimChannels, StatelessChannels) {
    // -0.0 compares equal to 0.0, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(StatelessHalf(0x8000)));
    EXPECT_EQ(StatelessHalf(0x8000), 0.0f);
    const float f = StatelessHalf(0x3F80);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    // The expected bits are the code shifted left by 15 with no change to the exponent bias. That
    // makes 0x3F80 equal to 1.5 x 2^-64, not the 1.875 it would be as an IEEE half.
    EXPECT_EQ(bits, 0x1FC00000u);

    uint8_t* data = LoadBlock([&](ImageWriter& w) {
        StatelessF3Block t;
        t.frames = 3;
        // There are values for one item in three frames and a single constant triple, so index 8
        // is animated and 20 constant. The scales apply to the animated values: the constant is
        // expected as 7, not 3.5.
        t.indices = {8, 20};
        t.scales = {0.5f, 1.0f, 2.0f};
        t.values = {0, 0, 0, 2, 4, 6, 4, 8, 12};
        t.constants = {7, 8, 9};
        // The translation block is written first because the rotation block stores its offset; one
        // Evaluate on the rotation channel then fills both.
        const uint32_t translation = WriteStatelessF3(w, t);
        StatelessQBlock q;
        q.frames = 3;
        q.animated = 1;
        q.bones = {0, 1};
        q.translation = translation;
        // Three frames of x, y, z, w for bone 0. Frame 1 has x = -0.0, so at 0.5 the blended x is
        // half of the first frame's.
        q.values = {0x3F80, 0, 0, 0x3F80, 0x8000, 0, 0, 0x3F80, 0, 0, 0, 0};
        q.constants = {0, 0x3F80, 0, 0};
        return WriteStatelessQ(w, q);
    });
    FnAnim* a = Pool()->CreateForData(data);
    EXPECT_EQ(Pool()->CreateForData(data), a); // the in-place object
    float out[24] = {};
    ASSERT_TRUE(a->Evaluate(0.5f, Out{out, 24}, nullptr));
    EXPECT_NEAR(out[4], StatelessHalf(0x3F80) * 0.5f, 1e-9f);
    EXPECT_NEAR(out[8], 0.5f, 1e-6f);          // 0.5 x (0 + 0.5 x 2)
    EXPECT_NEAR(out[10], 6.0f, 1e-6f);         // 2 x (0 + 0.5 x 6)
    EXPECT_EQ(out[17], StatelessHalf(0x3F80)); // bone 1's constant rotation y
    EXPECT_EQ(out[20], 7.0f);
    Pool()->DestroyObject(a); // in place: nothing happens
    EXPECT_TRUE(a->Evaluate(2.0f, Out{out, 24}, nullptr));
    EXPECT_EQ(out[8], 2.0f);
    // The frame rate without an FPS attribute makes every time 0.
    a->SetUseFrameRate(true);
    a->Evaluate(2.0f, Out{out, 24}, nullptr);
    EXPECT_EQ(out[8], 0.0f);
}

TEST_F(AnimChannels, RawPoseAndRawLinear) {
    uint8_t* data = LoadBlock([&](ImageWriter& w) {
        // Bone 0: a quaternion and a translation; bone 1: Euler degrees.
        return WriteRawPose(w, 0, {{0, 2}, {1}}, 10, {0, 0, 0,    1,    0, 0, 0, 90, 0, 0,   // frame 0
                                                      0, 0, 0.6f, 0.8f, 2, 4, 6, 90, 0, 0}); // frame 1
    });
    FnAnim* a = Pool()->CreateForData(data);
    float out[24] = {};
    ASSERT_TRUE(a->Evaluate(0.5f, Out{out, 24}, nullptr));
    const float s = std::sqrt(0.5f);
    // Halfway between (0, 0, 0, 1) and (0, 0, 0.6, 0.8) is (0, 0, 0.3, 0.9), which is then divided
    // by its length, sqrt(0.9).
    EXPECT_NEAR(out[6], 0.3f / std::sqrt(0.9f), 1e-6f);
    EXPECT_NEAR(out[7], 0.9f / std::sqrt(0.9f), 1e-6f);
    EXPECT_NEAR(out[8], 1.0f, 1e-6f);
    EXPECT_NEAR(out[10], 3.0f, 1e-6f);
    EXPECT_NEAR(out[16], s, 1e-6f); // 90 degrees about x
    EXPECT_NEAR(out[19], s, 1e-6f);
    Pool()->DestroyObject(a);
    TearDown();
    SetUp();
    data = LoadBlock([&](ImageWriter& w) { return WriteRawLinear(w, 0, {3}, {1, 2, 4}); });
    // The cast is not checked at run time; it holds because the block was written by
    // WriteRawLinear. It is needed to reach Update and mInterpolate.
    auto* linear = static_cast<FnRawLinearChannel*>(Pool()->CreateForData(data));
    float v[4] = {};
    linear->Update(0, 1.5f, Out{v, 4});
    EXPECT_EQ(v[3], 3.0f);
    // With interpolation off the frame at or before the time is taken whole: 1.5 gives frame 1,
    // value 2, in place of the 3 midway between 2 and 4.
    linear->mInterpolate = 0;
    linear->Update(0, 1.5f, Out{v, 4});
    EXPECT_EQ(v[3], 2.0f);
    Pool()->DestroyObject(linear);
}

// A signature code no decoder knows is reported when the bank is linked, once
// in each of the block's two signature tables (the writer gives both the same
// codes), and left as it is; the channel still evaluates its known code.
TEST_F(AnimChannels, AnUnknownSignatureCodeIsReportedAtFixUp) {
    // The capture has to start before the load, since the messages are printed while the bank is
    // linked. It is ended before the first assertion, so an early return cannot leave stdout
    // captured.
    testing::internal::CaptureStdout();
    uint8_t* data = LoadBlock([&](ImageWriter& w) {
        // The frame size of 10 is passed explicitly, so the second frame is found even though code
        // 7 has no known size. Both frames hold the unit quaternion in their first four floats.
        return WriteRawPose(w, 0, {{0, 7}}, 10, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    });
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(data, nullptr) << "an unknown code is no reason to refuse the block";
    EXPECT_EQ(printed, "Bad signature channel type\nBad signature channel type\n");
    FnAnim* a = Pool()->CreateForData(data);
    float out[12] = {};
    a->Evaluate(0.5f, Out{out, 12}, nullptr);
    EXPECT_NEAR(out[7], 1.0f, 1e-6f) << "the known quaternion code still decodes";
    Pool()->DestroyObject(a);
}

struct AcceptSecond final : StatePredicate {
    // Tests the unpacked record, not the packed bits: byte 1 is the two-bit field, and 3 is its
    // largest value.
    bool Accept(const void* state) override { return static_cast<const uint8_t*>(state)[1] == 3; }
};

TEST_F(AnimChannels, StateFieldsAndStateTimes) {
    // 1, 2 and 4 bits from bits 7, 6-5 and 4-1 of the first byte, a bit
    // that fills it, then a u16, then the last value again.
    const std::vector<uint16_t> desc = {0x0000, 0x2001, 0x4002, 0x0007, 0x8804, 0xC006};
    uint8_t* data = LoadBlock([&](ImageWriter& w) {
        // 0xD6 is 1101 0110: bit 7 is 1, bits 6-5 are 2 and bits 4-1 are 11. The two bytes after
        // it read low byte first as 0x1234. In the second state 0x60 has bits 6-5 equal to 3,
        // which the predicate looks for.
        return WriteRawState(w, 0, 30, desc, 8, {0.0f, 10.0f}, {{0xD6, 0x34, 0x12}, {0x60, 0, 0}});
    });
    FnAnim* a = Pool()->CreateForData(data);
    uint8_t rec[8] = {};
    // States are held, not blended: 5 still gives the state that began at 0, and 12 below gives
    // the one from 10.
    ASSERT_TRUE(a->SampleState(5.0f, rec, sizeof(rec)));
    EXPECT_EQ(rec[0], 1);
    EXPECT_EQ(rec[1], 2);
    EXPECT_EQ(rec[2], 11);
    EXPECT_EQ(rec[4] | (rec[5] << 8), 0x1234);
    EXPECT_EQ(rec[6], 0x34); // the last value, as a byte
    a->SampleState(12.0f, rec, sizeof(rec));
    EXPECT_EQ(rec[1], 3);
    AcceptSecond accept;
    float when = -1;
    EXPECT_TRUE(a->FindStateTime(&accept, 1.0f, &when));
    EXPECT_EQ(when, 10.0f);
    // The search looks for states that begin later than the given time, so starting at 10 it does
    // not return the state that begins at 10.
    EXPECT_FALSE(a->FindStateTime(&accept, 10.0f, &when));
    Pool()->DestroyObject(a);
}

TEST_F(AnimChannels, PhaseWrapsAroundItsCount) {
    Bytes samples;
    for (int i = 0; i < 12; ++i)
        samples.push_back(static_cast<uint8_t>(i * 20));
    uint8_t* data = LoadBlock([&](ImageWriter& w) { return WritePhase(w, 0, 11, 2 | 8, 0, samples); });
    auto* phase = static_cast<FnPhaseChan*>(Pool()->CreateForData(data));
    // Times wrap by 10, one less than the 11 given to the writer: -13 + 20 = 7 and 25 - 20 = 5.
    for (auto [t, same] :
         {std::pair{-1.0f, 9.0f}, {-13.0f, 7.0f}, {12.0f, 2.0f}, {25.0f, 5.0f}, {10.0f, 10.0f}})
        EXPECT_EQ(phase->Phase(t), phase->Phase(same)) << t;
    // Samples 2 and 3 are 40 and 60; their mean of 50 out of 255 maps onto -180 to 180 degrees as
    // about -109.4.
    EXPECT_NEAR(phase->Phase(2.5f), (40 + 60) / 2.0f / 255 * 360 - 180, 1e-4f);
    Pool()->DestroyObject(phase);
}

struct Recorder final : EventHandler {
    std::vector<float> fired;
    std::vector<uint32_t> values;
    void OnEvent(float, const void* event, void*) override {
        // Records the time stored in the event itself, the float at byte 4, which identifies the
        // event whatever time is passed to the handler.
        fired.push_back(RdF32(static_cast<const uint8_t*>(event) + 4));
    }
};
struct VriskRecorder final : EventHandler {
    std::vector<uint32_t> values;
    void OnEvent(float, const void* event, void*) override {
        const auto* r = static_cast<const FnVriskEventChannel::Record*>(event);
        // Replaces the earlier contents, so after several events the last one's values remain.
        values.assign(r->values, r->values + r->count);
    }
};

TEST_F(AnimChannels, EventsFireAsTimePasses) {
    uint8_t* data = LoadBlock([&](ImageWriter& w) {
        return WriteRawEvents(w, 0, {{0, 1.0f, {}}, {0, 2.0f, {}}, {5, 2.5f, {}}, {0, 3.0f, {}}});
    });
    FnAnim* a = Pool()->CreateForData(data);
    Recorder rec;
    // The handler is looked up by event type, so the table's single entry serves type 0.
    EventHandler* table[1] = {&rec};
    const Handlers h{table, 1}; // type 5 lies past the table: skipped
    // The start is excluded and the end included, so playing in pieces fires an event at a joint
    // once: 2 fires in the first step and not in the second. An end before the start means the
    // animation wrapped, so 3 fires on the way to the end. Equal times fire what lies exactly
    // there.
    struct Step {
        float from, to;
        std::vector<float> fired;
    } steps[] = {{0.5f, 2.0f, {1, 2}}, {2.0f, 2.5f, {}}, {2.5f, 0.5f, {3}}, {2.0f, 2.0f, {2}}};
    for (const Step& s : steps) {
        rec.fired.clear();
        a->FireEvents(s.from, s.to, h, nullptr);
        EXPECT_EQ(rec.fired, s.fired) << s.from << " to " << s.to;
    }
    Pool()->DestroyObject(a);
    TearDown();
    SetUp();
    // Parameters come from the bit stream, least significant bit first.
    data = LoadBlock([&](ImageWriter& w) {
        // The fields are 3 and 5 bits wide with bases 10 and 20. The low three bits of 11101101
        // are 101 = 5 and the next five are 11101 = 29, which gives 15 and 49.
        return WriteVrisk(w, 0, {{0, 2, 0, 0}}, {10, 20}, {3, 5}, {0}, {0b11101101, 0}, {{0, 0, 1.0f}});
    });
    a = Pool()->CreateForData(data);
    VriskRecorder vr;
    EventHandler* vtable[1] = {&vr};
    a->FireEvents(0, 2, Handlers{vtable, 1}, nullptr);
    EXPECT_EQ(vr.values, (std::vector<uint32_t>{10 + 0b101, 20 + 0b11101}));
    Pool()->DestroyObject(a);
}

TEST_F(AnimChannels, CompoundForwardsAndAttributes) {
    uint8_t* data = LoadBlock([&](ImageWriter& w) {
        // The children come first because the compound stores their offsets. Both write output 0,
        // with different values, so the result shows which one wrote last.
        const uint32_t x = WriteRawLinear(w, 0, {0}, {1, 1});
        const uint32_t y = WriteRawLinear(w, 0, {0, 1}, {2, 2, 2, 2});
        return WriteCompound(w, 0, {{1, 30}, {4, 9}}, 60, {x, y});
    });
    auto* c = static_cast<FnCompoundChannel*>(Pool()->CreateForData(data));
    float out[2] = {};
    ASSERT_TRUE(c->Update(0, 0.5f, Out{out, 2}));
    EXPECT_EQ(out[0], 1.0f); // children last to first: the first child writes last
    EXPECT_EQ(out[1], 2.0f);
    uint8_t v = 0;
    EXPECT_TRUE(c->GetAttribute(kAttributeFPS, &v));
    EXPECT_EQ(v, 30);
    // An attribute the compound does not hold returns false and leaves the caller's value alone,
    // so a default set beforehand survives.
    v = 77;
    EXPECT_FALSE(c->GetAttribute(2, &v));
    EXPECT_EQ(v, 77);
    float length = 0;
    // With the frame rate in use the length is in seconds: 60 frames at 30 per second are 2.
    c->SetUseFrameRate(true);
    c->GetLength(&length);
    EXPECT_EQ(length, 2.0f);
    Pool()->DestroyObject(c);
    TearDown();
    SetUp();
    // With no children there is nothing to evaluate and with no attributes there is no frame rate,
    // so both calls report failure.
    data = LoadBlock([&](ImageWriter& w) { return WriteCompound(w, 0, {}, 1, {}); });
    c = static_cast<FnCompoundChannel*>(Pool()->CreateForData(data));
    EXPECT_FALSE(c->Evaluate(0, Out{out, 2}, nullptr));
    EXPECT_FALSE(c->GetAttribute(kAttributeFPS, &v));
    Pool()->DestroyObject(c);
}

// A masked evaluation writes the selected bones as an unmasked one does and
// leaves the others alone, whatever masked and unmasked calls came before
// on the same object (each change of mask starts its cached frames afresh).
TEST_F(AnimChannels, MaskedEvaluationWritesOnlyTheSelectedBones) {
    Load(kAnimBankChunk, SampleBankImage());
    // Holds pointers into both banks loaded here, so the fixture must not be reset before the loop
    // below has finished.
    std::vector<uint8_t*> blocks;
    for (const char* name : {"SampleWalk", "SampleIdle"}) {
        CQRVAnimBank* bank = nullptr;
        int index = -1;
        ASSERT_TRUE(FindAnimation(StringHashOf(name), &bank, &index));
        blocks.push_back(bank->table->GetAnimation(static_cast<uint32_t>(index)));
    }
    // A delta stream and a block-delta float channel on bones 0 to 2.
    Lcg r;
    ImageWriter w;
    const uint32_t stream =
        WriteDeltaStream(w, 8, {{0.1f, 0.01f, 1.0f}, {-0.1f, 0.02f, 2.0f}, {0, 0.03f, 3.0f}},
                         {{10, 200, 30}, {40, 50, 60}, {70, 80, 255}});
    // 8, 21 and 34 fall in bones 0, 1 and 2, as do 9, 22 and 33 of the float channel below: the
    // bone is the index divided by 12.
    const uint32_t lerp = WriteDeltaChan(w, 10, 0, stream, 4, {8, 21, 34});
    DeltaFBlock f;
    f.indices = {9, 22, 33};
    for (int i = 0; i < 3; ++i) {
        PutF32(f.params, -1.0f);
        PutF32(f.params, 2.0f);
        PutU16(f.params, 32768);
        PutU16(f.params, 900);
    }
    RandomFrames(r, 6, 2, 6, 3, f.frames);
    const uint32_t delta = WriteDeltaF(w, f);
    WriteBank(w, "Masked", {{"Lerp", lerp}, {"Delta", delta}}, 0);
    Load(kAnimBankChunk, w.Finish());
    for (const char* name : {"Lerp", "Delta"}) {
        CQRVAnimBank* bank = nullptr;
        int index = -1;
        ASSERT_TRUE(FindAnimation(StringHashOf(name), &bank, &index));
        blocks.push_back(bank->table->GetAnimation(static_cast<uint32_t>(index)));
    }
    const uint32_t floats = kSampleBones * 12;
    // Bit b stands for bone b: odd selects bones 1 and 3, even selects 0 and 2.
    const uint32_t odd = 0b1010, even = 0b0101;
    const struct {
        float t;
        const uint32_t* mask;
    } calls[] = {{2.5f, nullptr}, {3.5f, &odd}, {1.0f, nullptr}, {1.5f, &even}, {2.0f, &odd}, {2.5f, &odd}};
    for (size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE(b);
        FnAnim* a = Pool()->CreateForData(blocks[b]);
        for (const auto& call : calls) {
            SCOPED_TRACE(call.t);
            // Both buffers start at -9, so a float that the channel does not write at all also
            // matches, whether its bone is selected or not.
            std::vector<float> out(floats, -9.0f);
            ASSERT_TRUE(a->Evaluate(call.t, Out{out.data(), floats}, call.mask));
            std::vector<float> whole(floats, -9.0f);
            FnAnim* fresh = Pool()->CreateForData(blocks[b]);
            fresh->Evaluate(call.t, Out{whole.data(), floats}, nullptr);
            Pool()->DestroyObject(fresh);
            for (uint32_t i = 0; i < floats; ++i) {
                const bool selected = call.mask == nullptr || MaskSelects(call.mask, i / 12);
                ASSERT_NEAR(out[i], selected ? whole[i] : -9.0f, 1e-5f) << i;
            }
        }
        Pool()->DestroyObject(a);
    }
}

TEST(AnimFrames, FrameTableSearch) {
    // 16-bit starts, low byte first. Frame 0 has no entry because it starts at 0, so four frames
    // need three entries.
    const uint8_t table[] = {4, 0, 10, 0, 11, 0}; // frames 1, 2, 3 start at 4, 10, 11
    int cache = 0;
    // The weight is the time into the frame over its duration: 2 / 4 = 0.5. Before the start it
    // goes negative, -1 / 4, so limiting it is left to the caller.
    const FrameAt below = FindFrame(2.0f, 4, table, &cache);
    EXPECT_EQ(below.frame, 0);
    EXPECT_EQ(below.weight, 0.5f);
    const FrameAt neg = FindFrame(-1.0f, 4, table, &cache);
    EXPECT_EQ(neg.weight, -0.25f);
    // One cache serves the whole list, and the times jump back and forth, so a remembered frame
    // must not spoil the next search. Frame 1 lasts from 4 to 10: 7 is halfway and 5 is 1/6 in.
    // Past the last start the weight is 0.
    for (auto [t, frame, w] : {std::tuple{7.0f, 1, 0.5f},
                               {4.0f, 1, 0.0f},
                               {10.5f, 2, 0.5f},
                               {50.0f, 3, 0.0f},
                               {5.0f, 1, 1.0f / 6}}) {
        const FrameAt at = FindFrame(t, 4, table, &cache);
        EXPECT_EQ(at.frame, frame) << t;
        EXPECT_NEAR(at.weight, w, 1e-6f) << t;
    }
    // The last frame counts as one unit long: 11 + 1.
    EXPECT_EQ(TableLength(4, table), 12.0f);
    // Without a table the frames are one unit apart, and the cache may then be null.
    const FrameAt plain = FindFrame(-0.5f, 5, nullptr, nullptr);
    EXPECT_EQ(plain.frame, 0);
    EXPECT_EQ(plain.weight, -0.5f);
}

} // namespace
