#pragma once
// The game manager's listeners: every game reports through this one object,
// which passes each call on to the registered listeners in the order they
// were added and then to the extra slot. A listener removed while a call is
// being passed on is skipped from then on; adds and removals are locked so
// another thread may make them.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/service/framework/Framework.h"

#include "platform/sys/CriticalSection.h"

namespace Zorv {

class GameManagerListeners final : public GameManagerListener {
public:
    void Add(GameManagerListener* listener);
    void Remove(GameManagerListener* listener);
    void SetExtra(GameManagerListener* listener) { list_.SetExtra(listener); }

    void OnDataReceived(int32_t playerId, const void* data, int32_t length, bool unsafe) override;
    void OnGameStarted() override;
    void OnGameEnding() override;
    void OnVoiceChanged(int32_t playerId, bool on) override;
    void OnHostMigrationFinished() override;
    void OnGameJoined(GameManagerHostedGame* game, int32_t code, int32_t extra,
                      GameManagerPacketBuffer* reader) override;
    void OnGameCreated(GameManagerHostedGame* game, int32_t code) override;
    void OnGameEnded() override;
    void OnRemovedFromGame(int32_t reason) override;
    void OnGameLost() override;
    void OnPlayerJoined(int32_t playerId) override;
    void OnPlayerLeft(int32_t playerId, int32_t reason) override;
    void OnHostMigrationStarted() override;
    void OnJoinRequest(const char* name, int64_t userId, int32_t playerId, const char* ticket,
                       const int64_t* groupIds, int32_t groupCount) override;
    void OnFreeSlotsChanged(int32_t freeSlots) override;
    void OnQueuePositionChanged(int32_t position, int32_t length) override;
    void OnHostMigrationResult(int32_t code) override;
    void OnReservationsHeld(int32_t code) override;
    void OnReservationsReleased(int32_t code) override;
    void OnGameReset(const AttributeMap* attributes, const int64_t* userIds, int32_t count,
                     const char* region, int32_t maxGameSize) override;
    void OnGameReclaimed() override;
    void OnQueuedGameReady(GameManagerQueueView* view) override;
    void OnQueuedGameLeft(GameManagerQueueView* view) override;
    void OnQueuedGameLost(GameManagerQueueView* view) override;
    void OnQueueMemberEntered(const LobbyQueueMember* member, const AttributeMap* attributes,
                              const int64_t* group, int32_t groupCount, int64_t groupId) override;
    void OnQueueMemberLeft(const LobbyQueueMember* member) override;
    void OnQueueKickResult(const LobbyQueueMember* member, int32_t code) override;
    void OnDequeueResult(const LobbyQueueMember* member, int32_t code) override;

private:
    template <class F> void Each(F f) { list_.ForEach(f); }
    platform::sys::CriticalSection lock_;
    ListenerList<GameManagerListener> list_;
};

} // namespace Zorv
