// The lobby server's answers and notices as the game browser takes them,
// from arbitrary bodies: a lobby list, a game list and a look-up in flight
// get every kind of notice over the same body; nothing is kept beyond the
// counts announced.
#include "online/matchmaking/playnow/GameBrowser.h"
#include "online/service/Packet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Numbers requests by counting: the increment comes first, so the first Send returns 1 and
// `transaction` holds the number of the latest request. The answers below use it to address the
// request in flight.
struct Port final : Zorv::GameBrowserPort {
    uint32_t Send(Zorv::Packet&) override { return ++transaction; }
    void SendUnanswered(Zorv::Packet&) override {}
    void Cancel(uint32_t) override {}
    void ForcedOff(int32_t, const char*) override {}
    int64_t LocalUserId() override { return 0; }
    uint32_t transaction = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    std::vector<char> body(data, data + size);
    body.push_back(0);
    // The body ends at its first zero byte: input "ab", 0, "c" gives length 2. Input without a
    // zero keeps its full size, with the added terminator just after it.
    const uint32_t length = uint32_t(strnlen(body.data(), size));
    Port port;
    Zorv::GameBrowser browser(port);
    auto wrap = [&](const char* kind, uint32_t transaction) {
        // Packs the four letters with the first in the highest byte, so "LLST" becomes 0x4C4C5354.
        const uint32_t code = uint32_t(uint8_t(kind[0])) << 24 | uint32_t(uint8_t(kind[1])) << 16 |
                              uint32_t(uint8_t(kind[2])) << 8 | uint8_t(kind[3]);
        return Zorv::Packet::Wrap({code, transaction, body.data(), length, 0, 0, 0});
    };
    browser.RequestLobbies(Zorv::LobbyListFilter(), nullptr, nullptr, nullptr, 0, nullptr, 0);
    browser.OnAnswer(wrap("LLST", 1));
    for (int i = 0; i < 4; ++i)
        browser.OnNotice(wrap("LDAT", 1));
    if (browser.GetLobbyCount() > int32_t(browser.Lobbies().size())) __builtin_trap();
    if (Zorv::BrowserLobby* lobby = browser.GetLobby(0)) {
        browser.RequestGames(*lobby, Zorv::LobbyListFilter(), 10, 0);
        browser.OnAnswer(wrap("GLST", port.transaction));
        browser.OnNotice(wrap("GDAT", port.transaction));
    }
    browser.QueryGame(1, 2);
    // Kept under its own name because both the answer and the 80 notices below must carry the
    // look-up's number.
    const uint32_t query = port.transaction;
    browser.OnAnswer(wrap("GDAT", query));
    // Forty rounds exceed the limit of 32 players checked below, so a browser that kept a player
    // for every PDAT would trap.
    for (int i = 0; i < 40; ++i) {
        browser.OnNotice(wrap("GDET", query));
        browser.OnNotice(wrap("PDAT", query));
    }
    for (const auto& game : browser.QueriedGames())
        if (int32_t(game->players.size()) > game->expectedPlayers || game->expectedPlayers > 32)
            __builtin_trap();
    // Port's numbers start at 1, so transaction 0 belongs to none of the requests above.
    browser.OnNotice(wrap("PING", 0));
    browser.OnNotice(wrap("DISC", 0));
    return 0;
}
