/*
 * Gives services their transaction look-up, by "TXN" name or by message kind, and the common start
 * of a request. Descriptors come from a null-terminated list. The transaction manager is fetched
 * from the hub on each call rather than stored, so this class keeps no pointer to one that has
 * gone.
 */
#include "online/service/Service.h"

#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"

#include <cstring>

namespace Zorv {

// A null kind equals nothing, not even itself. Ids decide as soon as either is set: ids 5 and 0
// differ even when the names match.
bool DescriptorsEqual(const TransactionDescriptor& a, const TransactionDescriptor& b) {
    if (a.kind == nullptr || b.kind == nullptr || std::strcmp(a.kind, b.kind) != 0) return false;
    if (a.id != 0) return a.id == b.id;
    if (b.id != 0) return false;
    return a.name != nullptr && b.name != nullptr && std::strcmp(a.name, b.name) == 0;
}

Service::Service(ServiceHubImpl* hub, HubConnection connection,
                 const TransactionDescriptor* const* descriptors)
    : descriptors_(descriptors), hub_(hub), connection_(connection) {}

void Service::Destroy() {
    this->~Service();
    Allocator::Free(this);
}

TransactionManager* Service::GetTransactionManager() {
    return hub_ != nullptr ? hub_->Manager(connection_) : nullptr;
}

const TransactionDescriptor* Service::FindTransaction(const Packet& packet) {
    char name[32];
    if (!packet.GetString("TXN", name, sizeof(name))) return nullptr;
    return Descriptor(name);
}

const TransactionDescriptor* Service::Descriptor(const char* name) const {
    if (name == nullptr) return nullptr;
    for (const TransactionDescriptor* const* d = descriptors_; *d != nullptr; ++d)
        if (std::strcmp((*d)->name, name) == 0) return *d;
    return nullptr;
}

void Service::BeginRequest(Packet& packet, uint32_t kind, const char* name) {
    packet.Reset();
    packet.kind = kind;
    packet.SetString("TXN", name);
}

const TransactionDescriptor* KindService::FindTransaction(const Packet& packet) {
    // This value never matches, even if a descriptor carries it as its id.
    if (packet.kind == 0xFFFFFFFFu) return nullptr;
    for (const TransactionDescriptor* const* d = descriptors_; *d != nullptr; ++d)
        if ((*d)->id == packet.kind) return *d;
    return nullptr;
}

} // namespace Zorv
