// Body shaping: the flow in part mode (accept buys the shaped part, back
// drops it) and in area mode (a car without shapeable areas is refused by
// the customise flow), the triggers' camera turn, the slider screen's rows
// and its sliders' values and label keys.
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/FEMorphsmith.h"
#include "frontend/garage/tests/GarageFixture.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/common/tests/TestLanguageStrings.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "tools/mkdata/MorphsmithSample.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Garage;

constexpr uint32_t kMorphClass = Attrib::StringToKey("garagetest.morph");
constexpr uint32_t kShaped = Attrib::StringToKey("shapedhoods");
constexpr uint32_t kLabels = 0x1234ABCD;

class Morphsmith : public GarageTest::GarageCar {
protected:
    void SetUp() override {
        GarageCar::SetUp();
        // A hood whose record names two zone-row-0 sliders and a label list
        // of three keys, and one whose record counts more labels than exist.
        Attrib::VaultWriter w("morphrecords");
        w.AddClass(kMorphClass, 0);
        w.Define(kMorphClass, kFrontEndRecordKey, Attrib::StringToKey("FEPartRecord"), 56, true);
        w.Define(kMorphClass, kLabels, Attrib::StringToKey("QZ::Reflection::UInt32"), 4, true);
        w.AddCollection(kMorphClass, kShaped);
        FEPartRecord records[2] = {};
        records[0].mSliderCounts[0] = 2;
        records[0].mSliderLabels[0] = kLabels;
        records[1].mSliderCounts[0] = 5;
        records[1].mSliderLabels[0] = kLabels;
        w.SetArray(kMorphClass, kShaped, kFrontEndRecordKey, 56, 2, records);
        const uint32_t labels[3] = {0xA1, 0xA2, 0xA3};
        w.SetArray(kMorphClass, kShaped, kLabels, 4, 3, labels);
        morph = std::make_unique<Attrib::Test::LoadedVault>("morphrecords", w.Build());

        EventSys::InitQueues();
        const char* p = FE_Morphsmith::kPackage;
        packages.images[p] = SampleData::MorphsmithPackage();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
        CustomizeSession::Get().Begin(handle, 0);
    }
    void TearDown() override {
        flow.reset();
        screen.reset();
        cFEng::DestroyFEng();
        EventSys::InitQueues();
        morph.reset();
        GarageCar::TearDown();
    }
    void OpenScreen() {
        const char* p = FE_Morphsmith::kPackage;
        screen = std::make_unique<FE_Morphsmith>(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    }
    FEMorphsmithStateManager& Open(bool areaMode) {
        const uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        flow = std::make_unique<FEMorphsmithStateManager>(&parent, words, areaMode);
        flow->Start();
        return *flow;
    }
    // A hood of the shaped collection on top of preview stack 0.
    void PreviewHood(uint16_t number) {
        CarPart& hood = parts.emplace_back();
        hood.Clear();
        hood.mPresent = 1;
        hood.mCollection = Attrib::FindCollection(kMorphClass, kShaped);
        hood.mKitNumber = number;
        MorphsmithSelectablePart(kCarSlotHood, &hood).Preview(true);
    }

    std::unique_ptr<Attrib::Test::LoadedVault> morph;
    fetest::ImageRecords packages;
    FEPackageRecordsService::Scoped packagesInstalled{packages};
    std::unique_ptr<FE_Morphsmith> screen;
    flowtest::Parent parent;
    std::unique_ptr<FEMorphsmithStateManager> flow;
};

TEST_F(Morphsmith, PartModeAcceptBuysTheShapedPartAndBackDropsIt) {
    CustomizeSession& session = CustomizeSession::Get();
    PreviewHood(0);
    FEMorphsmithStateManager& f = Open(false);
    EXPECT_EQ(f.GetSubState(), 4) << "the hood's area";
    EXPECT_EQ(f.GetWords()[7], 8u);
    f.OnBack();
    EXPECT_EQ(session.GetPreviewCount(0), 0) << "back drops the shaped part";
    EXPECT_TRUE(ShoppingCart::Get().Items().empty());

    PreviewHood(0);
    FEMorphsmithStateManager& again = Open(false);
    again.OnAccept();
    EXPECT_EQ(session.GetPreviewCount(0), 0);
    ASSERT_EQ(ShoppingCart::Get().Items().size(), 1u);
    EXPECT_EQ(ShoppingCart::Get().Items()[0]->mPart->GetSlot(), kCarSlotHood);
}

TEST_F(Morphsmith, AreaModeOnACarWithoutShapeableAreasIsRefused) {
    FEMorphsmithStateManager& f = Open(true);
    EXPECT_EQ(f.GetAvailableAreaCount(), 0);
    // Accept does nothing in area mode; the triggers switch no area.
    f.OnAccept();
    f.OnRightTriggerPressed();
    EXPECT_EQ(f.GetCurrentArea(), -1);
    EXPECT_TRUE(ShoppingCart::Get().Items().empty());
    // The customise flow's Morphsmith entry shows "not available".
    FEFlows::ScopedRow row(FEMorphsmithStateManager::kFlowName,
                           [](const FEFlowRequest& r) -> FEStateManager* {
                               return new FEMorphsmithStateManager(r.parent, nullptr, r.entryValue != 0);
                           });
    flowtest::Parent root;
    FECustomizeStateManager customise(&root, handle, false, false);
    customise.Start();
    customise.OnItemChosen(87, 0);
    EXPECT_EQ(customise.GetSubState(), 16);
}

TEST_F(Morphsmith, TriggersTurnTheCameraByTheLargerRateOutsideTheSwitchingAreas) {
    CarPart& wheel = parts.emplace_back();
    wheel.Clear();
    MorphsmithSelectablePart(kCarSlotWheelFront, &wheel).Preview(true);
    FEMorphsmithStateManager& f = Open(false);
    ASSERT_EQ(f.GetSubState(), 7);
    f.OnLeftTriggerPressed();
    EXPECT_EQ(f.GetCameraTurn(), 1.0f);
    f.OnRightTriggerPressed();
    EXPECT_EQ(f.GetCameraTurn(), 1.0f) << "equal rates: the camera keeps its own";
    f.OnLeftTriggerReleased();
    EXPECT_EQ(f.GetCameraTurn(), -1.0f);
    f.OnRightTriggerReleased();
    EXPECT_EQ(f.GetCameraTurn(), 0.0f);
    // In the hood's area (part mode) the triggers do nothing.
    PreviewHood(0);
    FEMorphsmithStateManager& hood = Open(false);
    hood.OnLeftTriggerPressed();
    EXPECT_EQ(hood.GetCameraTurn(), 0.0f);
}

TEST_F(Morphsmith, TheScreenShowsZoneRowsAndSlidersStoreTheirValues) {
    OpenScreen();
    // Wheels have two zone rows, a type-3 body kit none.
    CarPart wheelPart{};
    wheelPart.Clear();
    MorphsmithSelectablePart wheel(kCarSlotWheelFront, &wheelPart);
    screen->ShowPart(&wheel, 0);
    EXPECT_EQ(screen->GetZoneRows().mCount, 2);
    CarPart kit = MakeBodyKitPart(3, 0);
    MorphsmithSelectablePart body(kCarSlotBody, &kit);
    screen->ShowPart(&body, 0);
    EXPECT_EQ(screen->GetZoneRows().mCount, 0);
    // The rows are built on the first message once the car is ready; a
    // part without morph targets shows no slider and no wind tunnel.
    display.ready = true;
    screen->NotificationMessage(FEStateMessages::kTick, nullptr, 0, nullptr);
    EXPECT_TRUE(screen->IsBuilt());
    EXPECT_EQ(screen->GetSliderRowCount(), 0);
    EXPECT_FALSE(screen->IsWindTunnelAvailable());
    EXPECT_FALSE(GetWindTunnelViewSwitch());

    // A slider row stores its steps into the part and highlights its zone.
    CarPart hoodPart{};
    hoodPart.Clear();
    hoodPart.mPresent = 1;
    hoodPart.mCollection = Attrib::FindCollection(kMorphClass, kShaped);
    MorphsmithSelectablePart hood(kCarSlotHood, &hoodPart);
    hood.SetMorphValue(1, 0.5f, 0);
    screen->ShowPart(&hood, 0);
    MS_Slider slider(screen.get(), 0, 0, 1, 0.5f);
    slider.OnMessage(FE_Morphsmith::kPackage, FE_Morphsmith::kScreenReady);
    EXPECT_TRUE(display.highlight);
    EXPECT_EQ(screen->GetSliderLabel(), 0xA2u);
    slider.OnMessage(FE_Morphsmith::kPackage, FEStateMessages::kRight);
    EXPECT_FLOAT_EQ(hood.GetMorphValue(1, 0), 0.5f + screen->GetSteps().mCoarse);
    EXPECT_TRUE(GetLiveMorphSwitch());
    screen.reset();
    EXPECT_FALSE(GetLiveMorphSwitch()) << "the screen's end clears the switches";
}

TEST_F(Morphsmith, SliderLabelKeysStayWithinTheirCountsAndLists) {
    CarPart p{};
    p.Clear();
    p.mPresent = 1;
    p.mCollection = Attrib::FindCollection(kMorphClass, kShaped);
    p.mKitNumber = 0;
    const MorphsmithSelectablePart two(kCarSlotHood, &p);
    p.mKitNumber = 1;
    const MorphsmithSelectablePart five(kCarSlotHood, &p);
    const struct {
        const MorphsmithSelectablePart* part;
        int zone, slider;
        uint32_t key;
    } cases[] = {
        {&two, 0, 0, 0xA1},  {&two, 0, 1, 0xA2}, {&two, 0, 2, 0},  // past the record's count
        {&five, 0, 2, 0xA3}, {&five, 0, 3, 0},                     // past the label list
        {&two, 1, 0, 0},     {&two, 3, 0, 0},    {&two, 0, -1, 0}, // no labels, no such zone row
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.part->GetSliderLabelKey(c.zone, c.slider), c.key) << c.zone << " " << c.slider;
    EXPECT_EQ(two.GetSliderCount(3), 0);
}

// The wind tunnel's read-outs: the power, and the top speed in km/h under
// the metric speed option (x 1.60931), else in mph.
TEST_F(Morphsmith, TheReadOutsShowPowerAndTopSpeedInTheChosenUnit) {
    OpenScreen();
    flowtest::Strings strings{
        {{0x365745A8u, "{0:f.0} HP"}, {0x30A6B176u, "{0:f.1} KMH"}, {0x199F9378u, "{0:f.1} MPH"}}};
    DALVehicleCommands::GetWindTunnelCarStats stats(nullptr, 0);
    stats.mHorsepower = 250.0f;
    stats.mTopSpeedMph = 100.0f;
    auto text = [](uint32_t object) {
        return screentest::TextOf(FEngFindObject(FE_Morphsmith::kPackage, object));
    };
    DALManager::Get().SetInt(5052, 1, -1, -1, -1);
    screen->ShowStats(stats);
    EXPECT_EQ(text(0x5F1268DBu), "250 HP");
    EXPECT_EQ(text(0x5F1268DCu), "160.9 KMH");
    DALManager::Get().SetInt(5052, 0, -1, -1, -1);
    screen->ShowStats(stats);
    EXPECT_EQ(text(0x5F1268DCu), "100.0 MPH");
}

} // namespace
