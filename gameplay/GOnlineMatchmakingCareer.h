#pragma once
// What online matchmaking reads of the career, answered from the career's
// hubs, the race database and the game's custom race days.
#include "online/play/race/OnlinePlayHooks.h"

class GOnlineMatchmakingCareer final : public OnlineMatchmakingCareer {
public:
    // The first word of the current time-of-day lighting record, which the
    // renderer keeps (its owner installs the reader at start-up; 0 without).
    using LightingWord = uint32_t (*)();
    void SetLightingWord(LightingWord word) { lighting_ = word; }

    int MatchHubCount() override;
    uint32_t MatchHubKey(int index) override;
    // The race-day record of the custom hub in the slot; false for a slot
    // without a custom hub.
    bool GetCustomRaceDay(int slot, OnlineCustomRaceDay& day, uint32_t& lighting) override;
    void GetHubRaces(int32_t hubId, OnlineHubRaces& races) override;

private:
    uint32_t Lighting() const { return lighting_ != nullptr ? lighting_() : 0; }
    LightingWord lighting_ = nullptr;
};

// The process's career for online matchmaking (the program entry installs
// it).
GOnlineMatchmakingCareer& TheOnlineMatchmakingCareer();
