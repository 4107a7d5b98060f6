#pragma once
// The layer's plain serialisable values: an IPv4 endpoint and its relatives.
#include "online/service/PeerStream.h"

#include <cstdint>

namespace Zorv {

class InetAddress : public Serializable {
public:
    uint32_t address = 0; // host order
    uint16_t port = 0;

    // Reads "a.b.c.d" (each part a decimal number) into the address.
    void Parse(const char* text, uint16_t newPort);
    // Writes the address as dotted decimal, highest byte first, into a
    // buffer of at least 16 bytes.
    void Format(char* buffer) const;

    int32_t Write(IPeerStreamWriter& stream) const override;
    int32_t Read(IPeerStreamReader& stream) override;
};

// Two endpoints, each written as a nested value.
class EndpointPair final : public Serializable {
public:
    InetAddress first;
    InetAddress second;

    // Copies the address and port into the second member.
    void SetFromAddress(const InetAddress& value);

    int32_t Write(IPeerStreamWriter& stream) const override;
    int32_t Read(IPeerStreamReader& stream) override;
};

class IdWithNumber final : public Serializable {
public:
    uint64_t id = 0;
    uint16_t number = 0;

    int32_t Write(IPeerStreamWriter& stream) const override;
    int32_t Read(IPeerStreamReader& stream) override;
};

class TagWithNumber final : public Serializable {
public:
    uint8_t tag[4] = {};
    uint16_t number = 0;

    int32_t Write(IPeerStreamWriter& stream) const override;
    int32_t Read(IPeerStreamReader& stream) override;
};

} // namespace Zorv
