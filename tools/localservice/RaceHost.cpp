#include "tools/localservice/RaceHost.h"

#include "gameplay/OnlineRaceMessages.h"
#include "net/socket/Socket.h"
#include "online/matchmaking/GameManagerEntry.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/LobbyClient.h"
#include "online/matchmaking/gamemanager/PacketBuffer.h"
#include "online/play/ConnectionSys.h"
#include "online/play/OnlineMatchmaking.h"
#include "online/play/OnlinePeerMessages.h"
#include "online/play/race/OnlineMessage.h"
#include "online/service/Deployment.h"
#include "online/service/Helpers.h"
#include "online/service/ServiceHub.h"
#include "online/service/ServiceRegistrar.h"
#include "online/service/SystemServices.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/framework/Framework.h"
#include "platform/settings/FileSettingsStore.h"
#include "tools/localservice/Lobby.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace localservice {

namespace {

// Installs the race host's game manager with the login, so that the login
// opens the lobby connection. The lobby's client lets go of the connection
// before it goes (a lost service closes it while the host still runs).
class LobbyEntry final : public Zorv::ServiceRegistrationEntry {
public:
    LobbyEntry(Zorv::GameManager** manager, Zorv::LobbyClient** client)
        : manager_(manager), client_(client) {}
    void Destroy() override { Zorv::Delete(this); }
    void Create(Zorv::ServiceHubImpl* hub) override {
        hub->CreateLobbyConnection();
        hub->SetGameManager(*manager_);
    }
    void DestroyObjects(Zorv::ServiceHubImpl* hub) override {
        hub->SetGameManager(nullptr);
        if (*client_ != nullptr) (*client_)->Detach();
        hub->DestroyLobbyConnection();
    }
    const char* Name() override { return "GameManager"; }

private:
    Zorv::GameManager** manager_;
    Zorv::LobbyClient** client_;
};

struct Login final : Zorv::ConnectionListener {
    bool asked = false, complete = false, failed = false;
    int32_t code = 0;
    void OnCredentialsRequired() override { asked = true; }
    void OnLoginComplete(const Zorv::LoginResult*) override { complete = true; }
    void OnLoginError(int32_t error, int32_t, const Zorv::FieldError*) override {
        failed = true, code = error;
    }
    void OnNetworkError(int32_t error) override {
        failed = true, code = error;
        Lost();
    }
    void OnServerDisconnect(int32_t) override { Lost(); }
    // Said once logged in, so that a watcher knows the host runs on alone.
    void Lost() const {
        if (!complete) return;
        std::printf("lost the service\n");
        std::fflush(stdout);
    }
};

// A peer message's wire form sent to one player of the hosted game.
// A message's bytes as they were received, reliably to one player.
void SendBytesTo(Zorv::GameManagerHostedGame& game, int32_t playerId, const std::vector<uint8_t>& bytes) {
    Zorv::GameManagerPlayer* player = game.FindPlayer(playerId);
    if (player == nullptr || bytes.empty()) return;
    Zorv::GameManagerPacketBuffer packet(bytes.data(), uint32_t(bytes.size()));
    game.SendToInternal(player, packet, true, false, true);
}

void SendTo(Zorv::GameManagerHostedGame& game, int32_t playerId, IOnlineMessage& message) {
    Zorv::GameManagerPlayer* player = game.FindPlayer(playerId);
    if (player == nullptr) return;
    message.Encode();
    const BitStream& stream = message.GetStream();
    Zorv::GameManagerPacketBuffer packet(stream.GetBuffer(), stream.GetByteCount());
    game.SendToInternal(player, packet, message.IsReliable(), false, true);
}

// Sends the queued messages' bytes (fragments of a long one) to every player
// of the game but one.
class ToOthers final : public OnlineMessageSink {
public:
    ToOthers(Zorv::GameManagerHostedGame& game, int32_t except) : game_(game), except_(except) {}
    void Send(const void* bytes, int length, bool reliable) override {
        Zorv::GameManagerPacketBuffer packet(bytes, length);
        for (int32_t i = 0; i < game_.PlayerCount(); ++i) {
            Zorv::GameManagerPlayer* player = game_.PlayerAt(i);
            if (player != nullptr && player != game_.LocalPlayer() && player->playerId != except_)
                game_.SendToInternal(player, packet, reliable, false, true);
        }
    }
    uint16_t NextFragmentId() override { return ++sNextId; }

private:
    static inline uint16_t sNextId = 0;
    Zorv::GameManagerHostedGame& game_;
    int32_t except_;
};

Zorv::GameManagerHostedGame* gRelayGame = nullptr;

// A player's car as the host receives it (reassembled from its fragments,
// the sending player's record as its peer): relayed to the other players
// with the sender's player id in it, since the players rely on the host's
// copy to name who sent it.
class RelayedCarData final : public IOnlineMessage {
public:
    RelayedCarData(const void* peer, const void* bytes, int length)
        : IOnlineMessage(OLMSGType_PlayerCarData, peer, bytes, length) {}
    ~RelayedCarData() override { FreeOnlineMessage(car_); }
    bool ReadFields() override {
        car_ = new OLMSG_PlayerCarData(nullptr, GetStream().GetBuffer(), GetStream().GetByteCount());
        return car_ != nullptr && car_->ReadFields();
    }
    void WriteFields() override {}
    void Apply() override {
        if (gRelayGame == nullptr || car_ == nullptr) return;
        // The sender may have left while its fragments came in.
        const Zorv::GameManagerPlayer* sender = nullptr;
        for (int32_t i = 0; i < gRelayGame->PlayerCount(); ++i)
            if (gRelayGame->PlayerAt(i) == GetPeer()) sender = gRelayGame->PlayerAt(i);
        if (sender == nullptr) return;
        // A fresh copy is encoded anew: the received one keeps the bytes it
        // came with.
        auto* relayed = new OLMSG_PlayerCarData();
        if (relayed == nullptr) return;
        relayed->opponentKey = car_->opponentKey;
        relayed->sessionPlayer = uint32_t(sender->playerId);
        relayed->protocolValue = car_->protocolValue;
        relayed->carHandle = car_->carHandle;
        std::memcpy(relayed->playerName, car_->playerName, sizeof relayed->playerName);
        std::memcpy(relayed->carKey, car_->carKey, sizeof relayed->carKey);
        std::memcpy(relayed->blueprint, car_->blueprint, sizeof relayed->blueprint);
        QueueOnlineMessage(relayed); // the queue destroys it once sent
        ToOthers others(*gRelayGame, sender->playerId);
        SendQueuedOnlineMessages(&others);
        std::printf("car of %d\n", int(sender->playerId));
        std::fflush(stdout);
    }

private:
    OLMSG_PlayerCarData* car_ = nullptr;
};

IOnlineMessage* MakeRelayedCarData(const void* peer, const void* bytes, int length) {
    return new RelayedCarData(peer, bytes, length);
}

struct Events final : Zorv::GameManagerListener {
    Zorv::GameManagerHostedGame* created = nullptr;
    // The host's race clock starts with the race host.
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    uint32_t nextOpponentKey = 1;

