// The tuning choice, its slider rows, the tuning screen and its flow, in the
// garage (the choice goes into the cart) and outside it (the current car's
// blueprint takes it).
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/garage/FECustomizeTuning.h"
#include "frontend/garage/FEMorphsmith.h"
#include "frontend/garage/tests/GarageFixture.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "tools/mkdata/TuningSample.h"

#include "car/PhysicsFromRideInfo.h"
#include "car/config/MorphZones.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Garage;
constexpr uint32_t kRefClass = SampleData::kTuningSliderRefClass;

// Names a slider the way parts and blueprints store it, by class and collection key, from its
// category and its row in the sample data. Category 0 is the suspension, 2 the drivetrain and 3
// the brakes.
Attrib::RefSpec Slider(int category, int index) {
    return Attrib::RefSpec(kRefClass, SampleData::TuningSliderKey(category, index));
}

// Adds the tuning screen and its sample slider records to the garage car. A test begins the
// session or sets the current car first and then calls Open, since the flow picks its car when it
// starts.
class Tuning : public GarageTest::GarageCar {
protected:
    void SetUp() override {
        GarageCar::SetUp();
        Attrib::VaultWriter w("tuningrecords");
        SampleData::AddTuningRecords(w);
        // Loaded before the screen exists, because the categories and rows come from these
        // records, and released only after the screen and the engine are gone.
        tuning = std::make_unique<Attrib::Test::LoadedVault>("tuningrecords", w.Build());
        EventSys::InitQueues();
        const char* p = FECustomizeTuning::kPackage;
        records.images[p] = SampleData::TuningPackage();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
        screen =
            std::make_unique<FECustomizeTuning>(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    }
    void TearDown() override {
        // The flow drives the screen and the screen uses the engine's package, so they are taken
        // down in that order, with the slider records and the garage car last.
        flow.reset();
        screen.reset();
        cFEng::DestroyFEng();
        EventSys::InitQueues();
        tuning.reset();
        GarageCar::TearDown();
    }
    // Tells whether the named object is now playing the named script. The tests use it to read the
    // state of locks and arrows.
    bool Current(const char* object, const char* script) {
        return FEngIsScriptCurrent(FEngFindObject(FECustomizeTuning::kPackage, FEHashUpper(object)),
                                   FEHashUpper(script));
    }
    // Entry 0 opens the flow in the garage, entry 1 outside it. The words are all different, so a
    // test can tell which one reached the screen. The array ends with this call, while a test
    // reads word 7 afterwards.
    FECustomizeTuningStateManager& Open(int entry) {
        const uint32_t words[8] = {11, 12, 13, 14, 15, 16, 17, 18};
        // A second Open in one test destroys the flow before it, so a reference returned by the
        // earlier call must not be used any more.
        flow = std::make_unique<FECustomizeTuningStateManager>(&parent, entry, words);
        flow->Start();
        flow->OnActivate();
        return *flow;
    }
    // Unlocks every suspension slider (-1..1) and shows the category again.
    void UnlockSuspension() {
        // Ranges belong to the part, so Open must have given the screen one before this runs. The
        // rows take up the new limits when the category is shown again, which is why ShowCategory
        // follows.
        for (int i = 0; i < SampleData::kTuningSliderCounts[0]; ++i)
            screen->GetPart()->SetRange(Slider(0, i), -1.0f, 1.0f);
        screen->ShowCategory(0);
    }

    std::unique_ptr<Attrib::Test::LoadedVault> tuning;
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    std::unique_ptr<FECustomizeTuning> screen;
    flowtest::Parent parent;
    std::unique_ptr<FECustomizeTuningStateManager> flow;
};

TEST_F(Tuning, ThePartLoadsAppliesWritesAndResets) {
    FEBlueprint& bp = Record().mBlueprints[0];
    const Attrib::RefSpec spring = Slider(0, 1), boost = Slider(1, 0);
    // Only the spring gets a value and boost stays at zero, so the part loaded from this blueprint
    // holds one entry. Both this and the ride drop are set before the part is built, as it reads
    // them then.
    Morphsmith::SetBlueprintTuningValue(bp, spring.GetClassKey(), spring.GetCollectionKey(), 0.3f);
    Record().SetRideDrop(0, 0.7f);
    TuningSelectablePart part(db->FindCarByHandle(handle), 0);
    EXPECT_FLOAT_EQ(part.GetValue(spring), 0.3f);
    EXPECT_FLOAT_EQ(part.GetBalance(), 0.7f);
    EXPECT_EQ(part.Values().size(), 1u) << "only the blueprint's non-zero values";
    // Boost was not in the blueprint, so finding -0.4 later shows that the part passes on its own
    // changes and not just what it loaded.
    part.SetValue(boost, -0.4f);

    RideInfo ride;
    ASSERT_TRUE(part.ApplyToRideInfo(&ride));
    EXPECT_FLOAT_EQ(
        Morphsmith::GetTuningValue(ride, boost.GetClassKey(), boost.GetCollectionKey(), nullptr).mValue,
        -0.4f);
    // The balance travels under other names: it is the effect scale of a ride and the ride drop of
    // a blueprint.
    EXPECT_FLOAT_EQ(ride.mEffectScale, 0.7f);
    // Written to blueprint 1 while the part was loaded from 0, so the values found there can only
    // come from this write.
    ASSERT_TRUE(part.WriteToCarRecord(&Record(), 1));
    EXPECT_FLOAT_EQ(Morphsmith::GetBlueprintTuningValue(Record().mBlueprints[1], boost.GetClassKey(),
                                                        boost.GetCollectionKey()),
                    -0.4f);
    EXPECT_FLOAT_EQ(Record().mBlueprints[1].mRideDrop, 0.7f);

    // The reset question's answer: every slider 0, balance 0.5.
    part.Reset();
    // Blueprint 1 still holds -0.4 and 0.7 from the first write. A write that skipped zero values
    // would leave the old boost in place, so this also checks that zeros overwrite.
    ASSERT_TRUE(part.WriteToCarRecord(&Record(), 1));
    for (const Attrib::RefSpec& s : {spring, boost})
        EXPECT_EQ(Morphsmith::GetBlueprintTuningValue(Record().mBlueprints[1], s.GetClassKey(),
                                                      s.GetCollectionKey()),
                  0.0f);
    EXPECT_FLOAT_EQ(Record().mBlueprints[1].mRideDrop, 0.5f);
    EXPECT_FALSE(part.WriteToCarRecord(&Record(), 3)) << "no blueprint 3";
}

TEST_F(Tuning, SliderStepsSnapToZeroAndStopAtTheirLimits) {
    // A step is 0.1. From -0.05 a full step right would end at 0.05, but crossing zero stops at 0.
    // From 0.2 it would reach 0.3, but the upper limit holds it at 0.25.
    const struct {
        float value, lower, upper;
        uint32_t message;
        float expected;
    } cases[] = {
        {-0.05f, -1.0f, 1.0f, FEStateMessages::kRight, 0.0f},
        {0.05f, -1.0f, 1.0f, FEStateMessages::kLeft, 0.0f},
        {1.0f, -1.0f, 1.0f, FEStateMessages::kRight, 1.0f},
        {0.2f, -0.3f, 0.25f, FEStateMessages::kRight, 0.25f},
        {0.0f, 0.0f, 0.0f, FEStateMessages::kLeft, 0.0f}, // fully locked
    };
    for (const auto& c : cases) {
        // An empty record and no parent object are enough here, since only the stepping is tested
        // and no screen is drawn.
        FETuningSliderRecord record{};
        WMTuningSlider slider(nullptr, record, c.value, c.lower, c.upper);
        slider.OnMessage(FECustomizeTuning::kPackage, c.message);
        EXPECT_FLOAT_EQ(slider.GetValue(), c.expected) << c.value;
    }
}

TEST_F(Tuning, TheScreenShowsItsCategoriesRowsAndLocks) {
    // The garage entry tunes the session's car, so the session has to be active before Open.
    CustomizeSession::Get().Begin(handle, 0);
    FECustomizeTuningStateManager& f = Open(0);
    ASSERT_NE(screen->GetPart(), nullptr);
    EXPECT_EQ(screen->GetWidgetWords()[7], 18u) << "the caller's words reach the screen";
    EXPECT_EQ(screen->GetSliderCount(), 3);
    // No part unlocks a range: every row is locked.
    EXPECT_TRUE(Current("LOCK_GROUP_1", "SHOW"));
    // With a range of -1 to 1 the same row loses its lock, so the lock shown before came from the
    // missing range.
    UnlockSuspension();
    EXPECT_TRUE(Current("LOCK_GROUP_1", "HIDE"));
    // Without a physics collection the drivetrain shows gears 0-5 and the
    // final drive (6), not slider 7.
    f.OnRightTriggerPressed();
    f.OnRightTriggerPressed();
    EXPECT_EQ(screen->GetCategory(), 2);
    // Six gears and the final drive make 7 rows. Slider 7 is left out, so the last row still has
    // index 6 in the records.
    EXPECT_EQ(screen->GetSliderCount(), 7);
    EXPECT_EQ(screen->GetSlider(6)->GetRecord().mCollectionKey, SampleData::TuningSliderKey(2, 6));
    // Brakes: one slider, the fourth lock always hidden, row 4's arrows off.
    f.OnRightTriggerPressed();
    EXPECT_EQ(screen->GetSliderCount(), 1);
    EXPECT_TRUE(Current("LOCK_GROUP_4", "HIDE"));
    EXPECT_TRUE(Current("RIGHT_ARROW_4", "INACTIVE"));
    f.OnRightTriggerPressed();
    EXPECT_EQ(screen->GetCategory(), 0) << "the categories wrap";
}

TEST_F(Tuning, InTheGarageBackPutsTheTuningIntoTheCartAndTheBalanceFollowsItsSlider) {
    CustomizeSession::Get().Begin(handle, 0);
    FECustomizeTuningStateManager& f = Open(0);
    ASSERT_NE(screen->GetPart(), nullptr);
    UnlockSuspension();
    // Row 0 is the balance: shown as balance x 2 - 1.
    EXPECT_FLOAT_EQ(screen->GetSlider(0)->GetValue(), 0.0f);
    screen->GetSlider(0)->OnMessage(FECustomizeTuning::kPackage, FEStateMessages::kRight);
    // The step moves the slider from 0 to 0.1, and the balance is mapped back as (0.1 + 1) / 2 =
    // 0.55.
    EXPECT_FLOAT_EQ(screen->GetPart()->GetBalance(), 0.55f);
    screen->GetSlider(1)->OnMessage(FECustomizeTuning::kPackage, FEStateMessages::kRight);
    // Leaving the screen is what hands the tuning over. In the garage it goes into the cart and
    // waits there for the purchase.
    f.OnBack();
    ShoppingCartItem* item = nullptr;
    // Cart items hold parts of different kinds, so the tuning is found by its key. That match is
    // also what makes the cast to TuningSelectablePart below valid.
    for (ShoppingCartItem* i : ShoppingCart::Get().Items())
        if (i->mPart != nullptr && i->mPart->GetKey() == TuningSelectablePart::kKey) item = i;
    ASSERT_NE(item, nullptr);
    const auto* bought = static_cast<const TuningSelectablePart*>(item->mPart);
    EXPECT_FLOAT_EQ(bought->GetValue(Slider(0, 1)), 0.1f);
    EXPECT_FLOAT_EQ(bought->GetBalance(), 0.55f);
    EXPECT_EQ(ShoppingCart::Get().GetTotalPrice(), 0) << "a tuning costs nothing";
}

TEST_F(Tuning, OutsideTheGarageTheCurrentCarsBlueprintTakesTheTuning) {
    // No current car: the error dialog.
    DALManager::Get().SetInt(FECustomizeTuningStateManager::kCurrentCarId, -1, -1, -1, -1);
    EXPECT_EQ(Open(1).GetSubState(), 1);
    DALManager::Get().SetInt(FECustomizeTuningStateManager::kCurrentCarId, handle, -1, -1, -1);
    // Without a hub the career's own table holds the car (a normal career hub).
    career->mTables[1].mHandles[0][0] = handle;
    career->mTables[0].mHandles[2][1] = handle;
    FECustomizeTuningStateManager& f = Open(1);
    ASSERT_EQ(f.GetSubState(), 0);
    EXPECT_EQ(f.GetCareerRow(), 2);
    EXPECT_EQ(f.GetCareerColumn(), 1);
    ASSERT_NE(screen->GetPart(), nullptr);
    EXPECT_FALSE(screen->InGarage());
    UnlockSuspension();
    // One step left from 0 gives -0.1. OnBack then writes it straight into the blueprint, and the
    // cart stays empty.
    screen->GetSlider(2)->OnMessage(FECustomizeTuning::kPackage, FEStateMessages::kLeft);
    f.OnBack();
    const Attrib::RefSpec s = Slider(0, 2);
    // No session was begun in this test, so the blueprint's number is taken from the flow.
    const int bp = f.GetBlueprint();
    EXPECT_FLOAT_EQ(
        Morphsmith::GetBlueprintTuningValue(Record().mBlueprints[bp], s.GetClassKey(), s.GetCollectionKey()),
        -0.1f);
    EXPECT_TRUE(ShoppingCart::Get().Items().empty());
    // The reset question's second button writes the reset at once.
    f.OnButtonPressed5();
    EXPECT_EQ(f.GetSubState(), 3);
    f.OnButtonSelected(FEDialogScreen::kNormalSet[1]);
    EXPECT_EQ(
        Morphsmith::GetBlueprintTuningValue(Record().mBlueprints[bp], s.GetClassKey(), s.GetCollectionKey()),
        0.0f);
}

} // namespace

