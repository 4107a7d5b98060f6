/*
 * Builds the "pnow" Start request and routes the server's session messages back to the callbacks
 * stored for their partition. Create registers two static handlers that carry the service pointer,
 * and both lead to Dispatch, which looks through slots_ for the message's partition. Start fills
 * the packet and then calls Subscribe, which puts the caller's two callbacks into a slot of
 * slots_; Unsubscribe empties it again. Destroy takes the handlers out of the manager before the
 * service goes away, because they hold a raw pointer to it.
 */
#include "online/service/PlayNowService.h"
#include "net/socket/Socket.h"

#include "online/service/CindraUserManager.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/User.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Zorv {

namespace {

constexpr uint32_t kPnow = uint32_t(NetCode("pnow"));

const TransactionDescriptor kStart = {"pnow", "Start", 0};
const TransactionDescriptor kCancel = {"pnow", "Cancel", 0};
const TransactionDescriptor kUpdate = {"pnow", "Update", 0};
const TransactionDescriptor kGetStatus = {"pnow", "GetStatus", 0};
const TransactionDescriptor kStatus = {"pnow", "Status", 0};
// The service's constructor passes this list without a count, so the null entry marks its end.
const TransactionDescriptor* const kPlayNowList[] = {&kStart,     &kCancel, &kUpdate,
                                                     &kGetStatus, &kStatus, nullptr};

// Shared by Prop, the prop count at the end of Start and the source's WriteProps, so that all the
// props land under the first player.
constexpr const char* kProps = "players.0.props.";

// Domain, sub-domain and key must all match, ignoring case; Subscribe, Unsubscribe and Dispatch
// all find their slots by this test.
bool SamePartition(const DomainPartition& a, const DomainPartition& b) {
    return strcasecmp(a.domain, b.domain) == 0 && strcasecmp(a.subDomain, b.subDomain) == 0 &&
           strcasecmp(a.key, b.key) == 0;
}

// Puts the name in braces after the prefix: "name" becomes "players.0.props.{name}".
void Prop(Packet& packet, const char* name, const char* value) {
    char tag[96];
    std::snprintf(tag, sizeof(tag), "%s{%s}", kProps, name);
    packet.SetString(tag, value);
}

// Numbers go out as decimal text through the overload above; the longest, "-2147483648", needs 12
// bytes with its end and fits the 16.
void Prop(Packet& packet, const char* name, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", int(value));
    Prop(packet, name, text);
}

// N comes from the array itself, so a longer table needs no change here; an index outside it gives
// an empty text.
template <size_t N> const char* Pick(const char* const (&texts)[N], int32_t index) {
    return index >= 0 && index < int32_t(N) ? texts[index] : "";
}

} // namespace

PlayNowService::PlayNowService(ServiceHubImpl* hub) : Service(hub, HubConnection::Service, kPlayNowList) {}

PlayNowService* PlayNowService::Create(ServiceHubImpl* hub) {
    PlayNowService* service = Make<PlayNowService>(hub);
    // The handlers carry this service: they are entered by every service
    // made (an equal descriptor's entry is reused), so none outlives it.
    if (service != nullptr)
        if (TransactionManager* manager = service->GetTransactionManager()) {
            // The service pointer passed here comes back as userData in OnUpdate and OnStatus,
            // which cast it to PlayNowService.
            manager->RegisterHandlerFunction(kUpdate, OnUpdate, service);
            manager->RegisterHandlerFunction(kStatus, OnStatus, service);
        }
    return service;
}

void PlayNowService::Destroy() {
    if (TransactionManager* manager = GetTransactionManager()) {
        // The entries go first: a message arriving after Service::Destroy would otherwise reach a
        // freed service.
        manager->UnregisterHandler(kUpdate);
        manager->UnregisterHandler(kStatus);
    }
    Service::Destroy();
}