    // Each player who joins gets a fresh opponent key: the first message of
    // its race set-up.
    void OnPlayerJoined(int32_t playerId) override {
        if (created == nullptr) return;
        auto* init = new OLMSG_GameInitInfo();
        if (init == nullptr) return;
        init->localOpponentKey = nextOpponentKey++;
        SendTo(*created, playerId, *init);
        std::printf("joined %d key %u\n", int(playerId), unsigned(init->localOpponentKey));
        std::fflush(stdout);
        FreeOnlineMessage(init);
        // A player joining a game that has its hub already (a search that
        // found it) gets the hub's data, which otherwise only those in the
        // game when it was sent heard.
        if (!hubData.empty()) {
            SendBytesTo(*created, playerId, hubData);
            std::printf("hub data to %d\n", int(playerId));
            std::fflush(stdout);
        }
    }
    // A player's clock request is answered with the host's clock and the
    // request's own send time.
    void OnDataReceived(int32_t playerId, const void* data, int32_t length, bool unsafe) override {
        if (created == nullptr || unsafe || length < 4) return;
        const auto* bytes = static_cast<const uint8_t*>(data);
        const uint32_t type =
            uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
        if (type == OLMSGType_CustomHubData || type == OLMSGType_FreestyleHubData) {
            EchoHubData(type, data, length);
            return;
        }
        if (type == OLMSGType_BigMessage || type == OLMSGType_PlayerCarData) {
            // Read in the game loop: a car arrives in fragments.
            QueueReceivedOnlineData(created->FindPlayer(playerId), data, length);
            return;
        }
        if (type == OLMSGType_EnterHub) {
            OnEnterHub(playerId, data, length);
            return;
        }
        if (type == OLMSGType_EventSettings) {
            OnEventSettings(playerId, data, length);
            return;
        }
        if (type == OLMSGType_HeatLoaded || type == OLMSGType_RacerReady) {
            OnRaceReport(playerId, type, data, length);
            return;
        }
        if (type == OLMSGType_CarState || type == OLMSGType_SectorCrossed ||
            type == OLMSGType_RacerFinished) {
            // A racer's reports go on to the other players; car states as
            // they came, unreliably.
            ToPlayers(data, length, type != OLMSGType_CarState, playerId);
            if (type == OLMSGType_RacerFinished) OnRaceReport(playerId, type, data, length);
            return;
        }
        if (type != OLMSGType_ClockSync) return;
        auto* request = new OLMSG_ClockSync(nullptr, data, length);
        if (request == nullptr) return;
        if (request->ReadFields()) {
            auto* answer = new OLMSG_ClockSync();
            if (answer != nullptr) {
                answer->sendTime = request->sendTime;
                answer->clock = Clock();
                SendTo(*created, playerId, *answer);
                FreeOnlineMessage(answer);
            }
        }
        FreeOnlineMessage(request);
    }
    // The race: once every player's heat is loaded, the heat starts (each
    // player's race intro waits at its matchup for it); once every racer is
    // ready on its grid, the start at the host's clock + 3 s; once every
    // racer finished (or a minute after the first did), the official results
    // in finishing order, then the exits of the race, the heat and the event.
    static constexpr float kStartDelaySeconds = 3.0f;
    static constexpr float kResultsTimeoutSeconds = 60.0f;
    struct Racer {
        int32_t playerId;
        bool heatLoaded = false;
        bool ready = false;
        bool finished = false;
        uint32_t key = 0;
    };
    std::vector<Racer> racers;
    // The hub: its countdown starts when the first player enters it and its
    // end loads the event for the players in it.
    float hubSeconds = 30.0f;
    // The game's hub data as last sent (or the open game's own): what a
    // player who joins later is sent. A pool reset starts a new group on the
    // open game's own hub again.
    std::vector<uint8_t> hubData;
    std::vector<uint8_t> openHubData;
    std::vector<std::pair<int32_t, uint32_t>> inHub; // player id, opponent key
    // The event the hub's leader chose (the first player in the hub leads):
    // no computer drivers until the leader asks for them.
    OnlineEventSettings event = [] {
        OnlineEventSettings e;
        e.minimumPlayers = 2;
        e.collisions = true;
        return e;
    }();
    uint32_t eventCounter = 0;
    int32_t leaderId = 0;
    uint32_t aiCarKey = 0;
    struct AiRacer {
        uint32_t key;
        int32_t hostPlayerId;
        bool finished = false;
    };
    std::vector<AiRacer> aiRacers;
    OLMSG_EventSettings* EventSettings() const {
        auto* m = new OLMSG_EventSettings();
        if (m != nullptr) m->settings = event, m->counter = eventCounter;
        return m;
    }
    // The leader's event choice goes to every player with the next counter;
    // another player's is dropped.
    void OnEventSettings(int32_t playerId, const void* data, int32_t length) {
        if (playerId != leaderId || hubEnd < 0.0f) return;
        auto* chosen = new OLMSG_EventSettings(nullptr, data, length);
        if (chosen == nullptr) return;
        if (chosen->ReadFields()) {
            event = chosen->settings;
            ++eventCounter;
            Send(EventSettings());
        }
        FreeOnlineMessage(chosen);
    }
    float hubEnd = -1.0f;
    std::vector<std::pair<uint32_t, std::array<uint8_t, OLMSG_RacerFinished::kResultsSize>>> finishers;
    bool heatStarted = false;
    bool started = false;
    float firstFinish = -1.0f;

