// Option ribbons on a loaded package: indexes counted from the middle of
// the visible options, steps at the ends and wrapped, the null option, a
// disabled text option, the ribbon easing the current option onto the
// region's centre with far options hidden, the distance factor (an empty
// region included), the car-part icons and the menu's routing.
#include "frontend/engine/framework/tests/support/ScreenTestSupport.h"
#include "frontend/engine/widgets/VectorScroller.h"
#include "frontend/engine/widgets/tests/support/FEListPackage.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/widgets/FEWidget.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr const char* kPackage = "RIBBON.FNG";

// Gives an empty string when the object, its script or the script's name is missing, so a
// comparison fails with a readable message instead of a crash.
std::string Script(const FEObject* object) {
    return object != nullptr && object->currentScript != nullptr && object->currentScript->name != nullptr
               ? object->currentScript->name
               : "";
}

class Ribbon : public ::testing::Test {
protected:
    void SetUp() override {
        // The package is made for eight options, the largest number a fixture test asks Make for.
        // One test relies on running out of them.
        records.images[kPackage] = FEWriters::RibbonPackageImage(kPackage, 8);
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(kPackage, 0);
        cFEng::Get()->UpdateEngineNow();
        package = cFEng::Get()->FindPackage(kPackage);
        ASSERT_NE(package, nullptr);
    }
    void TearDown() override {
        // The ribbon's options point at objects of the package, so the ribbon goes before the
        // engine does.
        ribbon.reset();
        cFEng::DestroyFEng();
    }
    // Each call replaces the previous ribbon, so a reference returned by an earlier call is dead
    // afterwards. A test that calls Make twice has to go through the ribbon member from then on.
    VectorScroller& Make(int options, int visible, uint32_t flags = 0) {
        ribbon = std::make_unique<VectorScroller>(kPackage, "OPTION_MASTER", "OPTION_", "ICON_SCROLL_REGION",
                                                  0, flags, visible);
        ribbon->SetupRegion();
        // Option i carries two numbers. 500 + i is what the flow is told when the option is
        // chosen, and 10 * i is the value that IndexOfValue searches for.
        for (int i = 0; i < options; ++i)
            EXPECT_TRUE(ribbon->AddOption(new TextOption(0, 500u + i, true, false), 10 * i));
        return *ribbon;
    }
    // Tests compare this count before and after a call to see whether it sent a message, without
    // running the engine.
    uint32_t Queued() const { return cFEng::Get()->GetEngine()->GetQueuedMessageCount(); }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    fetest::RecordingRoot flow;
    FEPackage* package = nullptr;
    std::unique_ptr<VectorScroller> ribbon;
};

TEST_F(Ribbon, IndexesStepsWrapsAndTheNullOption) {
    // With three visible the middle is one place in, so an option's index is its position less
    // one: the first has -1 and the fifth, whose value is 40, has 3.
    VectorScroller& r = Make(5, 3);
    EXPECT_EQ(r.IndexOf(r.GetOption(0)), -1) << "counted from the middle of three";
    EXPECT_EQ(r.IndexOfValue(40), 3);
    EXPECT_FALSE(r.SetCurrent(r.GetOption(0))) << "a negative index is refused";
    ASSERT_TRUE(r.SetCurrent(r.GetOption(4)));
    EXPECT_TRUE(r.IsLastCurrent());
    EXPECT_EQ(r.CurrentIndex(), 3);
    // The flag marks the options that are not current, so it is clear on the chosen one and set on
    // its neighbour.
    EXPECT_EQ(r.GetOption(4)->object->flags & FERibbonMessages::kNotCurrentFlag, 0u);
    EXPECT_NE(r.GetOption(3)->object->flags & FERibbonMessages::kNotCurrentFlag, 0u);

    const uint32_t before = Queued();
    r.Step(1);
    EXPECT_EQ(r.GetCurrent(), r.GetOption(4)) << "the end keeps the current option";
    EXPECT_EQ(Queued(), before + 1) << "and tells the package";
    EXPECT_FALSE(r.changed);

    // With one visible there is no offset: the first option has index 0 and can be current.
    // Stepping on from the fifth therefore wraps to the first, and stepping back returns to the
    // fifth.
    Make(5, 1);
    ASSERT_TRUE(ribbon->SetCurrent(ribbon->GetOption(4)));
    ribbon->StepWrapped(1);
    EXPECT_TRUE(ribbon->IsFirstCurrent());
    EXPECT_TRUE(ribbon->changed);
    ribbon->StepWrapped(-1);
    EXPECT_TRUE(ribbon->IsLastCurrent());

    // The refusal is printed to standard output. The capture encloses the single call, so the
    // comparison sees that line and nothing else, and the current option must stay as it was.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ribbon->SetCurrent(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VectorScroller: Try to set the NULL option. Check your item addition.\n");
    EXPECT_TRUE(ribbon->IsLastCurrent());

    // Five options already use five of the eight objects, so three more fit and a fourth finds
    // none. The chain stops at the first refusal, which makes the whole expression false.
    EXPECT_FALSE(ribbon->AddOption(new TextOption(0, 1u, true, false), 0) &&
                 ribbon->AddOption(new TextOption(0, 2u, true, false), 0) &&
                 ribbon->AddOption(new TextOption(0, 3u, true, false), 0) &&
                 ribbon->AddOption(new TextOption(0, 4u, true, false), 0))
        << "an option without its object is refused";
}

