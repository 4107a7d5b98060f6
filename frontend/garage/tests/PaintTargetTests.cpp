// The paint screens' targets, finishes and group keys, and the body paint
// targets of the edited car.
#include "frontend/garage/PaintTargets.h"
#include "frontend/garage/tests/GarageFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Garage;
using GarageTest::GarageCar;

// Checks how paint targets map to slots, group keys and finishes, and which targets are offered
// for a car. BuildPaintTargets works from a BodyPaintPanels value, so the first test sets the
// flags by hand, while the second gets them from ReadBodyPaintPanels after previewing a carbon
// hood in the customise session.
TEST(PaintTargets, TableFinishesAndOfferedTargets) {
    PaintTarget t{};
    ASSERT_TRUE(FindPaintTarget(kTargetSpokesAll, &t));
    EXPECT_EQ(t.mSwatchSlot, GetCarSlotIDFromName("WHEEL_SPOKE_FRONT_PAINT_SWATCH"));
    EXPECT_EQ(t.mPaintSlot, GetCarSlotIDFromName("WHEEL_SPOKE_FRONT_PAINT_GROUP"));
    ASSERT_TRUE(FindPaintTarget(kTargetBody, &t));
    EXPECT_EQ(t.mSwatchSlot, GetCarSlotIDFromName("BODY_PAINT_SWATCH"));
    // The comparison above would also hold if both sides carried the same negative slot, so this
    // makes sure the name was really found.
    EXPECT_GE(t.mSwatchSlot, 0);
    const PaintTarget before = t;
    EXPECT_FALSE(FindPaintTarget(0x12345678, &t)); // missing: unchanged
    EXPECT_EQ(t.mSwatchSlot, before.mSwatchSlot);

    EXPECT_EQ(GetPaintTargetGroupKey(kTargetSkirts), kBodyPaintGroupKey);
    EXPECT_EQ(GetPaintTargetGroupKey(kTargetSpokesRear), kSpokePaintGroupKey);
    EXPECT_EQ(GetPaintTargetGroupKey(kTargetWindowTint), 0u);

    int n = 0;
    EXPECT_EQ(GetPaintFinishes(kPaintBody, &n)[6], 0x23D2F913u);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(GetPaintFinishes(kPaintRim, &n)[2], 0x9EB32602u);
    EXPECT_EQ(GetPaintFinishes(kPaintWindow, &n)[0], 0x5122EF33u);
    EXPECT_EQ(n, 3);

    // Six entries hold the longest list checked here, the body targets with a paintable spoiler
    // and no carbon panels.
    uint32_t keys[6];
    BodyPaintPanels all;
    all.mSpoilerPaintable = true;
    ASSERT_EQ(BuildPaintTargets(kPaintBody, all, keys), 6);
    EXPECT_EQ(keys[2], kTargetSpoiler);
    // Carbon hood and bumpers: body, spoiler (when paintable) and skirts.
    BodyPaintPanels carbon = all;
    carbon.mHoodCarbon = carbon.mBumperFrontCarbon = carbon.mBumperRearCarbon = true;
    // Three carbon panels take the list from six to three, and later targets close the gaps: the
    // spoiler moves from index 2 to 1.
    ASSERT_EQ(BuildPaintTargets(kPaintBody, carbon, keys), 3);
    EXPECT_EQ(keys[0], kTargetBody);
    EXPECT_EQ(keys[1], kTargetSpoiler);
    EXPECT_EQ(keys[2], kTargetSkirts);
    carbon.mSpoilerPaintable = false;
    EXPECT_EQ(BuildPaintTargets(kPaintBody, carbon, keys), 2);
    // The panels still describe carbon parts and an unpaintable spoiler, yet the rim list has its
    // three targets.
    ASSERT_EQ(BuildPaintTargets(kPaintRim, carbon, keys), 3);
    EXPECT_EQ(keys[2], kTargetSpokesAll);
    ASSERT_EQ(BuildPaintTargets(kPaintWindow, carbon, keys), 1);
    EXPECT_EQ(keys[0], kTargetWindowTint);
}

TEST_F(GarageCar, BodyPaintTargetsFollowTheEditedCarsCarbonHood) {
    CustomizeSession& s = CustomizeSession::Get();
    EXPECT_FALSE(ReadBodyPaintPanels().mHoodCarbon);
    auto* hood = new StandardSelectablePart(kCarSlotHood, Part(GarageTest::kHoods, 1));
    ASSERT_TRUE(hood->SetCarbon(true));
    ASSERT_TRUE(s.PushPreview(hood, 0));
    // The panels are read again because the earlier result was taken before the hood was
    // previewed.
    const BodyPaintPanels p = ReadBodyPaintPanels();
    EXPECT_TRUE(p.mHoodCarbon);
    EXPECT_FALSE(p.mSpoilerPaintable); // the test car has no spoiler
    uint32_t keys[6];
    // Of six possible targets the carbon hood and the absent spoiler drop out, leaving four, with
    // the front bumper right after the body.
    EXPECT_EQ(BuildPaintTargets(kPaintBody, p, keys), 4);
    EXPECT_EQ(keys[1], kTargetBumperFront);
    // The session is reached through a global accessor, so the preview on stack 0 is removed
    // before the test ends.
    s.ClearPreview(0);
}

} // namespace
