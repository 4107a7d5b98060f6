// Race-flow peer messages and car states as they arrive from other machines.
// Any bytes through the seven readers: a body that is accepted is exactly the
// wire form of the fields read from it, and applying it (racing or not, about
// local, remote, unknown or new opponents) touches nothing outside the race.
// Any bytes as a run of car-state entries into a remote car: the shown state
// stays finite.
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "fuzz/FiniteRoad.h"
#include "game/events/EventSys.h"
#include "gameplay/ExtrapolatedCar.h"
#include "gameplay/GMessageAdapters.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/OnlineRaceMessages.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/race/OnlineRaceState.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Peers final : public RaceFlowPeers {
public:
    Peers() {
        Add(GOpponent::kLocal | GOpponent::kHuman, 1).SetState(3);
        Add(GOpponent::kRemote | GOpponent::kHuman, 2).SetState(3);
        Add(GOpponent::kRemote | GOpponent::kArtificial, 3).SetState(2);
    }
    GOpponent& Add(uint32_t faces, uint32_t key) {
        opponents.push_back(std::make_unique<GOpponent>(faces, key));
        return *opponents.back();
    }
    int OpponentCount() override { return int(opponents.size()); }
    GOpponent* OpponentAt(int i) override { return opponents[size_t(i)].get(); }
    GOpponent* FindOpponent(uint32_t key) override {
        for (auto& o : opponents)
            if (o->GetKey() == key) return o.get();
        return nullptr;
    }
    GOpponent* CreateRemoteHumanOpponent(const char* name, uint32_t key) override {
        Check(std::strlen(name) < 32);
        return &Add(GOpponent::kRemote | GOpponent::kHuman, key);
    }
    void SetRemoteCar(GOpponent&, uint32_t, const FEBlueprint&) override {}
    std::vector<std::unique_ptr<GOpponent>> opponents;
};

class Session final : public OnlineGame {
public:
    bool FindSessionPlayer(uint32_t player, char* name, int capacity) override {
        if (player != 5) return false;
        std::snprintf(name, size_t(capacity), "%s", "player five");
        return true;
    }
};

constexpr uint32_t kTypes[7] = {
    OLMSGType_PlayerCarData, OLMSGType_EventReady,    OLMSGType_HeatLoaded,         OLMSGType_RacerReady,
    OLMSGType_SectorCrossed, OLMSGType_RacerFinished, OLMSGType_ReadyForArbitration};

// Reads and applies one message; true when its body was accepted.
bool Message(const uint8_t* bytes, int length) {
    IOnlineMessage* m = CreateOnlineMessage(uint32_t(bytes[3]), nullptr, bytes, length);
    Check(m != nullptr);
    const bool accepted = m->ReadFields();
    if (accepted) {
        // An accepted body is exactly the wire form of what was read.
        const int read = m->GetStream().GetReadPosition();
        Check(read % 8 == 0 && read / 8 <= length);
        BitStream& stream = m->GetStream();
        stream.Reset();
        m->WriteFields();
        Check(stream.GetWritePosition() == read);
        Check(std::memcmp(stream.GetBuffer(), bytes, size_t(read / 8)) == 0);
        m->Apply();
    }
    FreeOnlineMessage(m);
    return accepted;
}

void CarStates(const uint8_t* bytes, int length) {
    FiniteRoad road;
    road.now = 2.0f;
    CarStateWorldService::Scoped install(road);
    ExtrapolatedCar car(QuantizedCarState::kOnlineRacer, 0);
    car.Reset(9);
    BitStream stream;
    Check(stream.Assign(bytes, length));
    for (int k = 0; k < 64 && !stream.Failed(); ++k) {
        // A vehicle id, then one entry.
        stream.ReadBits(32);
        car.ReceiveState(stream, 0x2F, road.now);
        Check(stream.GetReadPosition() <= stream.GetWritePosition());
        road.now += 1.0f / 15.0f;
        car.Update(9, 1.0f / 60.0f, road.now);
        const QuantizedCarState& shown = car.GetDisplay();
        Check(std::isfinite(shown.position.x) && std::isfinite(shown.position.y) &&
              std::isfinite(shown.position.z) && std::isfinite(shown.time));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size - 1 > size_t(BitStream::kBytes)) return 0;
    // The first byte: bits 0-2 the reader (0-6 one of the seven messages,
    // whose type id replaces the first word; 7 car states), bit 3 racing.
    const uint8_t mode = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);

    EventSys::InitQueues();
    RegisterOnlineRaceMessages();
    Peers peers;
    RaceFlowPeersService::Scoped installPeers(peers);
    Session session;
    OnlineGameService::Scoped installSession(session);
    OnlineRaceState& state = OnlineRaceState::Get();
    state.Reset();
    state.state = (mode & 8) ? OnlineRaceState::kRacing : OnlineRaceState::kStartScheduled;
    GRaceStatus::DestroyInstance();
    GRaceStatus* race = GRaceStatus::CreateInstance();
    for (int i = 0; i < 3; ++i) {
        GRacerInfo* racer = race->AddRacer(reinterpret_cast<HSIMABLE>(uintptr_t(0x100 + i)));
        racer->opponent = peers.opponents[size_t(i)].get();
        peers.opponents[size_t(i)]->SetRacerSlot(i);
    }
    peers.opponents[2]->SetRacerSlot(7); // a slot past the racers

    if ((mode & 7) == 7) {
        CarStates(bytes.data(), int(bytes.size()));
    } else if (bytes.size() >= 4) {
        const uint32_t type = kTypes[mode & 7];
        bytes[0] = bytes[1] = bytes[2] = 0;
        bytes[3] = uint8_t(type);
        const bool accepted = Message(bytes.data(), int(bytes.size()));
        Check(ProcessReceivedOnlineMessage(nullptr, bytes.data(), int(bytes.size())) == accepted);
    }
    EventSys::InitQueues();
    GRaceStatus::DestroyInstance();
    state.Reset();
    return 0;
}
