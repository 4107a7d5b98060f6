#include "game/main/GameMain.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/PerformanceStartup.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace PerformanceTest {
namespace {

using namespace Physics;
using Physics::Info::BiasedCorrectedPerformance;
using Physics::Info::CorrectedPerformance;

constexpr uint32_t kStock = 0x201, kHighEnd = 0x202;
constexpr uint32_t kAsStock = 0x301, kAsHighEnd = 0x302, kWithoutReferences = 0x303;

// Two reference cars with the designers' true figures and biases, three
// pvehicles (one like each reference, one without references), ranges for
// grip and drift, a grip formula on the top speed, a drift formula on its
// inverse and grip tiers at 0.5 and 0.8.
class Ratings : public ::testing::Test {
protected:
    void SetUp() override {
        PerformanceVault vault;
        CarSpec stock, highEnd;
        for (auto& p : stock.torque)
            p.second *= 0.7f;
        stock.trueMetrics = {{TOPSPEED, 150.0f}, {CASTER, 1.5f}, {FRONT_WEIGHT_BIAS, -0.2f}, {99, 7.0f}};
        stock.ratingBias = {{GRIP, 0.1f}, {DRIFT, 0.05f}};
        highEnd.trueMetrics = {{TOPSPEED, 240.0f}, {CASTER, 0.5f}, {FRONT_WEIGHT_BIAS, 0.5f}, {99, 8.0f}};
        highEnd.ratingBias = {{DRIFT, 9.0f}, {GRIP, 0.3f}, {DRIFT, 0.05f}}; // the last of a metric counts
        vault.AddVehicle(kStock, stock);
        vault.AddVehicle(kHighEnd, highEnd);
        vault.AddPVehicle(kAsStock, {kStock, kStock, kHighEnd});
        vault.AddPVehicle(kAsHighEnd, {kHighEnd, kStock, kHighEnd});
        vault.AddPVehicle(kWithoutReferences, {kStock});
        const std::vector<MetricRangeElement> grip = {{TOPSPEED, 0.0f, 300.0f},
                                                      {GRIP, 0.0f, 1.0f},
                                                      {DRIFT, 0.0f, 1.0f},
                                                      {CASTER, 0.0f, 1.0f},
                                                      {FRONT_WEIGHT_BIAS, 0.0f, 1.0f},
                                                      {WHEELIE, -1.0f, 1.0f},
                                                      {TIME_0_TO_100_MPH, 4.0f, 10.0f},
                                                      {-1, 0.0f, 1.0f},
                                                      {47, 0.0f, 1.0f}};
        vault.AddStats(0x401, 0, grip);
        vault.AddStats(0x402, 1, {{TOPSPEED, 0.0f, 100.0f}});
        vault.AddStats(0x403, 1, {{TOPSPEED, 0.0f, 200.0f}}); // a later entry replaces an earlier one
        vault.AddFormula("grip", {{TOPSPEED, 0, {}, 1.0f}, {60, 0, {}, 5.0f}});
        vault.AddFormula("drift", {{TOPSPEED, 1, {}, 2.0f}});
        vault.AddFormula("wheelie", {{TOPSPEED, 0, {}, 0.0f}}); // weights that sum to zero
        vault.AddTiers("grip", {0.5f, 0.8f});
        vault.AddTiers("drift", {0.3f});
        mLoaded = vault.Load();
        ASSERT_NE(mLoaded->Get(), nullptr);
        LoadPerformanceTables();
    }
    void TearDown() override {
        ClearPerformanceTables();
        mLoaded.reset();
        Attrib::Database::Get().CollectGarbage();
    }