namespace {

// The tuning and body-shaping flows are made by name, and their screens and
// the showcase by package.
TEST(GarageScreenRows, TheTuningAndBodyShapingFlowsAndScreensAreRegistered) {
    using namespace Garage;
    // The rows the other tests see are put back at the end.
    const FEFlowCreate tuningBefore = FEFlows::Find(FECustomizeTuningStateManager::kFlowName);
    // Flow registrations are shared by the whole test program, so both earlier entries are kept
    // before the install calls replace them.
    const FEFlowCreate morphBefore = FEFlows::Find(FEMorphsmithStateManager::kFlowName);
    InstallTuningScreens();
    InstallMorphsmithScreens();
    EXPECT_NE(FEFlows::Find(FECustomizeTuningStateManager::kFlowName), nullptr);
    EXPECT_NE(FEFlows::Find(FEMorphsmithStateManager::kFlowName), nullptr);
    // The factory finds screens by the hash of their upper-case package name. The message names
    // the package that has no row.
    for (const char* package : {FECustomizeTuning::kPackage, FE_Morphsmith::kPackage, FeShowcase::kPackage}) {
        const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper(package));
        EXPECT_TRUE(row != nullptr && row->factory != nullptr) << package;
    }
    flowtest::Parent parent;
    // Made by name only, as a caller that does not know the class would do it. The flow points to
    // parent, which is declared first and so outlives it.
    std::unique_ptr<FEStateManager> tuning(
        FEFlows::Create(FECustomizeTuningStateManager::kFlowName, {&parent, 1}));
    ASSERT_NE(tuning, nullptr);
    EXPECT_FALSE(static_cast<FECustomizeTuningStateManager*>(tuning.get())->InGarage()) << "entry 1: outside";
    // Puts back what was registered before, so the outcome of other tests does not depend on
    // whether this one ran first.
    FEFlows::Register(FECustomizeTuningStateManager::kFlowName, tuningBefore);
    FEFlows::Register(FEMorphsmithStateManager::kFlowName, morphBefore);
}

} // namespace
