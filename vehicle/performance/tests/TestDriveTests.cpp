/*
 * Describes a car, loads it as attribute data and checks what the test drive and the Info helpers
 * derive from it: gearing, engine peaks, timed runs and measured metrics. A test edits spec, calls
 * Load and hands the returned Instance to PerformanceTestDrive, PerformanceMetricTable or a
 * helper. An edit to spec has no effect on the loaded car until Load runs again. Run marks count
 * speed in mph while the model's speed limit is in m/s, hence kMphToMps.
 */
#include "vehicle/performance/DrivetrainUtil.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/PerformanceTestDrive.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"

#include <gtest/gtest.h>

#include <cmath>

namespace PerformanceTest {
namespace {

using namespace Physics;
using Marks = PerformanceTestDrive::Marks;

constexpr uint32_t kCar = 0x100;
// Load adds this collection every time, but a car uses it once spec.nos names it.
constexpr uint32_t kNitrous = 0x900;

class TestDrive : public ::testing::Test {
protected:
    // Loads the car `spec` describes (as the test left it).
    Attrib::Instance Load() {
        // Every load reuses the key kCar, so the previous vault is dropped before its replacement
        // goes in.
        mLoaded.reset();
        PerformanceVault vault;
        vault.AddNos(kNitrous, 0.5f, 3.0f);
        vault.AddVehicle(kCar, spec);
        mLoaded = vault.Load();
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function that returns an Instance.
        EXPECT_NE(mLoaded->Get(), nullptr);
        return Vehicle(kCar);
    }
    void TearDown() override {
        mLoaded.reset();
        // Runs after the vault is released, so that what the release leaves behind is collected
        // before the next test loads the same keys.
        Attrib::Database::Get().CollectGarbage();
    }

