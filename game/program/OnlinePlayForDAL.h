#pragma once
// Online play as the data layer reads it, as far as online play answers
// today: the active game (its players in join order, named by the peer
// game, and the game kind its hub data carried), whether its race is live,
// leaving it, the online hub of the logged-in player, the photo upload (the
// photo's blob is the only one the layer sends), and the matchmaking
// manager's quick-match and custom race-day requests (false before
// matchmaking has started), and the online clock's advance during the last
// frame. The hub's game query keeps the null answer.
#include "frontend/dal/DALServices.h"
#include "online/play/ActiveGame.h"

#include <cstdint>

class OnlineMatchmakingManager;

class OnlinePlayForDAL final : public NullDALOnlinePlay {
public:
    // The online hub: its timer, room value, leader, collision flag, the
    // three state queries (1 timer running, 2 timer in its second mode,
    // 3 room state below 3) and whether the room is idle.
    bool HasOnlineHub() override;
    float HubSecondsLeft() override;
    int HubState() override;
    const char* HubPersonaName() override;
    bool HubFlag() override;
    bool HubQuery(int n) override;
    bool HubReady() override;
    // The online clock's advance during the last frame; false while the
    // clock does not follow a host.
    bool ClockDelta(float& seconds) override;

    // The game kind the hub data carried.
    int32_t GameValue() override;
    bool HasActiveGame() override;
    bool IsOnlineRaceActive() override;
    // The active game's players in join order, named by the peer game, with
    // their latency band, voice state and activity. A name handed out stays
    // until the same index is asked for again.
    int PlayerCount() override;
    bool GetPlayer(int i, DALOnlinePlayer& out) override;
    void LeaveGame() override;

    bool UploadPhoto(int32_t carKey, int slot) override;
    void CancelPhoto() override;
    bool GetPhotoRequest(DALPhotoRequest& out) override;
    bool SendBlob(const char*, const void*, uint32_t, void (*)(void*, int), void*, uint32_t) override;

    bool StartQuickMatch(uint32_t hub) override;
    bool StartQuickMatchFreestyle(uint32_t kind) override;
    // The four words and two bytes in the order the hub map gives them:
    // game kind, custom slot, option value, second option, fourth, third.
    bool StartCustomRaceDayMultiplayerHub(const uint32_t words[4], const uint8_t bytes[2]) override;
    bool ContinueSearchQuickMatchFreestyle() override;
    bool CancelQuickMatch() override;
    // The appear-offline setting was written: the messenger publishes again.
    void SetPresence(int value) override;

private:
    static constexpr int kNameSize = 33;
    char names_[ActiveGame::kMaxPlayers][kNameSize] = {};

    template <class F> static bool Matchmaking(F request);
};
