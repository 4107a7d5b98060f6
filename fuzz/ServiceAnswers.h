#pragma once
// Fuzz input as service answers: a transport that keeps the last request's
// transaction id, and one answer read from the input and delivered to a
// transaction manager as the reply to that request (or, with an error
// flag at times, as a failed one).
#include "InputReader.h"
#include "online/service/TransactionManager.h"
#include "online/service/Transport.h"

#include <cstdint>
#include <string>

namespace fuzzservice {

struct LastTidWire final : Zorv::Transport {
    LastTidWire() : Zorv::Transport(nullptr) {}
    void Destroy() override {}
    int32_t Idle(uint32_t) override { return 0; }
    int32_t Send(const Zorv::SendRecord& record) override {
        lastTid = record.code & 0xFFFFFF;
        return 0;
    }
    uint32_t lastTid = 0;
};

// An answer of at most maxLength bytes of the input.
inline void DeliverAnswer(InputReader& in, Zorv::TransactionManager* manager, uint32_t kind,
                          const LastTidWire& wire, uint32_t maxLength) {
    const uint8_t e = in.Byte();
    const uint32_t length = in.Word() % maxLength;
    std::string text(length, '\0');
    in.Bytes(text.data(), length);
    Zorv::ReceiveRecord record;
    record.kind = kind;
    record.code = (e < 8 ? 0xC0000000u : 0x80000000u) | (wire.lastTid & 0xFFFFFF);
    record.body = text.c_str();
    record.length = length;
    manager->OnPacket(record);
}

} // namespace fuzzservice