    float Clock() const {
        return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    }
    // The racer of the player in the race being loaded or run; null for a
    // player who was not in the hub when its event was loaded.
    Racer* RacerOf(int32_t playerId) {
        for (Racer& r : racers)
            if (r.playerId == playerId) return &r;
        return nullptr;
    }
    void ToAll(IOnlineMessage& message) {
        message.Encode();
        ToPlayers(message.GetStream().GetBuffer(), message.GetStream().GetByteCount(), message.IsReliable(),
                  0);
    }
    template <class Message> void Send(Message* message) {
        if (message == nullptr) return;
        ToAll(*message);
        FreeOnlineMessage(message);
    }
    void OnRaceReport(int32_t playerId, uint32_t type, const void* data, int32_t length) {
        Racer* found = RacerOf(playerId);
        if (found == nullptr) return;
        Racer& racer = *found;
        if (type == OLMSGType_HeatLoaded) {
            racer.heatLoaded = true;
        } else if (type == OLMSGType_RacerReady) {
            OLMSG_RacerReady* ready = new OLMSG_RacerReady(nullptr, data, length);
            if (ready == nullptr) return;
            if (ready->ReadFields()) racer.ready = true, racer.key = ready->opponentKey;
            FreeOnlineMessage(ready);
        } else {
            OLMSG_RacerFinished* finished = new OLMSG_RacerFinished(nullptr, data, length);
            if (finished == nullptr) return;
            const bool read = started && finished->ReadFields();
            const uint32_t key = read ? finished->opponentKey : 0;
            // A computer driver's finish comes from the player who drives it.
            auto ai = std::find_if(aiRacers.begin(), aiRacers.end(), [&](const AiRacer& a) {
                return a.key == key && a.hostPlayerId == playerId && !a.finished;
            });
            if (read && ai != aiRacers.end()) {
                ai->finished = true;
                finishers.emplace_back(key, std::array<uint8_t, OLMSG_RacerFinished::kResultsSize>{});
                std::memcpy(finishers.back().second.data(), finished->racerResults,
                            OLMSG_RacerFinished::kResultsSize);
                if (firstFinish < 0.0f) firstFinish = Clock();
            } else if (read && !racer.finished) {
                racer.finished = true;
                finishers.emplace_back(finished->opponentKey,
                                       std::array<uint8_t, OLMSG_RacerFinished::kResultsSize>{});
                std::memcpy(finishers.back().second.data(), finished->racerResults,
                            OLMSG_RacerFinished::kResultsSize);
                if (firstFinish < 0.0f) firstFinish = Clock();
            }
            FreeOnlineMessage(finished);
        }
        Tick();
    }
    void OnEnterHub(int32_t playerId, const void* data, int32_t length) {
        auto* enter = new OLMSG_EnterHub(nullptr, data, length);
        if (enter == nullptr) return;
        const bool read = enter->ReadFields();
        const uint32_t key = enter->opponentKey;
        FreeOnlineMessage(enter);
        if (!read ||
            std::any_of(inHub.begin(), inHub.end(), [&](const auto& p) { return p.first == playerId; }))
            return;
        inHub.emplace_back(playerId, key);
        std::printf("in hub %d key %u\n", int(playerId), unsigned(key));
        std::fflush(stdout);
        // Everyone hears who came; the newcomer hears the event chosen.
        auto* chat = new OLMSG_HubChatMessage();
        if (chat != nullptr)
            if (const Zorv::GameManagerPlayer* p = created->FindPlayer(playerId))
                std::snprintf(chat->line, sizeof chat->line, "%.31s entered the hub", p->userName);
        Send(chat);
        if (auto* settings = EventSettings()) {
            SendTo(*created, playerId, *settings);
            FreeOnlineMessage(settings);
        }
        if (hubEnd >= 0.0f) return;
        leaderId = playerId;
        // The first player in: the countdown runs and that player leads.
        hubEnd = Clock() + hubSeconds;
        auto* room = new OLMSG_RoomStateChanged();
        if (room != nullptr) room->roomState = 2;
        Send(room);
        auto* leader = new OLMSG_LeaderChanged();
        if (leader != nullptr)
            if (const Zorv::GameManagerPlayer* p = created->FindPlayer(playerId))
                std::snprintf(leader->leader, sizeof leader->leader, "%.31s", p->userName);
        Send(leader);
        auto* timer = new OLMSG_Timer();
        if (timer != nullptr) timer->mode = 1, timer->firstTime = Clock(), timer->secondTime = hubSeconds;
        Send(timer);
    }
    // The countdown's end: the room loads, the event with the hub's racers,
    // the heat and the grid in the order they entered. The heat starts once
    // every racer has loaded it: sent any earlier, a player's start of the
    // heat would come before its race was made and be lost.
    void LoadEvent() {
        hubEnd = -1.0f;
        auto* room = new OLMSG_RoomStateChanged();
        if (room != nullptr) room->roomState = 3;
        Send(room);
        Send(new OLMSG_Timer());
        const uint32_t humans = uint32_t(std::min<size_t>(inHub.size(), OLMSG_StartingGrid::kMaxRacers));
        std::vector<uint32_t> keys;
        for (uint32_t i = 0; i < humans; ++i)
            keys.push_back(inHub[i].second);
        // With computer drivers chosen, they fill the grid up to the
        // event's minimum; the first player in the hub drives them.
        aiRacers.clear();
        const uint32_t wanted =
            uint32_t(std::clamp<int32_t>(event.minimumPlayers, 0, OLMSG_StartingGrid::kMaxRacers));
        while (event.aiOpponents && humans > 0 && keys.size() < wanted) {
            auto* ai = new OLMSG_HostAI();
            if (ai == nullptr) break;
            ai->hostPlayerId = uint32_t(inHub[0].first);
            ai->opponentKey = nextOpponentKey++;
            ai->carKey = aiCarKey;
            aiRacers.push_back(AiRacer{ai->opponentKey, inHub[0].first});
            keys.push_back(ai->opponentKey);
            Send(ai);
        }
        const uint32_t count = uint32_t(keys.size());
        auto* load = new OLMSG_LoadEvent();
        if (load != nullptr) {
            load->count = count;
            for (uint32_t i = 0; i < count; ++i)
                load->opponentKeys[i] = keys[i];
        }
        Send(load);
        std::printf("event loaded for %u racers\n", unsigned(count));
        std::fflush(stdout);
        auto* heat = new OLMSG_LoadHeat();
        if (heat != nullptr) heat->heatValue = 1, heat->heatRandom = float(std::rand() % 1000) / 1000.0f;
        Send(heat);
        auto* grid = new OLMSG_StartingGrid();
        if (grid != nullptr) {
            grid->count = count;
            for (uint32_t i = 0; i < count; ++i)
                grid->opponentKeys[i] = keys[i], grid->positions[i] = i;
        }
        Send(grid);
        // The race waits for the reports of the players in the hub only: one
        // who joined the game but never entered the hub does not hold it.
        racers.clear();
        for (uint32_t i = 0; i < humans; ++i)
            racers.push_back(Racer{inHub[i].first});
        inHub.clear();
        heatStarted = false;
    }

