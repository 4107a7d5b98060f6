#include "frontend/garage/FECustomizePartList.h"

#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/GaragePartOption.h"
#include "frontend/garage/tests/GarageFixture.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/common/tests/TestLanguageStrings.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "tools/mkdata/GaragePackagesSample.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace Garage;

class PartListScreen : public GarageTest::GarageCar {
protected:
    void SetUp() override {
        GarageCar::SetUp();
        EventSys::InitQueues();
        const char* p = FECustomizePartList::kPackage;
        records.images[p] = SampleData::PartListPackage();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
        screen = std::unique_ptr<FECustomizePartList>(static_cast<FECustomizePartList*>(
            FECustomizePartList::Create(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0})));
        CustomizeSession::Get().Begin(handle, 0);
    }
    void TearDown() override {
        screen.reset();
        cFEng::DestroyFEng();
        EventSys::InitQueues();
        ShoppingCart::Get().Clear();
        GarageCar::TearDown();
    }
    const FEObject* Object(const char* format, int row) {
        return FEngFindObject(FECustomizePartList::kPackage, FEHashNumbered(format, row));
    }
    uint32_t KeyOf(const char* format, int row) {
        const FEObject* o = Object(format, row);
        return o != nullptr ? static_cast<const FEString*>(o)->languageHash : 0;
    }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    flowtest::Strings strings{{{FECustomizePartList::kStageFormat, "STAGE {0:d}"}}};
    std::unique_ptr<FECustomizePartList> screen;
    GaragePartList list;
};

// Each row's price column: the installed mark for the fitted kit until
// another kit goes into the cart, which then takes the mark and leaves the
// fitted one owned; a stock part is owned; others show their price (one
// above the signed range as the largest, never negative).
TEST_F(PartListScreen, RowsShowNameStageAndPriceOrMark) {
    MorphsmithSelectablePart fitted(kCarSlotBody, Part(GarageTest::kKits, 3, 2));
    Buy(fitted);
    ASSERT_EQ(ShoppingCart::Get().Commit().mWritten, 1);

    list.mParts.Append(new StandardSelectablePart(kCarSlotHood, Part(GarageTest::kHoods, 0)));
    list.mParts.Append(new MorphsmithSelectablePart(kCarSlotBody, Part(GarageTest::kKits, 3, 2)));
    list.mParts.Append(new StandardSelectablePart(kCarSlotHood, Part(GarageTest::kHoods, 2)));
    list.mParts.Append(new MorphsmithSelectablePart(kCarSlotBody, Part(GarageTest::kKits, 32, 2)));
    screen->ShowRows(list);
    using screentest::Shown;
    using screentest::TextOf;
    EXPECT_EQ(KeyOf("LIST_DATA_%d", 2), 0x3333u);
    EXPECT_EQ(KeyOf("PART_PRICE_DATA_%d", 1), FECustomizePartList::kOwnedMark);
    EXPECT_EQ(KeyOf("PART_PRICE_DATA_%d", 2), FECustomizePartList::kInstalledMark);
    EXPECT_EQ(TextOf(Object("PART_PRICE_DATA_%d", 3)), "2,147,483,647");
    EXPECT_EQ(TextOf(Object("PART_PRICE_DATA_%d", 4)), "300");
    // Level 0 hides the stage; level 2 shows it formatted.
    EXPECT_FALSE(Shown(Object("LIST_STAGE_DATA_%d", 1)));
    EXPECT_TRUE(Shown(Object("LIST_STAGE_DATA_%d", 3)));
    EXPECT_EQ(TextOf(Object("LIST_STAGE_DATA_%d", 3)), "STAGE 2");

    MorphsmithSelectablePart rival(kCarSlotBody, Part(GarageTest::kKits, 32, 2));
    Buy(rival);
    screen->ShowRows(list);
    EXPECT_EQ(KeyOf("PART_PRICE_DATA_%d", 2), FECustomizePartList::kOwnedMark);
    EXPECT_EQ(KeyOf("PART_PRICE_DATA_%d", 4), FECustomizePartList::kInstalledMark);
}

// Four rows show the window around the focus; rows past the list are empty.
TEST_F(PartListScreen, TheWindowFollowsTheFocusAndEmptyRowsShowNothing) {
    struct Case {
        int focused, count, first;
    } cases[] = {{0, 6, 0}, {3, 6, 0}, {4, 6, 1}, {5, 6, 2}, {0, 2, 0}, {0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FirstShownRow(c.focused, c.count), c.first) << c.focused << " of " << c.count;

    list.mParts.Append(new StandardSelectablePart(kCarSlotHood, Part(GarageTest::kHoods, 1)));
    list.mParts.Append(new StandardSelectablePart(kCarSlotHood, Part(GarageTest::kHoods, 3)));
    screen->ShowRows(list);
    EXPECT_EQ(KeyOf("LIST_DATA_%d", 2), 0x5555u);
    for (int row : {3, 4}) {
        EXPECT_FALSE(screentest::Shown(Object("LIST_DATA_%d", row)));
        EXPECT_FALSE(screentest::Shown(Object("PART_PRICE_DATA_%d", row)));
    }
}

// A car-part text option's answers: the fitted kit until a rival goes into
// the cart, which is then for sale; a stock part is owned; the option's text
// is the part's name key, and its preview puts the part on stack 0. The
// option owns the answers.
TEST_F(PartListScreen, CarPartOptionsAskTheGarage) {
    MorphsmithSelectablePart fitted(kCarSlotBody, Part(GarageTest::kKits, 3, 2));
    Buy(fitted);
    ASSERT_EQ(ShoppingCart::Get().Commit().mWritten, 1);
    GaragePartOption kit(fitted);
    EXPECT_TRUE(kit.IsFitted());
    EXPECT_FALSE(kit.IsForSale());
    EXPECT_TRUE(kit.IsOwned());
    EXPECT_FALSE(kit.IsLocked());
    EXPECT_EQ(kit.TextHash(), 0x3333u);

    MorphsmithSelectablePart other(kCarSlotBody, Part(GarageTest::kKits, 32, 2));
    Buy(other);
    GaragePartOption rival(other);
    EXPECT_FALSE(kit.IsFitted());
    EXPECT_TRUE(rival.IsForSale());
    EXPECT_FALSE(rival.IsFitted());
    EXPECT_FALSE(rival.IsOwned());

    GaragePartOption stock(StandardSelectablePart(kCarSlotHood, Part(GarageTest::kHoods, 0)));
    EXPECT_TRUE(stock.IsOwned());
    EXPECT_FALSE(stock.IsForSale());
    CustomizeSession::Get().ClearPreview(0);
    rival.Preview();
    ASSERT_NE(CustomizeSession::Get().GetTopPreview(0), nullptr);
    EXPECT_TRUE(CustomizeSession::Get().GetTopPreview(0)->IsSame(&other));

    auto option = std::make_unique<CarPartTextOption>(0, 7u, new GaragePartOption(fitted), true, false, true);
    EXPECT_FALSE(option->IsLocked());
}

} // namespace