TEST_F(Ribbon, ADisabledTextOptionIsGreyAndNotChosen) {
    VectorScroller& r = Make(2, 1);
    r.GetOption(1)->SetEnabled(false);
    EXPECT_EQ(Script(r.GetOption(1)->object), "GREY");
    EXPECT_EQ(Script(r.GetOption(0)->object), "INIT");
    // A disabled option can still be made current; it is the press that it ignores. The log is
    // cleared after the selection so that it holds what the press alone causes.
    ASSERT_TRUE(r.SetCurrent(r.GetOption(1)));
    flow.log.clear();
    r.ForwardMessage(FEWidgetMessages::kButtonPressed);
    EXPECT_TRUE(flow.log.empty());
    ASSERT_TRUE(r.SetCurrent(r.GetOption(0)));
    flow.log.clear();
    r.ForwardMessage(FEWidgetMessages::kButtonPressed);
    ASSERT_FALSE(flow.log.empty());
    // 500 is the number that Make gave to the first option.
    EXPECT_EQ(flow.log.front(), "ItemChosen 500 14");
}

TEST_F(Ribbon, TheRibbonEasesTheCurrentOptionOntoTheCentre) {
    VectorScroller& r = Make(8, 1, VectorScroller::kFadeAndShrink);
    ASSERT_TRUE(r.SetCurrent(r.GetOption(0)));
    float ax = 0, ay = 0;
    FEngGetObjectCenter(FEngFindObject(kPackage, FEHashUpper("ICON_SCROLL_REGION")), &ax, &ay);
    // Two steps from option 0 make option 2 current, so the ribbon has two places to travel before
    // it rests.
    r.Step(1);
    r.Step(1);
    // The time is handed to UpdateAt instead of being read from a clock, so the result does not
    // depend on the machine. Thirty updates 67 apart run from 1000 to 2943, enough for the
    // movement to settle within one unit.
    uint32_t ticks = 1000;
    for (int frame = 0; frame < 30; ++frame, ticks += 67)
        r.UpdateAt(ticks);
    float x = 0, y = 0;
    FEngGetObjectCenter(r.GetOption(2)->object, &x, &y);
    EXPECT_NEAR(x, ax, 1.0f) << "the current option sits at the anchor";
    EXPECT_EQ(r.GetOption(2)->object->flags & FEObjFlag_Hidden, 0u);
    EXPECT_NE(r.GetOption(7)->object->flags & FEObjFlag_Hidden, 0u) << "past the region's edge";
}

TEST(RibbonFactor, DistanceFactorsAcrossTheRegion) {
    // The factor falls from 1 at the anchor to 0 at half the extent: at 25 of 100 it is 1 - 25 /
    // 50 = 0.5, and 51 lies beyond the edge. A distance of 1.5 still counts as the centre and
    // gives a full 1. An extent of 0 gives 0 even at the anchor, where the division would have no
    // meaning.
    const struct {
        float p, anchor, extent, factor;
    } kCases[] = {
        {0, 0, 100, 1},  {1.5f, 0, 100, 1}, {25, 0, 100, 0.5f}, {-25, 0, 100, 0.5f},
        {51, 0, 100, 0}, {10, 0, 0, 0},     {0, 0, 0, 0},
    };
    for (const auto& c : kCases)
        EXPECT_FLOAT_EQ(VectorScroller::DistanceFactor(c.p, c.anchor, c.extent), c.factor)
            << c.p << " " << c.extent;
}

