/*
 * Turns the play-now session's requests into packets and sends them over the hub's two
 * connections. Start and Cancel go over the service connection, while game queries and
 * CancelTransaction use the lobby connection. A Start joins the session's options with the context
 * stored by SetStartContext, which therefore has to be called first. The host handover goes
 * directly to a player of the current game instead of through a transaction. Managers, services
 * and games are looked up in the hub on each call, and their absence ends the call early.
 */
#include "online/matchmaking/playnow/PlayNowHubPort.h"

#include "net/socket/Socket.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/SystemPackets.h"
#include "online/service/CindraUserManager.h"
#include "online/service/Helpers.h"
#include "online/service/LobbyService.h"
#include "online/service/Packet.h"
#include "online/service/PlayNowService.h"
#include "online/service/ServiceHub.h"
#include "online/service/TransactionManager.h"
#include "online/service/User.h"

#include <utility>

namespace Zorv {

namespace {

// Milliseconds that a Start, a Cancel or a game query waits for its answer.
constexpr uint32_t kTimeoutMs = 10000;

} // namespace

// Replaces the whole stored context; nothing is merged with what an earlier call left. The values
// stay in place after a Start, so a later Start without a new call carries the same ones.
void PlayNowHubPort::SetStartContext(int32_t firewallType, std::vector<PlayNowPlayer> others,
                                     std::vector<PlayNowPingResult> pings) {
    firewallType_ = firewallType;
    others_ = std::move(others);
    pings_ = std::move(pings);
}

int32_t PlayNowHubPort::SendStart(const PlayNowOptions& options, const TransactionCallback& reply,
                                  const TransactionCallback& status, const TransactionCallback& update) {
    const PlayNowStartRecords records(options, firewallType_, others_, pings_);
    return SendStartRecords(records, reply, status, update);
}

// The reply callback travels with the transaction, while status and update are given to the
// play-now service, which takes them as it builds the packet. Returns -100 when the service object
// or the connection is missing.
int32_t PlayNowHubPort::SendStartRecords(const PlayNowStartSource& records, const TransactionCallback& reply,
                                         const TransactionCallback& status,
                                         const TransactionCallback& update) {
    // The cast is unchecked, so the hub must hold a PlayNowService at this position.
    auto* service = static_cast<PlayNowService*>(hub_.Accessor(kPlayNowServicePosition));
    TransactionManager* manager = hub_.Manager(HubConnection::Service);
    if (service == nullptr || manager == nullptr) return -100;
    DomainPartition partition = {};
    // Without a partition of its own the hub leaves the zeroed one in use.
    if (const DomainPartition* own = hub_.GetDomainPartition()) partition = *own;
    Packet packet;
    service->Start(packet, records, partition, status, update);
    // Building reports failure through the packet itself, so this test has to come before Send.
    if (packet.error != 0) return packet.error;
    return manager->Send(packet, reply, nullptr, kTimeoutMs);
}

// Without a service connection nothing is sent and this method does not call reply.
void PlayNowHubPort::SendCancel(const PlayNowSessionId& id, const TransactionCallback& reply) {
    TransactionManager* manager = hub_.Manager(HubConnection::Service);
    if (manager == nullptr) return;
    Packet packet;
    Service::BeginRequest(packet, uint32_t(NetCode("pnow")), "Cancel");
    packet.SetInt64("id.id", id.id);
    packet.SetString("id.partition", id.partition);
    manager->Send(packet, reply, nullptr, kTimeoutMs);
}

void PlayNowHubPort::CancelTransaction(int32_t transactionId) {
    // Looks in the lobby connection's manager, the one QueryGame sends through; a Start belongs to
    // the service connection's manager and is not reached from here.
    if (TransactionManager* manager = hub_.Manager(HubConnection::Lobby))
        manager->Cancel(uint32_t(transactionId));
}

int32_t PlayNowHubPort::QueryGame(int32_t lobbyId, int32_t gameId, const TransactionCallback& reply) {
    TransactionManager* manager = hub_.Manager(HubConnection::Lobby);
    if (manager == nullptr) return -1;
    Packet packet;
    TollbrayService::GdatByGame(packet, lobbyId, gameId);
    return manager->Send(packet, reply, nullptr, kTimeoutMs);
}

namespace {

// An attribute map read as the pairs a system packet carries.
class MapPairs final : public PacketAttributes {
public:
    // Keeps a reference and copies nothing, so the map must outlive this object.
    explicit MapPairs(const AttributeMap& map) : map_(map) {}
    int32_t PairCount() const override { return map_.Count(); }
    // The map can only be walked forward, so each call starts again at the first key. For index 2
    // Next runs three times, each time overwriting key, and the value is fetched only for the
    // third. Reading all pairs thus takes quadratic time.
    void PairAt(int32_t index, char (&key)[kTextSize], char (&value)[kTextSize]) const override {
        key[0] = value[0] = 0;
        AttributeIterator at = map_.Begin();
        for (int32_t i = 0; map_.Next(at, key, kTextSize); ++i)
            if (i == index) {
                map_.GetText(key, value, kTextSize);
                return;
            }
        // Past the end, key may still hold the last key walked over; clearing it gives an empty
        // pair.
        key[0] = 0;
    }
    // Does nothing, as this view only feeds a packet being written.
    void AddPair(const char*, const char*) override {}

private:
    const AttributeMap& map_;
};

} // namespace

bool PlayNowHubPort::HostsCurrentGame() {
    GameManager* games = hub_.GetGameManager();
    GameManagerHostedGame* game = games != nullptr ? games->GetCurrentGame() : nullptr;
    return game != nullptr && game->IsHost();
}

// Only the host may hand over, and only to another player in the game. When either condition fails
// the method returns without sending.
void PlayNowHubPort::SendProxyCreate(const HostSettings& record, const AttributeMap& attributes,
                                     int64_t newHost) {
    GameManager* games = hub_.GetGameManager();
    GameManagerHostedGame* game = games != nullptr ? games->GetCurrentGame() : nullptr;
    if (game == nullptr || !game->IsHost()) return;
    GameManagerPlayer* target = nullptr;
    // The loop ends at the first match. The local player is passed over even when its id equals
    // newHost, so the host cannot hand the game to itself.
    for (int32_t i = 0; i < game->PlayerCount() && target == nullptr; ++i)
        if (GameManagerPlayer* p = game->PlayerAt(i);
            p != nullptr && p->userId == newHost && p != game->LocalPlayer())
            target = p;
    if (target == nullptr) return;
    // A record without attributes of its own uses the play-now attributes, and both lists in the
    // packet then show the same pairs.
    const MapPairs parameters(record.attributes != nullptr ? *record.attributes : attributes);
    const MapPairs playNow(attributes);
    PlayNowHostHandoverPacket packet;
    const int32_t capacity = record.properties.TotalCapacity();
    // The field has 16 bits. A capacity of 70000 is sent as 65535; a plain cast would wrap it to
    // 4464.
    packet.totalCapacity = uint16_t(capacity > 0xffff ? 0xffff : capacity);
    packet.resetTag = record.region;
    packet.version = record.version;
    packet.flag = record.reserveHost ? 1 : 0;
    packet.reservedUsers = record.reserved;
    packet.reservedCount = uint16_t(record.reservedCount);
    // The packet holds pointers to the two local views, so they have to live until Write has
    // finished.
    packet.attributes = &parameters;
    packet.playNowAttributes = &playNow;
    SystemPacket out(kPacketPlayNowHostHandover);
    packet.Write(out);
    game->SendToInternal(target, out, true, true, true);
}

// Gives an empty text, not null, when there is no user manager or no current user. Otherwise the
// pointer leads to the user's own name and is no copy.
const char* PlayNowHubPort::LocalUserName() {
    if (CindraUserManager* users = hub_.GetCindraUserManager())
        if (const User* user = users->GetUser()) return user->name;
    return "";
}

} // namespace Zorv
