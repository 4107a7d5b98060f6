/*
 * Checks the values FEKeyTrack::Evaluate writes for linear and step interpolation, for the loop
 * modes, for quaternions and for a track without keys. Each test builds a small track from a list
 * of keys, evaluates it at chosen times into a 16-byte buffer and reads back one component.
 */
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/fe/FEScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {
// A track over a 16-byte block at offset 0 with the given keys.
struct Track {
    Track(uint8_t type, uint8_t interpolation, uint8_t loopMode, int32_t length,
          const std::vector<std::pair<int32_t, std::vector<float>>>& keys, std::vector<float> base = {}) {
        t.paramType = type;
        t.valueSize = static_cast<uint8_t>(FEParamTypeSize(type));
        t.interpolation = interpolation;
        t.loopMode = loopMode;
        t.SetLengthAndOffset(length, 0);
        // Int and Color components are stored as 32-bit integers, the others as floats. Each takes
        // four bytes, so the buffer has room for four.
        auto put = [&](unsigned char* out, const std::vector<float>& v) {
            for (size_t i = 0; i < v.size(); ++i) {
                if (type == FEParamType_Int || type == FEParamType_Color) {
                    const auto n = static_cast<int32_t>(v[i]);
                    std::memcpy(out + i * 4, &n, 4);
                } else {
                    std::memcpy(out + i * 4, &v[i], 4);
                }
            }
        };
        put(t.baseKey.value, base);
        for (const auto& k : keys) {
            FEKeyNode* key = FEPool::AllocKey();
            key->time = k.first;
            // Clears the whole value so that components missing from the list are zero.
            std::memset(key->value, 0, sizeof key->value);
            put(key->value, k.second);
            t.keys.Append(key);
        }
    }
    // Evaluates into the shared buffer, whose contents last from one call to the next; c picks the
    // component.
    float F(int32_t time, int c = 0) {
        t.Evaluate(time, data, sizeof data);
        float v;
        std::memcpy(&v, data + c * 4, 4);
        return v;
    }
    int32_t I(int32_t time) {
        t.Evaluate(time, data, sizeof data);
        int32_t v;
        std::memcpy(&v, data, 4);
        return v;
    }
    FEKeyTrack t;
    unsigned char data[16] = {};
};
} // namespace

TEST(FEKeyTrack, LinearClampStepAndLoopValues) {
    Track clamp(FEParamType_Float, FEInterp_Linear, 0, 100, {{10, {1}}, {50, {5}}}, {100});
    // Linear results add the base of 100: time 30 is halfway from 1 to 5, giving 103. Times before
    // the first key or after the last hold that key's value.
    const float clampCases[][2] = {{0, 101}, {30, 103}, {50, 105}, {90, 105}};
    for (const auto& c : clampCases)
        EXPECT_FLOAT_EQ(clamp.F(static_cast<int32_t>(c[0])), c[1]) << c[0];

    Track integer(FEParamType_Int, FEInterp_Linear, 0, 100, {{0, {10}}, {100, {7}}}, {0});
    // The midpoint of 10 and 7 is 8.5, and the integer result must be 9.
    EXPECT_EQ(integer.I(50), 9);

    Track step(FEParamType_Float, FEInterp_Step, 0, 100, {{0, {1}}, {50, {2}}}, {9});
    // The base of 9 does not show up here: step gives the key's own value.
    EXPECT_FLOAT_EQ(step.F(49), 1.0f);
    EXPECT_FLOAT_EQ(step.F(50), 2.0f);
    EXPECT_FLOAT_EQ(step.F(500), 2.0f); // past the length: the last key holds

    // Loop: past the last key the track blends back to the first.
    Track loop(FEParamType_Float, FEInterp_Linear, 1, 100, {{0, {0}}, {50, {10}}});
    // From 50 to 100 the value runs from 10 back to 0, so 75 is halfway.
    EXPECT_FLOAT_EQ(loop.F(75), 5.0f);
    // Mirror reads 2L - t past the length.
    Track mirror(FEParamType_Float, FEInterp_Linear, 2, 100, {{0, {0}}, {100, {10}}});
    // Time 150 reads as 200 - 150 = 50, halfway up the ramp.
    EXPECT_FLOAT_EQ(mirror.F(150), 5.0f);
}

TEST(FEKeyTrack, QuaternionsTakeTheShorterArc) {
    const float s = std::sqrt(0.5f);
    // 0° and 270° about z: the short way passes through -45°.
    Track q(FEParamType_Quaternion, FEInterp_Linear, 0, 100, {{0, {0, 0, 0, 1}}, {100, {0, 0, s, -s}}},
            {0, 0, 0, 1});
    const float z = q.F(50, 2), w = q.F(50, 3);
    // A quaternion and its negation are the same rotation, so the test looks at the sign of the
    // product and the size of z. The short way gives z and w opposite signs with |z| near 0.383;
    // the long way through 135° would give equal signs.
    EXPECT_LT(z * w, 0.0f); // a negative rotation
    EXPECT_NEAR(std::fabs(z), std::sin(3.14159265f / 8), 2e-3f);
}

TEST(FEKeyTrack, KeylessTrackWritesBaseOnceThenIsFinished) {
    Track none(FEParamType_Float, FEInterp_Linear, 0, 100, {}, {4});
    EXPECT_FLOAT_EQ(none.F(0), 4.0f);
    // The finished flag shares the loopMode field with the mode itself.
    EXPECT_TRUE(none.t.loopMode & FEKeyTrack::kFinished);
    // Wiping the buffer makes a second write visible: a track evaluated again would put 4 back.
    std::memset(none.data, 0, sizeof none.data);
    EXPECT_FLOAT_EQ(none.F(10), 0.0f); // skipped
}
