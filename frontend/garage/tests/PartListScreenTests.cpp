#include "frontend/garage/FECustomizePartList.h"

#include "car/config/MorphZones.h"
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

#include <limits>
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

// Four rows show the window around the focus, the focused row lit; rows past
// the list are empty.
TEST_F(PartListScreen, TheWindowFollowsTheFocusAndEmptyRowsShowNothing) {
    struct Case {
        int focused, count, first;
    } cases[] = {{0, 6, 0}, {3, 6, 0}, {4, 6, 1}, {5, 6, 2}, {0, 2, 0}, {0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FirstShownRow(c.focused, c.count), c.first) << c.focused << " of " << c.count;

    list.mParts.Append(new StandardSelectablePart(kCarSlotHood, Part(GarageTest::kHoods, 1)));
    list.mParts.Append(new StandardSelectablePart(kCarSlotHood, Part(GarageTest::kHoods, 3)));
    list.mFocused = 1;
    screen->ShowRows(list);
    EXPECT_EQ(KeyOf("LIST_DATA_%d", 2), 0x5555u);
    // The focused row is lit, the other unlit.
    EXPECT_EQ(screentest::ScriptOf(Object("UNDER_OPTION_%d", 2)), "HIGHLIGHT");
    EXPECT_EQ(screentest::ScriptOf(Object("UNDER_OPTION_%d", 1)), "UNHIGHLIGHT");
    for (int row : {3, 4}) {
        EXPECT_FALSE(screentest::Shown(Object("UNDER_OPTION_%d", row)));
        EXPECT_FALSE(screentest::Shown(Object("LIST_DATA_%d", row)));
        EXPECT_FALSE(screentest::Shown(Object("PART_PRICE_DATA_%d", row)));
    }
}

// Focusing a drawn part shows it on the car at once: the shaping highlight
// is lit only for a hood (the car display's zone is the hood's either way),
// and a part that is not shaped leaves its zone's shaping to be reset. A
// list of parts that are not drawn previews deferred and leaves the
// highlights alone.
TEST_F(PartListScreen, FocusingAPartPreviewsItAndLightsTheHoodsHighlight) {
    struct Case {
        bool previewOnFocus;
        bool shaped;
        int slot;
        bool highlight;
        int pending;
    } cases[] = {
        {true, false, kCarSlotHood, true, 12},
        {true, false, kCarSlotSpoiler, false, 13},
        {true, true, kCarSlotHood, true, kNoMorphZone},
        {false, false, kCarSlotHood, false, kNoMorphZone},
    };
    for (const Case& c : cases) {
        display.highlight = !c.highlight;
        display.zone = -1;
        Morphsmith::SetMorphHighlight(c.highlight ? 0 : 1);
        list.mParts.Clear();
        list.mPendingZoneReset = kNoMorphZone;
        list.mPreviewOnFocus = c.previewOnFocus;
        if (c.shaped)
            list.mParts.Append(new MorphsmithSelectablePart(c.slot, Part(GarageTest::kHoods, 1)));
        else
            list.mParts.Append(new StandardSelectablePart(c.slot, Part(GarageTest::kHoods, 1)));
        CustomizeSession::Get().ClearPreview(0);
        list.Focus(0);
        const ISelectablePart* top = CustomizeSession::Get().GetTopPreview(0);
        ASSERT_NE(top, nullptr) << c.slot;
        EXPECT_EQ(top->GetSlot(), c.slot);
        EXPECT_EQ(list.mPendingZoneReset, c.pending) << c.slot;
        if (c.previewOnFocus) {
            EXPECT_EQ(display.highlight, c.highlight) << c.slot;
            EXPECT_EQ(Morphsmith::MorphHighlight() != 0, c.highlight) << c.slot;
            EXPECT_EQ(display.zone, 12) << c.slot;
        } else {
            EXPECT_EQ(display.zone, -1) << "untouched";
            EXPECT_EQ(display.highlight, !c.highlight) << "untouched";
        }
    }
    // The screen's going clears both highlights.
    display.highlight = true;
    Morphsmith::SetMorphHighlight(1);
    screen.reset();
    EXPECT_FALSE(display.highlight);
    EXPECT_EQ(Morphsmith::MorphHighlight(), 0);
}

// The pending shaping reset waits for an idle rebuild countdown and a ready
// car; then the menus are refreshed once and the reset is done.
TEST_F(PartListScreen, APendingShapingResetWaitsForTheRebuiltCar) {
    struct Lists final : GarageListScreen {
        void Refresh(int) override { ++refreshes; }
        int refreshes = 0;
    } lists;
    CustomizeSession& session = CustomizeSession::Get();
    session.SetListScreen(0, &lists);
    flowtest::Parent parent;
    FECustomizeStateManager flow(&parent, handle, false, false);
    GaragePartList& pending = flow.PartList();
    pending.mParts.Append(new StandardSelectablePart(kCarSlotHood, Part(GarageTest::kHoods, 1)));
    pending.mPreviewOnFocus = true;
    pending.Focus(0);
    ASSERT_EQ(pending.mPendingZoneReset, 12);

    display.ready = false;
    screen->NotificationMessage(0, nullptr, 0, nullptr);
    EXPECT_EQ(pending.mPendingZoneReset, 12) << "the car is not ready";
    display.ready = true;
    session.SchedulePreviewRebuild(true);
    screen->NotificationMessage(0, nullptr, 0, nullptr);
    EXPECT_EQ(pending.mPendingZoneReset, 12) << "a rebuild is pending";
    session.SchedulePreviewRebuild(false);
    screen->NotificationMessage(0, nullptr, 0, nullptr);
    EXPECT_EQ(pending.mPendingZoneReset, kNoMorphZone);
    EXPECT_EQ(lists.refreshes, 1);
    screen->NotificationMessage(0, nullptr, 0, nullptr);
    EXPECT_EQ(lists.refreshes, 1);
    session.SetListScreen(0, nullptr);
}

// The focused part is rated against the list's base ratings: each level
// above the base counts a quarter, shown as 400ths; without a rating mode
// nothing is rated. The reshape notice says whether the part can be shaped.
TEST_F(PartListScreen, TheFocusedPartIsRatedAgainstTheBaseAndSaysWhetherItCanBeShaped) {
    list.mParts.Append(new StandardSelectablePart(kCarSlotHood, Part(GarageTest::kHoods, 1)));
    list.PrepareRating();
    ASSERT_NE(list.mRatingMode, GaragePartList::kNoRating);
    list.Focus(0);
    screen->ShowRows(list);
    using screentest::TextOf;
    for (int bar = 1; bar <= 3; ++bar)
        EXPECT_EQ(TextOf(Object("STATS_DELTA_%d", bar)), "+0") << bar;
    list.mBase[1].level += 1;
    screen->ShowRows(list);
    EXPECT_EQ(TextOf(Object("STATS_DELTA_%d", 2)), "-100");
    EXPECT_EQ(TextOf(Object("STATS_DELTA_%d", 1)), "+0");
    // A base rating that is not a number shows no change; a huge one is capped.
    list.mBase[0].value = std::numeric_limits<float>::quiet_NaN();
    list.mBase[2].value = -1e30f;
    screen->ShowRows(list);
    EXPECT_EQ(TextOf(Object("STATS_DELTA_%d", 1)), "+0");
    EXPECT_EQ(TextOf(Object("STATS_DELTA_%d", 3)), "+1000000000");
    list.mBase[0].value = list.mBase[2].value = 0.0f;
    list.mBase[0].level += 1;
    list.mRatingMode = GaragePartList::kNoRating;
    screen->ShowRows(list);
    EXPECT_EQ(TextOf(Object("STATS_DELTA_%d", 1)), "+0") << "not rated";
    const FEObject* notice = FEngFindObject(FECustomizePartList::kPackage, FECustomizePartList::kMorphNotice);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(static_cast<const FEString*>(notice)->languageHash, FECustomizePartList::kCannotMorphText);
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