    // Run by the race host's loop: the loading, the start and the results
    // when due.
    void Tick() {
        ProcessReceivedOnlineMessages();
        if (created != nullptr && hubEnd >= 0.0f && Clock() >= hubEnd) LoadEvent();
        if (created == nullptr || racers.empty()) return;
        if (!heatStarted &&
            std::all_of(racers.begin(), racers.end(), [](const Racer& r) { return r.heatLoaded; })) {
            heatStarted = true;
            Send(new OLMSG_StartHeat());
            std::printf("heat starts\n");
            std::fflush(stdout);
        }
        if (heatStarted && !started &&
            std::all_of(racers.begin(), racers.end(), [](const Racer& r) { return r.ready; })) {
            started = true;
            auto* go = new OLMSG_StartRace();
            if (go != nullptr) go->startTime = Clock() + kStartDelaySeconds;
            if (go != nullptr) std::printf("race starts at %.3f\n", double(go->startTime));
            std::fflush(stdout);
            Send(go);
        }
        const bool allIn =
            std::all_of(racers.begin(), racers.end(), [](const Racer& r) { return r.finished; });
        if (!started || finishers.empty() || (!allIn && Clock() - firstFinish < kResultsTimeoutSeconds))
            return;
        auto* results = new OLMSG_OfficialResults();
        if (results != nullptr) {
            results->count = uint32_t(std::min<size_t>(finishers.size(), OLMSG_OfficialResults::kMaxRacers));
            for (uint32_t i = 0; i < results->count; ++i) {
                results->opponentKeys[i] = finishers[i].first;
                std::memcpy(results->records[i], finishers[i].second.data(),
                            OLMSG_OfficialResults::kRecordSize);
            }
        }
        Send(results);
        Send(new OLMSG_ExitRace());
        Send(new OLMSG_ExitHeat());
        Send(new OLMSG_ExitEvent());
        std::printf("results %u\n", unsigned(finishers.size()));
        std::fflush(stdout);
        // The next race starts afresh.
        for (Racer& r : racers)
            r = Racer{r.playerId};
        finishers.clear();
        aiRacers.clear();
        heatStarted = false;
        started = false;
        firstFinish = -1.0f;
    }
    void OnPlayerLeft(int32_t playerId, int32_t) override {
        inHub.erase(
            std::remove_if(inHub.begin(), inHub.end(), [&](const auto& p) { return p.first == playerId; }),
            inHub.end());
        racers.erase(std::remove_if(racers.begin(), racers.end(),
                                    [&](const Racer& r) { return r.playerId == playerId; }),
                     racers.end());
        Tick();
    }

