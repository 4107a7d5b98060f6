#include "attrib/Database.h"
#include "vehicle/performance/DrivetrainUtil.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"

#include <gtest/gtest.h>

namespace PerformanceTest {
namespace {

using namespace Physics::Info;

TEST(DrivetrainUtility, DynoLimitTable) {
    struct Row {
        float a, b, c, d, e, f;
        float result, limit;
    } rows[] = {
        {300, 6000, 400, 5000, 7000, 7000, 400.0f, 5000.0f},     // c not below a: c
        {300, 6000, 200, 5000, 7000, 7000, 253.98397f, 5000.0f}, // scaled by a / 5252 and the rpm gap
        {300, 8000, 200, 6000, 7000, 9000, 346.08649f, 6000.0f}, // d at or above 5252: the larger rule
        {300, 5000, 200, 6000, 7000, 7000, 200.0f, 6000.0f},     // b not above 5252: c
        {300, 5000, 200, 9000, 7000, 7000, 200.0f, 6726.0f},     // the limit below d
    };
    for (const Row& r : rows) {
        float limit = 0.0f;
        EXPECT_NEAR(DynoLimit(r.a, r.b, r.c, r.d, r.e, r.f, &limit), r.result, 1e-3f) << r.b << " " << r.c;
        EXPECT_NEAR(limit, r.limit, 1e-3f) << r.d;
    }
}

TEST(DrivetrainUtility, SpeedSquaredCoefficientTable) {
    // a 1, b 2, c 0.5, d 3, e 50, f 150, g 0.2, h 0.3 (ground 0.2), s 10.
    struct Row {
        float m, o, r, t, u;
        bool enabled;
        float result;
        const char* why;
    } rows[] = {
        {0.1f, 0.1f, 0.1f, 1.0f, 0.0f, true, 300.0f, "in the air: K5"},
        {0.1f, 0.05f, 0.1f, 1.0f, 1.0f, true, 219.2f, "low: towards b"},
        {0.1f, 0.2f, 0.1f, 1.0f, 1.0f, true, 95.515789f, "high: towards c"},
        {0.1f, 0.1f, 0.1f, 1.0f, 1.0f, true, 119.2f, "within the band: a"},
        {0.0f, 0.08f, 0.05f, 1.4f, 1.0f, true, 69.642857f, "fast and high: blended towards c"},
        {0.0f, 0.08f, 0.05f, 1.4f, 1.0f, false, 95.833333f, "the blend switched off"},
        {0.5f, 0.1f, 0.1f, 1.0f, 1.0f, true, 400.0f, "pitch term at its limit"},
    };
    ChassisTuningBlock& block = GetChassisTuningBlock();
    for (const Row& r : rows) {
        block.enabled = r.enabled;
        EXPECT_NEAR(
            SpeedSquaredCoefficient(1, 2, 0.5f, 3, 50, 150, 0.2f, 0.3f, 10, r.m, r.o, r.r, r.t, 99, r.u),
            r.result, 1e-3f)
            << r.why;
    }
    block.enabled = true;
}

TEST(DrivetrainUtility, TheAccelerationTableKeepsItsCrossingFromTheFarEnd) {
    // Two forward gears, flat torque: first gear accelerates, second cannot.
    CarSpec car;
    car.torque = {{1000.0f, 100.0f}, {6000.0f, 100.0f}};
    car.redLine = 6000.0f;
    car.gears = {-1.0f, 0.0f, 1.0f, 0.5f};
    car.efficiency = {1.0f, 1.0f, 1.0f, 1.0f};
    car.finalDrive = 1.0f;
    car.sectionWidth[1] = 0.0f;
    car.rimSize[1] = 20.0f; // rear radius 0.254 m
    car.drag = 0.02f;
    car.mass = 1000.0f;
    PerformanceVault vault;
    vault.AddVehicle(0x100, car);
    auto loaded = vault.Load();
    ASSERT_NE(loaded->Get(), nullptr);
    Attrib::Instance vehicle = Vehicle(0x100);

    // From the torque peak (1000 rpm) every sample weighs 2.
    EXPECT_NEAR(AverageTorque(vehicle, true), 200.0f, 1e-3f);
    float top = 0.0f, values[3];
    ASSERT_TRUE(GetAccelerationTable(vehicle, &top, values, 3));
    // First gear ends at 159.59 m/s with 0.558 m/s^2, second at 319.19 m/s
    // with -1.504: the zero lies at 202.79 m/s, but the table takes it as
    // far from first gear's end as that is from second gear's: 275.99.
    EXPECT_NEAR(top, 275.985f, 0.05f);
    EXPECT_NEAR(values[0], 0.55816f, 1e-3f);
    EXPECT_NEAR(values[1], 0.55816f, 1e-3f); // below the first point
    EXPECT_NEAR(values[2], 0.0f, 1e-5f);
    EXPECT_FALSE(GetAccelerationTable(vehicle, &top, values, 1));
    EXPECT_FALSE(GetAccelerationTable(vehicle, &top, nullptr, 3));
    vehicle = Attrib::Instance();
    loaded.reset();
    Attrib::Database::Get().CollectGarbage();
}

} // namespace
} // namespace PerformanceTest