// A car part whose four answers are plain fields, so a test can change them between two draws of
// the same option.
class Part final : public ScrollSelectablePart {
public:
    bool locked = false, fitted = false, forSale = false, owned = false;
    bool IsLocked() const override { return locked; }
    bool IsFitted() const override { return fitted; }
    bool IsForSale() const override { return forSale; }
    bool IsOwned() const override { return owned; }
};

TEST_F(Ribbon, ABookEndBindsTheGeneralPieceWhenItsOwnIsMissing) {
    Make(0, 1);
    // The package has no piece of this book end's own, so the option binds OPTION_bookend_2, named
    // after the second number, and that object is hidden. For the number 9 there is no general
    // piece either, and the option is refused.
    EXPECT_TRUE(ribbon->AddOption(new FEScrollyBookEnd(1, 2, 0), 0));
    EXPECT_EQ(ribbon->GetOption(0)->object, FEngFindObject(kPackage, FEHashUpper("OPTION_bookend_2")));
    EXPECT_NE(ribbon->GetOption(0)->object->flags & FEObjFlag_Hidden, 0u);
    EXPECT_FALSE(ribbon->AddOption(new FEScrollyBookEnd(0, 9, 0), 0));
    // The car part's lock and check mark follow the garage's answers.
    auto* part = new Part;
    auto* option = new CarPartTextOption(0, 7u, part, true, false, false);
    ASSERT_TRUE(ribbon->AddOption(option, 0));
    // Adding the option is what binds its two icons. Both are asserted because the loop below
    // reads through them.
    ASSERT_NE(option->lockIcon, nullptr);
    ASSERT_NE(option->checkMark, nullptr);
    EXPECT_EQ(option->kind, ScrollOption::kScreenKind);
    const uint32_t checkMark = FEHashUpper("Check_Mark"), cart = FEHashUpper("ShoppingCart_Icon");
    // The rows fix the order in which the answers count. A fitted part that is also for sale and
    // owned shows the check mark in the fitted colour; without fitted, for sale wins over owned
    // and shows the cart; owned alone shows the check mark in white. The zeros in the first two
    // rows are not compared, since no mark is shown there.
    const struct {
        bool locked, fitted, forSale, owned;
        bool lockShown, markShown;
        uint32_t texture, colour;
    } kCases[] = {
        {false, false, false, false, false, false, 0, 0},
        {true, false, false, false, true, false, 0, 0},
        {false, true, true, true, false, true, checkMark, CarPartTextOption::kFittedColour},
        {false, false, true, true, false, true, cart, 0xFFFFFFFFu},
        {false, false, false, true, false, true, checkMark, 0xFFFFFFFFu},
    };
    for (const auto& c : kCases) {
        // The option holds the same part throughout, so the new answers take effect at the Draw
        // that follows.
        part->locked = c.locked, part->fitted = c.fitted, part->forSale = c.forSale, part->owned = c.owned;
        option->Draw();
        EXPECT_EQ(option->IsLocked(), c.locked);
        EXPECT_EQ((option->lockIcon->flags & FEObjFlag_Hidden) == 0, c.lockShown);
        EXPECT_EQ((option->checkMark->flags & FEObjFlag_Hidden) == 0, c.markShown);
        if (c.lockShown) {
            EXPECT_EQ(option->lockIcon->handle, FEHashUpper("Locked_Icon_Small"));
        }
        if (!c.markShown) continue;
        EXPECT_EQ(option->checkMark->handle, c.texture);
        EXPECT_EQ(FEngGetPackedColor(option->checkMark), c.colour);
    }
}

