/*
 * Checks the two panning plug-ins by feeding constant 1.0 inputs, so that each output sample is
 * itself the gain being tested. The fixture's helper queues attribute settings, runs one frame to
 * let the gains settle and reads them from the next frame. The tests build on this to compare
 * speaker gains with hand-computed values, then look at the ramp between two settings, LFE
 * routing, normalisation by input count, and out-of-range or non-finite values. Expected gains are
 * listed in output order: front left, centre, front right, rear left, rear right, LFE for six
 * outputs, and without the centre and LFE for four.
 */
#include "audio/engine/plugins/Pan2D.h"
#include "audio/engine/plugins/Pan2D1.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace dsp_test;

namespace {

// The gain of each speaker when two share a signal at equal power: two squares of 0.7071 add up to
// 1.
constexpr float kHalfRoot = 0.70710678f;

// Settings stay with a plug-in instance between calls, so a test that needs the defaults has to
// make a new instance.
class Panners : public DspRig {
protected:
    // The gain of each output: the first sample after a frame that settled.
    std::vector<float> Gains(PlugIn* p, uint32_t inputs,
                             const std::vector<std::pair<uint32_t, float>>& settings) {
        for (const auto& s : settings)
            Set(p, s.first, s.second);
        // A changed gain ramps over the first 64 samples of this frame. Its output is thrown away,
        // because its first sample would still carry the old gain.
        Run(p, Constant(inputs, 1.0f));
        const Frame out = Run(p, Constant(inputs, 1.0f));
        std::vector<float> gains;
        for (const auto& c : out)
            gains.push_back(c[0]);
        // One entry per output channel, so the size also tells the caller how many outputs the
        // plug-in produced.
        return gains;
    }
};

// Each row is worked out for speakers at 45 degrees. At 30 degrees on six outputs the source lies
// between the centre (0) and front right (45): the unscaled pair is 0.366 and 0.707, and dividing
// by its length 0.796 gives 0.4597 and 0.8881. On four outputs the front pair spans 90 degrees, so
// the same source is 75 degrees from front left: cos 75 = 0.2588 and sin 75 = 0.9659.
TEST_F(Panners, Pan2DPlacesAMonoSignal) {
    struct Case {
        const char* what;
        uint8_t outputs;
        float azimuth, radius, centre, main, lfe;
        std::vector<float> expected;
    };
    const float s = kHalfRoot;
    // The squares of the main gains add up to 1 when the main level is 1. At radius 0 on six
    // outputs that is 0.5 from the centre plus 0.25 from each rear speaker. The LFE row shows that
    // the main level leaves the LFE alone: main 0.5 halves the centre, while the LFE output stays
    // at its own 0.25.
    const std::vector<Case> cases = {
        {"six ahead: centre only", 6, 0, 1, 1, 1, 0, {0, 1, 0, 0, 0, 0}},
        {"six ahead, no centre: equal front pair", 6, 0, 1, 0, 1, 0, {s, 0, s, 0, 0, 0}},
        {"six at 30 degrees", 6, 30, 1, 1, 1, 0, {0, 0.4597f, 0.8881f, 0, 0, 0}},
        {"six at 360 is six at 0", 6, 360, 1, 1, 1, 0, {0, 1, 0, 0, 0, 0}},
        {"six, radius 0: diffuse", 6, 200, 0, 1, 1, 0, {0, s, 0, 0.5f, 0.5f, 0}},
        {"six, LFE and main levels", 6, 0, 1, 1, 0.5f, 0.25f, {0, 0.5f, 0, 0, 0, 0.25f}},
        {"four at 30 degrees", 4, 30, 1, 1, 1, 0, {0.2588f, 0.9659f, 0, 0}},
        {"four behind", 4, 180, 1, 1, 1, 0, {0, 0, s, s}},
        {"four on the right", 4, 90, 1, 1, 1, 0, {0, s, 0, s}},
        {"four, radius 0", 4, 123, 0, 1, 1, 0, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"stereo at 90: right", 2, 90, 1, 1, 1, 0, {0, 1}},
        {"stereo at 270: left", 2, 270, 1, 1, 1, 0, {1, 0}},
        {"stereo at 0", 2, 0, 1, 1, 1, 0, {s, s}},
        {"stereo at 180", 2, 180, 0.3f, 1, 1, 0, {s, s}},
        {"stereo at 360", 2, 360, 1, 1, 1, 0, {s, s}},
    };
    for (const Case& c : cases) {
        // A new instance for each row keeps one row's settings from leaking into the next.
        PlugIn* p = Make(Pan2D::GetDescriptor(), 1, c.outputs);
        const std::vector<float> gains = Gains(p, 1,
                                               {{Pan2D::ATTRIBUTE_SETAZIMUTH, c.azimuth},
                                                {Pan2D::ATTRIBUTE_SETRADIUS, c.radius},
                                                {Pan2D::ATTRIBUTE_SETCENTERLEVEL, c.centre},
                                                {Pan2D::ATTRIBUTE_SETMAINLEVEL, c.main},
                                                {Pan2D::ATTRIBUTE_SETLFELEVEL, c.lfe}});
        // Must hold before the loop below, which indexes the expected list by output number.
        ASSERT_EQ(gains.size(), c.expected.size());
        for (uint32_t j = 0; j < gains.size(); ++j)
            EXPECT_NEAR(gains[j], c.expected[j], 1e-4) << c.what << ", output " << j;
    }
}

// A ramp that started on every set, even of an equal value, would put needless gain movement into
// steady sound. Both panners are held to the same rule through their descriptors, on one input and
// two outputs.
TEST_F(Panners, OnlyAChangeRampsAndThenOverSixtyFourSamples) {
    struct Case {
        const PlugInDescriptor* descriptor;
        uint32_t azimuth;
        uint8_t inputs;
    };
    for (const Case& c : {Case{Pan2D::GetDescriptor(), Pan2D::ATTRIBUTE_SETAZIMUTH, 1},
                          Case{Pan2D1::GetDescriptor(), Pan2D1::ATTRIBUTE_SETPANANGLE, 1}}) {
        PlugIn* p = Make(c.descriptor, c.inputs, 2);
        Set(p, c.azimuth, 90.0f);
        // With no earlier gains to ramp from, the first frame takes its gains at once. Here that
        // is right only, 0 and 1.
        Run(p, Constant(1, 1.0f)); // first frame: no ramp
        Set(p, c.azimuth, 90.0f);  // the same value again
        Frame out = Run(p, Constant(1, 1.0f));
        // Every sample is checked, not just the last ones, since a wrongly started ramp would show
        // only in the first 64.
        for (uint32_t i = 0; i < kFrameSamples; ++i) {
            ASSERT_NEAR(out[0][i], 0.0f, 1e-6) << i;
            ASSERT_NEAR(out[1][i], 1.0f, 1e-6) << i;
        }
        Set(p, c.azimuth, 270.0f);
        out = Run(p, Constant(1, 1.0f));
        for (uint32_t i = 0; i < kFrameSamples; ++i) {
            // The ramp starts from the old gain at sample 0 and reaches the new one at sample 64.
            // Going from 90 to 270 degrees, left is 0 at sample 0, 0.5 at sample 32 and 1 from
            // sample 64 on, with right its complement.
            const float t = i < 64 ? float(i) / 64.0f : 1.0f;
            ASSERT_NEAR(out[0][i], t, 1e-5) << c.descriptor->mName << " " << i;
            ASSERT_NEAR(out[1][i], 1.0f - t, 1e-5) << c.descriptor->mName << " " << i;
        }
    }
}

TEST_F(Panners, Pan2D1PassesTheLfeAndPansTheOtherFive) {
    PlugIn* p = Make(Pan2D1::GetDescriptor(), 6, 6);
    Set(p, Pan2D1::ATTRIBUTE_SETLFELEVEL, 0.7f);
    Set(p, Pan2D1::ATTRIBUTE_SETPANSIZE, 0.0f); // all five at the source point, straight ahead
    Frame in = Constant(6, 0.0f);
    // A rising signal shows that the LFE samples keep their order and place as well as their
    // level: sample 128 goes in as 0.5 and must come out as 0.35.
    for (uint32_t i = 0; i < kFrameSamples; ++i)
        in[5][i] = float(i) / 256.0f;
    // Takes up the ramp to the new LFE level, so that the second frame is scaled by 0.7
    // throughout.
    Run(p, in);
    const Frame out = Run(p, in);
    for (uint32_t i = 0; i < kFrameSamples; ++i)
        ASSERT_FLOAT_EQ(out[5][i], 0.7f * float(i) / 256.0f) << i;
    for (uint32_t j = 0; j < 5; ++j)
        EXPECT_EQ(out[j][100], 0.0f); // the panned inputs were silent

    // A mono input straight ahead at distance 1 on four speakers: the front pair.
    PlugIn* mono = Make(Pan2D1::GetDescriptor(), 1, 4);
    const std::vector<float> gains = Gains(mono, 1, {});
    EXPECT_NEAR(gains[0], kHalfRoot, 1e-5);
    EXPECT_NEAR(gains[1], kHalfRoot, 1e-5);
    EXPECT_NEAR(gains[2], 0.0f, 1e-5);
    EXPECT_NEAR(gains[3], 0.0f, 1e-5);
    // Its LFE output on six speakers takes the sum of the inputs.
    PlugIn* stereo = Make(Pan2D1::GetDescriptor(), 2, 6);
    // Two inputs of 1.0 at level 0.5 give (1 + 1) x 0.5 = 1.
    EXPECT_NEAR(Gains(stereo, 2, {{Pan2D1::ATTRIBUTE_SETLFELEVEL, 0.5f}})[5], 1.0f, 1e-6);
}

// Mode 0 leaves the gains as they are, mode 1 divides them by the number of inputs and mode 2 by
// its square root. Four inputs keep the two divisors apart: 4 and 2.
TEST_F(Panners, Pan2D1NormalisesByTheInputCount) {
    std::vector<float> byMode[3];
    for (uint32_t mode = 0; mode < 3; ++mode) {
        const Pan2D1::CreationParams params{45.0f, 135.0f, float(mode)};
        PlugIn* p = Make(Pan2D1::GetDescriptor(), 4, 6, &params);
        byMode[mode] =
            Gains(p, 4, {{Pan2D1::ATTRIBUTE_SETPANANGLE, 20.0f}, {Pan2D1::ATTRIBUTE_SETPANDISTANCE, 0.5f}});
    }
    // Only the five panned outputs are compared; the LFE at index 5 is left out.
    for (uint32_t j = 0; j < 5; ++j) {
        EXPECT_NEAR(byMode[1][j], byMode[0][j] / 4.0f, 1e-6) << j;
        EXPECT_NEAR(byMode[2][j], byMode[0][j] / 2.0f, 1e-6) << j;
    }
    // Without this, gains that were all zero would satisfy both ratios above.
    EXPECT_GT(byMode[0][0] + byMode[0][2], 0.1f);
}

TEST_F(Panners, CreationValuesOutsideTheirLimitsAreHeldWithinThem) {
    // A front angle of 0 would make a pair matrix infinite; huge distances
    // and sizes, NaN and infinite angles stay finite.
    const Pan2D::CreationParams pan2d{0.0f, 1000.0f};
    const Pan2D1::CreationParams pan2d1{0.0f, std::nanf(""), 9.0f};
    PlugIn* a = Make(Pan2D::GetDescriptor(), 1, 6, &pan2d);
    PlugIn* b = Make(Pan2D1::GetDescriptor(), 4, 6, &pan2d1);
    // 0 is raised to 1 degree and 1000 is cut to 179.
    EXPECT_EQ(static_cast<Pan2D*>(a)->mFrontDegrees, 1.0f);
    EXPECT_EQ(static_cast<Pan2D*>(a)->mRearDegrees, 179.0f);
    const std::vector<std::vector<std::pair<uint32_t, float>>> settings = {
        {{Pan2D1::ATTRIBUTE_SETPANDISTANCE, 3e38f}, {Pan2D1::ATTRIBUTE_SETPANSIZE, 3e38f}},
        {{Pan2D1::ATTRIBUTE_SETPANANGLE, INFINITY}, {Pan2D1::ATTRIBUTE_SETPANTWIST, -3e38f}},
        {{Pan2D1::ATTRIBUTE_SETPANANGLE, std::nanf("")}, {Pan2D1::ATTRIBUTE_SETPANDISTANCE, -INFINITY}},
    };
    // All sets go to the same instance, one after the other, so a NaN that got into its stored
    // state could also show up in a later set.
    for (const auto& s : settings)
        for (float g : Gains(b, 4, s))
            EXPECT_TRUE(std::isfinite(g));
    for (float g : Gains(a, 1, {{Pan2D::ATTRIBUTE_SETAZIMUTH, 1e30f}, {Pan2D::ATTRIBUTE_SETRADIUS, -5.0f}}))
        EXPECT_TRUE(std::isfinite(g));
}

} // namespace
