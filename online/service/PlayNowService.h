#pragma once
// The play-now service: the request that starts a play-now session for the
// local player, and the hand-off of the server's session messages
// ("Status", "Update") to whoever subscribed to the session's partition.
#include "online/service/Helpers.h"
#include "online/service/Service.h"
#include "online/service/TransactionManager.h"

#include <cstdint>

namespace Zorv {

class Packet;

// What the matchmaking layer supplies to a Start request: its options, the
// firewall type it found, the group that plays along and the preference and
// filter props it writes.
class PlayNowStartSource {
public:
    virtual ~PlayNowStartSource() = default;
    // 0 "off", 1 "high", 2 "med", 3 "low".
    virtual int32_t DebugLevel() const = 0;
    virtual int32_t Version() const = 0;
    // Written when not 0.
    virtual int64_t HostAssignmentId() const = 0;
    // 0 findServer, 1 assignHost, 2 resetServer, 3 listServers.
    virtual int32_t SessionType() const = 0;
    virtual int32_t MaxPlayers() const = 0;
    virtual int32_t PoolTimeout() const = 0;
    virtual const char* TargetPlayers() const = 0; // a range text, "min:max"
    virtual const char* FitThreshold() const = 0;  // a range text; empty for "0:0"
    virtual int32_t HostSetupTimeout() const = 0;
    virtual int32_t MaxListedServers() const = 0;
    // 0 "unknown", 1 "none", 2 "simple", 3 "strict".
    virtual int32_t FirewallType() const = 0;
    // The players of the current game other than the local one.
    virtual int32_t GroupCount() const = 0;
    virtual int64_t GroupOwnerId(int32_t index) const = 0;
    // Writes the preference and filter props, each as the prefix followed
    // by its name in braces; the number written.
    virtual int32_t WriteProps(Packet& packet, const char* prefix) const = 0;
};

class PlayNowService : public Service {
public:
    static constexpr int32_t kSlots = 2;

    struct Subscriber {
        DomainPartition partition;
        TransactionCallback status;
        TransactionCallback update;
    };

    static PlayNowService* Create(ServiceHubImpl* hub);
    // Leaves the manager's handler table, then frees the service.
    void Destroy() override;

    // Fills the Start request (its error -103 when the pool's maximum is
    // below 1 or below the group's size), then subscribes the partition.
    void Start(Packet& packet, const PlayNowStartSource& source, const DomainPartition& partition,
               const TransactionCallback& status, const TransactionCallback& update);
    // The first free slot, or the one of an equal partition (ignoring
    // case), takes both callbacks; nothing when neither slot qualifies.
    void Subscribe(const DomainPartition& partition, const TransactionCallback& status,
                   const TransactionCallback& update);
    // Every slot of an equal partition loses its callbacks (and so is free).
    void Unsubscribe(const DomainPartition& partition);
    const Subscriber& Slot(int32_t index) const { return slots_[index]; }

    // The server's "Status" and "Update" messages, handed to the first
    // slot of their partition; an "Update" only when its type is "debug".
    void Dispatch(Packet& message, bool status);

protected:
    explicit PlayNowService(ServiceHubImpl* hub);
    friend class Service;

private:
    static void OnStatus(Packet& packet, void* userData);
    static void OnUpdate(Packet& packet, void* userData);

    Subscriber slots_[kSlots] = {};
};

} // namespace Zorv
