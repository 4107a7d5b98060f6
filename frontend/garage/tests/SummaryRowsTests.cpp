// The blueprint summary's pages: the records rows of each mode (own and
// online), the performance rows of each mode, and what the metric option
// converts.
#include "frontend/garage/DynoRows.h"
#include "frontend/garage/SummaryRows.h"
#include "frontend/screens/common/tests/TestLanguageStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Garage;
using Expected = std::vector<std::pair<uint32_t, std::string>>;

// GoogleTest builds a new fixture object for each test, so the string table below is in place
// before a test body calls a row builder. Headers are compared as raw hashes and values as
// finished text, so only the value templates need entries.
class SummaryRows : public ::testing::Test {
protected:
    // The rounding in the expected rows comes from these templates. The same 12.25 reads "12.25"
    // through "{0:f.2}" and "12.3 pts" through "{0:f.1} pts", so changing a precision here changes
    // the expected texts of every row that uses it.
    flowtest::Strings strings{{
        {DynoKeys::kNumber, "{0:f.2}"},
        {DynoKeys::kSpeedMetric, "{0:f.1} km/h"},
        {DynoKeys::kSpeedImperial, "{0:f.1} mph"},
        {DynoKeys::kDistanceMetric, "{0:f.1} m"},
        {DynoKeys::kDistanceImperial, "{0:f.1} ft"},
        {DynoKeys::kNoTopSpeedRun, "N/A"},
        {0x1141B47Du, "{0:f.0}%"},
        {0xCFEDAE10u, "{0:f.1} pts"},
        {0x449D8226u, "{0:f.1} feet"},
        {0x68A858A2u, "{0:f.2}g@{1:d}km/h"},
        {0x68A86124u, "{0:f.2}g@{1:d}mph"},
        {0x2B3D8945u, "{0:f.0} kg"},
        {0x084A1A74u, "{0:f.0} lb"},
        {0xFABFB535u, "{0:f.2} kg/hp"},
        {0xD71BEF84u, "{0:f.2} lb/hp"},
        {0xE0F0F842u, "{0:f.0} rpm"},
        {SummaryKeys::kPowerFormat, "{0:f.0} hp @ {1:f.0}"},
        {SummaryKeys::kTorqueMetric, "{0:f.0} Nm @ {1:f.0}"},
        {SummaryKeys::kTorqueImperial, "{0:f.0} ft-lb @ {1:f.0}"},
    }};
};

// Turns the rows into plain pairs, so one vector comparison checks their number, their order,
// their headers and their values.
Expected Of(const std::vector<SummaryRowText>& rows) {
    Expected e;
    for (const SummaryRowText& r : rows)
        e.emplace_back(r.header, r.value);
    return e;
}

