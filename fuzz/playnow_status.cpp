// The service's Status and Update messages as a started play-now session
// takes them, from arbitrary bodies: the session's own id is put in front,
// so every result kind is reached, and the result queries that follow are
// answered until the session ends.
#include "online/matchmaking/playnow/PlayNowSession.h"
#include "online/service/Packet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct Port final : Zorv::PlayNowSessionPort {
    int32_t SendStart(const Zorv::PlayNowOptions&, const Zorv::TransactionCallback& r,
                      const Zorv::TransactionCallback& s, const Zorv::TransactionCallback& u) override {
        reply = r, status = s, update = u;
        return 1;
    }
    void SendCancel(const Zorv::PlayNowSessionId&, const Zorv::TransactionCallback& r) override { reply = r; }
    void CancelTransaction(int32_t) override {}
    int32_t QueryGame(int32_t lobbyId, int32_t, const Zorv::TransactionCallback& r) override {
        reply = r;
        ++queries;
        return lobbyId & 1 ? -1 : queries;
    }
    bool HostsCurrentGame() override { return hosting; }
    void SendProxyCreate(const Zorv::HostSettings&, const Zorv::AttributeMap&, int64_t) override {}
    const char* LocalUserName() override { return "Racer"; }
    Zorv::TransactionCallback reply, status, update;
    int32_t queries = 0;
    bool hosting = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    Port port;
    port.hosting = size > 0 && (data[0] & 1) != 0;
    Zorv::PlayNowSession session(port);
    const Zorv::PlayNowOptions options(Zorv::PlayNowSessionType::FindServer, "1", 1);
    session.Start(options);
    Zorv::Packet started;
    started.SetInt64("id.id", 7);
    started.SetString("id.partition", "/local");
    port.reply.Run(started, nullptr);

    const std::string body =
        "id.id=7\nid.partition=/local\n" +
        std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    Zorv::Packet message =
        Zorv::Packet::Wrap({0x706E6F77u, 0x80000000u, body.c_str(), uint32_t(body.size()), 0, 0, 0});
    port.status.Run(message, nullptr);
    port.update.Run(message, nullptr);
    // Answer every result query, alternately with and without an error.
    for (int i = 0; i < 2000 && session.OutstandingQuery() != -1; ++i) {
        Zorv::Packet answer;
        answer.error = i & 1 ? -102 : 0;
        port.reply.Run(answer, nullptr);
    }
    if (session.OutstandingQuery() != -1) __builtin_trap();
    session.Cancel();
    return 0;
}
