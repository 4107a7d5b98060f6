// The dyno screen: the configuration's rows for each race mode and unit
// choice, the measured rows that replace the placeholders, and the screen's
// run: the run switches, the results on the dyno port, the hidden rows and
// what its going resets.
#include "frontend/garage/DynoRows.h"
#include "frontend/garage/FEDyno.h"
#include "frontend/garage/tests/GarageFixture.h"
#include "frontend/screens/common/tests/TestLanguageStrings.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "tools/mkdata/GaragePackagesSample.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/GameClock.h"
#include "vehicle/engine/DynoSettings.h"
#include "vehicle/performance/PerformanceMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Garage;
using namespace Garage::DynoKeys;

// Short name for the tables below. A row with this format has no figure yet, so it has to carry no
// values either.
constexpr uint32_t P = kPlaceholder;

// Sample figures for one car. Metrics and ratings that Get doesn't set stay zero. The two ratings
// differ (0.5 and 0.25), so a row that reads the wrong one shows a wrong figure.
struct Configuration {
    float values[Physics::kNumMetrics] = {};
    float ratings[Physics::kNumMetrics] = {};
    // Writes the same figures at each call, so the loops below may call it once per case. The mass
    // of 1400 is in kilograms, and 7200 is the figure expected in row 4.
    DynoConfiguration Get() {
        values[Physics::HORSEPOWER] = 300, values[Physics::HORSEPOWERRPM] = 6500;
        values[Physics::PEAKTORQUE] = 280, values[Physics::PEAKTORQUERPM] = 4200;
        values[Physics::WEIGHT_TO_POWER_RATIO] = 10;
        ratings[Physics::MAX_GS_60_MPH] = 0.5f, ratings[Physics::MAX_GS_100_MPH] = 0.25f;
        return {values, ratings, 1400.0f, 7200.0f};
    }
};

// Header and format of rows 5-8 (0 for an unused row).
struct ModeRows {
    int mode;
    bool metric;
    // Number of the page's layout; the screen test sees set 7 go out as the message SET_7.
    int set;
    // A case may list fewer than four entries: the rest become 0, which marks those rows as
    // unused.
    uint32_t header[4], format[4];
};

// Compares rows 5 to 8 of a built page with one case. Rows 0 to 4 are the same figures in each
// mode and have their own test.
void ExpectModeRows(const DynoPage& page, const ModeRows& c) {
    for (int i = 0; i < 4; ++i) {
        const DynoRow& row = page.rows[5 + i];
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.metric ? " M" : " I") << " row " << 5 + i);
        EXPECT_EQ(row.used, c.header[i] != 0);
        // Nothing is expected of the header and format of an unused row, so they aren't compared.
        if (!row.used) continue;
        EXPECT_EQ(row.header, c.header[i]);
        EXPECT_EQ(row.format, c.format[i]);
        if (row.format == P || row.format == kNoTopSpeedRun) {
            EXPECT_EQ(row.count, 0);
        }
    }
}

