// Peer race messages as they arrive from the host of an online game: any
// bytes, read as a run of packets from three peers, through receipt (whole
// messages, car states and fragments), processing and apply while racing.
// Nothing is read or written outside its buffer, every text that reaches the
// race is terminated inside its field, and at the end every message slot and
// fragment pile is given back.
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "online/play/ActiveGame.h"
#include "online/play/OnlineHub.h"
#include "online/play/OnlinePeerMessages.h"
#include "online/play/race/OnlineMessage.h"
#include "online/play/race/OnlineRaceState.h"

#include <cstdint>
#include <cstring>

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Race final : public OnlinePeerRace {
public:
    int OpponentKind(uint32_t key) override { return int(key % 4); }
    bool IsLocalRacerName(const char* name) override {
        Check(std::memchr(name, 0, 32) != nullptr);
        return false;
    }
    void SetGridPosition(uint32_t, uint32_t) override { ++calls; }
    void ReadCarState(uint32_t, BitStream& stream) override {
        for (int i = 0; i < 12; ++i)
            stream.ReadBits(32); // past the end reads as zero
        ++calls;
    }
    void SetOfficialResult(uint32_t, const uint8_t* record) override { calls += record[111]; }
    uint32_t InstallCustomRaceDay(const OnlineCustomRaceDay& day) override {
        Check(day.eventCount <= uint32_t(OnlineCustomRaceDay::kMaxEvents));
        Check(std::memchr(day.name, 0, sizeof day.name) != nullptr);
        Check(std::memchr(day.guid, 0, sizeof day.guid) != nullptr);
        return 1;
    }
    int calls = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        InitOnlineMessages();
        RegisterOnlinePeerMessages();
        return true;
    }();
    (void)once;
    EventSys::InitQueues();
    Hermes::ResetPorts();
    Race race;
    OnlinePeerRaceService::Install(&race);
    ActiveGame game;
    game.SetLocalPlayerId(1);
    game.AddPlayer(1);
    game.AddPlayer(2);
    game.SetSetupStep(ActiveGame::kSetUpApplied);
    SetActiveGame(&game);
    OnlineHub hub;
    SetOnlineHub(&hub);
    OnlineRaceState::Get().Reset();
    OnlineRaceState::Get().SetState(OnlineRaceState::kRacing);
    const int before = CountOnlineMessagesInUse();

    // Packets: one byte peer (its low two bits), a 16-bit length, the bytes.
    static const int peers[3] = {};
    size_t at = 0;
    int packets = 0;
    while (at + 3 <= size) {
        const int* peer = &peers[data[at] % 3];
        const size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        const size_t n = length < size - at ? length : size - at;
        QueueReceivedOnlineData(peer, data + at, int(n));
        at += n;
        if (++packets % 4 == 0) ProcessReceivedOnlineMessages();
    }
    ProcessReceivedOnlineMessages();
    EventSys::PumpGeneralQueue();
    DiscardFragmentsOfPeer(&peers[0]);
    ClearOnlineMessageQueues();
    Check(CountOnlineFragmentPiles() == 0);
    Check(CountOnlineMessagesInUse() == before);

    SetActiveGame(nullptr);
    SetOnlineHub(nullptr);
    OnlinePeerRaceService::Install(nullptr);
    OnlineRaceState::Get().Reset();
    Hermes::ResetPorts();
    EventSys::InitQueues();
    return 0;
}
