// Datagrams from three addresses into a voice relay with three clients in
// one group: tags, prefixes, masks, learned addresses. The first byte
// chooses the sender's address.
#include "net/socket/Socket.h"
#include "net/socket/VoiceRelay.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kVoiceMaxDatagram + 1) return 0;
    static VoiceRelay* relay = [] {
        SocketModuleStart(0);
        VoiceRelay* r = VoiceRelayCreateDefault(0);
        VoiceRelayOpenGroup(r, 0);
        for (uint32_t id = 1; id <= 3; ++id) {
            VoiceClient c{};
            c.clientId = id;
            c.peerCount = 2;
            c.peers[0] = id == 1 ? 2 : 1;
            c.peers[1] = id == 3 ? 2 : 3;
            VoiceRelayAddClient(r, &c);
        }
        return r;
    }();
    const uint8_t from[16] = {2, 0, 0x9C, uint8_t(0x40 + data[0] % 3), 127, 0, 0, 1};
    std::vector<uint8_t> datagram(data + 1, data + size);
    VoiceRelayTakeDatagram(relay, datagram.data(), int32_t(datagram.size()), from);
    VoiceRelayExpire(relay);
    for (int32_t i = 0; i < relay->count; ++i)
        if (relay->clients[i].group != 0 || relay->clients[i].peerCount > 32) __builtin_trap();
    return 0;
}
