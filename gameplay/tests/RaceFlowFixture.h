#pragma once
// A fixture for the race-flow adapters and peer messages: opponents, the
// event, the hub and the player cars as fakes, a race status with racers,
// the online hooks recording what they are asked, and a recorder of the
// messages posted on the race flow's ports and of the peer messages queued.
#include "core/Hash.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/GMessageAdapters.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/OnlineRaceMessages.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/race/OnlineRaceState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace RaceFlowTest {

// Makes distinct non-null handles 0x10 apart, so Car(2) is 0x1020. They point at no object and
// must not be dereferenced.
inline HSIMABLE Car(int n) {
    return reinterpret_cast<HSIMABLE>(static_cast<uintptr_t>(0x1000 + n * 0x10));
}

class FakePeers final : public RaceFlowPeers {
public:
    int OpponentCount() override { return int(opponents.size()); }
    // No bounds check: i must be from 0 to OpponentCount() - 1.
    GOpponent* OpponentAt(int i) override { return opponents[size_t(i)].get(); }
    // Returns null for an unknown key; with duplicate keys the one added first wins.
    GOpponent* FindOpponent(uint32_t key) override {
        for (auto& o : opponents)
            if (o->GetKey() == key) return o.get();
        return nullptr;
    }
    // Adds the opponent for real, so a later FindOpponent() with this key succeeds. The fake keeps
    // ownership of the returned pointer.
    GOpponent* CreateRemoteHumanOpponent(const char* name, uint32_t key) override {
        calls.push_back(std::string("create ") + name + " " + std::to_string(key));
        GOpponent& o = Add(GOpponent::kRemote | GOpponent::kHuman, key);
        o.SetName(name);
        return &o;
    }
    void SetRemoteCar(GOpponent& o, uint32_t carKey, const FEBlueprint& blueprint) override {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&blueprint);
        char text[64];
        // Bytes 0 and 1963 are sampled to show that the blueprint's contents arrived; one filled
        // by GetPlayerCar() prints 92, which is 0x5C, for both.
        std::snprintf(text, sizeof text, "car %u %08X %u %u", o.GetKey(), carKey, bytes[0], bytes[1963]);
        calls.push_back(text);
    }
    bool HasEvent() override { return event; }
    int GetCurrentHeat() override { return heat; }
    int GetHeatCount() override { return heats; }
    // Any heat is accepted, even one beyond heats, so range checks are left to the caller.
    void SetCurrentHeat(int h) override { heat = h; }
    void EndHeat() override { calls.push_back("end heat " + std::to_string(heat)); }
    // The key and flags are written even when hub is false; the return value alone says whether
    // there is a hub.
    bool GetCurrentHub(uint32_t& key, int32_t& flags) override {
        key = hubKey;
        flags = hubFlags;
        return hub;
    }
    bool GetPlayerCar(uint32_t handle, uint32_t& carKey, FEBlueprint& blueprint) override {
        // For any other handle the outputs stay as the caller left them.
        if (handle != knownCar) return false;
        carKey = 0xA1B2C3D4u;
        std::memset(static_cast<void*>(&blueprint), 0x5C, sizeof blueprint);
        return true;
    }

    // Each opponent has its own allocation, so the returned reference stays valid as the vector
    // grows. It ends when SetUp() assigns a new FakePeers.
    GOpponent& Add(uint32_t faces, uint32_t key, const char* name = "", int playerNumber = 0) {
        opponents.push_back(std::make_unique<GOpponent>(faces, key));
        opponents.back()->SetName(name);
        opponents.back()->SetPlayerNumber(playerNumber);
        return *opponents.back();
    }

    std::vector<std::unique_ptr<GOpponent>> opponents;
    std::vector<std::string> calls;
    bool event = true;
    int heat = 0;
    int heats = 3;
    bool hub = true;
    uint32_t hubKey = 0x1111u;
    int32_t hubFlags = 6;
    uint32_t knownCar = 7;
};

// One object serves both interfaces, so game calls and hub map calls share one list and keep their
// relative order.
class FakeOnline final : public OnlineGame, public OnlineHubMaps {
public:
    bool IsOnlineRaceActive() override { return false; }
    void LeaveActiveGame() override { calls.push_back("leave game"); }
    bool IsOnlineLoggedIn() override { return loggedIn; }
    bool HasOnlineHub() override { return onlineHub; }
    void SendEventSettings(const OnlineEventSettings& s) override {
        char text[64];
        // Uses the same field order and run-together flag digits as Describe() does for
        // MHubEventChanged.
        std::snprintf(text, sizeof text, "event settings %u %d %d%d%d%d%d%d", s.eventIndex, s.minimumPlayers,
                      s.collisions, s.handicapping, s.nitrous, s.isPublic, s.aiOpponents, s.ranked);
        calls.push_back(text);
    }
    void SendPlayerActivity(bool active) override { calls.push_back(active ? "activity 1" : "activity 0"); }
    void SendEnterHub(uint32_t key) override { calls.push_back("enter hub " + std::to_string(key)); }
    bool FindSessionPlayer(uint32_t player, char* name, int capacity) override {
        if (player != knownPlayer) return false;
        // Cuts the name to the caller's buffer and terminates it: a capacity of 7 yields "Remote".
        std::snprintf(name, size_t(capacity), "%s", "Remote Rider");
        return true;
    }
    void RecordOpponentKey(uint32_t player, uint32_t key) override {
        calls.push_back("record " + std::to_string(player) + " " + std::to_string(key));
    }
    bool AreHubMapsSetUp() override { return hubMaps; }
    void Notify(int slot, uint32_t key) override {
        calls.push_back("hub map " + std::to_string(slot) + " " + std::to_string(key));
    }
    void UpdatePresence(uint32_t key) override { calls.push_back("presence " + std::to_string(key)); }

    std::vector<std::string> calls;
    bool loggedIn = false;
    bool onlineHub = true;
    bool hubMaps = false;
    uint32_t knownPlayer = 77;
};

const char* PortName(uint32_t port);
std::string Describe(const Hermes::Message& m);
std::string DescribePeer(IOnlineMessage& m);

// Records every message of the race flow's kinds posted on its three ports.
class Recorder {
public:
    // Use one recorder at a time: the log is shared, and constructing another empties it.
    Recorder();
    ~Recorder();
    // Delivers the posted messages and returns what was heard since the last
    // call: posted messages as "Port Kind fields", queued peer messages as
    // "peer Type fields" (encoded and then destroyed), quits to the front end
    // as "quit cause value".
    std::vector<std::string> Take();
    // Static because the message and quit hooks are plain functions with no recorder object to
    // write to.
    static inline std::vector<std::string> heard;

private:
    EQuitToFE::Hook previousQuit_;
};

class RaceFlowFixture : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;
    GRacerInfo& AddRacer(GOpponent* opponent, int state = 1);

    FakePeers peers;
    FakeOnline online;
    // The scopes follow the fakes they refer to, so they are built after them and removed before
    // them.
    RaceFlowPeersService::Scoped peersScope{peers};
    OnlineGameService::Scoped gameScope{online};
    OnlineHubMapsService::Scoped mapsScope{online};
    // Exists from the end of SetUp() until the start of TearDown(), which bounds the time the quit
    // hook is replaced.
    std::unique_ptr<Recorder> recorder;
    // Not owned here: GRaceStatus creates and destroys the instance, and the pointer is null
    // outside a test.
    GRaceStatus* race = nullptr;
};

} // namespace RaceFlowTest
