// Building a car's corrected performance: three simulated test drives (the
// two reference cars and the car itself) and the ratings of every table,
// over a car with all eleven composite formulas and a full set of ranges.
#include "attrib/Database.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Physics;

void BM_CorrectedPerformanceBuild(benchmark::State& state) {
    PerformanceTest::PerformanceVault vault("bench");
    PerformanceTest::CarSpec stock, highEnd, car;
    for (auto& p : stock.torque)
        p.second *= 0.8f;
    for (auto& p : highEnd.torque)
        p.second *= 1.3f;
    for (auto& p : car.torque)
        p.second *= 1.1f;
    for (int m = 0; m < kNumMeasuredMetrics; m += 3) {
        stock.trueMetrics.push_back({m, 1.0f});
        highEnd.trueMetrics.push_back({m, 2.0f});
    }
    vault.AddVehicle(1, car);
    vault.AddVehicle(2, stock);
    vault.AddVehicle(3, highEnd);
    vault.AddPVehicle(10, {1, 2, 3, 2, 3, 2, 3, 2, 3});
    std::vector<MetricRangeElement> ranges;
    for (int m = 0; m < kNumMetrics; ++m)
        ranges.push_back({m, 0.0f, 100.0f});
    vault.AddStats(20, 0, ranges);
    for (const char* composite : {"grip", "drift", "drag", "wheelie", "speed_challenge", "power", "traction",
                                  "aero", "handling", "control", "stability"})
        vault.AddFormula(composite,
                         {{TOPSPEED, 0, {}, 1.0f}, {HORSEPOWER, 1, {}, 2.0f}, {MAX_GS_60_MPH, 0, {}, 1.0f}});
    vault.AddTiers("grip", {0.4f, 0.7f});
    auto loaded = vault.Load();
    LoadPerformanceTables();
    const Attrib::Instance pvehicle = PerformanceTest::PVehicle(10);
    Info::CorrectedPerformance performance;
    for (auto _ : state) {
        performance.Build(pvehicle, 0);
        benchmark::DoNotOptimize(performance.ratings[GRIP]);
    }
    ClearPerformanceTables();
}
BENCHMARK(BM_CorrectedPerformanceBuild)->Unit(benchmark::kMicrosecond);

} // namespace
