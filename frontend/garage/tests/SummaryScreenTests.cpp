// The garage's blueprint summary screen under the summary flow: the records
// page of the session's blueprint, the performance page, the online page
// from the statistics request, the toggles and the row count's message.
#include "frontend/garage/FEBlueprintSummaryScreen.h"
#include "frontend/garage/tests/GarageFixture.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/common/tests/TestLanguageStrings.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "tools/mkdata/GaragePackagesSample.h"

#include "frontend/dal/DALOnlineStats.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Garage;

// Messages the screen sent, oldest first. It outlives the fixture, so SetUp empties it for each
// test.
std::vector<std::string> gSent;

// Keeps the real summary screen but stores its package messages in gSent instead of passing them
// on, so a test can check which list layout the screen asked for.
class RecordingSummary final : public FEBlueprintSummary {
public:
    using FEBlueprintSummary::FEBlueprintSummary;

protected:
    void SendToPackage(const char* message) override { gSent.push_back(message); }
};

// Runs the real summary screen on a sample package, with the session on blueprint 0 of the
// fixture's car. The engine has to exist before the screen, which takes its package pointer from
// it, and TearDown undoes the steps in the opposite order.
class SummaryScreen : public GarageTest::GarageCar {
protected:
    void SetUp() override {
        GarageCar::SetUp();
        EventSys::InitQueues();
        gSent.clear();
        const char* p = FEBlueprintSummary::kPackage;
        // The image is stored under the package's name before PushPackage asks for that package.
        records.images[p] = SampleData::BlueprintSummaryPackage();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
        screen =
            std::make_unique<RecordingSummary>(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
        CustomizeSession::Get().Begin(handle, 0);
        FECustomizationRecord& r = Record();
        // The blueprint type becomes the subject's mode, so 2 selects the drag rows on the pages.
        r.mBlueprints[0].mBlueprintType = 2; // drag
        // Three counts, then four figures. The two times differ so that a swap would show: the
        // drag rows put the second, 11.75, before the first, 12.50.
        r.mStats[0] = {4, 1, 2, {12.5f, 11.75f, 100.0f, 10.0f}};
    }
    void TearDown() override {
        // The screen goes before the engine that owns the package it was built with.
        screen.reset();
        cFEng::DestroyFEng();
        EventSys::InitQueues();
        GarageCar::TearDown();
    }
    // Fills the row number into the object's name and reads the text of that object. Object names
    // count from 1, so the row at index 10 is read with n = 11.
    std::string Text(const char* format, int n) {
        char name[32];
        std::snprintf(name, sizeof name, format, n);
        return screentest::TextOf(FEngFindObject(FEBlueprintSummary::kPackage, FEHashUpper(name)));
    }
    // Returns the label's language hash, not its text, so the toggle's wording needs no entry in
    // the strings table. 0 means the object was not found.
    uint32_t Toggle() {
        const FEObject* o = FEngFindObject(FEBlueprintSummary::kPackage, FEHashUpper("PC_TOGGLE_DATA_1"));
        return o != nullptr ? static_cast<const FEString*>(o)->languageHash : 0;
    }

    // Declared before the Scoped object that refers to it, so it is built first and destroyed
    // last. The same holds for pages and pagesInstalled below.
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    flowtest::Strings strings{{{0x76D8A40Du, "RACES"},
                               {0xD86A97A2u, "TRAP"},
                               {0x1141B47Du, "{0:f.0}%"},
                               {0xDEDF6E62u, "{0:f.2}"},
                               {0x199F9378u, "{0:f.1} mph"},
                               {0x76A976ADu, "{0:f.1} ft"}}};
    GarageSummaryPages pages;
    BlueprintSummaryPagesService::Scoped pagesInstalled{pages};
    flowtest::Parent parent;
    std::unique_ptr<FEBlueprintSummary> screen;
};

TEST_F(SummaryScreen, PagesOfTheSessionsBlueprint) {
    FEBlueprintSummarySubject subject;
    pages.FillSubject(-1, 0, subject);
    EXPECT_EQ(subject.mode, 2);
    EXPECT_FALSE(subject.hasOnlineRecords);
    // The subject is a snapshot: setting the name state of blueprint 0 shows in hasOnlineRecords
    // only after FillSubject runs again.
    Record().mNameState[0] = 1;
    pages.FillSubject(-1, 0, subject);
    EXPECT_TRUE(subject.hasOnlineRecords);
    EXPECT_EQ(pages.ScreenPackage(), std::string(FEBlueprintSummary::kPackage));
    FEBlueprintSummaryStateManager flow(&parent, subject);

    // Entering shows the car, then the performance page.
    flow.SetSubState(1);
    flow.OnActivate();
    EXPECT_EQ(flow.GetSubState(), 2);
    EXPECT_EQ(Toggle(), SummaryKeys::kPerformanceToggle);
    // Drops what was sent on entering, because the check below compares the whole list with a
    // single "STATS_OFF".
    gSent.clear();

    // The records page: two title rows, the four counts, the drag rows.
    flow.SetSubState(3);
    // 2 titles + 4 counts + 4 drag rows = 10, one short of the full list, so the page sends
    // "STATS_OFF". The first count is therefore in row 3.
    ASSERT_EQ(flow.Rows().size(), 10u);
    EXPECT_EQ(Text("HEADER_DATA_%d", 3), "RACES");
    EXPECT_EQ(Text("DATA_%d", 3), "4");
    EXPECT_EQ(Text("DATA_%d", 4), "1");
    EXPECT_EQ(Text("DATA_%d", 5), "25%");
    EXPECT_EQ(Text("DATA_%d", 6), "2");
    EXPECT_EQ(Text("DATA_%d", 7), "11.75");
    EXPECT_EQ(Text("DATA_%d", 8), "12.50");
    EXPECT_EQ(Text("HEADER_DATA_%d", 9), "TRAP");
    EXPECT_EQ(Text("DATA_%d", 9), "100.0 mph");
    EXPECT_EQ(Text("DATA_%d", 10), "10.0 ft");
    EXPECT_EQ(Toggle(), SummaryKeys::kRecordsToggle);
    EXPECT_EQ(gSent, std::vector<std::string>{"STATS_OFF"});

    // The performance page: weight, weight to power, red line, the drag rows.
    flow.SetSubState(2);
    // 2 titles + 3 shared rows + 3 drag rows = 8.
    EXPECT_EQ(flow.Rows().size(), 8u);
    EXPECT_EQ(Toggle(), SummaryKeys::kPerformanceToggle);

    // Eleven rows or more: the full list.
    std::vector<std::unique_ptr<FEBlueprintSummaryRow>> rows;
    for (int i = 0; i < 11; ++i)
        rows.push_back(std::make_unique<FEBlueprintSummaryRow>());
    // Only the eleventh row gets an extra text, which shows that the last row is filled in too.
    std::snprintf(rows[10]->extra, sizeof rows[10]->extra, "Ann");
    screen->ShowRows(rows);
    EXPECT_EQ(gSent.back(), "STATS_ON");
    EXPECT_EQ(Text("SHARED_GAMERTAG_%d", 11), "Ann");

    // Without the screen the flow builds nothing.
    screen.reset();
    // The flow is still alive here and is destroyed after its screen. TearDown resets the screen
    // again, which does nothing on an empty pointer.
    EXPECT_EQ(pages.ScreenPackage(), nullptr);
}

// A summary opened away from the garage (the hub's car action names its
// own car and slot) reads that car's records and performance, not those of
// the car the garage's session holds.
TEST_F(SummaryScreen, PagesReadTheSubjectsCarNotTheSessions) {
    FEPlayerCarEntry* other = db->CreateCustomizableCar(0);
    ASSERT_NE(other, nullptr);
    FECustomizationRecord* record = other->GetCustomization();
    ASSERT_NE(record, nullptr);
    // Slot 1 of a second car, so both the car and the slot differ from the session's. Reading the
    // session by mistake would show 4 races instead of 9.
    record->mBlueprints[1].mBlueprintType = 2; // drag
    record->mStats[1] = {9, 3, 5, {21.5f, 20.25f, 130.0f, 30.0f}};
    FEBlueprintSummarySubject subject;
    // Filled by hand, because FillSubject would take the session's car and blueprint.
    subject.blueprint = record->mBlueprints[1];
    subject.carKey = other->mVehicleKey;
    subject.mode = 2;
    subject.carHandle = other->mHandle;
    subject.slot = 1;
    FEBlueprintSummaryStateManager flow(&parent, subject);
    flow.SetSubState(1);
    flow.OnActivate();
    flow.SetSubState(3);
    ASSERT_EQ(flow.Rows().size(), 10u);
    EXPECT_EQ(Text("DATA_%d", 3), "9");
    EXPECT_EQ(Text("DATA_%d", 4), "3");
    EXPECT_EQ(Text("DATA_%d", 7), "20.25");
    EXPECT_EQ(Text("DATA_%d", 8), "21.50");
    EXPECT_EQ(Text("DATA_%d", 9), "130.0 mph");
    EXPECT_EQ(Text("DATA_%d", 10), "30.0 ft");

    // The garage's own summary still shows the session's car.
    FEBlueprintSummarySubject own;
    // FillSubject still answers with the session's handle and slot 0, so the flow opened for the
    // other car has not changed the session.
    pages.FillSubject(-1, 0, own);
    EXPECT_EQ(own.carHandle, int32_t(handle));
    EXPECT_EQ(own.slot, 0);
}

TEST_F(SummaryScreen, OnlinePageReadsTheStatisticsRequest) {
    FEBlueprintSummarySubject subject;
    pages.FillSubject(-1, 0, subject);
    DALOnlineStats::GetBlueprintStatsCommand stats("12345");
    // The same layout as the stored statistics: three counts, then four figures. 4 of 10 gives the
    // rate "40", and the second time, 11.00, is again shown first.
    const float values[7] = {10, 4, 1, 12.0f, 11.0f, 120.0f, 50.0f};
    for (int i = 0; i < 7; ++i)
        stats.mValues[i] = values[i];
    std::vector<std::unique_ptr<FEBlueprintSummaryRow>> rows;
    // Called without a flow, so the result has only the 4 counts and 4 drag rows, with no titles
    // in front. Page 2 is the online page here, whereas sub-state 2 of the flow is the performance
    // page.
    pages.BuildPage(2, subject, &stats, rows);
    std::vector<std::string> shown;
    for (const auto& r : rows)
        shown.push_back(r->value);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"10", "4", "40", "1", "11.00", "12.00", "120.0 mph", "50.0 ft"}));
    EXPECT_EQ(Toggle(), SummaryKeys::kOnlineToggle);
}

} // namespace
