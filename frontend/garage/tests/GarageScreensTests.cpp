// The showroom screen, the my-cars row and the debug customise screen over
// packages of their own objects.
#include "frontend/garage/FECarLot.h"
#include "frontend/garage/FeMyCarsManager.h"
#include "frontend/garage/tests/GarageFixture.h"
#include "frontend/screens/common/tests/TestLanguageStrings.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "tools/mkdata/GarageScreensSample.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace Garage;
using namespace GarageTest;

// Runs three garage screens against small packages holding objects those screens look up. SetUp
// builds one image per package into records, creates the engine, pushes the packages and updates
// once, after which a test can pass FindPackage's result to a screen's constructor. The tests then
// drive a screen through its public calls and read the outcome back from the package objects:
// text, language hash, visibility or current script. The images must be in records before the
// pushes, and the engine must exist before any screen does.
class GarageScreens : public GarageCar {
protected:
    void SetUp() override {
        GarageCar::SetUp();
        EventSys::InitQueues();
        screentest::PackageBuilder cars(kMyCarsPackage);
        // Five icons, EVENT_ICON_1 to EVENT_ICON_5; the my-cars test expects its slot count to
        // equal this number.
        for (int i = 1; i <= 5; ++i)
            cars.Image("EVENT_ICON_" + std::to_string(i));
        records.images[kMyCarsPackage] = cars.Build();
        screentest::PackageBuilder debug(kDebugCustomizePackage);
        // Both ends are included, so this adds seven text objects; the debug screen test checks
        // the first and the last of them.
        for (uint32_t h = 0x036DB742; h <= 0x036DB748; ++h)
            debug.Text(h);
        for (uint32_t h : {0xD28B9316u, 0xBF8BFF42u, 0xB271B295u, 0xDD51C8B0u, 0x03E40716u, 0x03E40717u})
            debug.Text(h);
        for (uint32_t h = 0x243F4B37; h <= 0x243F4B3C; ++h)
            debug.Text(h);
        debug.Image(0x17B1F254);
        records.images[kDebugCustomizePackage] = debug.Build();
        screentest::PackageBuilder lot(kCarLotPackage);
        // The icon needs both scripts, because the showroom test tells the two drift states apart
        // by which one is current.
        lot.Text("FONT_QRV_BODY_1").Image("MODE_ICON_DRIFT", {"ACTIVE", "INACTIVE"}).Text(0x5E74C695u);
        for (uint32_t h = 0x7767EBC4; h <= 0x7767EBC9; ++h)
            lot.Text(h);
        for (uint32_t h = 0x8ACE270A; h <= 0x8ACE270E; ++h)
            lot.Text(h);
        records.images[kCarLotPackage] = lot.Build();
        cFEng::CreateFEng();
        for (const char* p : {kMyCarsPackage, kDebugCustomizePackage, kCarLotPackage})
            cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the engine goes first, then the queues are reset, and the base
        // fixture is torn down last.
        cFEng::DestroyFEng();
        EventSys::InitQueues();
        GarageCar::TearDown();
    }
    std::string Text(const char* package, uint32_t object) {
        return screentest::TextOf(FEngFindObject(package, object));
    }
    // Collects the handles in row order, so a comparison checks order as well as content. The cast
    // is unchecked and relies on the row holding nothing but CarDatum entries.
    std::vector<int32_t> Handles(const FeMyCarsManager& screen) {
        std::vector<int32_t> out;
        for (int i = 0; i < screen.GetDatumCount(); ++i)
            out.push_back(static_cast<const CarDatum*>(screen.GetDatum(i))->GetHandle());
        return out;
    }

    // Reads the language hash instead of the shown text, so a label can be checked without a
    // string for it. A missing object gives 0; an object that is found must be an FEString, as the
    // cast is unchecked.
    uint32_t Label(const char* package, uint32_t object) {
        const FEObject* o = FEngFindObject(package, object);
        return o != nullptr ? static_cast<const FEString*>(o)->languageHash : 0;
    }

    // Must stay declared before recordsInstalled, which is built from a reference to it: members
    // are constructed in this order and destroyed in reverse. SetUp fills it after both exist.
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
};

TEST_F(GarageScreens, MyCarsListsTheCustomisableCarsAndKeepsTheSelection) {
    const int32_t second = db->CreateCustomizableCar(0)->mHandle;
    const int32_t third = db->CreateCustomizableCar(0)->mHandle;
    FeMyCarsManager screen(
        ScreenConstructorData{kMyCarsPackage, cFEng::Get()->FindPackage(kMyCarsPackage), 0});
    EXPECT_EQ(screen.GetSlotCount(), 5) << "one slot per icon";
    // The stock car of entry 0 is not customisable.
    EXPECT_EQ(Handles(screen), (std::vector<int32_t>{handle, second, third}));
    // Index 2 is the third car. The car added next lands behind it, so the same index must still
    // be selected after the rebuild.
    screen.SetSelection(2, -1);

    const int32_t fourth = db->CreateCustomizableCar(0)->mHandle;
    screen.NotificationMessage(FeMyCarsManager::kRebuildMessage, nullptr, 0, nullptr);
    EXPECT_EQ(Handles(screen), (std::vector<int32_t>{handle, second, third, fourth}));
    EXPECT_EQ(screen.GetSelectedIndex(), 2);
}

