/*
 * Checks how chassis tuning is read back from a car's attribute data. A test edits the fixture's
 * spec, then calls Load, which builds and loads a vault from it and returns the car's instance.
 * Edits made after Load would miss that vault, so the order matters.
 */
#include "vehicle/chassis/ChassisTuning.h"

#include "vehicle/performance/tests/support/PerformanceVault.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr uint32_t kCar = 0x5EED0024u;

class ChassisTuning : public ::testing::Test {
protected:
    Attrib::Instance Load() {
        PerformanceTest::PerformanceVault vault("chassis");
        vault.AddVehicle(kCar, spec);
        mLoaded = vault.Load();
        return PerformanceTest::Vehicle(kCar);
    }
    PerformanceTest::CarSpec spec;

private:
    // Held by the fixture so the loaded vault lives until the test ends, not just until Load
    // returns.
    std::unique_ptr<Attrib::Test::LoadedVault> mLoaded;
};

} // namespace

TEST_F(ChassisTuning, TyreCoefficientsComeFromTheirAxle) {
    // The offsets lie at least 8 apart, so a front value and its rear partner 4 further on never
    // collide with another pair.
    const uint32_t offsets[13] = {368, 248, 272, 352, 464, 456, 448, 376, 408, 400, 392, 384, 344};
    for (uint32_t offset : offsets) {
        spec.layout.push_back({offset, float(offset)});
        spec.layout.push_back({offset + 4, float(offset) + 0.5f});
    }
    const Attrib::Instance car = Load();
    TireCoefficients front, rear;
    front.q[TireCoefficients::kLoad] = 77.0f;
    FillTireCoefficients(car, front, false);
    FillTireCoefficients(car, rear, true);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(front.q[TireCoefficients::kRatedLoad + i], float(offsets[i])) << i;
        EXPECT_EQ(rear.q[TireCoefficients::kRatedLoad + i], float(offsets[i]) + 0.5f) << i;
    }
    EXPECT_EQ(front.q[TireCoefficients::kLoad], 77.0f);
    EXPECT_EQ(front.q[TireCoefficients::kStoredLoad], 0.0f);
}

TEST_F(ChassisTuning, GripBandsAndTyreRadius) {
    spec.bandGrip = {{1.0f, 1.2f}, {1.3f, 0.9f}, {0.8f, 0.7f}};
    spec.sectionWidth[1] = 275.0f;
    spec.aspectRatio[1] = 35.0f;
    spec.rimSize[1] = 19.0f;
    const Attrib::Instance car = Load();
    // Speed -10 reads the second band and 1e9 stays on the last; best is the higher value of a
    // band's pair.
    const struct {
        float speed, best, rear;
    } cases[] = {{0.0f, 1.2f, 1.2f}, {-10.0f, 1.3f, 0.9f}, {60.0f, 0.8f, 0.7f}, {1e9f, 0.8f, 0.7f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(GetGripAtSpeed(car, c.speed), c.best) << c.speed;
        EXPECT_FLOAT_EQ(AxleGripAtSpeed(car, c.speed, true), c.rear) << c.speed;
    }
    // 245 x 0.002 x 0.40 + 18 x 0.0254 = 0.6532 m across, halved to 0.3266 m.
    EXPECT_FLOAT_EQ(TireRadius(car, false), (245.0f * 0.002f * 0.40f + 18.0f * 0.0254f) * 0.5f);
    EXPECT_FLOAT_EQ(TireRadius(car, true), (275.0f * 0.002f * 0.35f + 19.0f * 0.0254f) * 0.5f);
}

TEST_F(ChassisTuning, NoGripBandsReadZero) {
    spec.bandGrip.clear();
    const Attrib::Instance car = Load();
    EXPECT_EQ(GetGripAtSpeed(car, 30.0f), 0.0f);
}
