/*
 * Converts endpoints to and from text and passes small values through peer streams. Each Read
 * takes its fields in exactly the order and widths that Write put them, so the two must change
 * together. Errors are not checked field by field; the stream's state is returned at the end.
 */
#include "online/service/Values.h"

#include "core/Format.h"

#include <cstdio>

namespace Zorv {

void InetAddress::Parse(const char* text, uint16_t newPort) {
    int a = 0, b = 0, c = 0, d = 0;
    // Parts that are not read stay 0: "10.1" gives 0x0A010000, and a null text gives address 0.
    if (text != nullptr) std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d);
    address = uint32_t(a) * 0x1000000u + uint32_t(b) * 0x10000u + uint32_t(c) * 0x100u + uint32_t(d);
    port = newPort;
}

void InetAddress::Format(char* buffer) const {
    FormatStringN(buffer, 16, "%hu.%hu.%hu.%hu", uint16_t(address >> 24), uint16_t((address >> 16) & 0xFF),
                  uint16_t((address >> 8) & 0xFF), uint16_t(address & 0xFF));
}

int32_t InetAddress::Write(IPeerStreamWriter& stream) const {
    stream.Write32(address);
    stream.Write16(port);
    return stream.Error();
}

int32_t InetAddress::Read(IPeerStreamReader& stream) {
    address = stream.Read32();
    port = stream.Read16();
    return stream.Error();
}

// The first endpoint keeps its value.
void EndpointPair::SetFromAddress(const InetAddress& value) {
    second.address = value.address;
    second.port = value.port;
}

int32_t EndpointPair::Write(IPeerStreamWriter& stream) const {
    stream.WriteNested(first);
    stream.WriteNested(second);
    return stream.Error();
}

int32_t EndpointPair::Read(IPeerStreamReader& stream) {
    stream.ReadNested(first);
    stream.ReadNested(second);
    return stream.Error();
}

int32_t IdWithNumber::Write(IPeerStreamWriter& stream) const {
    stream.Write64(id);
    stream.Write16(number);
    return stream.Error();
}

int32_t IdWithNumber::Read(IPeerStreamReader& stream) {
    id = stream.Read64();
    number = stream.Read16();
    return stream.Error();
}

int32_t TagWithNumber::Write(IPeerStreamWriter& stream) const {
    // Four raw bytes, with no terminator or length.
    stream.WriteBytes(tag, 4);
    stream.Write16(number);
    return stream.Error();
}

int32_t TagWithNumber::Read(IPeerStreamReader& stream) {
    stream.ReadBytes(tag, 4);
    number = stream.Read16();
    return stream.Error();
}

} // namespace Zorv
