/*
 * Builds, serialises, copies and destroys peer addresses that hold one of three payloads, chosen
 * by a kind fixed at construction. Creation runs through Make, which takes memory from a caller's
 * arena or from the allocator and records which, so that Destroy knows whether to free it. Stream
 * reads and clones use the allocator. Write and Read hand the stream to the payload that matches
 * the kind, so a reader must already know which kind to expect.
 */
#include "online/service/PeerAddress.h"

#include "online/service/Allocator.h"

#include <cinttypes>
#include <cstdio>
#include <new>

namespace Zorv {

LobbyPeerAddress* LobbyPeerAddress::Make(Kind kind, AddressArena* arena) {
    if (arena == nullptr) {
        void* memory = Allocator::Alloc(sizeof(LobbyPeerAddress));
        return memory != nullptr ? new (memory) LobbyPeerAddress(kind) : nullptr;
    }
    if (arena->base == nullptr) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(arena->base);
    const uintptr_t at = (start + arena->used + 3) & ~uintptr_t(3);
    // Measured from the arena's base, so the padding before the object counts against the capacity
    // too. The arena's used count moves only after the fit is proven, which leaves a refused arena
    // unchanged.
    const uint64_t end = uint64_t(at - start) + sizeof(LobbyPeerAddress);
    if (at < start + arena->used || end > arena->capacity) return nullptr;
    auto* address = new (reinterpret_cast<void*>(at)) LobbyPeerAddress(kind);
    address->inArena_ = true;
    arena->used = uint32_t(end);
    return address;
}

LobbyPeerAddress* LobbyPeerAddress::MakePair(const InetAddress& internal, const InetAddress& external,
                                             AddressArena* arena) {
    LobbyPeerAddress* a = Make(kPair, arena);
    if (a == nullptr) return nullptr;
    // Only the pair is filled here; the inherited address and port stay as constructed until
    // SetBase is called.
    a->pair_.first.address = internal.address;
    a->pair_.first.port = internal.port;
    a->pair_.second.address = external.address;
    a->pair_.second.port = external.port;
    return a;
}

LobbyPeerAddress* LobbyPeerAddress::MakePairFromText(const char* internalText, uint16_t internalPort,
                                                     const char* externalText, uint16_t externalPort,
                                                     AddressArena* arena) {
    InetAddress internal, external;
    internal.Parse(internalText, internalPort);
    external.Parse(externalText, externalPort);
    return MakePair(internal, external, arena);
}

LobbyPeerAddress* LobbyPeerAddress::MakeId(const char* text, uint16_t port, AddressArena* arena) {
    LobbyPeerAddress* a = Make(kPlatformId, arena);
    if (a == nullptr) return nullptr;
    unsigned long long id = 0;
    // Leading digits are enough: "42abc" gives 42, while null or "abc" gives 0 and still yields an
    // object.
    if (text == nullptr || std::sscanf(text, "%llu", &id) != 1) id = 0;
    a->id_.id = uint64_t(id);
    a->id_.number = port;
    return a;
}

LobbyPeerAddress* LobbyPeerAddress::ReadKind(Kind kind, IPeerStreamReader& stream) {
    LobbyPeerAddress* a = Make(kind, nullptr);
    // A non-zero result from Read means failure, and the half-read object is destroyed before null
    // is returned.
    if (a != nullptr && a->Read(stream) != 0) {
        a->Destroy();
        return nullptr;
    }
    return a;
}

LobbyPeerAddress* LobbyPeerAddress::ReadPair(IPeerStreamReader& stream) {
    return ReadKind(kPair, stream);
}

LobbyPeerAddress* LobbyPeerAddress::ReadRaw(IPeerStreamReader& stream) {
    return ReadKind(kRaw, stream);
}

void LobbyPeerAddress::Destroy() {
    // Taken before the destructor runs, because the member may not be read once the object's
    // lifetime has ended.
    const bool inArena = inArena_;
    this->~LobbyPeerAddress();
    if (!inArena) Allocator::Free(this);
}

int32_t LobbyPeerAddress::Write(IPeerStreamWriter& stream) const {
    switch (kind_) {
    case kPair:
        return pair_.Write(stream);
    case kPlatformId:
        return id_.Write(stream);
    case kRaw:
        return raw_.Write(stream);
    }
    return stream.Error();
}

int32_t LobbyPeerAddress::Read(IPeerStreamReader& stream) {
    switch (kind_) {
    case kPair:
        return pair_.Read(stream);
    case kPlatformId:
        return id_.Read(stream);
    case kRaw:
        return raw_.Read(stream);
    }
    return stream.Error();
}

void LobbyPeerAddress::SetBase(const InetAddress& value) {
    address = value.address;
    port = value.port;
}

LobbyPeerAddress* LobbyPeerAddress::Clone() const {
    // The copy leaves the arena flag false even when the source lives in an arena, so it can
    // outlive that arena and its Destroy frees it.
    LobbyPeerAddress* copy = Make(kind_, nullptr);
    if (copy == nullptr) return nullptr;
    copy->SetBase(*this);
    copy->pair_.first = pair_.first;
    copy->pair_.second = pair_.second;
    copy->id_.id = id_.id;
    copy->id_.number = id_.number;
    copy->raw_ = raw_;
    return copy;
}

} // namespace Zorv