// Before a run only the figures worked out from the configuration are there: both drift rows and
// the last grip row. The other mode rows show the placeholder, and some headers change with the
// unit.
TEST(DynoRows, RowsBeforeTheRunByModeAndUnits) {
    const ModeRows cases[] = {
        {1, true, 5, {0xF389B63A, 0xDC067528}, {0x68A858A2, 0x68A858A2}},
        {1, false, 5, {0xF389B63A, 0xDC067528}, {0x68A86124, 0x68A86124}},
        {2, true, 6, {0xE27184C1, 0x82EA5842, 0xD86A97A2}, {P, P, P}},
        {2, false, 6, {0xE27184C1, 0xADB41110, 0xD86A97A2}, {P, P, P}},
        {3, true, 7, {0xC4607DD2, 0x3D7CE578, 0xF197CDB9, 0x8E6BDEE7}, {P, P, P, P}},
        {3, false, 7, {0xC4607DD2, 0x2F7DFA34, 0xA1DE1570, 0x04E0EA23}, {P, P, P, P}},
        {0, true, 7, {0x2F7DF1B2, 0x3D7CE578, 0x88B25754, 0x131E9BA6}, {P, P, P, 0x365745A8}},
        {0, false, 7, {0x0D33B129, 0x2F7DFA34, 0x32B04442, 0x131E9BA6}, {P, P, P, 0x365745A8}},
        // Any other mode is grip.
        {9, false, 7, {0x0D33B129, 0x2F7DFA34, 0x32B04442, 0x131E9BA6}, {P, P, P, 0x365745A8}},
    };
    Configuration config;
    for (const ModeRows& c : cases) {
        DynoPage page;
        BuildDynoSpecifications(config.Get(), c.mode, c.metric, page);
        EXPECT_EQ(page.set, c.set) << c.mode;
        ExpectModeRows(page, c);
        // Row 9 is the tenth row; the screen test finds its objects, numbered 10, hidden.
        EXPECT_FALSE(page.rows[9].used);
    }

    // The drift rows: lateral grip from the ratings at two speeds.
    DynoPage drift;
    BuildDynoSpecifications(config.Get(), 1, true, drift);
    // A rating of 0.5 gives 0.1525 + 0.75 = 0.9025. The second speed has its own scale: 0.25 gives
    // 0.075 + 0.85 = 0.925.
    EXPECT_FLOAT_EQ(drift.rows[5].values[0].f, 0.5f * 0.305f + 0.75f);
    // The second value is the speed as an integer, hence the read through i. 60 and 100 mph appear
    // as the round figures 100 and 160 in metric, not as exact conversions.
    EXPECT_EQ(drift.rows[5].values[1].i, 100);
    EXPECT_FLOAT_EQ(drift.rows[6].values[0].f, 0.25f * 0.3f + 0.85f);
    EXPECT_EQ(drift.rows[6].values[1].i, 160);
    BuildDynoSpecifications(config.Get(), 1, false, drift);
    EXPECT_EQ(drift.rows[5].values[1].i, 60);
    EXPECT_EQ(drift.rows[6].values[1].i, 100);
    // LastUsed gives an index, not a count: rows 0 to 4 and the two drift rows make seven rows,
    // the last at 6.
    EXPECT_EQ(drift.LastUsed(), 6);
    DynoPage grip;
    BuildDynoSpecifications(config.Get(), 0, false, grip);
    // Grip shows the lateral grip at the lower speed too, with the same formula as drift row 5,
    // but in row 8.
    EXPECT_FLOAT_EQ(grip.rows[8].values[0].f, 0.5f * 0.305f + 0.75f);
}

TEST(DynoRows, FigureRowsConvertOnlyWhatEachUnitNeeds) {
    Configuration config;
    // Torque and ratio come in imperial units and the mass in metric, so each unit choice converts
    // only what differs: metric turns 280 into 379.624 and 10 into 4.5359, imperial turns 1400
    // into 3086.44.
    const struct {
        bool metric;
        uint32_t torqueFormat, massFormat, ratioFormat;
        float torque, mass, ratio;
    } cases[] = {
        {true, 0xCF4D0EE3, 0x2B3D8945, 0xFABFB535, 280 * 1.3558f, 1400.0f, 10 * 0.45359f},
        {false, 0x62B4B1C0, 0x084A1A74, 0xD71BEF84, 280.0f, 1400 * 2.2046f, 10.0f},
    };
    for (const auto& c : cases) {
        DynoPage page;
        BuildDynoSpecifications(config.Get(), 2, c.metric, page);
        const DynoRow* r = page.rows;
        EXPECT_EQ(r[0].header, 0x98963E95u);
        EXPECT_EQ(r[0].format, 0x78B9E1D8u);
        EXPECT_EQ(r[0].count, 2);
        // Power and its engine speed are the same in both units, and so is the format.
        EXPECT_FLOAT_EQ(r[0].values[0].f, 300.0f);
        EXPECT_FLOAT_EQ(r[0].values[1].f, 6500.0f);
        EXPECT_EQ(r[1].header, 0xFC746667u);
        EXPECT_EQ(r[1].format, c.torqueFormat);
        EXPECT_FLOAT_EQ(r[1].values[0].f, c.torque);
        // Only the torque is converted; the engine speed beside it stays as it is.
        EXPECT_FLOAT_EQ(r[1].values[1].f, 4200.0f);
        EXPECT_EQ(r[2].header, 0x69F82984u);
        EXPECT_EQ(r[2].format, c.massFormat);
        EXPECT_FLOAT_EQ(r[2].values[0].f, c.mass);
        EXPECT_EQ(r[3].header, 0x8F13C624u);
        EXPECT_EQ(r[3].format, c.ratioFormat);
        EXPECT_FLOAT_EQ(r[3].values[0].f, c.ratio);
        EXPECT_EQ(r[4].header, 0xEAA1410Au);
        EXPECT_EQ(r[4].format, 0xE0F0F842u);
        EXPECT_FLOAT_EQ(r[4].values[0].f, 7200.0f);
    }
}

