#pragma once
// What online matchmaking reads of the career, answered from the career's
// hubs, the race database and the game's custom race days.
#include "online/play/race/OnlinePlayHooks.h"

class GOnlineMatchmakingCareer final : public OnlineMatchmakingCareer {
public:
    int MatchHubCount() override;
    uint32_t MatchHubKey(int index) override;
    // The race-day record of the custom hub in the slot; false for a slot
    // without a custom hub or race day. The lighting word stays 0: the
    // career holds no time-of-day lighting record.
    bool GetCustomRaceDay(int slot, OnlineCustomRaceDay& day, uint32_t& lighting) override;
    void GetHubRaces(int32_t hubId, OnlineHubRaces& races) override;
};

// The process's career for online matchmaking (the program entry installs
// it).
GOnlineMatchmakingCareer& TheOnlineMatchmakingCareer();
