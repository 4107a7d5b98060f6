#pragma once
// How the lobby layer and the peer-to-peer game manager name a peer's
// network address: a kind word over the serialisable base of an IPv4
// endpoint. Kind 0 holds an internal and an external address (written as an
// endpoint pair, internal first), kind 1 a 64-bit platform id with a port
// (an id with number), kind 2 four opaque bytes with a 16-bit value (a tag
// with number).
//
// (The game manager's own record of a peer's two addresses is a different
// type of the matchmaking layer; this one carries the name of its role.)
#include "online/service/Values.h"

#include <cstdint>

namespace Zorv {

// Memory the creating operations may place an address in: at the next
// 4-byte-aligned position when the object fits, used then growing by its
// size; nothing is made when it does not fit.
struct AddressArena {
    uint8_t* base = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;
};

class LobbyPeerAddress : public InetAddress {
public:
    enum Kind : int32_t { kPair = 0, kPlatformId = 1, kRaw = 2 };

    // Each null when memory (or the arena) has no room; without an arena the
    // object comes from the layer's allocator.
    static LobbyPeerAddress* MakePair(const InetAddress& internal, const InetAddress& external,
                                      AddressArena* arena = nullptr);
    static LobbyPeerAddress* MakePairFromText(const char* internalText, uint16_t internalPort,
                                              const char* externalText, uint16_t externalPort,
                                              AddressArena* arena = nullptr);
    // The id read from the text as an unsigned decimal number (0 when it
    // holds none).
    static LobbyPeerAddress* MakeId(const char* text, uint16_t port, AddressArena* arena = nullptr);
    // Read from a stream; null (nothing kept) when the read fails.
    static LobbyPeerAddress* ReadPair(IPeerStreamReader& stream);
    static LobbyPeerAddress* ReadRaw(IPeerStreamReader& stream);

    // Returns allocator memory to the allocator; an arena object only ends.
    void Destroy();
    // The content in its kind's layout.
    int32_t Write(IPeerStreamWriter& stream) const override;
    int32_t Read(IPeerStreamReader& stream) override;
    // Copies the address and port into the base value.
    void SetBase(const InetAddress& value);
    // A new object of the same kind and content, from the allocator.
    LobbyPeerAddress* Clone() const;

    Kind GetKind() const { return kind_; }
    const EndpointPair& Pair() const { return pair_; } // first internal, second external
    const IdWithNumber& PlatformId() const { return id_; }
    const TagWithNumber& Raw() const { return raw_; }

private:
    explicit LobbyPeerAddress(Kind kind) : kind_(kind) {}
    ~LobbyPeerAddress() = default;
    static LobbyPeerAddress* Make(Kind kind, AddressArena* arena);
    static LobbyPeerAddress* ReadKind(Kind kind, IPeerStreamReader& stream);

    Kind kind_;
    bool inArena_ = false;
    EndpointPair pair_;
    IdWithNumber id_;
    TagWithNumber raw_;
};

} // namespace Zorv
