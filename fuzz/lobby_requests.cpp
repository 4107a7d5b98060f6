// Requests from the connections of the local service's game lobby. Input:
// records of a control byte, a length byte and that many bytes of a request
// body ("key=value" lines). The control's low three bits pick the request's
// kind from the lobby's list (or an unknown one), bits 3-4 one of four
// connections, and bit 7 closes that connection instead. After every record
// the searches and a reset run over whatever games exist, and every frame
// the lobby sends is read back.
#include "tools/localservice/Lobby.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using localservice::Body;
    using localservice::Frame;
    static const char* const kKinds[] = {"CGAM", "EGAM", "EGRS", "GLST", "GDAT", "RESV", "UGAM", "USER",
                                         "RGAM", "PENT", "PLVT", "ECNL", "UBRA", "PCNT", "LLST", "ZZZZ"};
    localservice::LocalLobby lobby;
    size_t heard = 0;
    lobby.SetSender([&](void*, const Frame& f) { heard += Body::Parse(f.body).Lines().size(); });
    lobby.SetResetHeld([&](int32_t gid) { heard += size_t(gid); });
    lobby.RememberKey("k1", 1, "one");
    lobby.RememberKey("k2", 2, "two");
    int connections[4] = {};
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t control = data[at];
        const size_t length = data[at + 1];
        at += 2;
        const std::string body(reinterpret_cast<const char*>(data + at), std::min(length, size - at));
        at += body.size();
        void* connection = &connections[(control >> 3) & 3];
        if (control & 0x80) {
            lobby.Closed(connection);
            continue;
        }
        const char* kind = kKinds[(control & 7) | ((control >> 2) & 8)];
        lobby.Serve(connection, Frame{localservice::KindOf(kind), 0x40000000u, body});
        heard += lobby.Matching({{"U-game_type", {"0", "1"}}, {"version", {""}}}).size();
        heard += lobby.Matching({}).size();
        if (control & 0x40) heard += size_t(lobby.Reset({{"matchmaking_state", "1"}}, 8, {1, 2}, "rt"));
    }
    return heard == size_t(-1) ? 1 : 0;
}
