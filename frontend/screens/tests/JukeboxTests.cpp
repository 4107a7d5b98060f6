// The jukebox: the listed tracks, play modes stepped and reset through the
// data layer, the preview posted without a change, the result and the
// playable-track mask rebuilt once on leaving.
#include "frontend/screens/shell/FEJukebox.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"

#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

// Records each rebuild of the track mask, so that a test can tell one rebuild from none or from
// several.
class Hooks final : public JukeboxHooks {
public:
    const char* TrackName(uint32_t) override { return "TRACK"; }
    void RebuildTrackMask(int value) override { rebuilds.push_back(value); }
    std::vector<int> rebuilds;
};

// Kept outside the fixture because the subscribed function captures nothing and can't reach a
// member.
std::vector<uint32_t> gPreviews;

class JukeboxFlow : public ::testing::Test {
protected:
    void SetUp() override {
        DALManager::Get().Init();
        CreateUserProfiles();
        // Destroys the profile and constructs it again in the same memory, so options changed by
        // an earlier test are gone while the address stays the same.
        UserProfile* profile = GetUserProfile(0);
        profile->~UserProfile();
        new (profile) UserProfile();
        Jukebox& j = *GetJukebox();
        // Four entries with keys 0x1000 to 0x1003. Entry 1 starts with mode 0, which is off, and
        // the others with mode 2.
        j.mCount = 4;
        for (int i = 0; i < 4; ++i)
            j.mEntries[i] = {i, 0x1000u + uint32_t(i), uint8_t(i == 1 ? 0 : 2), {}};
        gPreviews.clear();
        previews = Hermes::SubscribeFunction<Hermes::MPlayJukeboxSong>(
            [](const Hermes::Message& m) {
                gPreviews.push_back(static_cast<const Hermes::MPlayJukeboxSong&>(m).AttribKey[0]);
            },
            Hermes::Ports::kFrontend);
        RegisterJukebox();
        // The flow is attached and started before the screen is built, and it is activated only
        // once the screen exists.
        root = new FEManager;
        flow = new JukeboxStateManager(root);
        root->SetChild(flow);
        root->StartChild();
        screen = new FeJukeboxScreen({JukeboxStateManager::kPackage, nullptr, 0});
        flow->OnActivate();
    }
    // The screen goes before its flow, and the queue is pumped before the root is deleted.
    // Clearing the pending dialog matters after the reset test, which leaves one set.
    void TearDown() override {
        delete screen;
        root->SetChild(nullptr);
        EventSys::PumpGeneralQueue();
        delete root;
        Hermes::Handler::Unsubscribe(previews);
        FEDialogConfig::SetPending(nullptr);
        EventSys::PumpGeneralQueue();
    }
    static int Mode(int i) { return GetJukebox()->mEntries[i].mPlayFlag; }
    Hooks hooks;
    JukeboxHooksService::Scoped hooksInstalled{hooks};
    uint32_t previews = 0;
    FEManager* root = nullptr;
    JukeboxStateManager* flow = nullptr;
    FeJukeboxScreen* screen = nullptr;
};

TEST_F(JukeboxFlow, TheListStopsBeforeTheLastEntryAndAcceptOnlyPreviews) {
    EXPECT_NE(FEFlows::Find("JukeboxStateManager"), nullptr);
    EXPECT_NE(FEFlows::Find("FEJukeboxStateManager"), nullptr);
    // Four entries were set up but three are listed, so the last valid selection is 2.
    EXPECT_EQ(screen->GetDatumCount(), 3);
    EXPECT_EQ(screen->GetSelectedIndex(), 0);
    flow->OnAccept();
    // The preview is delivered through the queue, so nothing is recorded until it is pumped.
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gPreviews, std::vector<uint32_t>{0x1000u});
    EXPECT_EQ(Mode(0), 2);
    EXPECT_FALSE(flow->SettingsChanged());

    flow->OnBack();
    EXPECT_EQ(flow->GetResult(), 0);
    EXPECT_EQ(hooks.rebuilds.size(), 1u) << "the mask is rebuilt even without a change";
}

TEST_F(JukeboxFlow, LeftAndRightStepTheSelectedModeAndSetTheResult) {
    screen->SetSelection(1, 0);
    flow->OnRight(0);
    // One step right from 0 gives 2, not 1, so the modes aren't stepped by simply adding one.
    EXPECT_EQ(Mode(1), 2) << "the data layer's step from off";
    EXPECT_TRUE(flow->SettingsChanged());
    flow->OnLeft(0);
    EXPECT_EQ(Mode(1), 0);
    EXPECT_EQ(Mode(0), 2) << "other tracks keep theirs";
    flow->OnBack();
    // Track 1 is back at its starting mode, yet the result is 1: a change counts once made, even
    // when it is undone.
    EXPECT_EQ(flow->GetResult(), 1);
    EXPECT_EQ(hooks.rebuilds.size(), 1u);
}

TEST_F(JukeboxFlow, TheResetQuestionPlaysEveryListedTrackAndKeepsTheSelection) {
    // Switches off the unlisted entry as well, so that the reset has one listed and one unlisted
    // entry to treat differently.
    GetJukebox()->mEntries[3].mPlayFlag = 0;
    screen->SetSelection(2, 0);
    flow->OnButtonPressed5();
    EXPECT_EQ(flow->GetSubState(), JukeboxStateManager::kResetQuestion);
    EXPECT_NE(FEDialogConfig::Pending(), nullptr);
    flow->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
    EXPECT_EQ(Mode(1), 0) << "the first button changes nothing";
    EXPECT_FALSE(flow->SettingsChanged());

    // The first answer has to be carried through before the question can be asked a second time.
    flow->ProcessTransitions();
    flow->OnButtonPressed5();
    flow->OnButtonSelected(FEDialogScreen::kNormalSet[1]);
    EXPECT_NE(Mode(1), 0);
    EXPECT_EQ(Mode(3), 0) << "the unlisted last entry is left alone";
    EXPECT_TRUE(flow->SettingsChanged());
    EXPECT_EQ(screen->GetSelectedIndex(), 2);
}

} // namespace
