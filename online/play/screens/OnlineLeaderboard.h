#pragma once
// The leaderboards' online side: the hubs of the map's tiers as the boards'
// race days, the logged-in player's name and the user popup of a row's
// player.
#include "frontend/screens/online/FELeaderboard.h"

#include <map>

class GameLeaderboard final : public LeaderboardRaceDays, public LeaderboardPlayers {
public:
    // Each tier of the map is a race day; each of its hubs an entry with the
    // race keys of the hub's events.
    void Build(std::vector<LBRaceDay>& days, bool allTiers) override;
    // Only hubs that are on the map are boarded.
    bool EventPasses(const LBRaceDay& day, int event) override;
    // The hub's name.
    uint32_t EventTitle(const LBRaceDay& day, int event) override;
    Header EventHeader(const LBRaceDay& day, int event) override;

    const char* OwnName() override;
    bool HasMessenger() override;
    // The messenger's record of the player, or one made from the row's name
    // and id; the popup in its leaderboard mode (3).
    FEStateManager* MakeUserPopup(FEStateManager* parent, const char* name, uint64_t owner) override;

private:
    std::map<uint32_t, uint32_t> mNames; // each hub's name by its key
};

void InstallOnlineLeaderboard();
