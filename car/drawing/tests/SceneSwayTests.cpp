#include "car/drawing/FogRecord.h"
#include "car/drawing/SceneSway.h"
#include "world/WorldRender.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace SceneSway;

struct Sway : ::testing::Test {
    void SetUp() override {
        SetOverrides(0, 0);
        SetPhase(0);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(Sway, TheAngleTakesDefaultsAndOverrides) {
    SetPhase(90);
    EXPECT_FLOAT_EQ(SwayAngle(0, 0, 0), 0.75f) << "speed 5, amplitude 3: sin(450) x 3 x 0.25";
    EXPECT_FLOAT_EQ(SwayAngle(0, 4, 1), 1.0f) << "sin(90) x 4 x 0.25";
    EXPECT_NEAR(SwayAngle(-450, 0, 0), 0.0f, 1e-6f) << "the offset shifts the phase";
    SetOverrides(1, 2);
    EXPECT_FLOAT_EQ(SwayAngle(0, 4, 5), 0.5f) << "the overrides win";
}

TEST_F(Sway, ThePhaseAdvancesAndWraps) {
    UpdateSwayPhase(0.5f);
    EXPECT_FLOAT_EQ(Phase(), 5);
    UpdateSwayPhase(0);
    EXPECT_FLOAT_EQ(Phase(), 5.01f);
    SetPhase(359.5f);
    UpdateSwayPhase(0.1f);
    EXPECT_FLOAT_EQ(Phase(), 0) << "past 360";
}

// Without a camera the object rocks about x, then turns about z, by the
// same angle; an object turned about z sees the axis turned back.
TEST_F(Sway, TheMatrixRocksAboutTheViewAxisInTheObjectsFrame) {
    SetPhase(90);
    const float a = 0.75f * 3.14159265f / 180;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    float m[16];
    BuildSwayMatrix(nullptr, m, 0, identity, 0, 0);
    const float c = std::cos(a), s = std::sin(a);
    // Rx(a) Rz(a) for row vectors.
    const float expected[16] = {c, s, 0, 0, -c * s, c * c, s, 0, s * s, -s * c, c, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;
    // An object turned 90 degrees about z, seen by a camera along y: in the
    // object's frame the axis is x again, so the same matrix comes out.
    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float along[3] = {0, 2, 0};
    float t[16];
    BuildSwayMatrix(along, t, 0, turned, 0, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(t[i], m[i], 1e-6f) << i;
}

} // namespace

namespace {

TEST(FogRecord, TheColourPacksTruncatedRedFirst) {
    struct Case {
        float rgb[3];
        uint32_t word;
    };
    const Case cases[] = {
        {{1.0f, 0.5f, 0.25f}, 0x80FF7F3Fu},
        {{0, 0, 0}, 0x80000000u},
        {{2.0f, -1.0f, std::nanf("")}, 0x80FF0000u}, // out of range stays in its own byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackFogColour(c.rgb), c.word) << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2];
}

TEST(FogRecord, FillsTheSnapshotOrderAndKeepsTheTuningValues) {
    const WorldFogSettingsRecord settings{{100, 300, 0.5f, 0.25f, 7, 8}, 0x004080FFu};
    FogRecordValues record;
    EXPECT_FLOAT_EQ(record.tuning[0], 0.000862f);
    EXPECT_FLOAT_EQ(record.tuning[1], 374.0f);
    record.tuning[1] = 12.0f;
    EXPECT_EQ(FillFogRecord(record, settings), 1);
    const float expected[9] = {1.0f, 128 / 255.0f, 64 / 255.0f, 100, 300, 0.5f, 0.25f, 7, 8};
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(record.values[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(record.tuning[1], 12.0f) << "filling leaves the tuning values";
    EXPECT_EQ(record.colour, 0x80FF8040u) << "red is the packed colour's lowest byte";
}

} // namespace
