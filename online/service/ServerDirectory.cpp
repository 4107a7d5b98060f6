/*
 * Turns host names into addresses without blocking and keeps the endpoints and partition that
 * later connects use. StartLookup puts a socket look-up and its callback into one of four slots,
 * and Idle polls the slots and hands each result to its callback. LookupServiceHost,
 * ResolveMessenger and ResolveLobby only choose a name and port and then go through StartLookup.
 * The directory joins the hub's idle list when pendingCount_ rises from zero and leaves it when
 * the count is back there, so the two must be kept in step.
 */
#include "online/service/ServerDirectory.h"

#include "core/Format.h"
#include "net/socket/Socket.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"

#include <cstring>
#include <new>

namespace Zorv {

// ------------------------------------------------------------------ partition

void DomainPartition::Decode(DomainPartition& partition, const Packet& packet) {
    packet.GetString("domainPartition.domain", partition.domain, sizeof(partition.domain));
    packet.GetString("domainPartition.subDomain", partition.subDomain, sizeof(partition.subDomain));
    packet.GetString("domainPartition.Key", partition.key, sizeof(partition.key));
}

// Reads "/domain/subDomain/key". Null text, or text that does not begin with a slash, leaves the
// partition as it was, while empty text clears it. Fields missing at the end become empty: "/a/b"
// gives domain "a", subDomain "b" and an empty key.
void DomainPartition::Parse(DomainPartition& partition, const char* text) {
    if (text == nullptr) return;
    if (text[0] == 0) {
        std::memset(&partition, 0, sizeof(partition));
        return;
    }
    if (text[0] != '/') return;
    char copy[100];
    CopyTextBounded(copy, text, sizeof(copy));
    char* fields[3] = {partition.domain, partition.subDomain, partition.key};
    for (char* f : fields)
        f[0] = 0;
    int32_t part = 0;
    const char* p = copy;
    while (*p != 0 && part < 3) {
        // A run of slashes counts as one separator, so "/a//b" also puts "b" in subDomain. A field
        // in the middle cannot be left empty.
        while (*p == '/')
            ++p;
        if (*p == 0) break;
        const char* start = p;
        while (*p != 0 && *p != '/')
            ++p;
        CopyTextCount(fields[part], 33, start, int32_t(p - start));
        ++part;
    }
}

// ------------------------------------------------------------------ directory

ServerDirectory* ServerDirectory::Create(ServiceHubImpl* hub) {
    void* memory = Allocator::Alloc(sizeof(ServerDirectory));
    if (memory == nullptr) return nullptr;
    return new (memory) ServerDirectory(hub);
}

void ServerDirectory::Destroy() {
    // Look-ups still pending are released without their callbacks being called. The idle list
    // holds a bare pointer, so the directory leaves it before its memory goes.
    if (pendingCount_ > 0 && owner_ != nullptr) owner_->RemoveIdle(this);
    for (Slot& slot : slots_)
        if (slot.lookup != nullptr) slot.lookup->release(slot.lookup);
    this->~ServerDirectory();
    Allocator::Free(this);
}

// The callback must have a function set, because an unset callback is what marks a slot as free
// and makes Idle pass over it.
int32_t ServerDirectory::StartLookup(const char* hostName, int32_t port, const LookupCallback& callback) {
    if (pendingCount_ >= kLookups) return -1;
    Slot* slot = nullptr;
    for (Slot& s : slots_) {
        if (!s.callback.IsSet()) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) return -1;
    // The look-up is started before the slot is touched, so a failure here leaves the slot free
    // and the count unchanged.
    HostLookup* lookup = SocketLookupHost(hostName != nullptr ? hostName : "", int32_t(kLookupTimeoutMs));
    if (lookup == nullptr) return -1;
    slot->callback = callback;
    slot->port = port;
    slot->lookup = lookup;
    if (++pendingCount_ == 1 && owner_ != nullptr) owner_->AddIdle(this);
    return 0;
}

// The limit is a fixed 130, not size, so out needs 130 bytes to hold every accepted name. "game"
// with "test" gives "game.tmsv.test.tm-net", 4 + 4 + 13 = 21 characters; without an environment it
// is "game.tmsv.tm-net".
bool ServerDirectory::ComposeServiceHost(const char* baseName, const char* environment, char* out,
                                         int32_t size) {
    if (baseName == nullptr) baseName = "";
    if (environment == nullptr) environment = "";
    // A dot and the four-letter label, a dot before the environment and the
    // seven-character suffix count whether or not an environment is given.
    if (std::strlen(baseName) + std::strlen(environment) + 13 >= 130) return false;
    if (environment[0] != 0)
        FormatStringN(out, size, "%s.%s.%s%s", baseName, kHostLabel, environment, kDomainSuffix);
    else
        FormatStringN(out, size, "%s.%s%s", baseName, kHostLabel, kDomainSuffix);
    return true;
}

int32_t ServerDirectory::LookupServiceHost(const char* baseName, const char*, const char* environment,
                                           int32_t port, const LookupCallback& callback) {
    char name[130];
    if (!ComposeServiceHost(baseName, environment, name, sizeof(name))) return 0;
    return StartLookup(name, port, callback);
}

int32_t ServerDirectory::ResolveMessenger(int32_t port, const LookupCallback& callback) {
    return StartLookup(messengerHost_, port > 0 ? port : messengerPort_, callback);
}

int32_t ServerDirectory::ResolveLobby(int32_t port, const LookupCallback& callback) {
    return StartLookup(lobbyHost_, port > 0 ? port : lobbyPort_, callback);
}

void ServerDirectory::SetLobbyServer(const char* host, int32_t port) {
    CopyTextBounded(lobbyHost_, host != nullptr ? host : "", sizeof(lobbyHost_));
    lobbyPort_ = port;
}

void ServerDirectory::SetMessengerServer(const char* host, int32_t port) {
    CopyTextBounded(messengerHost_, host != nullptr ? host : "", sizeof(messengerHost_));
    messengerPort_ = port;
}

void ServerDirectory::SetDomainPartition(const DomainPartition& partition) {
    std::memcpy(&partition_, &partition, sizeof(partition_));
}

void ServerDirectory::Idle(uint32_t) {
    for (Slot& slot : slots_) {
        if (!slot.callback.IsSet() || slot.lookup == nullptr) continue;
        HostLookup* lookup = slot.lookup;
        const int32_t state = lookup->query(lookup);
        // State 0 means still running. State 1 brings an address, and any other state ends the
        // look-up with address 0.
        if (state == 0) continue;
        // The slot is free before the callback runs, so that it may start
        // another look-up.
        const LookupCallback callback = slot.callback;
        const int32_t port = slot.port;
        slot = Slot{};
        if (--pendingCount_ < 1 && owner_ != nullptr) owner_->RemoveIdle(this);
        const uint32_t address = state == 1 ? lookup->address : 0;
        if (callback.record != nullptr)
            callback.record(callback, port, address);
        else
            callback.plain(port, address, callback.userData);
        DebugPrintf(128, "name: %s,port: %d,address: %d\n", lookup->name, port, int32_t(address));
        // Released last, since its address and name are read above.
        lookup->release(lookup);
    }
}

} // namespace Zorv
