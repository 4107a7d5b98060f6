// The customise session, the shopping cart and the purchase over a fixture
// car: the player's car database with one customisable car of a test car
// type, the career's cash, and parts whose front-end records the test sets.
#include "frontend/garage/FeGarageMain.h"
#include "frontend/garage/tests/GarageFixture.h"
#include "frontend/garage/tests/GarageSceneFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
namespace {

using namespace Garage;
using namespace GarageTest;

TEST_F(GarageCar, PreviewStacksOwnReplaceAndHandOver) {
    CustomizeSession& s = CustomizeSession::Get();
    auto* a = new StandardSelectablePart(kCarSlotHood, Part(kHoods, 1));
    auto* b = new StandardSelectablePart(kCarSlotHood, Part(kHoods, 2));
    EXPECT_TRUE(s.PushPreview(a, 1));
    EXPECT_TRUE(s.PushPreview(a, 1)); // the same object: nothing changes
    EXPECT_EQ(s.GetTopPreview(1), a);
    EXPECT_TRUE(s.PushPreview(b, 1)); // another object replaces (and deletes) the top
    EXPECT_EQ(s.GetPreviewCount(1), 1);
    EXPECT_FALSE(s.AppendPreview(nullptr, 1));
    EXPECT_TRUE(s.CopyTopToMainStack(1));
    EXPECT_FALSE(s.CopyTopToMainStack(2)); // empty
    ASSERT_NE(s.GetTopPreview(0), nullptr);
    EXPECT_NE(s.GetTopPreview(0), b);
    EXPECT_TRUE(s.GetTopPreview(0)->IsSame(b));
    ISelectablePart* popped = s.PopPreview(1);
    EXPECT_EQ(popped, b);
    delete popped;
    EXPECT_EQ(s.PopPreview(1), nullptr);
    EXPECT_TRUE(s.ClearPreview(0));
    EXPECT_EQ(s.GetPreviewCount(0), 0);
    EXPECT_FALSE(s.PushPreview(new StandardSelectablePart(kCarSlotHood, nullptr), 4)); // no stack 4
}

TEST_F(GarageCar, DeferredPreviewsRebuildOnceAndForcedAtOnce) {
    CustomizeSession& s = CustomizeSession::Get();
    s.Begin(handle, 0);
    ASSERT_TRUE(s.IsActive());
    s.Begin(handle, 2); // ignored while active
    EXPECT_EQ(s.GetBlueprint(), 0);

    StandardSelectablePart first(kCarSlotHood, Part(kHoods, 1));
    StandardSelectablePart second(kCarSlotHood, Part(kHoods, 2));
    first.Preview(true);
    second.Preview(true);
    EXPECT_EQ(display.shown, 0);
    EXPECT_EQ(s.GetRebuildCountdown(), CustomizeSession::kRebuildTicks);
    RealTimeTicks += 1200;
    s.Tick(false);
    EXPECT_EQ(display.shown, 0);
    RealTimeTicks += 1200;
    s.Tick(false);
    ASSERT_EQ(display.shown, 1);
    EXPECT_EQ(display.lastHood, 2);
    s.Tick(false); // nothing pending
    EXPECT_EQ(display.shown, 1);

    first.Preview(false);
    EXPECT_EQ(display.shown, 2);
    EXPECT_EQ(display.lastHood, 1);
    EXPECT_EQ(s.GetRebuildCountdown(), 0);

    // A vinyl already on top keeps the stack but still rebuilds.
    s.PushPreview(new VinylSelectablePart(0, Part(kHoods, 0), 0), 0);
    const ISelectablePart* top = s.GetTopPreview(0);
    static_cast<const VinylSelectablePart*>(top)->Preview(false);
    EXPECT_EQ(s.GetTopPreview(0), top);
    EXPECT_EQ(display.shown, 3);

    s.End();
    EXPECT_FALSE(s.IsActive());
    EXPECT_EQ(s.GetPreviewCount(0), 0);
    s.Tick(true); // inactive: nothing
    EXPECT_EQ(display.shown, 3);
}

TEST_F(GarageCar, CartReplacesBySlotAndCashCountsItAsSpent) {
    CustomizeSession& s = CustomizeSession::Get();
    ShoppingCart& cart = ShoppingCart::Get();
    s.Begin(handle, 0);
    EXPECT_EQ(Cash(), 10000);
    StandardSelectablePart hood(kCarSlotHood, Part(kHoods, 1));
    Buy(hood);
    EXPECT_EQ(cart.Items().size(), 1u);
    EXPECT_EQ(s.GetPreviewCount(0), 0);
    EXPECT_EQ(Cash(), 9600);
    EXPECT_TRUE(cart.Contains(&hood));
    EXPECT_TRUE(s.IsPartInstalled(&hood));
    EXPECT_EQ(s.GetCurrentNameKey(kCarSlotHood, 0), 0x4444u);

    // A second hood replaces the first (one item per slot).
    StandardSelectablePart stock(kCarSlotHood, Part(kHoods, 0));
    Buy(stock);
    ASSERT_EQ(cart.Items().size(), 1u);
    EXPECT_FALSE(cart.Contains(&hood));
    EXPECT_EQ(Cash(), 10000); // a stock part is free
    // Nothing on the stack: adding does nothing.
    cart.AddTopSelection();
    EXPECT_EQ(cart.Items().size(), 1u);

    // An unsigned price above the signed range saturates, never wraps.
    StandardSelectablePart huge(kCarSlotHood, Part(kHoods, 2));
    Buy(huge);
    EXPECT_EQ(cart.GetTotalPrice(), int64_t(0x90000000u));
    EXPECT_EQ(cart.GetPendingTotal(), std::numeric_limits<int32_t>::max());
    EXPECT_FALSE(CanAffordAmount(huge.GetPrice()));
    EXPECT_FALSE(cart.Remove(nullptr));
    EXPECT_TRUE(cart.Remove(cart.Items()[0]));
    EXPECT_TRUE(cart.Items().empty());
}

TEST_F(GarageCar, CommitWritesFirstAndChargesOnlyWhatWasWritten) {
    CustomizeSession& s = CustomizeSession::Get();
    ShoppingCart& cart = ShoppingCart::Get();
    s.Begin(handle, 0);
    FECustomizationRecord& record = Record();
    uint32_t type = 0, number = 0;
    ASSERT_TRUE(record.GetBodyKit(0, &type, &number));

    // Kit 32 cannot be owned: the write is refused and costs nothing, and the
    // blueprint keeps its kit.
    MorphsmithSelectablePart kit32(kCarSlotBody, Part(kKits, 32, 2));
    Buy(kit32);
    EXPECT_EQ(Cash(), 9700);
    CommitResult refused = cart.Commit();
    EXPECT_EQ(refused.mRefused, 1);
    EXPECT_EQ(refused.mCharged, 0);
    EXPECT_EQ(Cash(), 10000);
    EXPECT_EQ(career->mCash, 10000);
    uint32_t type2 = 0, number2 = 0;
    record.GetBodyKit(0, &type2, &number2);
    EXPECT_EQ(type2, type);
    EXPECT_EQ(number2, number);
    EXPECT_FALSE(record.IsBodyKitUnlocked(2, 32));

    // A price the signed cash cannot hold is refused, never a refund.
    StandardSelectablePart huge(kCarSlotHood, Part(kHoods, 2));
    Buy(huge);
    EXPECT_EQ(cart.Commit().mRefused, 1);
    EXPECT_EQ(career->mCash, 10000);

    // Kit 3 of type 2 with a morphed bumper: written, owned, charged once.
    MorphsmithSelectablePart kit3(kCarSlotBody, Part(kKits, 3, 2));
    kit3.SetMorphValue(4, 0.5f, 1);
    Buy(kit3);
    EXPECT_EQ(Cash(), 9300);
    // Two layers pending on the four-colour list.
    s.AddVinylCommand(new EditLayerCommand(VinylSelectablePart(0, Part(kHoods, 0), 0)));
    s.AddVinylCommand(nullptr); // a failed allocation is skipped
    const CommitResult bought = cart.Commit();
    EXPECT_EQ(bought.mWritten, 1);
    EXPECT_EQ(bought.mCharged, 700);
    EXPECT_EQ(career->mCash, 9300);
    EXPECT_EQ(Cash(), 9300);
    EXPECT_TRUE(cart.Items().empty());
    EXPECT_TRUE(s.GetVinylCommands().empty());
    ASSERT_TRUE(record.GetBodyKit(0, &type, &number));
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(number, 3u);
    EXPECT_TRUE(record.IsBodyKitUnlocked(2, 3));
    EXPECT_NEAR(record.GetMorphValue(0, 1, 4), 0.5f, 0.01f); // zone 1 (rear bumper), slider 4
    // Owned now: the same kit costs nothing and counts as installed.
    EXPECT_EQ(kit3.GetPrice(), 0u);
    EXPECT_TRUE(kit3.IsInBlueprint(&record, 0));
    EXPECT_TRUE(s.IsOwned(&kit3));

    // Inactive: Commit does nothing.
    s.End();
    EXPECT_EQ(cart.Commit().mWritten, 0);
}

TEST_F(GarageCar, FreePurchasesOutsideTheChargedStates) {
    CustomizeSession& s = CustomizeSession::Get();
    ShoppingCart& cart = ShoppingCart::Get();
    cart.mPaidPurchases = false; // the data layer answers no state of type 0
    s.Begin(handle, 0);
    Buy(MorphsmithSelectablePart(kCarSlotBody, Part(kKits, 3, 2)));
    EXPECT_EQ(cart.Commit().mCharged, 0);
    EXPECT_EQ(career->mCash, 10000);
    EXPECT_TRUE(Record().IsBodyKitUnlocked(2, 3));
}

TEST_F(GarageCar, LayerCommandsCountAndCharge) {
    CustomizeSession& s = CustomizeSession::Get();
    s.Begin(handle, 0);
    EXPECT_EQ(s.CountNewVinylLayers(0), 0);
    for (int layer = 0; layer < 21; ++layer)
        s.AddVinylCommand(new EditLayerCommand(VinylSelectablePart(layer, Part(kHoods, 0), 0)));
    // The 21st layer does not exist: the list stops at 20.
    EXPECT_EQ(s.CountNewVinylLayers(0), 20);
    EXPECT_EQ(s.CountNewVinylLayers(1), 0);
    EXPECT_EQ(s.GetVinylLayerCharge(0), 20 * 250);
    s.AddVinylCommand(new DeleteLayerCommand(0, 0));
    s.AddVinylCommand(new DeleteLayerCommand(25, 0)); // out of range: no effect
    s.AddVinylCommand(new EditLayerCommand(VinylSelectablePart(0, Part(kHoods, 0), 1)));
    EXPECT_EQ(s.CountNewVinylLayers(0), 19);
    EXPECT_EQ(s.CountNewVinylLayers(1), 1);
    // Moves swap neighbours and do nothing at the ends.
    RideInfo ride;
    VinylSelectablePart a(0, Part(kHoods, 1), 0), b(1, Part(kHoods, 2), 0);
    a.ApplyToRideInfo(&ride);
    b.ApplyToRideInfo(&ride);
    EXPECT_TRUE(MoveLayerCommand(0, 1, 0).ApplyToRideInfo(&ride));
    EXPECT_EQ(ride.GetVinylLayerPart(0, 0) != nullptr ? ride.GetVinylLayer(0)->mVinyl.mKitNumber : -1, 2);
    EXPECT_FALSE(MoveLayerCommand(1, 1, 0).ApplyToRideInfo(&ride));
    EXPECT_FALSE(MoveLayerCommand(0, 1, 0).ApplyToRideInfo(nullptr));
    EXPECT_FALSE(DeleteLayerCommand(0, 0).WriteToCarRecord(nullptr, 0));
    s.End();
    EXPECT_EQ(s.CountNewVinylLayers(0), 0);
}

TEST_F(GarageCar, KitChangesKeepTheFlagsOfTheKitDependentSlots) {
    CustomizeSession::Get().Begin(handle, 0);
    RideInfo ride;
    ride.Init(CarTest::kCarType, 0, false, nullptr);
    ride.SetStockParts();
    // A carbon, painted sport wheel before the kit change.
    CarPart wheel;
    ASSERT_TRUE(CarPartDatabase::GetPartByIndex(&wheel, CarTest::kCarType, 1, 1, 0, kCarSlotWheelFront));
    wheel.mPaintFlags = kCarbonBit | kPaintFlagBit;
    ride.SetPart(kCarSlotWheelFront, &wheel, true);

    CarPart kit;
    kit.Clear();
    kit.mPresent = 1;
    kit.mKitNumber = 1;
    kit.mPaintFlags = 1;
    StandardSelectablePart wide(kCarSlotBody, &kit);
    ASSERT_TRUE(wide.ApplyToRideInfo(&ride));
    EXPECT_EQ(ride.mKitType, 1);
    EXPECT_EQ(ride.mKitIndex, 1);
    ASSERT_TRUE(ride.GetPart(kCarSlotSpoiler) != nullptr && ride.GetPart(kCarSlotSpoiler)->IsPresent());
    EXPECT_EQ(ride.GetPart(kCarSlotWheelFront)->mPaintFlags, kCarbonBit | kPaintFlagBit);
    EXPECT_EQ(ride.GetPart(kCarSlotSpoiler)->mPaintFlags, 0); // the slot was empty before

    // A type 2 kit shows type 1 kit 0 underneath; this car has no type 2
    // kits, so only that remains and the answer is false.
    kit.mPaintFlags = 2;
    kit.mKitNumber = 0;
    StandardSelectablePart wideType2(kCarSlotBody, &kit);
    EXPECT_FALSE(wideType2.ApplyToRideInfo(&ride));
    EXPECT_EQ(ride.mKitType, 1);
    EXPECT_EQ(ride.mKitIndex, 0);
    EXPECT_EQ(ride.GetPart(kCarSlotWheelFront)->mPaintFlags, kCarbonBit | kPaintFlagBit);

    // A part that resolves in the car's lists is written and then owned.
    FECustomizationRecord& record = Record();
    StandardSelectablePart sport(kCarSlotWheelFront, &wheel);
    EXPECT_FALSE(sport.IsOwnedByCarRecord(&record));
    EXPECT_FALSE(sport.IsInBlueprint(&record, 1));
    ASSERT_TRUE(sport.WriteToCarRecord(&record, 1));
    EXPECT_TRUE(sport.IsOwnedByCarRecord(&record));
    EXPECT_FALSE(sport.WriteToCarRecord(&record, 3));
    EXPECT_FALSE(sport.WriteToCarRecord(nullptr, 0));
}

TEST_F(GarageCar, CurrentPaintComesFromGroupCartThenBlueprint) {
    CustomizeSession& s = CustomizeSession::Get();
    s.Begin(handle, 0);
    Record().SetPaintPosition(0, 0, 3, 2);
    PaintRecord paint;
    ASSERT_TRUE(s.GetCurrentPaint(kCarSlotBodyPaintSwatch, kCarSlotBodyPaint, &paint, 0));
    EXPECT_EQ(paint.mSaturation, 3);
    EXPECT_EQ(paint.mBrightness, 2);
    EXPECT_EQ(s.GetPaintGroup(kBodyPaintGroupKey), nullptr); // nothing in the cart

    // A body paint group in the cart: asking for the group previews it.
    GroupSelectablePart group(kBodyPaintGroupKey);
    PaintSelectablePart red(kCarSlotBodyPaintSwatch, Part(kHoods, 1), kCarSlotBodyPaint, Part(kHoods, 0), 6,
                            4);
    group.AddOrReplace(&red);
    Buy(group);
    ASSERT_EQ(s.GetPreviewCount(0), 0);
    GroupSelectablePart* shown = s.GetPaintGroup(kBodyPaintGroupKey);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(s.GetTopPreview(0), shown);
    ASSERT_TRUE(s.GetCurrentPaint(kCarSlotBodyPaintSwatch, kCarSlotBodyPaint, &paint, 0));
    EXPECT_EQ(paint.mSaturation, 6);
    EXPECT_EQ(paint.mBrightness, 4);
    EXPECT_EQ(paint.mSwatch.mKitNumber, 1);
    EXPECT_FALSE(s.GetCurrentPaint(kCarSlotHood, kCarSlotBodyPaint, &paint, 0)); // no paint index
    EXPECT_FALSE(s.GetCurrentPaint(kCarSlotHood, kCarSlotBodyPaint, nullptr, 0));
}

TEST_F(GarageCar, TheGarageScreenKeepsTheLastRideItWasShown) {
    CustomizeSession::SetGarageDisplay(nullptr);
    {
        GarageTest::SceneDoubles doubles;
        FeGarageMain screen(ScreenConstructorData{kGaragePackage, nullptr, 0});
        EXPECT_EQ(FeGarageMain::Get(), &screen);
        EXPECT_EQ(CustomizeSession::GetGarageDisplay(), &screen);
        CustomizeSession& s = CustomizeSession::Get();
        s.Begin(handle, 0);
        StandardSelectablePart(kCarSlotHood, Part(kHoods, 3)).Preview(false);
        ASSERT_NE(screen.GetRide(), nullptr);
        EXPECT_EQ(screen.GetShownCount(), 1);
        ASSERT_NE(screen.GetRide()->GetPart(kCarSlotHood), nullptr);
        EXPECT_EQ(screen.GetRide()->GetPart(kCarSlotHood)->mKitNumber, 3);
        EXPECT_FALSE(screen.IsCarReady()) << "ready once the car is in";
        doubles.loader.loaded.insert(doubles.loader.lastId);
        screen.Update();
        EXPECT_TRUE(screen.IsCarReady());
        s.SetZoneHighlight(true);
        EXPECT_TRUE(screen.IsZoneHighlightOn());
        s.End();
    }
    EXPECT_EQ(FeGarageMain::Get(), nullptr);
    EXPECT_EQ(CustomizeSession::GetGarageDisplay(), nullptr);
}

} // namespace