TEST_F(SummaryRows, RecordRowsByModeAndUnits) {
    SummaryRecords records;
    // The rate row is worked out from the first two counts, 2 / 8 = 25%. The third count, 5, is
    // shown as it is after the rate.
    records.counts[0] = 8, records.counts[1] = 2, records.counts[2] = 5;
    // Each mode reads these four figures in its own way. Mode 2 shows figure 1 before figure 0,
    // and mode 1 drops the fraction of figure 0, so 100.7 gives "100" and not "101".
    records.figures[0] = 100.7f, records.figures[1] = 12.25f, records.figures[2] = 100.0f,
    records.figures[3] = 10.0f;
    // These four rows come first in every mode and do not depend on the units, so they are written
    // once and put in front of each case's own rows.
    const Expected counts = {{0x76D8A40D, "8"}, {0xF418F5E0, "2"}, {0x8B0E1E1A, "25%"}, {0x9926797D, "5"}};
    const struct {
        int mode;
        bool metric;
        Expected rows;
    } cases[] = {
        {0, true, {{0xCAE8154B, "100.70"}, {0xD8E70911, "12.25"}}},
        {0, false, {{0x19AB45A2, "100.70"}, {0xCAE81DCD, "12.25"}}},
        {1, false, {{0xD78F6A4D, "100"}, {0xC6B617AF, "12.3 pts"}}},
        // The trap speed and the distance in feet are converted for metric.
        {2,
         true,
         {{0xE27184C1, "12.25"}, {0x82EA5842, "100.70"}, {0xD86A97A2, "160.9 km/h"}, {0x9DD70B0E, "3.0 m"}}},
        {2,
         false,
         {{0xE27184C1, "12.25"}, {0x398A5109, "100.70"}, {0xD86A97A2, "100.0 mph"}, {0x9DD70B0E, "10.0 ft"}}},
        {3,
         false,
         {{0x43AC9BBE, "100.7 mph"},
          {0xB29FE13A, "12.3 mph"},
          {0xCAE81DCD, "100.00"},
          {0xAA8CAC29, "10.00"}}},
        // Any other mode shows the speed rows.
        {7,
         true,
         {{0x43AC9BBE, "162.1 km/h"},
          {0xB29FE13A, "19.7 km/h"},
          {0xD8E70911, "100.00"},
          {0x10193B92, "10.00"}}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the message names the mode and units
    // that failed.
    for (const auto& c : cases) {
        std::vector<SummaryRowText> rows;
        BuildSummaryRecordRows(records, c.mode, c.metric, false, rows);
        Expected want = counts;
        want.insert(want.end(), c.rows.begin(), c.rows.end());
        EXPECT_EQ(Of(rows), want) << "mode " << c.mode << (c.metric ? " metric" : " imperial");
    }

    // Online: every count "{0:f.0}", the rate too; no races, no rate.
    SummaryRecords none;
    // Three in the second count with no races would divide by zero in the rate, so the expected
    // rate is "0". Online it also carries no percent sign.
    none.counts[1] = 3;
    std::vector<SummaryRowText> online;
    BuildSummaryRecordRows(none, 1, false, true, online);
    EXPECT_EQ(Of(online), (Expected{{0x76D8A40D, "0"},
                                    {0xF418F5E0, "3"},
                                    {0x8B0E1E1A, "0"},
                                    {0x9926797D, "0"},
                                    {0xD78F6A4D, "0"},
                                    {0xC6B617AF, "0.0 pts"}}));
}

TEST_F(SummaryRows, PerformanceRowsByModeAndUnits) {
    SummaryPerformance car;
    // The figures are held in imperial units, and metric rows are converted from them: 3000 lb x
    // 0.4536 = 1,361 kg, and 10 lb/hp gives 4.54 kg/hp. The red line is the same in both.
    car.horsepower = 300, car.horsepowerRpm = 6500, car.peakTorque = 100, car.peakTorqueRpm = 4000;
    car.weightPounds = 3000, car.weightToPower = 10, car.redLine = 7200;
    car.time0To60 = 4.5f, car.time0To100 = 10, car.distance60To0Feet = 100;
    car.maxGs60 = 1.1f, car.maxGs100 = 0.95f;
    car.timeQuarterMile = 12.5f, car.time60Feet = 1.75f, car.speedQuarterMile = 110;
    // The last row of modes 3 and 4 is a sum, the time from 0 to 100 plus the time from 100 to 0:
    // 10 + 4 = 14.00.
    car.topSpeed = 180, car.time70To150 = 20, car.time100To0 = 4;
    const Expected imperial = {
        {0x69F82984, "3,000 lb"}, {0x8F13C624, "10.00 lb/hp"}, {0xEAA1410A, "7,200 rpm"}};
    const Expected metric = {{0x69F82984, "1,361 kg"}, {0x8F13C624, "4.54 kg/hp"}, {0xEAA1410A, "7,200 rpm"}};
    const struct {
        int mode;
        bool metric;
        // Set for each case to reach the 150 limit, which is compared in mph before any
        // conversion: 149 mph is shown as 239.8 km/h and still gets "N/A".
        float topSpeed;
        Expected rows;
    } cases[] = {
        {0, false, 180, {{0x0D33B129, "4.50"}, {0x2F7DFA34, "10.00"}, {0xE1081DCB, "100.0 feet"}}},
        {0, true, 180, {{0x2F7DF1B2, "4.50"}, {0x3D7CE578, "10.00"}, {0x88B25754, "30.5 m"}}},
        {1, true, 180, {{0xDC067528, "0.95g@160km/h"}, {0xF389B63A, "1.10g@100km/h"}}},
        {1, false, 180, {{0xDC067528, "0.95g@100mph"}, {0xF389B63A, "1.10g@60mph"}}},
        {2, true, 180, {{0xC3F016E8, "12.50"}, {0x7672C3C9, "1.75"}, {0x96979837, "177.0 km/h"}}},
        {2, false, 180, {{0xC3F016E8, "12.50"}, {0xADB41110, "1.75"}, {0x96979837, "110.0 mph"}}},
        {3, false, 180, {{0x8F415DB3, "180.0 mph"}, {0xAA8CAC29, "20.00"}, {0x04E0EA23, "14.00"}}},
        // Slower than 150: no 70-150 time. Mode 4 is the speed page.
        {4, true, 149, {{0x8F415DB3, "239.8 km/h"}, {0x10193B92, "N/A"}, {0x8E6BDEE7, "14.00"}}},
        {5, false, 180, {}},
    };
    for (const auto& c : cases) {
        // A copy, so the top speed of one case does not carry over into the next.
        SummaryPerformance shown = car;
        shown.topSpeed = c.topSpeed;
        std::vector<SummaryRowText> rows;
        BuildSummaryPerformanceRows(shown, c.mode, c.metric, rows);
        // The three shared rows keep their headers in both units and differ only in value, while
        // several rows of the modes change their header as well. Mode 5 adds nothing, so these
        // three are its whole page.
        Expected want = c.metric ? metric : imperial;
        want.insert(want.end(), c.rows.begin(), c.rows.end());
        EXPECT_EQ(Of(rows), want) << "mode " << c.mode << (c.metric ? " metric" : " imperial");
    }
    EXPECT_EQ(SummaryPowerText(car), "300 hp @ 6,500");
    // 100 ft-lb x 1.356 = 135.6, shown as 136 Nm. The engine speed after the @ is not converted.
    EXPECT_EQ(SummaryTorqueText(car, true), "136 Nm @ 4,000");
    EXPECT_EQ(SummaryTorqueText(car, false), "100 ft-lb @ 4,000");
}

} // namespace