TEST_F(GarageScreens, DebugScreenLabelsAndHelp) {
    const char* p = kDebugCustomizePackage;
    FeDebugCarCustomizeScreen screen(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    EXPECT_EQ(Text(p, 0x036DB742), "CarName");
    EXPECT_EQ(Text(p, 0x036DB748), "BodyKitNum");
    EXPECT_EQ(Text(p, 0xDD51C8B0), "Material");
    EXPECT_EQ(Text(p, 0x03E40717), "Stock");
    // Built with the help shown.
    EXPECT_EQ(Text(p, 0x243F4B37), "Hide");
    EXPECT_EQ(Text(p, 0x243F4B38), "Install Part");
    EXPECT_EQ(Text(p, 0x243F4B3C), "Dump Preset Data");
    EXPECT_TRUE(screentest::Shown(FEngFindObject(p, 0x17B1F254)));
    // One toggle from the initial state must change both the first help line, from Hide to Help,
    // and the visibility of the image.
    screen.ToggleHelp();
    EXPECT_EQ(Text(p, 0x243F4B37), "Help");
    EXPECT_FALSE(screentest::Shown(FEngFindObject(p, 0x17B1F254)));
}

TEST_F(GarageScreens, ShowroomScreenTabsIconAndFigures) {
    // Formats for the position and torque texts only. The tab labels have no entry here, which is
    // why they are compared by hash.
    flowtest::Strings texts{{{0x483F6065u, "{0:d} of {1:d}"},
                             {0x62B4B1C0u, "{0:f.0} ft-lb @ {1:f.0}"},
                             {0xCF4D0EE3u, "{0:f.0} Nm @ {1:f.0}"}}};
    const char* p = kCarLotPackage;
    FECarLot screen(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    EXPECT_EQ(FECarLot::Get(), &screen);
    const uint32_t tabs[4] = {0xDC9305E5, 0xDC9338F1, 0xDC92F0A0, 0xDC92EF3D};
    for (int tab = 0; tab < 4; ++tab) {
        screen.ShowTab(tab);
        EXPECT_EQ(Label(p, FEHashUpper("FONT_QRV_BODY_1")), tabs[tab]);
    }
    screen.ShowPosition(2, 5);
    EXPECT_EQ(Text(p, 0x5E74C695), "2 of 5");
    // The argument runs against intuition: 1 selects the INACTIVE script and 0 selects ACTIVE.
    screen.ShowDriftIcon(1);
    EXPECT_TRUE(
        FEngIsScriptCurrent(FEngFindObject(p, FEHashUpper("MODE_ICON_DRIFT")), FEHashUpper("INACTIVE")));
    screen.ShowDriftIcon(0);
    EXPECT_TRUE(
        FEngIsScriptCurrent(FEngFindObject(p, FEHashUpper("MODE_ICON_DRIFT")), FEHashUpper("ACTIVE")));

    // Torque in ft-lb, or newton metres with the metric option.
    ShowroomCarStats stats;
    // 100 ft-lb is about 135.58 Nm, which the format without decimals shows as 136; the 4000 rpm
    // gains a thousands separator.
    stats.torque = 100.0f;
    stats.torqueRpm = 4000.0f;
    DALCarListEntry car;
    // Setting 5135 picks the unit, and ShowCarInfo is called again after each change so that the
    // text and both unit labels are written anew.
    for (int metric : {0, 1}) {
        DALManager::Get().SetInt(5135, metric, -1, -1, -1);
        screen.ShowCarInfo(1000, 2000, car, 0, 0, stats);
        EXPECT_EQ(Text(p, 0x8ACE270B), metric != 0 ? "136 Nm @ 4,000" : "100 ft-lb @ 4,000");
        EXPECT_EQ(Label(p, 0x7767EBC8), metric != 0 ? 0x2F7DF1B2u : 0x0D33B129u);
        EXPECT_EQ(Label(p, 0x7767EBC9), metric != 0 ? 0x3D7CE578u : 0x2F7DFA34u);
    }
    // The setting is held by the DALManager singleton and would outlast this test, so the loop's
    // last value of 1 is put back to 0.
    DALManager::Get().SetInt(5135, 0, -1, -1, -1);
}

} // namespace
