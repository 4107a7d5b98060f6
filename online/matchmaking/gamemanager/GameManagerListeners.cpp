/*
 * Fans each game event out to the registered listeners. The class is itself a GameManagerListener,
 * so a caller reports to it as to a single listener; each override wraps its arguments in a lambda
 * and hands that to Each, which has list_ run it for the listeners. Nothing is checked, copied or
 * stored on the way, and no result comes back from a listener. An event added to
 * GameManagerListener needs its own override here, or the registered listeners will not hear it.
 */
#include "online/matchmaking/gamemanager/GameManagerListeners.h"

namespace Zorv {
void GameManagerListeners::Add(GameManagerListener* listener) {
    // Enter and Leave are paired by hand, so an early return put between them would leave the lock
    // held. Remove takes the same lock, which keeps two threads from changing the list at once.
    lock_.Enter();
    list_.Add(listener);
    lock_.Leave();
}

void GameManagerListeners::Remove(GameManagerListener* listener) {
    lock_.Enter();
    list_.Remove(listener);
    lock_.Leave();
}

void GameManagerListeners::OnDataReceived(int32_t playerId, const void* data, int32_t length, bool unsafe) {
    // The lambda captures by reference, here and in the other events with arguments. It is good
    // only until this method returns, so the pass over the list has to finish inside the call and
    // must not be deferred.
    Each([&](GameManagerListener* l) { l->OnDataReceived(playerId, data, length, unsafe); });
}

void GameManagerListeners::OnGameStarted() {
    Each([](GameManagerListener* l) { l->OnGameStarted(); });
}

void GameManagerListeners::OnGameEnding() {
    Each([](GameManagerListener* l) { l->OnGameEnding(); });
}

void GameManagerListeners::OnVoiceChanged(int32_t playerId, bool on) {
    Each([&](GameManagerListener* l) { l->OnVoiceChanged(playerId, on); });
}

void GameManagerListeners::OnHostMigrationFinished() {
    Each([](GameManagerListener* l) { l->OnHostMigrationFinished(); });
}

void GameManagerListeners::OnGameJoined(GameManagerHostedGame* game, int32_t code, int32_t extra,
                                        GameManagerPacketBuffer* reader) {
    // Every listener gets the same reader object, not a copy, so whatever one listener changes in
    // it is what the next one sees.
    Each([&](GameManagerListener* l) { l->OnGameJoined(game, code, extra, reader); });
}

void GameManagerListeners::OnGameCreated(GameManagerHostedGame* game, int32_t code) {
    Each([&](GameManagerListener* l) { l->OnGameCreated(game, code); });
}

void GameManagerListeners::OnGameEnded() {
    Each([](GameManagerListener* l) { l->OnGameEnded(); });
}

void GameManagerListeners::OnRemovedFromGame(int32_t reason) {
    Each([&](GameManagerListener* l) { l->OnRemovedFromGame(reason); });
}

void GameManagerListeners::OnGameLost() {
    Each([](GameManagerListener* l) { l->OnGameLost(); });
}

void GameManagerListeners::OnPlayerJoined(int32_t playerId) {
    Each([&](GameManagerListener* l) { l->OnPlayerJoined(playerId); });
}

void GameManagerListeners::OnPlayerLeft(int32_t playerId, int32_t reason) {
    Each([&](GameManagerListener* l) { l->OnPlayerLeft(playerId, reason); });
}

void GameManagerListeners::OnHostMigrationStarted() {
    Each([](GameManagerListener* l) { l->OnHostMigrationStarted(); });
}

void GameManagerListeners::OnJoinRequest(const char* name, int64_t userId, int32_t playerId,
                                         const char* ticket, const int64_t* groupIds, int32_t groupCount) {
    // groupIds is a bare pointer that means nothing without groupCount, so the two must travel
    // together. The call returns nothing, so a listener cannot answer the request through a return
    // value.
    Each([&](GameManagerListener* l) {
        l->OnJoinRequest(name, userId, playerId, ticket, groupIds, groupCount);
    });
}

void GameManagerListeners::OnFreeSlotsChanged(int32_t freeSlots) {
    Each([&](GameManagerListener* l) { l->OnFreeSlotsChanged(freeSlots); });
}

void GameManagerListeners::OnQueuePositionChanged(int32_t position, int32_t length) {
    // Both values are int32_t, so the compiler would not notice them swapped: position goes first,
    // then length.
    Each([&](GameManagerListener* l) { l->OnQueuePositionChanged(position, length); });
}

void GameManagerListeners::OnHostMigrationResult(int32_t code) {
    Each([&](GameManagerListener* l) { l->OnHostMigrationResult(code); });
}

void GameManagerListeners::OnReservationsHeld(int32_t code) {
    Each([&](GameManagerListener* l) { l->OnReservationsHeld(code); });
}

void GameManagerListeners::OnReservationsReleased(int32_t code) {
    Each([&](GameManagerListener* l) { l->OnReservationsReleased(code); });
}

void GameManagerListeners::OnGameReset(const AttributeMap* attributes, const int64_t* userIds, int32_t count,
                                       const char* region, int32_t maxGameSize) {
    // count belongs to userIds and maxGameSize is a separate number; both are int32_t, so only
    // their order keeps them apart.
    Each([&](GameManagerListener* l) { l->OnGameReset(attributes, userIds, count, region, maxGameSize); });
}

void GameManagerListeners::OnGameReclaimed() {
    Each([](GameManagerListener* l) { l->OnGameReclaimed(); });
}

void GameManagerListeners::OnQueuedGameReady(GameManagerQueueView* view) {
    // The listeners share the one view, passed on as a bare pointer; this call neither takes
    // ownership of it nor extends its life.
    Each([&](GameManagerListener* l) { l->OnQueuedGameReady(view); });
}

void GameManagerListeners::OnQueuedGameLeft(GameManagerQueueView* view) {
    Each([&](GameManagerListener* l) { l->OnQueuedGameLeft(view); });
}

void GameManagerListeners::OnQueuedGameLost(GameManagerQueueView* view) {
    Each([&](GameManagerListener* l) { l->OnQueuedGameLost(view); });
}

void GameManagerListeners::OnQueueMemberEntered(const LobbyQueueMember* member,
                                                const AttributeMap* attributes, const int64_t* group,
                                                int32_t groupCount, int64_t groupId) {
    Each([&](GameManagerListener* l) {
        // groupCount is the length that goes with group, while groupId is a separate 64-bit value
        // passed after them.
        l->OnQueueMemberEntered(member, attributes, group, groupCount, groupId);
    });
}

void GameManagerListeners::OnQueueMemberLeft(const LobbyQueueMember* member) {
    Each([&](GameManagerListener* l) { l->OnQueueMemberLeft(member); });
}

void GameManagerListeners::OnQueueKickResult(const LobbyQueueMember* member, int32_t code) {
    Each([&](GameManagerListener* l) { l->OnQueueKickResult(member, code); });
}

void GameManagerListeners::OnDequeueResult(const LobbyQueueMember* member, int32_t code) {
    // The code goes on unread, so failures reach the listeners the same way as successes and each
    // listener has to check it.
    Each([&](GameManagerListener* l) { l->OnDequeueResult(member, code); });
}

} // namespace Zorv