    // The hub a player sets up goes to every player of the game, its sender
    // too; a message that does not read is not passed on.
    void EchoHubData(uint32_t type, const void* data, int32_t length) {
        IOnlineMessage* hub =
            type == OLMSGType_CustomHubData
                ? static_cast<IOnlineMessage*>(new OLMSG_CustomHubData(nullptr, data, length))
                : new OLMSG_FreestyleHubData(nullptr, data, length);
        if (hub == nullptr) return;
        if (hub->ReadFields()) {
            ToPlayers(data, length, true, 0);
            hubData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        }
        FreeOnlineMessage(hub);
    }
    // The bytes to every player of the game but the one named (0: none).
    void ToPlayers(const void* data, int32_t length, bool reliable, int32_t except) {
        ToOthers(*created, except).Send(data, length, reliable);
    }
    bool createFailed = false;
    int32_t createCode = 0;
    void OnGameCreated(Zorv::GameManagerHostedGame* game, int32_t code) override {
        if (game != nullptr && code == 0)
            created = game;
        else
            createFailed = true, createCode = code;
    }
    void OnGameReset(const Zorv::AttributeMap*, const int64_t* ids, int32_t count, const char*,
                     int32_t maxGameSize) override {
        std::string line = "reset " + std::to_string(maxGameSize);
        for (int32_t i = 0; i < count; ++i)
            line += " " + std::to_string(ids[i]);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        hubData = openHubData;
    }
};

// Runs the service layer until done holds, stop is asked or the time is up.
bool Pump(const std::function<bool()>& done, const std::atomic<bool>& stop, int timeoutMs,
          const std::function<void()>& also = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stop.load()) {
        Zorv::Idle();
        if (also) also();
        if (done()) return true;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

int RunRaceHost(const RaceHostOptions& options, const std::atomic<bool>& stop, std::string* error) {
    std::string password;
    std::ifstream secret(options.passwordFile);
    if (!std::getline(secret, password)) {
        *error = "cannot read the password file " + options.passwordFile;
        return 1;
    }
    platform::settings::FileSettingsStore store(options.settingsFolder + "/settings.ini");
    const Zorv::ServiceDeployment deployment = Zorv::ReadServiceDeployment(store);
    if (deployment.host.empty() || deployment.authorities <= 0) {
        *error = "the settings name no local service";
        return 1;
    }
    Zorv::TitleParameters* t = ConnectionSys::InitTitleParameters();
    if (t == nullptr) {
        *error = "cannot start the service layer";
        return 1;
    }
    t->Server().SetServiceHostOverride(deployment.host.c_str(), deployment.port);
    Zorv::GameManager* installed = nullptr;
    Zorv::LobbyClient* lobbyClient = nullptr;
    t->Registrar().RegisterConnectTime(Zorv::New<LobbyEntry>(&installed, &lobbyClient));
    if (Zorv::Init(t) != 0) {
        *error = "cannot start the service layer";
        return 1;
    }
    Events events;
    events.hubSeconds = float(options.hubSeconds);
    events.aiCarKey = options.aiCarKey;
    if (options.openHub != 0) {
        // An open game's own hub, as a hub match's maker would send it: the
        // hub and the quick match's game kind, its races the players' own.
        auto* hub = new OLMSG_FreestyleHubData();
        hub->hubId = options.openHub;
        hub->freestyleOption = 1;
        hub->Encode();
        const BitStream& stream = hub->GetStream();
        const auto* bytes = static_cast<const uint8_t*>(stream.GetBuffer());
        events.openHubData.assign(bytes, bytes + stream.GetByteCount());
        events.hubData = events.openHubData;
        FreeOnlineMessage(hub);
    }
    // Peer messages are read on this thread; a player's car is relayed.
    InitOnlineMessages();
    RegisterOnlineMessageType(OLMSGType_PlayerCarData, &MakeRelayedCarData);
    auto manager = std::make_unique<Zorv::GameManager>(&events);
    installed = manager.get();
    Zorv::LobbyClient client(*manager);
    lobbyClient = &client;
    manager->SetLobbyChannel(&client);
    Zorv::Framework* framework = Zorv::GetFramework();
    Login login;
    framework->AddConnectionListener(&login);
    Zorv::LoginParameters parameters("en_US", 2, 0);
    parameters.flags[Zorv::LoginParameters::kAccountIsPersona] = 1;
    framework->Login(parameters);
    bool answered = false;
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    const bool ready = Pump(
        [&] {
            if (login.asked && !answered) {
                answered = true;
                framework->LoginWithCredentials(options.account.c_str(), password.c_str(), true);
            }
            Zorv::TransactionManager* lobby = hub->Manager(Zorv::HubConnection::Lobby);
            return login.failed ||
                   (login.complete && lobby != nullptr && lobby->Status()->Get() == Zorv::kStatusConnected);
        },
        stop, 60000);
    int result = 0;
    if (!ready || login.failed) {
        *error = "the login failed (" + std::to_string(login.code) + ")";
        result = 1;
    } else {
        client.Attach(hub->Manager(Zorv::HubConnection::Lobby));
        // Its listening port is where the players' links come to (another
        // one when a player on this machine has the game port).
        Zorv::StartHubGameManager(*manager, *hub);
        Zorv::AttributeMap64 attributes(4);
        attributes.SetText("matchmaking_state", options.openAtOnce ? "1" : "0");
        if (options.openAtOnce) {
            // What the game's own quick match filters on: a race game
            // (kind 1) of play-now partition 0.
            attributes.SetText("game_type", "1");
            attributes.SetText("playnow_partition", "0");
        }
        Zorv::HostSettings settings;
        std::snprintf(settings.properties.name, sizeof settings.properties.name, "%s",
                      options.account.c_str());
        settings.properties.participantCapacity = uint16_t(options.capacity);
        settings.lobbyId = kLocalLobbyId;
        settings.hostType = true;
        settings.attributes = &attributes;
        const std::string version = options.version.empty() ? MatchmakingProtocolVersion() : options.version;
        std::snprintf(settings.version, sizeof settings.version, "%s", version.c_str());
        Zorv::RosterElement self;
        self.playerId = 1;
        manager->HostGame(settings, self);
        // Under the service layer's lock, as its own idle pass runs the
        // games: the network thread delivers and the links come and go
        // under it too.
        const auto idle = [&] {
            Zorv::SystemServices::Get().Lock();
            manager->Idle(NetTimeMs());
            events.Tick();
            Zorv::SystemServices::Get().Unlock();
        };
        if (!Pump([&] { return events.created != nullptr || events.createFailed; }, stop, 30000, idle) ||
            events.created == nullptr) {
            *error = "the game was not created (" + std::to_string(events.createCode) + ")";
            result = 1;
        } else {
            gRelayGame = events.created;
            std::printf("hosting %u\n", unsigned(events.created->GetGameId()));
            std::fflush(stdout);
            Pump([] { return false; }, stop, -1, idle);
        }
    }
    client.Detach();
    lobbyClient = nullptr;
    // Its games and listening port go before the service layer that holds
    // their sockets.
    gRelayGame = nullptr;
    Zorv::SystemServices::Get().Lock();
    manager->Shutdown();
    Zorv::SystemServices::Get().Unlock();
    framework->RemoveConnectionListener(&login);
    framework->Disconnect(5, "");
    Zorv::Shutdown();
    installed = nullptr;
    return result;
}

} // namespace localservice
