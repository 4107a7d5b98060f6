// The race-day settings on their package: split screen takes the defaults
// without a screen, solo offers only the first row, the multiplayer rules
// lock and force rows, the lap row wraps both ways and each notice is shown
// once per value of the first row.
#include "frontend/screens/career/FERaceDaySettings.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEStreamedImage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using S = FERaceDaySettingsStateManager;

// The settings' values; the two commands that read and reset them use them.
class SettingValues final : public screentest::Values {
public:
    // Commands are told apart by their dynamic type, so one the two casts do not match falls
    // through to the shared test values. Both answers go through the same map, which lets a test
    // change a setting simply by writing to it.
    bool ExecuteCommand(DLCommandObject* command) override {
        if (auto* d = dynamic_cast<DALRaceDayCommands::DefaultRaceDaySettings*>(command)) {
            // Mode 1 turns 17014 and 17016 off, while any other mode turns them on. The remaining
            // three are the same either way: 17015 is 1, 17018 is 2 and 17019 is 0.
            const bool split = d->mMode == 1;
            values[17014] = split ? 0 : 1;
            values[17015] = 1;
            values[17016] = split ? 0 : 1;
            values[17018] = 2;
            values[17019] = 0;
            return true;
        }
        if (auto* r = dynamic_cast<DALRaceDayCommands::GetRaceDaySettingsScreenData*>(command)) {
            r->mFlag17014 = values[17014];
            r->mFlag17016 = values[17016];
            r->mFlag17015 = values[17015];
            r->mNumber17018 = values[17018];
            r->mFlag17019 = values[17019];
            return true;
        }
        return screentest::Values::ExecuteCommand(command);
    }
};

class RaceDaySettings : public ::testing::Test {
protected:
    // The record must be in place before Enter has the engine load the package. Its five text
    // objects are numbered from one, while the screen's rows count from zero.
    void SetUp() override {
        screentest::PackageBuilder p(FERaceDaySettingsScreen::kPackage);
        for (int n = 1; n <= 5; ++n)
            p.Text("SCROLL_DATA_" + std::to_string(n));
        records.images[FERaceDaySettingsScreen::kPackage] = p.Build();
        cFEng::CreateFEng();
    }
    // The screen goes first because it was built on a package of the engine. The flow tree and
    // then the engine follow, and what they left in the queue is pumped last.
    void TearDown() override {
        screen.reset();
        root.SetChild(nullptr);
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
    }
    // Builds the tree root, parent, flow for one mode. Split screen returns early since that flow
    // brings up no package. For the other modes the engine update makes the package findable, the
    // screen is built on it by hand, and OnActivate comes last so that the flow finds its screen
    // there.
    S* Enter(int mode) {
        parent = new flowtest::Parent();
        root.SetChild(parent);
        root.StartChild();
        auto* flow = new S(parent, mode);
        parent->PushChild(flow, 1);
        if (mode == S::kSplitScreen) return flow;
        cFEng::Get()->UpdateEngineNow();
        FEPackage* package = cFEng::Get()->FindPackage(FERaceDaySettingsScreen::kPackage);
        EXPECT_NE(package, nullptr);
        screen = std::make_unique<FERaceDaySettingsScreen>(
            ScreenConstructorData{FERaceDaySettingsScreen::kPackage, package, 0});
        flow->OnActivate();
        return flow;
    }
    void Press(uint32_t message) { screen->NotificationMessage(message, nullptr, 0, nullptr); }
    // Takes the zero-based row and reads the one-based object, so Shown(3) gives the text of
    // SCROLL_DATA_4.
    std::string Shown(int row) {
        return screentest::TextOf(
            FEngFindObject(FERaceDaySettingsScreen::kPackage,
                           FEHashUpper(("SCROLL_DATA_" + std::to_string(row + 1)).c_str())));
    }

    // Declaration order counts here: the records and the values stand before the scoped objects
    // that refer to them, so they outlive those objects on destruction.
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    SettingValues data;
    ScopedScreenDataAccess access{data};
    FEManager root;
    flowtest::Parent* parent = nullptr;
    std::unique_ptr<FERaceDaySettingsScreen> screen;
};

TEST_F(RaceDaySettings, SplitScreenTakesTheDefaultsWithoutAScreen) {
    S* flow = Enter(S::kSplitScreen);
    (void)flow;
    // Zero in both items shows that the defaults were taken for mode 1, as another mode would have
    // left 1. The result of 1 arrives without any accept.
    EXPECT_EQ(data.values[17014], 0);
    EXPECT_EQ(data.values[17016], 0);
    EXPECT_EQ(cFEng::Get()->FindPackage(FERaceDaySettingsScreen::kPackage), nullptr);
    EXPECT_EQ(parent->results, std::vector<int>{1});
}

TEST_F(RaceDaySettings, SoloOffersOnlyTheFirstRow) {
    Enter(S::kSolo);
    EXPECT_EQ(screen->GetCurrentRow(), 0);
    // With rows 1 to 4 locked there is nowhere to go, so neither down nor up moves the cursor off
    // row 0.
    for (int r = 1; r < 5; ++r)
        EXPECT_TRUE(screen->IsRowLocked(r)) << r;
    Press(FERaceDaySettingsScreen::kDown);
    EXPECT_EQ(screen->GetCurrentRow(), 0);
    Press(FERaceDaySettingsScreen::kUp);
    EXPECT_EQ(screen->GetCurrentRow(), 0);
    // Solo starts from the default of 1, and a single step right makes it 0, in the stored value
    // as well as on the row.
    EXPECT_EQ(screen->GetShownValue(0), 1);
    Press(FERaceDaySettingsScreen::kRight);
    EXPECT_EQ(data.values[17014], 0);
    EXPECT_EQ(screen->GetShownValue(0), 0);
    parent->GetChild()->OnBack();
    EXPECT_EQ(parent->results, std::vector<int>{0});
}