// One run's measurements, with only the top speed left to the caller. Speeds are in mph and the
// distance in metres, as the conversions expected below show. All the fixed figures differ, so a
// row filled from the wrong field fails.
Hermes::MDynoResults Results(float topSpeed) {
    Hermes::MDynoResults m;
    m.TopSpeed = topSpeed;
    m.Time0To60 = 4.5f;
    m.Time0To100 = 10.0f;
    m.Distance60To0 = 40.0f;
    m.Time100To0 = 4.0f;
    m.Time70To150 = 20.0f;
    m.Time60Ft = 1.9f;
    m.TimeQuarterMile = 12.5f;
    m.SpeedQuarterMile = 110.0f;
    return m;
}

// Runs the two steps in the order the screen needs: the page is built first, then the results
// replace its placeholders.
TEST(DynoRows, MeasuredRowsByMode) {
    Configuration config;
    const float nan = std::nanf("");
    // The last figure of mode 3 is a sum: 10 seconds up to 100 and 4 seconds back to 0 give 14. In
    // metric a speed of 110 becomes about 177.02, and in imperial a distance of 40 becomes
    // 131.232.
    const struct {
        int mode;
        bool metric;
        float topSpeed;
        uint32_t header[4], format[4];
        float value[4];
    } cases[] = {
        {2,
         true,
         170,
         {0xE27184C1, 0x82EA5842, 0xD86A97A2},
         {kNumber, kNumber, kSpeedMetric},
         {12.5f, 1.9f, 110 * 1.60931f}},
        {2,
         false,
         170,
         {0xE27184C1, 0xADB41110, 0xD86A97A2},
         {kNumber, kNumber, kSpeedImperial},
         {12.5f, 1.9f, 110}},
        {3,
         false,
         170,
         {0xC4607DD2, 0x2F7DFA34, 0xA1DE1570, 0x04E0EA23},
         {kSpeedImperial, kNumber, kNumber, kNumber},
         {170, 10, 20, 14}},
        {3,
         true,
         170,
         {0xC4607DD2, 0x3D7CE578, 0xF197CDB9, 0x8E6BDEE7},
         {kSpeedMetric, kNumber, kNumber, kNumber},
         {170 * 1.60931f, 10, 20, 14}},
        // Slower than 150: no 70-150 time.
        {3,
         false,
         149.9f,
         {0xC4607DD2, 0x2F7DFA34, 0xA1DE1570, 0x04E0EA23},
         {kSpeedImperial, kNumber, kNoTopSpeedRun, kNumber},
         {149.9f, 10, 0, 14}},
        // The results' imperial braking header is not the one shown before the run.
        {0,
         false,
         170,
         {0x0D33B129, 0x2F7DFA34, 0xE1081DCB, 0x131E9BA6},
         {kNumber, kNumber, kDistanceImperial, 0x365745A8},
         {4.5f, 10, 40 * 3.2808f, 0.5f * 0.305f + 0.75f}},
        {0,
         true,
         170,
         {0x2F7DF1B2, 0x3D7CE578, 0x88B25754, 0x131E9BA6},
         {kNumber, kNumber, kDistanceMetric, 0x365745A8},
         {4.5f, 10, 40, 0.5f * 0.305f + 0.75f}},
        // A top speed that is no number: the placeholder, no 70-150 verdict.
        {3,
         false,
         nan,
         {0xC4607DD2, 0x2F7DFA34, 0xA1DE1570, 0x04E0EA23},
         {P, kNumber, P, kNumber},
         {0, 10, 0, 14}},
    };
    for (const auto& c : cases) {
        DynoPage page;
        BuildDynoSpecifications(config.Get(), c.mode, c.metric, page);
        // Works on the page built just above and touches only measured rows: grip's row 8 keeps
        // the lateral grip of 0.9025 from the configuration.
        ApplyDynoResults(Results(c.topSpeed), c.mode, c.metric, page);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << c.mode << " top " << c.topSpeed << " row " << 5 + i);
            const DynoRow& row = page.rows[5 + i];
            EXPECT_EQ(row.used, c.header[i] != 0);
            if (c.header[i] == 0) continue;
            EXPECT_EQ(row.header, c.header[i]);
            EXPECT_EQ(row.format, c.format[i]);
            if (c.format[i] == P || c.format[i] == kNoTopSpeedRun) {
                EXPECT_EQ(row.count, 0);
            } else {
                // The tolerance leaves room for rounding in the unit conversions.
                EXPECT_NEAR(row.values[0].f, c.value[i], 1e-3f);
            }
        }
    }

    // Drift: the measurements change nothing.
    DynoPage before, after;
    BuildDynoSpecifications(config.Get(), 1, true, before);
    after = before;
    ApplyDynoResults(Results(170), 1, true, after);
    // Comparing the bytes covers the whole page, not just the mode's rows.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

    // Figures that are no numbers show the placeholder.
    Hermes::MDynoResults broken = Results(170);
    // Each figure is judged alone: the time in row 5 and the speed in row 7 fall back to the
    // placeholder, while the good 60 ft time between them still shows.
    broken.TimeQuarterMile = std::numeric_limits<float>::infinity();
    broken.SpeedQuarterMile = nan;
    DynoPage drag;
    BuildDynoSpecifications(config.Get(), 2, false, drag);
    ApplyDynoResults(broken, 2, false, drag);
    EXPECT_EQ(drag.rows[5].format, P);
    EXPECT_EQ(drag.rows[6].format, kNumber);
    EXPECT_EQ(drag.rows[7].format, P);
}

