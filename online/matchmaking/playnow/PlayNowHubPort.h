#pragma once
// The play-now session's requests over the service hub: the Start through
// the play-now service object, the Cancel over the service connection and
// the game look-ups over the lobby connection.
#include "online/matchmaking/playnow/PlayNowSession.h"
#include "online/matchmaking/playnow/PlayNowStart.h"

#include <vector>

namespace Zorv {

class ServiceHubImpl;

class PlayNowHubPort final : public PlayNowSessionPort {
public:
    // The hub position of the play-now service object.
    static constexpr int32_t kPlayNowServicePosition = 31;

    explicit PlayNowHubPort(ServiceHubImpl& hub) : hub_(hub) {}

    // The firewall type, group and pinged sites the next Start carries.
    void SetStartContext(int32_t firewallType, std::vector<PlayNowPlayer> others,
                         std::vector<PlayNowPingResult> pings);

    int32_t SendStart(const PlayNowOptions& options, const TransactionCallback& reply,
                      const TransactionCallback& status, const TransactionCallback& update) override;
    // The Start of records already gathered: the transaction's result, or
    // the packet's error when it cannot be built (nothing sent).
    int32_t SendStartRecords(const PlayNowStartSource& records, const TransactionCallback& reply,
                             const TransactionCallback& status, const TransactionCallback& update);
    void SendCancel(const PlayNowSessionId& id, const TransactionCallback& reply) override;
    void CancelTransaction(int32_t transactionId) override;
    int32_t QueryGame(int32_t lobbyId, int32_t gameId, const TransactionCallback& reply) override;
    // Whether this machine hosts the game manager's current game.
    bool HostsCurrentGame() override;
    // The current game hands its creation record to the player with that
    // user id, who is to host in its place; nothing without that player.
    void SendProxyCreate(const HostSettings& record, const AttributeMap& attributes,
                         int64_t newHost) override;
    const char* LocalUserName() override;

private:
    ServiceHubImpl& hub_;
    int32_t firewallType_ = 0;
    std::vector<PlayNowPlayer> others_;
    std::vector<PlayNowPingResult> pings_;
};

} // namespace Zorv
