// Datagrams from peers into the shared socket's receiver: a message is taken
// only with its header and terminated body inside the datagram, and goes to
// the handler of its type.
#include "online/service/Packet.h"
#include "online/service/Transport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct Handler final : Zorv::TransportListener {
    void OnConnected() override {}
    void OnDisconnected() override {}
    void OnError(int32_t) override {}
    void OnPacket(const Zorv::ReceiveRecord& record) override {
        // The body is terminated where the record says.
        if (record.body[record.length] != 0) __builtin_trap();
        const Zorv::Packet packet = Zorv::Packet::Wrap(record);
        char text[32];
        packet.GetString("TXN", text, sizeof(text));
        packet.GetNumber("TYPE", 0);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    static Zorv::SharedSocketChannel* channel = [] {
        Zorv::SharedSocketChannel* c = Zorv::SharedSocketChannel::Create();
        static Handler handlers[2];
        c->SetHandler(&handlers[0], 0);
        c->SetHandler(&handlers[1], 1);
        return c;
    }();
    Zorv::InetAddress from;
    from.address = 0x0A000002u;
    from.port = 3658;
    // An exact copy, so that a read past the datagram is caught.
    uint8_t* datagram = new uint8_t[size > 0 ? size : 1];
    if (size > 0) std::memcpy(datagram, data, size);
    channel->ReceiverInterface()->OnReceive(from, datagram, int32_t(size));
    delete[] datagram;
    return 0;
}
