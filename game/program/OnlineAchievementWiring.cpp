/*
 * Passes requests for an achievement evaluation from gameplay's tracker and the data layer to the
 * one AchievementManager. The manager is looked up at each call, so the adapters can be installed
 * before it exists, and a request made without it is dropped rather than queued.
 */
#include "game/program/OnlineAchievementWiring.h"

#include "frontend/dal/DALServices.h"
#include "gameplay/GKelmorathAchievments.h"
#include "online/play/screens/AchievementManager.h"

namespace {

// Gameplay's tracker keeps its own synchronisation and post-race updates.
class TrackerAchievements final : public GameplayOnlineAchievements {
public:
    bool RequestAchievementStats() override { return RequestOnlineAchievementStats(); }
    void ShadowUploaded() override {
        AchievementManager* manager = AchievementManager::Get();
        if (manager == nullptr) return;
        manager->CheckRaceDayLeader();
        manager->CheckBestBlueprint();
        manager->RequestAchievementStats();
    }
};

// The data layer's online career: no career object of its own yet.
class CareerAchievements final : public DALOnlineCareer {
public:
    bool HasCareerObject() override { return false; }
    bool ReportsState() override { return false; }
    const char* GetStateText() override { return nullptr; }
    // The result is dropped: this interface has no way to report a missing manager.
    void RequestAchievementStats() override { RequestOnlineAchievementStats(); }
};

} // namespace

bool RequestOnlineAchievementStats() {
    AchievementManager* manager = AchievementManager::Get();
    if (manager == nullptr) return false;
    manager->RequestAchievementStats();
    return true;
}

void InstallOnlineAchievements() {
    InstallAchievements();
    // Function-local statics, because the services are handed their addresses and use them after
    // this returns.
    static TrackerAchievements tracker;
    OnlineAchievementsService::Install(&tracker);
    static CareerAchievements career;
    DALOnlineCareerService::Install(&career);
}
