// Datagrams from the LAN as the broadcast socket receives them: header
// checks, per-sender duplicate lists and reassembly, and each whole message
// read as a LAN lobby message of its type: a query weighed against a hosted
// game, a game record written as the browser's game data. Input: records of a
// one-byte control and a one-byte length, then that many bytes (at most
// 255 here, padded to full fragments by the control's bit 1). Control bit 0
// stamps the game's identity over the first 8 bytes, so most datagrams pass
// the identity check; bits 2-4 pick one of eight senders.
#include "net/socket/LanBroadcast.h"
#include "net/socket/WireOrder.h"
#include "online/matchmaking/gamemanager/LanLobbyRules.h"
#include "online/matchmaking/gamemanager/LanMessages.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Heard(void* total, uint32_t, uint32_t, const uint8_t* data, int32_t length, bool) {
    // Every delivered byte is read, and the message is read as its type.
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += data[i];
    static Zorv::LanMessage message;
    if (Zorv::ReadLanMessage(data, length, message) == 0) {
        sum += uint32_t(message.type + message.gid);
        if (message.type == Zorv::kLanGameQuery) {
            static Zorv::LanAttributes attributes;
            attributes.count = 0;
            attributes.AddPair("mode", "circuit");
            Zorv::LanQueryCandidate game;
            game.onLan = true, game.state = 5, game.listed = 3, game.totalCapacity = 8;
            game.name = "Night Run", game.attributes = &attributes;
            sum += Zorv::LanQueryAccepts(message, game) ? 1u : 0u;
        } else if (message.type == Zorv::kLanGameInfo ||
                   (message.type == Zorv::kLanGameData && message.found)) {
            char buffer[4096];
            Zorv::Packet out(buffer, sizeof(buffer));
            Zorv::WriteLanGameData(message.game, message.tid, out);
            sum += out.Length();
        }
    }
    *static_cast<uint32_t*>(total) += sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    LanBroadcast lan;
    uint32_t total = 0;
    lan.SetListener(&Heard, &total);
    lan.Prepare("TARMAC01", 0x0A000001, 0);
    size_t at = 0;
    uint32_t now = 0;
    while (at + 2 <= size) {
        const uint8_t control = data[at];
        const size_t length = data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        std::vector<uint8_t> datagram(data + at, data + at + take);
        at += take;
        if ((control & 2) != 0 && datagram.size() >= size_t(kLanHeaderSize))
            datagram.resize(size_t(kLanMaxDatagram), uint8_t(control));
        if ((control & 1) != 0 && datagram.size() >= 12) {
            std::memcpy(datagram.data(), "TARMAC01", 8);
            PutBe32(datagram.data() + 8, 0x100u + ((control >> 2) & 7u));
        }
        lan.Receive(datagram.data(), int32_t(datagram.size()), 0x7F000001, now);
        now += 7;
    }
    return 0;
}
