// The my-cars row and the debug customise screen over packages of their own
// objects.
#include "frontend/garage/FeMyCarsManager.h"
#include "frontend/garage/tests/GarageFixture.h"
#include "frontend/screens/tests/ScreenTestPackages.h"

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

// Covers the my-cars row and the debug customise screen on packages built for the test. SetUp
// stores both package images in records, creates the engine, pushes the packages and updates once;
// only then can a test find its package and construct a screen on it. One test compares the row's
// handles with the cars in the database, the other reads texts and visibility from the package
// objects.
class GarageScreens : public GarageCar {
protected:
    void SetUp() override {
        GarageCar::SetUp();
        EventSys::InitQueues();
        screentest::PackageBuilder cars(kMyCarsPackage);
        for (int i = 1; i <= 5; ++i)
            cars.Image("EVENT_ICON_" + std::to_string(i));
        records.images[kMyCarsPackage] = cars.Build();
        screentest::PackageBuilder debug(kDebugCustomizePackage);
        for (uint32_t h = 0x036DB742; h <= 0x036DB748; ++h)
            debug.Text(h);
        // These hashes are not consecutive, so they are listed one by one; the label test reads
        // two of them, Material and Stock.
        for (uint32_t h : {0xD28B9316u, 0xBF8BFF42u, 0xB271B295u, 0xDD51C8B0u, 0x03E40716u, 0x03E40717u})
            debug.Text(h);
        for (uint32_t h = 0x243F4B37; h <= 0x243F4B3C; ++h)
            debug.Text(h);
        debug.Image(0x17B1F254);
        records.images[kDebugCustomizePackage] = debug.Build();
        // The images are complete by now, as the pushes below name packages whose contents come
        // from records.
        cFEng::CreateFEng();
        for (const char* p : {kMyCarsPackage, kDebugCustomizePackage})
            cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
    }
    void TearDown() override {
        cFEng::DestroyFEng();
        EventSys::InitQueues();
        GarageCar::TearDown();
    }
    std::string Text(const char* package, uint32_t object) {
        return screentest::TextOf(FEngFindObject(package, object));
    }
    // Keeps the row's order, so the expected vectors also fix the position of each car. Every
    // entry must be a CarDatum, because the cast does no check.
    std::vector<int32_t> Handles(const FeMyCarsManager& screen) {
        std::vector<int32_t> out;
        for (int i = 0; i < screen.GetDatumCount(); ++i)
            out.push_back(static_cast<const CarDatum*>(screen.GetDatum(i))->GetHandle());
        return out;
    }

    // The order of these two members matters: recordsInstalled refers to records, so records has
    // to be constructed first and destroyed last.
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
    // Selects the third car, so that a rebuild which reset the selection to the start would be
    // noticed.
    screen.SetSelection(2, -1);

    // The row is compared again only after the rebuild message. The new car is expected at the
    // end, which leaves index 2 on the same car as before.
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
    // The screen starts with the help shown, so a single toggle has to hide the image and turn the
    // first line into Help.
    screen.ToggleHelp();
    EXPECT_EQ(Text(p, 0x243F4B37), "Help");
    EXPECT_FALSE(screentest::Shown(FEngFindObject(p, 0x17B1F254)));
}

} // namespace