    // Fresh for each test, since gtest builds a new fixture every time. Within one test the edits
    // add up from one Load to the next.
    CarSpec spec;
    // Held by the fixture because the loaded data must outlive the Load call that returns an
    // Instance on it.
    std::unique_ptr<Attrib::Test::LoadedVault> mLoaded;
};

TEST_F(TestDrive, TyresGiveTheDriveRadiusOfTheDrivenAxle) {
    spec.sectionWidth[1] = 275.0f;
    spec.aspectRatio[1] = 35.0f;
    spec.rimSize[1] = 19.0f;
    const float front = 0.6532f;                                         // 245/40 R18
    const float rear = 275.0f * 0.001f * 2.0f * 35.0f * 0.01f + 0.4826f; // 275/35 R19
    // The shares just beside 0.5 pin the rule: below it the rear axle counts, above it the front,
    // and exactly 0.5 averages both. There the radius is (0.6532 + 0.6751) / 4 = 0.3321, a quarter
    // of the sum because the terms are diameters.
    struct Row {
        float share;
        float radius;
    } rows[] = {{0.0f, rear * 0.5f},
                {0.49f, rear * 0.5f},
                {0.5f, (front + rear) * 0.25f},
                {0.51f, front * 0.5f},
                {1.0f, front * 0.5f}};
    for (const Row& row : rows) {
        spec.frontDriveShare = row.share;
        const Attrib::Instance car = Load();
        EXPECT_NEAR(Info::GetTireDiameter(car, true), front, 1e-5f);
        EXPECT_NEAR(Info::GetTireDiameter(car, false), rear, 1e-5f);
        EXPECT_NEAR(PerformanceTestDrive(car).driveRadius, row.radius, 1e-5f) << row.share;
    }
}

TEST_F(TestDrive, GearsShiftPointsAndLimitsComeFromTheRatios) {
    // The default torque curve never gives more at the wheel in the next
    // gear: every shift is at the red line - 100, the top gear's at the red
    // line, the down-shifts 0.85 of the matching up-shift.
    PerformanceTestDrive drive(Load());
    // Ratios are indexed from reverse at 0 and neutral at 1, so first gear is 2 and seven ratios
    // make 6 the top gear.
    EXPECT_EQ(drive.topGear, 6);
    for (int g = 2; g < 6; ++g) {
        EXPECT_EQ(drive.upshiftRpm[g], 6900.0f) << g;
        // An up-shift at 6900 drops the engine to 6900 x next ratio / current ratio. The
        // down-shift sits 15% below that, so a shift up is not undone at once.
        EXPECT_FLOAT_EQ(drive.downshiftRpm[g + 1], 6900.0f * spec.gears[g + 1] / spec.gears[g] * 0.85f) << g;
    }
    EXPECT_EQ(drive.upshiftRpm[6], 7000.0f);
    EXPECT_EQ(drive.GearForSpeed(0.0f), 2);
    EXPECT_EQ(drive.GearForSpeed(200.0f), 6);
    EXPECT_NEAR(drive.gearLimit, Info::GearTopSpeedAtRedline(Vehicle(kCar), 6), 1e-4f);
    EXPECT_GT(drive.gearLimit, 0.0f);

    // A curve that collapses past its middle makes the next gear worth it
    // early.
    spec.torque = {{1000.0f, 300.0f}, {4000.0f, 320.0f}, {5000.0f, 100.0f}, {7000.0f, 20.0f}};
    PerformanceTestDrive early(Load());
    EXPECT_LT(early.upshiftRpm[2], 6900.0f);
    // Shift points lie on a 50 rpm grid. As 4000 is itself a multiple of 50, 5150 would pass and
    // 5160 would fail.
    EXPECT_EQ(std::fmod(early.upshiftRpm[2] - 4000.0f, 50.0f), 0.0f);

    // Fewer than three ratios: no forward gear, top gear 1 and no gear limit.
    spec.gears = {-3.0f, 0.0f};
    const Attrib::Instance twoRatios = Load();
    PerformanceTestDrive none(twoRatios);
    EXPECT_EQ(none.topGear, 1);
    EXPECT_EQ(none.gearLimit, 0.0f);
    EXPECT_EQ(Info::ForwardGearCount(twoRatios), 0);
    float top = 1.0f, table[4];
    EXPECT_FALSE(Info::GetAccelerationTable(twoRatios, &top, table, 4));
}

TEST_F(TestDrive, ArraysBeyondTheModelsRoomAreCut) {
    // Fifteen ratios are cut to twelve, so the top gear is index 11, the last one kept.
    spec.gears = std::vector<float>(15, 1.0f);
    spec.efficiency = std::vector<float>(15, 0.9f);
    spec.engineBraking = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    spec.bandGrip = std::vector<std::pair<float, float>>(14, {1.0f, 1.0f});
    spec.bandFactor = std::vector<float>(14, 1.0f);
    PerformanceTestDrive drive(Load());
    EXPECT_EQ(drive.gearRatioCount, 12u);
    EXPECT_EQ(drive.topGear, 11);
    EXPECT_EQ(drive.gearEfficiencyCount, 12u);
    EXPECT_EQ(drive.engineBrakingCount, 3u);
    EXPECT_EQ(drive.bandGripCount, 12u);
    EXPECT_EQ(drive.bandFactorCount, 12u);
    EXPECT_EQ(drive.SpeedBand(1000.0f), 11); // the last band
    EXPECT_EQ(drive.upshiftRpm[11], 7000.0f);
}

TEST_F(TestDrive, EnginePeaksScanTheTorqueCurve) {
    spec.torque = {{1000.0f, 300.0f}, {7000.0f, 300.0f}};
    spec.gainHigh = 0.5f;
    const Attrib::Instance car = Load();
    float rpm = 0.0f;
    // Twenty samples from 1000 by 300: the last is at 6700.
    const float gain = 1.0f + 0.5f * (5700.0f / 6000.0f);
    EXPECT_NEAR(Info::GetPeakTorqueNoInduction(car, &rpm), 300.0f, 1e-3f);
    // Without induction every sample ties at 300, so this shows that the lowest engine speed wins
    // a tie.
    EXPECT_EQ(rpm, 1000.0f);
    // The gain grows with engine speed, so the last sample wins: 300 x 1.475 = 442.5 at 6700. The
    // curve's end at 7000 is never sampled.
    EXPECT_NEAR(Info::GetPeakTorque(car, &rpm), 300.0f * gain, 1e-2f);
    EXPECT_EQ(rpm, 6700.0f);
    EXPECT_NEAR(Info::GetPeakHorsepower(car, &rpm), 300.0f * gain * 6700.0f / 5252.0f, 1e-2f);
    EXPECT_EQ(rpm, 6700.0f);
    // Below the curve's first point the torque falls linearly to 0.
    EXPECT_NEAR(Info::TorqueAt(PerformanceTestDrive(car).torque, 500.0f), 150.0f, 1e-3f);
}

TEST_F(TestDrive, AccelerationRunsRecordTheirMarksOnTheStepGrid) {
    const Attrib::Instance car = Load();
    PerformanceTestDrive drive(car);
    // Each key is a target, in mph or in metres, and its pair starts at zero. The run fills in the
    // time first and, for a distance, the speed there second.
    Marks speeds{{60.0f, {}}, {100.0f, {}}}, distances{{18.288f, {}}, {402.335f, {}}};
    const float end = drive.Accelerate(0.0f, speeds, distances, false, false);
    EXPECT_GE(end, 100.0f); // the run goes on until every mark is met
    for (const Marks* marks : {&speeds, &distances}) {
        for (const auto& [key, mark] : *marks) {
            EXPECT_GT(mark.first, 0.0f) << key;
            // Exact comparison is sound here: 0.125 is a power of two, so sums of such steps carry
            // no rounding error.
            EXPECT_EQ(std::fmod(mark.first, 0.125f), 0.0f) << key;
        }
    }
    EXPECT_LT(speeds[60.0f].first, speeds[100.0f].first);
    EXPECT_GE(distances[402.335f].second, 60.0f); // speed (mph) at the quarter mile

    // Nitrous (gain 0.5 for 3 s) only helps.
    spec.nos = kNitrous;
    PerformanceTestDrive boosted(Load());
    // The factor is 1 plus the gain: 1 + 0.5.
    EXPECT_EQ(boosted.nitrousFactor, 1.5f);
    EXPECT_EQ(boosted.nitrousDuration, 3.0f);
    Marks boostedSpeeds{{60.0f, {}}}, noDistances;
    boosted.Accelerate(0.0f, boostedSpeeds, noDistances, false, true);
    EXPECT_LT(boostedSpeeds[60.0f].first, speeds[60.0f].first);
}

TEST_F(TestDrive, ASpeedLimiterEndsTheRunsAtItsSecondElement) {
    spec.speedLimiter = {0.0f, 100.0f};
    PerformanceTestDrive drive(Load());
    EXPECT_NEAR(drive.speedLimit, 100.0f * kMphToMps, 1e-4f);
    Marks speeds{{60.0f, {}}, {150.0f, {}}}, none;
    const float top = drive.Accelerate(0.0f, speeds, none, true, false);
    EXPECT_GE(top, 100.0f);
    EXPECT_LT(top, 103.0f); // the first step that reaches the limit is the last
    // A mark the run never meets keeps its zero time, so 0 means not reached.
    EXPECT_EQ(speeds[150.0f].first, 0.0f);
    // The gear top speed is capped by the limiter's last element.
    EXPECT_NEAR(Info::GearTopSpeed(Vehicle(kCar), 7000.0f, 6), 100.0f * kMphToMps, 1e-3f);
    // Second gear runs out of revs before the limit, which shows that the limiter caps the gear
    // speed and does not replace it.
    EXPECT_LT(Info::GearTopSpeed(Vehicle(kCar), 7000.0f, 2), 100.0f * kMphToMps);
}

TEST_F(TestDrive, MeasuredMetricsOfAFastAndASlowCar) {
    // Four elements: the 30 mph metric reads the second, 0.2, and the 60 mph metric asks past the
    // end and gets the last, 0.4.
    spec.toe = {{0.1f, 0}, {0.2f, 0}, {0.3f, 0}, {0.4f, 0}};
    spec.layout = {
        {VehicleLayout::kSpring, 10.0f}, {VehicleLayout::kSpring + 4, 12.0f}, {VehicleLayout::kCaster, 4.5f}};
    PerformanceMetricTable table;
    table.Init(0);
    EXPECT_TRUE(table.Measure(Load()));
    EXPECT_GT(table.raw[TOPSPEED], 150.0f);
    EXPECT_LT(table.raw[TIME_70_TO_150_MPH], 50.0f);
    EXPECT_LT(table.raw[TIME_60_TO_0_MPH], table.raw[TIME_100_TO_0_MPH]);
    EXPECT_LT(table.raw[DISTANCE_60_TO_0_MPH], table.raw[DISTANCE_100_TO_0_MPH]);
    EXPECT_GT(table.raw[MAX_GS_30_MPH], 0.5f);
    EXPECT_GT(table.raw[MIN_TIME_CORNER_200M_40M_300M], 0.0f);
    EXPECT_EQ(table.raw[FRONT_TOE_30_MPH], 0.2f);
    EXPECT_EQ(table.raw[FRONT_TOE_60_MPH], 0.4f); // elements past the end read the last
    // The two spring values, 4 bytes apart, are added: 10 + 12.
    EXPECT_EQ(table.raw[SPRING_STIFFNESS], 22.0f);
    EXPECT_EQ(table.raw[CASTER], 4.5f);
    EXPECT_EQ(table.raw[WEIGHT], 1400.0f);
    EXPECT_FLOAT_EQ(table.raw[WEIGHT_TO_POWER_RATIO], 1400.0f / table.raw[HORSEPOWER]);
    // Measuring leaves the composites' raw figures at 0, as they are rated from other metrics.
    for (int i = kFirstCompositeMetric; i < kNumMetrics; ++i)
        EXPECT_EQ(table.raw[i], 0.0f) << i;

    // A car that never reaches 150 mph takes 50 s for it.
    spec.drag = 3.0f;
    table.Init(0);
    table.Measure(Load());
    EXPECT_LT(table.raw[TOPSPEED], 150.0f);
    EXPECT_EQ(table.raw[TIME_70_TO_150_MPH], 50.0f);

    // No collection: nothing is measured.
    table.Init(0);
    // Init comes first so that the zero below cannot be confused with the previous car's top
    // speed.
    EXPECT_FALSE(table.Measure(Attrib::Instance()));
    EXPECT_EQ(table.raw[TOPSPEED], 0.0f);
}

TEST_F(TestDrive, UtilityFiguresOfTheVehicle) {
    spec.layout = {{VehicleLayout::kFlywheel, 10.0f}};
    for (uint32_t i = 0; i < 13; ++i) // the tyre pairs, each axle value its own
        for (uint32_t offset : {344u, 368u, 248u, 272u, 352u, 464u, 456u, 448u, 376u, 408u, 400u, 392u, 384u})
            spec.layout.push_back({offset, float(offset)}),
                spec.layout.push_back({offset + 4, float(offset) + 0.5f});
    const Attrib::Instance car = Load();
    EXPECT_FLOAT_EQ(Info::EngineLoadFactor(car, true), 0.5f);
    EXPECT_FLOAT_EQ(Info::EngineLoadFactor(car, false), 0.175f);
    const Vector3 high = Info::LevelToRange(car, 1.0f), low = Info::LevelToRange(car, 0.0f);
    EXPECT_FLOAT_EQ(high.x, 0.02f);
    EXPECT_FLOAT_EQ(high.y, 0.5f);
    EXPECT_FLOAT_EQ(low.x, 0.12f);
    EXPECT_FLOAT_EQ(low.y, 0.85f);
    EXPECT_EQ(low.z, 0.0f);
    float front[13], rear[13];
    Info::LoadAxleTyreParameters(car, front, false);
    Info::LoadAxleTyreParameters(car, rear, true);
    // The order in which the parameters are returned, which is not the order of their offsets. The
    // rear value lies 4 bytes after the front one and was written 0.5 higher, so a mixed-up axle
    // or slot shows.
    const float order[13] = {368, 248, 272, 352, 464, 456, 448, 376, 408, 400, 392, 384, 344};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(front[i], order[i]) << i;
        EXPECT_EQ(rear[i], order[i] + 0.5f) << i;
    }
    EXPECT_FLOAT_EQ(Info::PitchLift(car, 10.0f, 0.25f), -0.1f * 100.0f);
    EXPECT_EQ(Info::ForwardGearCount(car), 5);
    // Downforce adds to the weight: 13734 + 0.1 x 30 x 30 = 13824 N, times the grip of 1.05 and
    // divided by the weight, gives about 1.057 g.
    EXPECT_NEAR(Info::LateralGripAt(car, 30.0f), (1400.0f * 9.81f + 0.1f * 900.0f) * 1.05f / 1400.0f / 9.81f,
                1e-5f);

    // The acceleration table falls from first gear's to 0 at the top speed.
    float top = 0.0f, table[8];
    ASSERT_TRUE(Info::GetAccelerationTable(car, &top, table, 8));
    EXPECT_GT(top, 50.0f);
    EXPECT_GT(table[0], table[7]);
    EXPECT_GE(table[7], 0.0f);
    EXPECT_GT(Info::AverageTorque(car, false), 0.0f);
}

} // namespace
} // namespace PerformanceTest