// ---- the screen

using flowtest::Strings;

// Counts what the screen asks of the simulation instead of driving a car. A lastFlag of -1 means
// no vehicle was asked for.
class Simulation final : public DynoSimulation {
public:
    bool CreateDynoVehicle(const Attrib::Instance&, const RideInfo&, int flag) override {
        ++created;
        lastFlag = flag;
        return true;
    }
    void DynoEnded() override { ++ended; }
    int created = 0, ended = 0, lastFlag = -1;
};

// Kept outside the screen so that the messages can be read through a plain FEDyno pointer and
// outlive the screen. Being shared, it is cleared in SetUp.
std::vector<std::string> gSent;

class RecordingDyno final : public FEDyno {
public:
    using FEDyno::FEDyno;

protected:
    // Notes the message and still passes it on, so the package reacts as it would without the
    // recording.
    void SendToPackage(const char* message) override {
        gSent.push_back(message);
        FEDyno::SendToPackage(message);
    }
};

class DynoScreen : public GarageTest::GarageCar {
protected:
    // The package image goes into the records before the push, and the engine is updated at once
    // so that Open finds the package. The blueprint's type is set to the same mode 3 that the test
    // gives its car.
    void SetUp() override {
        GarageCar::SetUp();
        EventSys::InitQueues();
        gSent.clear();
        records.images[FEDyno::kPackage] = SampleData::DynoPackage();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(FEDyno::kPackage, 0);
        cFEng::Get()->UpdateEngineNow();
        CustomizeSession::Get().Begin(handle, 0);
        Record().mBlueprints[0].mBlueprintType = 3; // speed
    }
    // The screen goes first, while the engine and the package it was built on still exist; as a
    // member it would otherwise outlive both.
    void TearDown() override {
        screen.reset();
        cFEng::DestroyFEng();
        EventSys::InitQueues();
        GarageCar::TearDown();
    }
    // The number is the one in the object's name, which starts at 1, unlike the row index. Names
    // of 32 characters or more would be cut and hash to something else.
    FEObject* Object(const char* format, int n) {
        char name[32];
        std::snprintf(name, sizeof name, format, n);
        return FEngFindObject(FEDyno::kPackage, FEHashUpper(name));
    }
    // Takes a row index: row 5 reads DATA_6.
    std::string Data(int row) { return screentest::TextOf(Object("DATA_%d", row + 1)); }
    void Open() {
        screen = std::make_unique<RecordingDyno>(
            ScreenConstructorData{FEDyno::kPackage, cFEng::Get()->FindPackage(FEDyno::kPackage), 0});
    }

