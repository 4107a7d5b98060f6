// The front end's hooks the save layer answers: the hub's rewards through the
// career's marker system, the hub map's do-not-default flag and the
// memory-card language command.
#include "save/screens/MemcardCommands.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/FECareer.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/career/FEHubMap.h"
#include "frontend/screens/career/FEHubRewards.h"
#include "gameplay/GCareer.h"
#include "save/MemcardManager.h"
#include "save/records/CareerRecords.h"

#include <gtest/gtest.h>

namespace QZ::Memcard {
namespace {

class MemcardCommands : public ::testing::Test {
protected:
    void SetUp() override {
        DALManager::Get().Init();
        DestroyFECareer();
        CreateFECareer();
        previousRewards = FEHubRewardHooksService::Install(nullptr);
        previousHubMap = FEHubMapSaveHooksService::Install(nullptr);
        previousLanguage = MemcardLanguageService::Install(nullptr);
        previousCareer = CareerRewardsService::Install(nullptr);
        InstallMemcardFrontEndServices();
    }
    void TearDown() override {
        FEHubRewardHooksService::Install(previousRewards);
        FEHubMapSaveHooksService::Install(previousHubMap);
        MemcardLanguageService::Install(previousLanguage);
        CareerRewardsService::Install(previousCareer);
        DestroyFECareer();
    }
    FEHubRewardHooks* previousRewards = nullptr;
    FEHubMapSaveHooks* previousHubMap = nullptr;
    MemcardLanguage* previousLanguage = nullptr;
    CareerRewards* previousCareer = nullptr;
};

TEST_F(MemcardCommands, TheHubsRewardsGoThroughTheCareersMarkers) {
    FEHubRewardHooks& hub = FEHubRewardHooksService::Get();
    FEMarkerManager& markers = *GetFEMarkerManager();
    const int32_t cash = GetFECareer()->mCash;
    hub.RedeemMarker(12, 300, 0, 1);
    EXPECT_EQ(GetFECareer()->mCash, cash + 300);
    hub.RedeemMarker(15, 0, 0, 1);
    EXPECT_EQ(markers.CountMarkersOfType(15), 1);
    // Unlocking a hub pays its counted markers the same way.
    CareerRewardsService::Get().RedeemMarker(16);
    EXPECT_EQ(markers.CountMarkersOfType(16), 1);

    // A part offer of the won rewards, found by its key, gone with them.
    ASSERT_TRUE(markers.SetMarkerPart(1, 0x55, FEMarkerManager::Reward{{2, 0x1234, 0}}));
    uint32_t first = 0, part = 0;
    EXPECT_FALSE(hub.FindPartOffer(2, 0x55, first, part)); // kept for another kind of reward
    ASSERT_TRUE(hub.FindPartOffer(1, 0x55, first, part));
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(part, 0x1234u);
    markers.mRewards[1].count = 3;
    hub.ClearPendingRewards(1);
    EXPECT_EQ(markers.mRewards[1].count, 0);
    EXPECT_FALSE(hub.FindPartOffer(1, 0x55, first, part));
}

TEST_F(MemcardCommands, TheHubMapsFlagAndTheLanguageReachTheManager) {
    // Without a manager the commands do nothing.
    FEHubMapSaveHooksService::Get().SetDoNotDefaultData(true);
    MemcardLanguageService::Get().LoadMemcardLanguage(0);
    MemcardManager manager;
    FEHubMapSaveHooksService::Get().SetDoNotDefaultData(true);
    EXPECT_TRUE(manager.GetDoNotDefault());
    FEHubMapSaveHooksService::Get().SetDoNotDefaultData(false);
    EXPECT_FALSE(manager.GetDoNotDefault());
    // The language's texts replace the manager's (no text file here: none).
    manager.Init(nullptr, {{5, "OK"}});
    ASSERT_NE(manager.GetLocaleText(5), nullptr);
    MemcardLanguageService::Get().LoadMemcardLanguage(0);
    EXPECT_EQ(manager.GetLocaleText(5), nullptr);
}

} // namespace
} // namespace QZ::Memcard
