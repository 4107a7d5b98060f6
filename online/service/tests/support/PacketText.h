#pragma once
// Service packets as texts in tests: a packet's whole body, a packet over a
// text as it would arrive, and a message handed to a transaction manager.
#include "online/service/Packet.h"
#include "online/service/TransactionManager.h"

#include <cstring>
#include <string>

namespace svctest {

inline std::string BodyText(const Zorv::Packet& packet) {
    std::string out(packet.Length(), '\0');
    if (packet.Length() > 0) packet.CopyBody(out.data(), packet.Length());
    return out;
}

// The text must outlive the packet.
inline Zorv::Packet WrapText(const char* text, uint32_t kind = 0, uint32_t code = 0) {
    return Zorv::Packet::Wrap({kind, code, text, uint32_t(std::strlen(text)), 0, 0, 0});
}

inline void Deliver(Zorv::TransactionManager* manager, uint32_t kind, uint32_t code,
                    const std::string& body) {
    Zorv::ReceiveRecord record;
    record.kind = kind;
    record.code = code;
    record.body = body.c_str();
    record.length = uint32_t(body.size());
    manager->OnPacket(record);
}

} // namespace svctest
