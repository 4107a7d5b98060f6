// The achievement requests of gameplay, the data layer and the garage reach
// the one manager once the online objects have made it.
#include "game/program/OnlineAchievementWiring.h"

#include "frontend/dal/DALServices.h"
#include "gameplay/GKelmorathAchievments.h"
#include "online/play/OnlineStartup.h"
#include "online/play/screens/AchievementManager.h"

#include <gtest/gtest.h>

TEST(OnlineAchievementWiring, RequestsReachTheManagerOnceTheOnlineObjectsMadeIt) {
    AchievementManager::DestroyForTests();
    InstallOnlineAchievements();
    EXPECT_FALSE(OnlineAchievementsService::Get().RequestAchievementStats()) << "no manager yet";
    OnlineAchievementsService::Get().ShadowUploaded(); // nothing to check: no fault
    DALOnlineCareerService::Get().RequestAchievementStats(); // nothing to ask: no fault

    OnlineObject* make = RegisterOnlineObject(OnlineObjectSlot::AchievementManager, nullptr);
    OnlineObject* atLogin = RegisterOnlineObject(OnlineObjectSlot::AchievementStatistics, nullptr);
    ASSERT_NE(make, nullptr);
    ASSERT_NE(atLogin, nullptr);
    make->Create();
    ASSERT_NE(AchievementManager::Get(), nullptr);
    EXPECT_TRUE(OnlineAchievementsService::Get().RequestAchievementStats());
    OnlineAchievementsService::Get().ShadowUploaded(); // logged out: the evaluation alone
    DALOnlineCareerService::Get().RequestAchievementStats();
    atLogin->Create();

    AchievementManager::DestroyForTests();
    OnlineAchievementsService::Install(nullptr);
    DALOnlineCareerService::Install(nullptr);
}