    // The order matters: members are destroyed in reverse, so each Scoped goes before the service
    // it installed.
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    Simulation simulation;
    DynoSimulationService::Scoped simulationInstalled{simulation};
    std::unique_ptr<FEDyno> screen;
};

TEST_F(DynoScreen, RunShowsPlaceholdersUntilTheResultsArrive) {
    // These are the texts behind the format keys, so the rows can be checked as drawn: two
    // decimals for times, none for speeds.
    Strings strings({{kPlaceholder, "--"},
                     {kNumber, "{0:f.2}"},
                     {kSpeedImperial, "{0:f.0} mph"},
                     {kNoTopSpeedRun, "N/A"}});
    Open();
    EXPECT_EQ(FEDyno::Live(), screen.get());
    DALCarListEntry car;
    car.mHandle = handle;
    car.mMode = 3;
    screen->Setup(car);

    EXPECT_EQ(screen->GetMode(), 3);
    EXPECT_NE(screen->GetSubscription(), 0u);
    EXPECT_EQ(simulation.created, 0) << "the fixture car has no physics to drive";
    EXPECT_EQ(Physics::GetDynoSettings().testKind, 3);
    EXPECT_TRUE(Physics::GetDynoSettings().testRunning);
    // Both clock switches are global. The run sets them and the arrival of the results clears
    // them, without waiting for the screen to go.
    EXPECT_TRUE(GameClock::FastSimulation);
    EXPECT_TRUE(GameClock::KeepDrawing);
    EXPECT_EQ(gSent, (std::vector<std::string>{"LOADING", "SET_7"}));
    for (int row = 5; row <= 8; ++row)
        EXPECT_EQ(Data(row), "--") << row;
    // Here 10 is the number in the name, so this is the unused row 9; DATA_9 below is row 8, which
    // mode 3 uses.
    EXPECT_FALSE(screentest::Shown(Object("DATA_%d", 10)));
    EXPECT_FALSE(screentest::Shown(Object("HEADER_DATA_%d", 10)));
    EXPECT_TRUE(screentest::Shown(Object("DATA_%d", 9)));
    EXPECT_FALSE(screentest::Shown(FEngFindObject(FEDyno::kPackage, FEHashUpper("TORQUE_DATA"))));
    EXPECT_FALSE(screentest::Shown(FEngFindObject(FEDyno::kPackage, 0x2E9FFD15u)));

    // A top speed of 140 is below 150, so row 7 reads N/A, while the other three rows still get
    // their figures.
    Hermes::MDynoResults results = Results(140.0f);
    results.Send(Hermes::Ports::kDyno);
    EXPECT_EQ(Data(5), "140 mph");
    EXPECT_EQ(Data(6), "10.00");
    EXPECT_EQ(Data(7), "N/A");
    EXPECT_EQ(Data(8), "14.00");
    EXPECT_FALSE(GameClock::FastSimulation);
    EXPECT_FALSE(GameClock::KeepDrawing);
    EXPECT_TRUE(Physics::GetDynoSettings().testRunning) << "the dynamometer stays until the screen goes";
    EXPECT_EQ(gSent.back(), "LOADING_DONE");

    gSent.clear();
    // Destroying the screen is what ends the run: it gives up its place as the live screen, ends
    // the simulation once and puts the global settings back.
    screen.reset();
    EXPECT_EQ(FEDyno::Live(), nullptr);
    EXPECT_EQ(simulation.ended, 1);
    EXPECT_FALSE(Physics::GetDynoSettings().testRunning);
    EXPECT_EQ(Physics::GetDynoSettings().testKind, Physics::DynoSettings::kFullProgramme);
    // No handler is left on the port.
    EXPECT_EQ(results.Send(Hermes::Ports::kDyno), 0);
}

} // namespace