    std::unique_ptr<Attrib::Test::LoadedVault> mLoaded;
};

TEST(Metrics, NamesAndModeMappings) {
    EXPECT_STREQ(GetMetricName(TIME_0_TO_100_MPH), "TIME_0_TO_100_MPH");
    EXPECT_STREQ(GetMetricName(STABILITY), "STABILITY");
    EXPECT_STREQ(GetMetricName(16), "DRAG");
    EXPECT_STREQ(GetMetricName(38), "DRAG");
    EXPECT_STREQ(GetMetricName(47), "UNKNOWN");
    EXPECT_STREQ(GetMetricName(-1), "UNKNOWN");
    struct Row {
        int mode, ratingMetric, first, second;
    } rows[] = {{0, GRIP, 1, 2}, {1, DRIFT, 3, 4}, {2, DRAG, 5, 6}, {3, SPEED_CHALLENGE, 7, 8},
                {7, GRIP, 1, 2}, {-1, GRIP, 1, 2}};
    for (const Row& row : rows) {
        int first = 0, second = 0;
        GetReferenceSlots(row.mode, &first, &second);
        EXPECT_EQ(GetRatingMetricForMode(row.mode), row.ratingMetric) << row.mode;
        EXPECT_EQ(first, row.first) << row.mode;
        EXPECT_EQ(second, row.second) << row.mode;
    }
}

TEST_F(Ratings, RatingsRunBothWaysUnclampedAndCompositesWeighTheirTerms) {
    EXPECT_TRUE(ArePerformanceTablesLoaded());
    EXPECT_FLOAT_EQ(NormalizeMetric(450.0f, TOPSPEED, 0), 1.5f); // higher is better, past the top
    EXPECT_FLOAT_EQ(NormalizeMetric(12.0f, TIME_0_TO_100_MPH, 0), -1.0f / 3.0f); // lower is better
    EXPECT_FLOAT_EQ(NormalizeMetric(5.5f, TIME_0_TO_100_MPH, 0), 0.75f);
    EXPECT_FLOAT_EQ(NormalizeMetric(100.0f, TOPSPEED, 1), 0.5f); // the later range of mode 1
    EXPECT_EQ(NormalizeMetric(100.0f, TOPSPEED, 2), 0.0f);       // no range: equal ends give 0
    EXPECT_EQ(NormalizeMetric(100.0f, TOPSPEED, 7), 0.0f);

    PerformanceMetricTable table;
    table.Init(0);
    table.raw[TOPSPEED] = 240.0f;
    table.Normalize();
    EXPECT_FLOAT_EQ(table.rating[TOPSPEED], 0.8f);
    EXPECT_FLOAT_EQ(table.rating[GRIP], 0.8f);    // the term naming no metric is left out with its weight
    EXPECT_FLOAT_EQ(table.rating[DRIFT], 0.2f);   // inverted
    EXPECT_FLOAT_EQ(table.rating[WHEELIE], 0.5f); // quotient 0, rated over -1..1
    EXPECT_EQ(GetTierThreshold(0, 0), 0.5f);
    EXPECT_EQ(GetTierThreshold(1, 1), 0.0f); // missing element
    EXPECT_EQ(GetTierThreshold(2, 0), 0.0f); // missing collection
}

TEST_F(Ratings, CorrectionPutsACarBetweenItsReferencesTrueFigures) {
    CorrectedPerformance stockLike, highEndLike, alone;
    stockLike.Build(PVehicle(kAsStock), 0);
    highEndLike.Build(PVehicle(kAsHighEnd), 0);
    alone.Build(PVehicle(kWithoutReferences), 0);

    // A car measured like the stock reference takes its true figures (e = 0),
    // one like the high-end reference the high-end ones (e = 1).
    EXPECT_GT(stockLike.highEndMeasured.rating[GRIP], stockLike.stockMeasured.rating[GRIP]);
    EXPECT_EQ(stockLike.values[TOPSPEED], 150.0f);
    EXPECT_EQ(stockLike.values[CASTER], 1.5f);
    EXPECT_EQ(highEndLike.values[TOPSPEED], 240.0f);
    EXPECT_EQ(highEndLike.values[CASTER], 0.5f);
    EXPECT_EQ(stockLike.stockTrue.raw[TOPSPEED], 150.0f);
    EXPECT_EQ(stockLike.highEndTrue.raw[TOPSPEED], 240.0f);
    EXPECT_FLOAT_EQ(stockLike.ratings[GRIP], 0.5f);
    EXPECT_FLOAT_EQ(highEndLike.ratings[GRIP], 0.8f);
    // Figures the references do not give stay as measured.
    EXPECT_EQ(stockLike.values[WEIGHT], stockLike.stockMeasured.raw[WEIGHT]);
    EXPECT_EQ(stockLike.mode, 0);
    EXPECT_EQ(stockLike.stockTrue.mode, 0);

    // Without references the car is measured into both and keeps its figures.
    EXPECT_EQ(alone.values[TOPSPEED], alone.stockMeasured.raw[TOPSPEED]);
    EXPECT_EQ(alone.values[TOPSPEED], alone.highEndMeasured.raw[TOPSPEED]);

    // Computing again gives the same record; a copy copies every field.
    CorrectedPerformance again = stockLike;
    again.Compute(PVehicle(kAsStock));
    EXPECT_EQ(std::memcmp(again.values, stockLike.values, sizeof again.values), 0);
    EXPECT_EQ(std::memcmp(again.ratings, stockLike.ratings, sizeof again.ratings), 0);
}

TEST_F(Ratings, ClassesComeFromTheTiersForTheModesOwnRatingAndThirdsOtherwise) {
    struct Row {
        uint32_t pvehicle;
        int metric, mode, rating;
        const char* why;
    } rows[] = {
        {kAsStock, GRIP, 0, 1, "a grip rating equal to the first threshold falls in the next class"},
        {kAsHighEnd, GRIP, 0, 2, "equal to the last threshold: above every class"},
        {kAsStock, CASTER, 0, 2, "rated 1.5: limited to 0.99"},
        {kAsStock, FRONT_WEIGHT_BIAS, 0, 0, "rated -0.2: limited to 0"},
        {kAsStock, TOPSPEED, 0, 1, "rated 0.5"},
        {kAsStock, GRIP, 7, 2, "mode 7 rates as grip, and has no tiers of its own"},
        {kAsStock, 47, 0, 0, "no such metric"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GetPerformanceRating(PVehicle(row.pvehicle), row.metric, row.mode), row.rating) << row.why;
}

TEST_F(Ratings, BiasesShiftRatingsBetweenTheReferencesBiases) {
    BiasedCorrectedPerformance stockLike, highEndLike;
    stockLike.Build(PVehicle(kAsStock), 0);
    highEndLike.Build(PVehicle(kAsHighEnd), 0);
    // w = 0 takes the stock bias, w = 1 the high-end one.
    EXPECT_FLOAT_EQ(stockLike.ratings[GRIP], 0.5f + 0.1f);
    EXPECT_FLOAT_EQ(highEndLike.ratings[GRIP], 0.8f + 0.3f);
    EXPECT_FLOAT_EQ(stockLike.stockTrue.rating[GRIP], 0.5f + 0.1f);
    EXPECT_FLOAT_EQ(stockLike.highEndTrue.rating[GRIP], 0.8f + 0.3f);
    EXPECT_FLOAT_EQ(stockLike.ratings[DRIFT], 0.5f + 0.05f);
    // The high-end car's last entry for a metric counts.
    EXPECT_FLOAT_EQ(highEndLike.ratings[DRIFT], 0.2f + 0.05f);

    // Biasing a corrected record, and computing a biased one, bias once.
    CorrectedPerformance plain;
    plain.Build(PVehicle(kAsStock), 0);
    const BiasedCorrectedPerformance fromPlain(plain, PVehicle(kAsStock));
    EXPECT_FLOAT_EQ(fromPlain.ratings[GRIP], 0.6f);
    BiasedCorrectedPerformance computed = stockLike;
    computed.Compute(PVehicle(kAsStock));
    EXPECT_FLOAT_EQ(computed.ratings[GRIP], 0.6f);
    CorrectedPerformance* asBase = &computed;
    asBase->Build(PVehicle(kAsStock), 0); // the base build: no bias
    EXPECT_FLOAT_EQ(computed.ratings[GRIP], 0.5f);
}

TEST_F(Ratings, TheTablesLoadOnTheGlobalBundlesStepAfterWhatItAlreadyRuns) {
    static std::string order;
    order.clear();
    ClearPerformanceTables();
    const InitHook saved = SetInitHook(InitStep::GlobalBundles, [](GameStartup&) {
        order += ArePerformanceTablesLoaded() ? "late" : "bundles";
        return true;
    });
    InstallPerformanceTables();
    const InitHook step = SetInitHook(InitStep::GlobalBundles, saved);
    ASSERT_NE(step, nullptr);
    GameStartup startup;
    EXPECT_TRUE(step(startup));
    EXPECT_EQ(order, "bundles");
    EXPECT_TRUE(ArePerformanceTablesLoaded());
    EXPECT_FLOAT_EQ(NormalizeMetric(150.0f, TOPSPEED, 0), 0.5f);
}

} // namespace
} // namespace PerformanceTest
