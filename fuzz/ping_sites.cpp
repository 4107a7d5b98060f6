// The service's ping-site list as the pinger takes it, from arbitrary
// bodies: every site it makes is pinged, answered or timed out, and the
// completion is reported at most once.
#include "online/matchmaking/playnow/GameBrowserPinger.h"
#include "online/service/Packet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Plays the network side for a pinger, without sending anything. Lookups are only recorded, and
// the main function resolves them after the site list has been taken; pings just advance a
// counter, which NextAnswer then catches up with during Update.
struct Port final : Zorv::PingerPort {
    void RequestPingSites(Zorv::GameBrowserPinger&) override {}
    void LookUp(const char*, int32_t site) override { lookups.push_back(site); }
    // Every fourth number is reported as a failed send, yet it still counts, so NextAnswer later
    // delivers an answer for it too.
    int32_t SendPing(uint32_t) override { return ++sequence & 3 ? sequence : -1; }
    int32_t SendPingText(const char*) override { return ++sequence; }
    bool NextAnswer(uint16_t& s, int16_t& delay) override {
        if (answered >= sequence) return false;
        // The comma makes the increment happen first: answer 1 has delay 7 - 20 = -13, answer 3
        // has 1.
        s = uint16_t(++answered), delay = int16_t(answered * 7 - 20);
        return true;
    }
    void SetGamePing(int32_t, int32_t, int32_t) override {}
    std::vector<int32_t> lookups;
    int32_t sequence = 0, answered = 0;
};

int gCompletions = 0;
void Done(void*, bool) {
    ++gCompletions;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    std::vector<char> body(data, data + size);
    body.push_back(0);
    // The length ends at the first zero byte, or at size if there is none.
    const uint32_t length = uint32_t(strnlen(body.data(), size));
    const Zorv::Packet packet = Zorv::Packet::Wrap({0x66737973u, 0x80000001u, body.data(), length, 0, 0, 0});

    Port port;
    Zorv::GameBrowserPinger pinger(port);
    // The counter is global and outlives an input, so it must restart here.
    gCompletions = 0;
    pinger.Start(Done, nullptr, 0);
    pinger.OnPingSites(packet);
    for (int32_t site : port.lookups)
        pinger.OnResolved(site, uint32_t(site) + 1);
    pinger.Update(10);
    pinger.Update(20000);
    if (gCompletions > 1 || pinger.PendingCount() != 0) __builtin_trap();
    for (int32_t i = 0; i < pinger.SiteCount(); ++i)
        if (std::strlen(pinger.GetSite(i)->GetName()) > 64 ||
            std::strlen(pinger.GetSite(i)->GetAddress()) > 64)
            __builtin_trap();
    return 0;
}