TEST_F(RaceDaySettings, TheMoreInfoScreenHoldsItsPictureSlotForItsLife) {
    screentest::PackageBuilder p("RaceDayInfo.fng");
    p.Image(FERaceDayMoreInfoScreen::kPicture);
    records.images["RaceDayInfo.fng"] = p.Build();
    cFEng::Get()->PushPackage("RaceDayInfo.fng", 0);
    cFEng::Get()->UpdateEngineNow();
    // Declared outside the block so that the slot's state can still be asked for after the screen
    // is gone.
    int slot = 0;
    {
        FERaceDayMoreInfoScreen info(
            ScreenConstructorData{"RaceDayInfo.fng", cFEng::Get()->FindPackage("RaceDayInfo.fng"), 0});
        EXPECT_EQ(FERaceDayMoreInfoScreen::Get(), &info);
        slot = info.GetPictureSlot();
        ASSERT_NE(slot, 0);
        EXPECT_EQ(FEStreamedImage::GetState(slot), FEStreamedImage::kInUse);
    }
    EXPECT_EQ(FEStreamedImage::GetState(slot), FEStreamedImage::kFree);
    EXPECT_EQ(FERaceDayMoreInfoScreen::Get(), nullptr);
}

// Follows one session through locked, freed and locked again, so each step depends on the row and
// values left by the one before.
TEST_F(RaceDaySettings, MultiplayerLocksAndForcesRowsWhileTheFirstIsOnAndTheLapRowWraps) {
    Enter(S::kMultiplayer);
    // 17014 = 1 by default: rows 1, 2 and 4 locked, down skips to row 3.
    EXPECT_TRUE(screen->IsRowLocked(1) && screen->IsRowLocked(2) && screen->IsRowLocked(4));
    Press(FERaceDaySettingsScreen::kDown);
    EXPECT_EQ(screen->GetCurrentRow(), 3);
    Press(FERaceDaySettingsScreen::kLeft);
    EXPECT_EQ(data.values[17018], 8) << "2 wraps to 8";
    EXPECT_EQ(Shown(3), "8");
    Press(FERaceDaySettingsScreen::kRight);
    EXPECT_EQ(data.values[17018], 2) << "8 wraps to 2";
    // The first row off frees rows 1, 2 and 4 with the forced values kept.
    Press(FERaceDaySettingsScreen::kUp);
    Press(FERaceDaySettingsScreen::kUp);
    Press(FERaceDaySettingsScreen::kUp);
    EXPECT_EQ(screen->GetCurrentRow(), 0);
    // This turns 17014 from 1 to 0, which lifts the locks but leaves the other items as they were.
    Press(FERaceDaySettingsScreen::kRight);
    EXPECT_EQ(data.values[17014], 0);
    EXPECT_FALSE(screen->IsRowLocked(1) || screen->IsRowLocked(2) || screen->IsRowLocked(4));
    EXPECT_EQ(data.values[17016], 1);
    EXPECT_EQ(data.values[17015], 1);
    EXPECT_EQ(data.values[17019], 0);
    // With the locks on, the same press went from row 0 to row 3. Now it stops at row 1.
    Press(FERaceDaySettingsScreen::kDown);
    EXPECT_EQ(screen->GetCurrentRow(), 1);
    // On again: the freed values are forced back.
    data.values[17016] = 0;
    // Up returns to row 0 and right takes 17014 from 0 to 1, which must overwrite the 0 just
    // written to 17016.
    Press(FERaceDaySettingsScreen::kUp);
    Press(FERaceDaySettingsScreen::kRight);
    EXPECT_EQ(data.values[17016], 1);
}

TEST_F(RaceDaySettings, EachNoticeIsShownOncePerValueOfTheFirstRow) {
    // The order matters, as the four passes share one set of values: the first pass with a value
    // expects its notice, the second expects none, marked by -1.
    const struct { int first, subState; } cases[] = {{1, S::kNoticeOn}, {1, -1}, {0, S::kNoticeOff}, {0, -1}};
    for (const auto& c : cases) {
        S* flow = Enter(S::kSolo);
        // Entering puts the first row back to 1. The fourth pass relies on that: the third left 0
        // behind, and one press right gives 0 again only from 1.
        if (c.first == 0) Press(FERaceDaySettingsScreen::kRight);
        ASSERT_EQ(data.values[17014], c.first);
        flow->OnAccept();
        if (c.subState == -1) {
            EXPECT_EQ(parent->results, std::vector<int>{1}) << "no notice due: the flow ends";
        } else {
            // While a notice is up the flow has reported nothing. Choosing its button is what lets
            // the result of 1 through.
            EXPECT_EQ(flow->GetSubState(), c.subState);
            EXPECT_TRUE(parent->results.empty());
            flow->OnButtonSelected(0);
            EXPECT_EQ(parent->results, std::vector<int>{1});
        }
        // Clears the pass away in the order TearDown uses and unloads the package, so that the
        // next Enter begins with a new one. The values stay, since they carry the memory of the
        // notices already shown.
        screen.reset();
        root.SetChild(nullptr);
        EventSys::PumpGeneralQueue();
        cFEng::Get()->UnloadPackage(FERaceDaySettingsScreen::kPackage);
    }
    // After both notices have been shown, both of these items read 1.
    EXPECT_EQ(data.values[6046], 1);
    EXPECT_EQ(data.values[6047], 1);
}

} // namespace