void PlayNowService::Start(Packet& packet, const PlayNowStartSource& source, const DomainPartition& partition,
                           const TransactionCallback& status, const TransactionCallback& update) {
    static const char* const kDebug[] = {"off", "high", "med", "low"};
    static const char* const kSession[] = {"findServer", "assignHost", "resetServer", "listServers"};
    static const char* const kFirewall[] = {"unknown", "none", "simple", "strict"};
    BeginRequest(packet, kPnow, "Start");
    char path[kPartitionTextSize];
    FormatPartition(partition, path);
    packet.SetString("partition.partition", path);
    packet.SetString("debugLevel", Pick(kDebug, source.DebugLevel()));
    packet.SetNumber("version", source.Version());
    char tag[64];
    char text[32];
    if (const int64_t host = source.HostAssignmentId(); host != 0) {
        std::snprintf(text, sizeof(text), "%lld", (long long)host);
        Prop(packet, "debugHostAssignment", text);
    }
    // The local player and the others of its current game play as a group.
    const int32_t others = source.GroupCount() > 0 ? source.GroupCount() : 0;
    // The local player is index 0 and the others follow from 1: a group count of 3 writes 4 here.
    // A negative group count is taken as 0.
    packet.SetNumber("players.[]", 1 + others);
    const User* user = nullptr;
    // Without a hub, a user manager or a user the request is still written, with owner id 0 and an
    // empty name.
    if (ServiceHubImpl* hub = GetHub())
        if (CindraUserManager* users = hub->GetCindraUserManager()) user = users->GetUser();
    packet.SetInt64("players.0.ownerId", user != nullptr ? int64_t(user->id) : 0);
    packet.SetNumber("players.0.ownerType", 1);
    const int32_t session = source.SessionType();
    Prop(packet, "sessionType", Pick(kSession, session));
    Prop(packet, "name", user != nullptr ? user->name : "");
    Prop(packet, "firewallType", Pick(kFirewall, source.FirewallType()));
    // assignHost and resetServer set up a game and so send the caller's pool sizes; the other
    // session types send fixed ones.
    const bool hosting = session == 1 || session == 2;
    if (hosting) {
        // The pool must hold the local player and the whole group: with 3 others a maximum of 4
        // passes and 3 sets the error. The error does not stop the method; the remaining fields
        // are written and the partition is subscribed.
        if (source.MaxPlayers() < 1 || source.MaxPlayers() < 1 + others)
            packet.error = -103;
        else
            Prop(packet, "poolMaxPlayers", source.MaxPlayers());
    } else {
        Prop(packet, "poolMaxPlayers", 1);
    }
    Prop(packet, "poolTimeout", source.PoolTimeout());
    if (hosting) {
        Prop(packet, "poolTargetPlayers", source.TargetPlayers() != nullptr ? source.TargetPlayers() : "");
    } else {
        // Gives "0:1", in the same "min:max" form as the source's target text.
        std::snprintf(text, sizeof(text), "0:%i", 1);
        Prop(packet, "poolTargetPlayers", text);
    }
    // Starts with the six props common to the session types: session type, name, firewall type,
    // and the pool's maximum, timeout and target. Each conditional block below must add what it
    // writes: listServers with version 0 reaches 6 + 1 + 2 = 9.
    int32_t count = 6;
    if (source.Version() == 0) {
        const char* fit = source.FitThreshold();
        Prop(packet, "fitThreshold", fit != nullptr && fit[0] != '\0' ? fit : "0:0");
        ++count;
    }
    if (hosting) {
        Prop(packet, "hostSetupTimeout", source.HostSetupTimeout());
        count += 1;
    }
    if (session == 3) {
        Prop(packet, "availableServerCount", 1);
        Prop(packet, "maxListServersResult", source.MaxListedServers());
        count += 2;
    }
    // The source reports how many props it wrote itself, so the total can be written only after
    // this call.
    count += source.WriteProps(packet, kProps);
    std::snprintf(tag, sizeof(tag), "%s{}", kProps);
    packet.SetNumber(tag, count);
    // Source index i becomes player i + 1, since index 0 is the local player.
    for (int32_t i = 0; i < others; ++i) {
        std::snprintf(tag, sizeof(tag), "players.%i.ownerId", int(i + 1));
        packet.SetInt64(tag, source.GroupOwnerId(i));
        std::snprintf(tag, sizeof(tag), "players.%i.ownerType", int(i + 1));
        packet.SetNumber(tag, 1);
    }
    Subscribe(partition, status, update);
}

void PlayNowService::Subscribe(const DomainPartition& partition, const TransactionCallback& status,
                               const TransactionCallback& update) {
    // The scan ends at the first slot that is free or holds an equal partition. A slot counts as
    // free while its status callback is unset, so a subscription made without one does not hold
    // its slot.
    for (Subscriber& slot : slots_) {
        const bool free = !slot.status.IsSet();
        if (!free && !SamePartition(slot.partition, partition)) continue;
        if (free) slot.partition = partition;
        slot.status = status;
        slot.update = update;
        return;
    }
}

void PlayNowService::Unsubscribe(const DomainPartition& partition) {
    for (Subscriber& slot : slots_) {
        if (!SamePartition(slot.partition, partition)) continue;
        // Clearing the status callback is what frees the slot; the partition text stays until
        // Subscribe reuses it.
        slot.status = TransactionCallback();
        slot.update = TransactionCallback();
    }
}

void PlayNowService::Dispatch(Packet& message, bool status) {
    if (!status) {
        char type[16];
        // Updates of another type, or with none, are dropped before any slot is looked at.
        if (!message.GetString("updateType", type, sizeof(type)) || std::strcmp(type, "debug") != 0) return;
    }
    char text[kPartitionTextSize + 32];
    DomainPartition partition = {};
    if (message.GetString("id.partition", text, sizeof(text))) DomainPartition::Parse(partition, text);
    for (Subscriber& slot : slots_) {
        if (!SamePartition(slot.partition, partition)) continue;
        // Runs a copy, so a callback that subscribes or unsubscribes while running changes the
        // slot and not the object being run.
        const TransactionCallback callback = status ? slot.status : slot.update;
        callback.Run(message, nullptr);
        return;
    }
}

void PlayNowService::OnStatus(Packet& packet, void* userData) {
    static_cast<PlayNowService*>(userData)->Dispatch(packet, true);
}

void PlayNowService::OnUpdate(Packet& packet, void* userData) {
    static_cast<PlayNowService*>(userData)->Dispatch(packet, false);
}

} // namespace Zorv