TEST_F(Ribbon, TheMenuStepsAHorizontalRibbonAndSwallowsStillSounds) {
    // Declared ahead of the menu so that it is destroyed after it.
    fetest::RecordingRoot menuFlow;
    VectorScrollerMenu menu({kPackage, package, 0}, 0, 0, 0, 1);
    for (int i = 0; i < 3; ++i)
        menu.Scroller().AddOption(new TextOption(0, 600u + i, true, false), i);
    menu.SelectValue(0);
    ASSERT_TRUE(menu.Scroller().IsFirstCurrent());
    // Selecting a value may itself have marked the ribbon as changed. Clearing the mark makes the
    // next sound query see a ribbon that stood still.
    menu.Scroller().changed = 0;
    // The sound is passed through when the ribbon has moved and turned into -1 when it has not, so
    // a refused step stays silent. After the step to the right below, sound 4 comes back as 4.
    EXPECT_EQ(menu.OnFEngMsgSound(FEHashUpper("SOUND_LEFT"), 4), -1);
    menu.NotificationMessage(FEStateMessages::kLeft, nullptr, 1, package);
    EXPECT_TRUE(menu.Scroller().IsFirstCurrent()) << "the first option refuses left";
    menu.NotificationMessage(FEStateMessages::kRight, nullptr, 1, package);
    EXPECT_EQ(menu.Scroller().GetCurrent(), menu.Scroller().GetOption(1));
    EXPECT_EQ(menu.OnFEngMsgSound(FEHashUpper("SOUND_RIGHT"), 4), 4);
    menu.NotificationMessage(FEStateMessages::kUp, nullptr, 1, package);
    EXPECT_EQ(menu.Scroller().GetCurrent(), menu.Scroller().GetOption(1)) << "up does not step a row";
    menu.NotificationMessage(FERibbonMessages::kPadButton1, nullptr, 1, package);
    // Indexing the map creates a zero for a package without an entry, so the 1 shows that the pad
    // button did set the package's caller value.
    EXPECT_EQ(records.callerValues[kPackage], 1u);
}

// The cast is unchecked, so the object must be a string; a string without text reads as empty.
std::string Text(const FEObject* object) {
    std::string out;
    for (const uint16_t* c = static_cast<const FEString*>(object)->GetText(); c != nullptr && *c != 0; ++c)
        out += char(*c);
    return out;
}

TEST(RibbonText, TextsCrossingTheRegionsEdgesAreShortenedKeepingTheirInnerEdge) {
    fetest::TestFont font; // capitals 10 wide
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped installed(records);
    records.images[kPackage] = FEWriters::RibbonPackageImage(kPackage, 3, "FONTS\\UTIL.FFN");
    cFEng::CreateFEng();
    cFEng::Get()->PushPackage(kPackage, 0);
    cFEng::Get()->UpdateEngineNow();
    {
        // The inner block ends the ribbon's life before the engine is destroyed, as the fixture
        // does by resetting its pointer.
        VectorScroller r(kPackage, "OPTION_MASTER", "OPTION_", "ICON_SCROLL_REGION", 0, 0, 1);
        r.SetupRegion();
        for (int i = 0; i < 3; ++i) {
            auto* option = new TextOption(0, uint32_t(i), true, false);
            // Ten capitals of 10 each make the width of 100 that the edge calculation below
            // depends on.
            option->SetOwnText("ABCDEFGHIJ");
            ASSERT_TRUE(r.AddOption(option, i));
            ASSERT_FLOAT_EQ(option->width, 100.0f);
        }
        // One step from option 0 puts option 1 in the centre, with option 0 to its left and option
        // 2 to its right.
        ASSERT_TRUE(r.SetCurrent(r.GetOption(0)));
        r.Step(1);
        uint32_t ticks = 1000;
        for (int frame = 0; frame < 30; ++frame, ticks += 67)
            r.UpdateAt(ticks);
        float ax = 0, ay = 0, x = 0, y = 0;
        FEngGetObjectCenter(FEngFindObject(kPackage, FEHashUpper("ICON_SCROLL_REGION")), &ax, &ay);
        // The region is 300 wide less a margin of 2.5 at each side; the
        // neighbours stand 100 either side of the centre, 100 wide.
        EXPECT_EQ(Text(r.GetOption(1)->object), "ABCDEFGHIJ");
        EXPECT_FALSE(r.GetOption(1)->clipped);
        // Half the region less its margin is 147.5. This option spans -150 to -50 from the centre,
        // so it sticks out by 2.5 and loses one whole letter. The 90 that remain keep the edge at
        // -50 and span -140 to -50, which puts the centre at -95.
        EXPECT_EQ(Text(r.GetOption(0)->object), "BCDEFGHIJ");
        EXPECT_TRUE(r.GetOption(0)->clipped);
        FEngGetObjectCenter(r.GetOption(0)->object, &x, &y);
        EXPECT_NEAR(x, ax - 95.0f, 0.5f) << "its right edge kept";
        // The mirror case: 50 to 150 sticks out on the right, so the last letter goes and the rest
        // spans 50 to 140, centred at 95.
        EXPECT_EQ(Text(r.GetOption(2)->object), "ABCDEFGHI");
        FEngGetObjectCenter(r.GetOption(2)->object, &x, &y);
        EXPECT_NEAR(x, ax + 95.0f, 0.5f) << "its left edge kept";
    }
    cFEng::DestroyFEng();
}

} // namespace
