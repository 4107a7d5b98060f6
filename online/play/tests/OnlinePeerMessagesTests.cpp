/*
 * Checks the messages that the host and the players exchange: their exact bits, which bytes are
 * refused, and what each received message does to the game, the hub, the race state and the posted
 * notices. Wire turns a filled message into bytes, and these go to ReadBack or, through Receive,
 * to the real dispatch, so writing and reading are tested together. The race runtime and the hub
 * data listener are replaced by recorders, and Posted collects the notices. The tests at the end
 * cover message registration, the frame clock, latency reports and the game attributes.
 */
#include "online/play/OnlinePeerMessages.h"

#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/GameClock.h"
#include "online/play/ActiveGame.h"
#include "online/play/GameAttributes.h"
#include "online/play/OnlineHub.h"
#include "online/play/OnlineRaceFlow.h"
#include "online/play/race/OnlineRaceState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The message's wire form for its fields now (encoded afresh each time).
Bytes Wire(IOnlineMessage& m, int* bits = nullptr) {
    // Without the reset a second encoding of the same message would be added behind the first;
    // several tests send one message object more than once.
    m.GetStream().Reset();
    m.WriteFields();
    // The count in bits, before rounding up to bytes: a message of 65 bits fills nine bytes.
    if (bits != nullptr) *bits = m.GetStream().GetWritePosition();
    const uint8_t* b = m.GetStream().GetBuffer();
    return Bytes(b, b + m.GetStream().GetByteCount());
}

// Highest byte first, the order on the wire: 0x2501422C becomes 25, 01, 42, 2C.
Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t w : words)
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t(w >> s));
    return out;
}

// Reads the bytes as the message of their type id; null when refused.
IOnlineMessage* ReadBack(const Bytes& b) {
    // The type id is the first 32 bits, so at least four bytes are needed. The same bytes are then
    // given whole to the message, id included.
    const uint32_t type = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    IOnlineMessage* m = CreateOnlineMessage(type, nullptr, b.data(), int(b.size()));
    // A message that cannot be read is freed here; one that is returned belongs to the caller, who
    // must free it.
    if (m != nullptr && !m->ReadFields()) {
        FreeOnlineMessage(m);
        return nullptr;
    }
    return m;
}

// For tests that need only a yes or no: whatever was read is freed here.
bool Accepted(const Bytes& b) {
    IOnlineMessage* m = ReadBack(b);
    FreeOnlineMessage(m);
    return m != nullptr;
}

// The race runtime's side, recorded.
class FakeRace final : public OnlinePeerRace {
public:
    // The kind for each opponent key; a key that is not in the map gives 0. In the tests below
    // kinds 1 and 3 enter the hub and kind 2 does not, while kind 2 is prepared when an event
    // loads.
    std::map<uint32_t, int> kinds;
    std::vector<std::string> calls;
    int OpponentKind(uint32_t key) override {
        auto it = kinds.find(key);
        return it != kinds.end() ? it->second : 0;
    }
    // Decides whether a leader is local: a leader named "me" makes the hub's IsLeaderLocal true.
    bool IsLocalRacerName(const char* name) override { return std::strcmp(name, "me") == 0; }
    void RegisterLocalPlayer(uint32_t key) override { calls.push_back("local " + std::to_string(key)); }
    void EnterHub(uint32_t key) override { calls.push_back("enter " + std::to_string(key)); }
    void PrepareOpponent(uint32_t key) override { calls.push_back("prepare " + std::to_string(key)); }
    void SetGridPosition(uint32_t key, uint32_t at) override {
        calls.push_back("grid " + std::to_string(key) + " " + std::to_string(at));
    }
    void CreateAiOpponent(uint32_t key, uint32_t car, bool here) override {
        calls.push_back("ai " + std::to_string(key) + " " + std::to_string(car) +
                        (here ? " here" : " remote"));
    }
    void TakeOverAiOpponent(uint32_t key) override { calls.push_back("takeover " + std::to_string(key)); }
    int CurrentHeatNumber() override { return 2; }
    // Reads the same 8 bits that WriteCarState writes. Both must keep the same width, or the value
    // in the log would no longer be 90, which is 0x5A.
    void ReadCarState(uint32_t key, BitStream& s) override {
        calls.push_back("carstate " + std::to_string(key) + " " + std::to_string(s.ReadBits(8)));
    }
    bool WriteCarState(uint32_t, BitStream& s) override {
        s.WriteBits(0x5A, 8);
        return true;
    }
    // Byte 111 is the last of a 112-byte record, so logging it shows that the record arrived to
    // its end.
    void SetOfficialResult(uint32_t key, const uint8_t* record) override {
        calls.push_back("result " + std::to_string(key) + " " + std::to_string(record[111]));
    }
    uint32_t InstallCustomRaceDay(const OnlineCustomRaceDay& day) override {
        calls.push_back("install " + std::string(day.name) + " " + std::to_string(day.eventCount));
        // Comes back as the hub key in OnCustomHubInstalled: 0xC0570D is the 12605197 of the hub
        // data test.
        return 0xC0570Du;
    }
};

class FakeNotices final : public OnlineHubDataNotices {
public:
    std::vector<std::string> heard;
    void OnFreestyleHubDataApplied(uint32_t hub) override {
        heard.push_back("freestyle " + std::to_string(hub));
    }
    void OnCustomHubDataApplied(int hub) override { heard.push_back("custom " + std::to_string(hub)); }
    void OnCustomHubInstalled(uint32_t key) override { heard.push_back("installed " + std::to_string(key)); }
};

std::vector<uint32_t> gPosted;
void Heard(const Hermes::Message& m) {
    gPosted.push_back(m.GetKind());
}

// Gives each test a game with two players, 7 being the local one and 9 another, as well as a hub
// and an idle race state. Messages that name a player are judged against the 7.
class PeerMessages : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        Hermes::ResetPorts();
        // Each kind is heard on all three ports, so a notice is recorded whichever of them it is
        // posted to. Only the kind is kept, so a notice sent to two ports would appear twice.
        for (Hermes::PortKey port :
             {Hermes::Ports::kGameplay, Hermes::Ports::kFrontend, Hermes::Ports::kOnlineHub})
            for (UCrc32 kind : {Hermes::MHubTimerChanged::kKind, Hermes::MHubPlayersChanged::kKind,
                                Hermes::MHubEventChanged::kKind, Hermes::MHubEventLoad::kKind,
                                Hermes::MNotifyLoadHeat::kKind, Hermes::MNotifyMatchupEntered::kKind,
                                Hermes::MNotifyRaceFinished::kKind, Hermes::MNotifyExitArbitration::kKind,
                                Hermes::MNotifyExitHeat::kKind, Hermes::MNotifyExitEvent::kKind}) {
                Hermes::Handler record = Hermes::Handler::ForFunction(&Heard, kind);
                record.acceptAnyTarget = true;
                Hermes::Handler::Subscribe(record, port);
            }
        gPosted.clear();
        // Messages are created from their type id, so the types have to be registered before
        // anything is received.
        RegisterOnlinePeerMessages();
        OnlinePeerRaceService::Install(&race);
        OnlineHubDataNoticesService::Install(&notices);
        game.SetLocalPlayerId(7);
        game.AddPlayer(7);
        game.AddPlayer(9);
        SetActiveGame(&game);
        SetOnlineHub(&hub);
        OnlineRaceState::Get().Reset();
    }
    // The services and slots hold pointers to members of this fixture and are emptied before those
    // are destroyed. The race state is a global and is reset for the next test.
    void TearDown() override {
        SetActiveGame(nullptr);
        SetOnlineHub(nullptr);
        OnlinePeerRaceService::Install(nullptr);
        OnlineHubDataNoticesService::Install(nullptr);
        ClearOnlineMessageQueues();
        OnlineRaceState::Get().Reset();
        Hermes::ResetPorts();
        EventSys::InitQueues();
    }
    // Receives the message's wire form as the host would send it.
    void Receive(IOnlineMessage& m) {
        const Bytes b = Wire(m);
        ASSERT_TRUE(ProcessReceivedOnlineMessage(nullptr, b.data(), int(b.size())));
    }
    // Pumps the queue first and then empties the record, so each call gives the notices posted
    // since the last one, in order.
    std::vector<uint32_t> Posted() {
        EventSys::PumpGeneralQueue();
        std::vector<uint32_t> out;
        out.swap(gPosted);
        return out;
    }
    FakeRace race;
    FakeNotices notices;
    ActiveGame game;
    OnlineHub hub;
};

TEST_F(PeerMessages, WireFormsAreBitExactAndReadBack) {
    OLMSG_GameInitInfo init;
    init.localOpponentKey = 0x11;
    init.unusedValue = 1.0f;
    OLMSG_ClockSync sync;
    sync.sendTime = 1000;
    sync.clock = 2.5f;
    OLMSG_PlayerActivity activity;
    activity.active = 1;
    // The highest and lowest bits are set to make a shift visible: behind the activity bit the id
    // becomes C0 00 00 00 80.
    activity.playerId = 0x80000001u;
    OLMSG_LeaderChanged leader;
    std::strcpy(leader.leader, "ab");
    OLMSG_EventSettings event;
    event.settings.eventIndex = 3;
    event.settings.minimumPlayers = 2;
    event.settings.collisions = true;
    event.settings.ranked = true;
    event.counter = 5;
    OLMSG_StartingGrid grid;
    grid.count = 2;
    // Keys and positions lie in two arrays here but go out in pairs, so the words after the count
    // are 4, 1, 6, 0.
    grid.opponentKeys[0] = 4, grid.positions[0] = 1, grid.opponentKeys[1] = 6, grid.positions[1] = 0;
    OLMSG_OfficialResults results;
    results.count = 1;
    OLMSG_FreestyleHubData freestyle;
    freestyle.hubId = 0x99;
    freestyle.raceCount = 1;
    freestyle.laps[0] = 3;
    freestyle.freestyleOption = 1;
    OLMSG_ExitEvent exitEvent;
    OLMSG_CarState car;
    car.opponentKey = 8;
    // The bit counts include the 32 bits of the type id. LeaderChanged, for example, has 32 for
    // the type, 16 for the length and 16 for two characters, 64 in all. The messages are locals of
    // the test and must not be freed through this table.
    const struct {
        const char* name;
        IOnlineMessage* message;
        int bits;
        Bytes wire; // empty: only the bit count is checked
    } cases[] = {
        {"GameInitInfo", &init, 160, Words({0, 0x2501422C, 0x11, 0x3F800000, 0})},
        {"ClockSync", &sync, 96, Words({4, 1000, 0x40200000})},
        // One bit, then the id: everything after the bit moves by one.
        {"PlayerActivity", &activity, 65, {0, 0, 0, 6, 0xC0, 0x00, 0x00, 0x00, 0x80}},
        {"LeaderChanged", &leader, 64, {0, 0, 0, 8, 0, 2, 'a', 'b'}},
        {"EventSettings", &event, 134, {}},
        {"StartingGrid", &grid, 32 * 6, Words({16, 2, 4, 1, 6, 0})},
        {"OfficialResults", &results, 32 * 3 + 16 + 112 * 8, {}},
        {"FreestyleHubData", &freestyle, 32 * 7 + 1 + 32, {}},
        {"ExitEvent", &exitEvent, 32, Words({30})},
        {"CarState", &car, 72, Words({22, 8})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int bits = 0;
        const Bytes wire = Wire(*c.message, &bits);
        EXPECT_EQ(bits, c.bits);
        // What follows the key comes from the race recorder and not from the message's fields, so
        // the re-encoding check below is skipped. The 72 bits are type, key and the recorder's 8.
        // The name is made a string because comparing two char pointers would compare addresses.
        if (c.name == std::string("CarState")) {
            EXPECT_FALSE(c.message->IsReliable()) << "car states go unreliable";
            EXPECT_EQ(wire.back(), 0x5A) << "the recorder's state follows the key";
            continue;
        }
        if (!c.wire.empty()) {
            EXPECT_EQ(wire, c.wire);
        }
        IOnlineMessage* back = ReadBack(wire);
        ASSERT_NE(back, nullptr);
        // Re-encoded, the read message gives the same bytes.
        back->GetStream().Reset();
        back->WriteFields();
        EXPECT_EQ(Bytes(back->GetStream().GetBuffer(), back->GetStream().GetBuffer() + wire.size()), wire);
        FreeOnlineMessage(back);
    }
    EXPECT_EQ(activity.GetStream().GetBuffer()[4] >> 7, 1) << "the activity bit leads";
}

TEST_F(PeerMessages, ASetUpMessageWithTheProtocolValueOneBitOffIsRefused) {
    OLMSG_GameInitInfo init;
    OLMSG_CustomHubData custom;
    OLMSG_FreestyleHubData freestyle;
    OLMSG_UninitializedHub uninitialised;
    for (IOnlineMessage* m :
         std::initializer_list<IOnlineMessage*>{&init, &custom, &freestyle, &uninitialised}) {
        // The unchanged form is checked first, so that a refusal below can come only from the
        // changed bit.
        const Bytes good = Wire(*m);
        EXPECT_TRUE(Accepted(good)) << m->GetTypeId();
        for (int bit = 0; bit < 32; ++bit) {
            Bytes bad = good;
            // The protocol value is the second word, bytes 4 to 7. Bit 0 is the top bit of byte 4;
            // bit 9, for example, is mask 0x40 in byte 5.
            bad[4 + bit / 8] ^= uint8_t(0x80 >> (bit % 8));
            EXPECT_FALSE(Accepted(bad)) << m->GetTypeId() << " bit " << bit;
        }
    }
}

TEST_F(PeerMessages, CountsOverTheirMaximumAreClampedWhenSentAndRefusedWhenReceived) {
    OLMSG_CustomHubData custom;
    custom.day.eventCount = 12;
    std::strcpy(custom.day.name, "Night");
    const Bytes wire = Wire(custom);
    // Encoding changes the message itself: the count in the sender's own copy has gone from 12 to
    // 8.
    EXPECT_EQ(custom.day.eventCount, 8u) << "the sender keeps eight events";
    // Byte 27 is the lowest byte of the seventh word, which holds the event count.
    EXPECT_EQ(wire[4 * 6 + 3], 8) << "and says so on the wire";
    IOnlineMessage* back = ReadBack(wire);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(static_cast<OLMSG_CustomHubData*>(back)->day.name, "Night");
    FreeOnlineMessage(back);

    // A count that is too high is refused here and not cut down as when sending. The nine loaded
    // opponents come with all nine keys, so the count alone is wrong there, while the short grid
    // has a valid count but lacks its last position. 0x7FC00000 is a float NaN and 0x7F800000 is
    // infinity.
    struct {
        const char* what;
        Bytes wire;
    } refused[] = {
        {"nine on the grid", Words({16, 9})},
        {"nine results", Words({28, 9})},
        {"nine opponents loaded", Words({14, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"a grid cut short", Words({16, 2, 4, 1, 6})},
        {"a start time that is no number", Words({21, 0x7FC00000})},
        {"an endless clock", Words({4, 0, 0x7F800000})},
        {"a leader name of 32 characters",
         [] {
             // The 16-bit length is written byte by byte because Words makes only whole words. All
             // 32 characters are present, so the refusal is about the length and not about missing
             // data.
             Bytes b = Words({8});
             b.push_back(0);
             b.push_back(32);
             b.insert(b.end(), 32, 'x');
             return b;
         }()},
        {"a result record of 111 bytes",
         [] {
             // One result for key 4 whose record length is 111, one short of the 112 bytes a
             // record has.
             Bytes b = Words({28, 1, 4});
             b.push_back(0);
             b.push_back(111);
             b.insert(b.end(), 111, 0);
             return b;
         }()},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(Accepted(r.wire)) << r.what;
}

TEST_F(PeerMessages, GameInitInfoSetsUpTheGameAndAsksTheHostForItsClock) {
    OLMSG_GameInitInfo init;
    init.localOpponentKey = 42;
    Receive(init);
    EXPECT_EQ(game.GetSetupStep(), ActiveGame::kSetUpApplied);
    EXPECT_EQ(game.GetLocalOpponentKey(), 42u);
    EXPECT_EQ(game.GetLocalGamePlayer()->opponentKey, 42u);
    EXPECT_EQ(race.calls, std::vector<std::string>{"local 42"});
    // The request is queued while GameInitInfo is handled. Its clock is 0, and its send time is
    // the present tick, which the host's answer carries back.
    IOnlineMessage* request = TakeQueuedOnlineMessage();
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->GetTypeId(), uint32_t(OLMSGType_ClockSync));
    EXPECT_EQ(static_cast<OLMSG_ClockSync*>(request)->clock, 0.0f);
    EXPECT_LE(GetOnlineTicks() - static_cast<OLMSG_ClockSync*>(request)->sendTime, 100u);
    FreeOnlineMessage(request);

    // The host's answer, 200 ms after the request: its clock + 0.1 s.
    OLMSG_ClockSync answer;
    answer.sendTime = GetOnlineTicks() - 200;
    answer.clock = 30.0f;
    Receive(answer);
    EXPECT_TRUE(IsOnlineClockSynced());
    // The round trip is the present tick minus sendTime, and half of it is added to the host's
    // clock: 30.0 + 0.1. Because of the halving, 0.003 s of tolerance allows about 6 ms between
    // making the answer and handling it.
    EXPECT_NEAR(TheOnlineClock().base, 30.1f, 0.003f);
}

TEST_F(PeerMessages, HubDataCompletesTheSetUpOnlyAtStepFour) {
    OLMSG_FreestyleHubData freestyle;
    freestyle.hubId = 77;
    freestyle.freestyleOption = 1;
    OLMSG_CustomHubData custom;
    std::strcpy(custom.day.name, "Mine");
    custom.day.eventCount = 2;

    Receive(freestyle); // step 1: ignored
    EXPECT_TRUE(notices.heard.empty());
    // Sets the step that a received GameInitInfo would have set, without the message's other
    // effects.
    game.SetSetupStep(ActiveGame::kSetUpApplied);
    Receive(freestyle);
    EXPECT_EQ(game.GetSetupStep(), ActiveGame::kReady);
    EXPECT_EQ(game.GetGameKind(), 1);
    Receive(custom); // step 6: ignored
    EXPECT_EQ(notices.heard, std::vector<std::string>{"freestyle 77"});

    const std::pair<bool, std::string> custom_cases[] = {{false, "custom -1"}, {true, "installed 12605197"}};
    for (const auto& [pending, heard] : custom_cases) {
        notices.heard.clear();
        // With the flag set, the received day is reported as installed under the key from
        // InstallCustomRaceDay; without it the notice is the custom hub -1. Handling the message
        // leaves the flag cleared.
        hub.installPending = pending;
        // The hub data before this moved the game on to kReady, where further hub data is ignored,
        // so each round sets the step back.
        game.SetSetupStep(ActiveGame::kSetUpApplied);
        Receive(custom);
        EXPECT_EQ(game.GetSetupStep(), ActiveGame::kReady);
        EXPECT_FALSE(hub.installPending);
        EXPECT_EQ(notices.heard, std::vector<std::string>{heard});
    }
    EXPECT_EQ(race.calls.back(), "install Mine 2");
}

TEST_F(PeerMessages, CarStatesSectorsAndResultsActOnlyInRaceForTheirOpponents) {
    // Key 1 has kind 3, key 2 has kind 2, and key 3 is left out, so it is nobody. Of the four car
    // states sent, only the one for key 1 during the race gets through.
    race.kinds = {{1, 3}, {2, 2}};
    OLMSG_CarState car;
    car.opponentKey = 1;
    Receive(car);
    EXPECT_TRUE(race.calls.empty()) << "not racing";
    OnlineRaceState::Get().SetState(OnlineRaceState::kRacing);
    Receive(car);
    car.opponentKey = 2; // kind 2
    Receive(car);
    car.opponentKey = 3; // nobody
    Receive(car);
    EXPECT_EQ(race.calls, std::vector<std::string>{"carstate 1 90"});
}

TEST_F(PeerMessages, HubMessagesFillTheHubAndPostTheirNotices) {
    race.kinds = {{1, 3}, {2, 2}, {42, 1}};
    OLMSG_Timer timer;
    timer.mode = 2;
    timer.firstTime = 10.0f;
    timer.secondTime = 5.5f;
    Receive(timer);
    // The two times are added: 10.0 + 5.5, with the clock not synchronised.
    EXPECT_EQ(hub.room.GetTimerEnd(), 15.5f);
    EXPECT_TRUE(hub.room.IsTimerRunning());
    EXPECT_TRUE(hub.room.IsTimerSecondMode());

    OLMSG_RoomStateChanged room;
    room.roomState = 4;
    Receive(room);
    room.roomState = 5;
    Receive(room);
    EXPECT_EQ(hub.GetRoomState(), 5) << "any state is kept";
    // The 4 is left from the message before: state 5 is stored as the state but has no room value
    // of its own.
    EXPECT_EQ(hub.room.GetRoomValue(), 4) << "state 5 changes no value";

    OLMSG_LeaderChanged leader;
    std::strcpy(leader.leader, "me");
    Receive(leader);
    EXPECT_STREQ(hub.GetLeader(), "me");
    EXPECT_TRUE(hub.IsLeaderLocal());

    OLMSG_PlayerActivity activity;
    activity.active = 1;
    activity.playerId = 9;
    Receive(activity);
    EXPECT_TRUE(game.FindPlayerByPlayerId(9)->active);
    activity.playerId = 1234; // not in the game: nothing
    Receive(activity);

    OLMSG_HubChatMessage chat;
    std::strcpy(chat.line, "hello");
    Receive(chat);
    EXPECT_STREQ(hub.GetChatLine(0), "hello");

    OLMSG_EventSettings event;
    event.settings.aiOpponents = true;
    event.counter = 3;
    Receive(event);
    EXPECT_TRUE(hub.event.aiOpponents);
    EXPECT_EQ(hub.event.counter, 3u);

    // The kinds for room states and chat lines are not among those SetUp subscribes to, so they
    // cannot appear here. The activity for the unknown player 1234 adds no notice.
    EXPECT_EQ(Posted(), (std::vector<uint32_t>{Hermes::MHubTimerChanged::kKind.GetValue(),
                                               Hermes::MHubPlayersChanged::kKind.GetValue(),
                                               Hermes::MHubPlayersChanged::kKind.GetValue(),
                                               Hermes::MHubEventChanged::kKind.GetValue()}));

    // Entering the hub: another racer's key leaves the race clock alone; the
    // local player's restarts it and puts the race in the hub.
    OLMSG_GameInitInfo init;
    init.localOpponentKey = 42;
    Receive(init);
    // Handling GameInitInfo queues a clock request, which this test does not need.
    ClearOnlineMessageQueue();
    OLMSG_EnterHub enter;
    enter.opponentKey = 1;
    Receive(enter);
    // Key 1 is another racer: the runtime is told, as "enter 1", but the race state of this
    // machine stays idle.
    EXPECT_EQ(OnlineRaceState::Get().state, OnlineRaceState::kIdle);
    enter.opponentKey = 2; // kind 2 does not enter
    Receive(enter);
    enter.opponentKey = 42;
    Receive(enter);
    // Key 42 is the local opponent key set by GameInitInfo, so this time the race state changes
    // too.
    EXPECT_EQ(OnlineRaceState::Get().state, OnlineRaceState::kInHub);
    EXPECT_EQ(race.calls, (std::vector<std::string>{"local 42", "enter 1", "enter 42"}));
}

TEST_F(PeerMessages, TheEventFlowFromLoadToExit) {
    race.kinds = {{1, 3}, {2, 2}, {3, 2}};
    hub.event.collisions = true;
    OLMSG_LoadEvent load;
    load.count = 3;
    // Keys 2 and 3 have kind 2 and are prepared; key 1 has kind 3 and is not.
    load.opponentKeys[0] = 1, load.opponentKeys[1] = 2, load.opponentKeys[2] = 3;
    Receive(load);
    EXPECT_EQ(OnlineRaceState::Get().state, OnlineRaceState::kLoadingEvent);

    OLMSG_HostAI ai;
    // Player 7 is the local one, so this opponent is created "here". The same message with player
    // 9 creates it as "remote".
    ai.hostPlayerId = 7;
    ai.opponentKey = 20;
    ai.carKey = 5;
    Receive(ai);
    ai.hostPlayerId = 9;
    Receive(ai);

    OLMSG_StartingGrid grid;
    grid.count = 2;
    // Nobody has key 99, so its place is skipped and only "grid 2 1" is recorded.
    grid.opponentKeys[0] = 2, grid.positions[0] = 1, grid.opponentKeys[1] = 99, grid.positions[1] = 0;
    Receive(grid);

    OLMSG_LoadHeat heat;
    heat.heatRandom = 0.25f;
    Receive(heat);
    EXPECT_EQ(OnlineRaceState::Get().heatRandom, 0.25f);

    OLMSG_StartHeat startHeat;
    Receive(startHeat);
    OLMSG_StartRace start;
    start.startTime = 12.5f;
    Receive(start);
    EXPECT_EQ(OnlineRaceState::Get().state, OnlineRaceState::kStartScheduled);
    EXPECT_EQ(OnlineRaceState::Get().startTime, 12.5f);

    OLMSG_HostAIChanged changed;
    changed.newHostPlayerId = 9; // another player: nothing here
    changed.opponentKey = 2;
    Receive(changed);
    // Now the new host is the local player, so this machine takes over opponent 2.
    changed.newHostPlayerId = 7;
    Receive(changed);

    OLMSG_OfficialResults results;
    results.count = 2;
    // Key 77 is unknown and its result is dropped. The 9 in the last byte of the first record is
    // what "result 1 9" shows.
    results.opponentKeys[0] = 1, results.records[0][111] = 9, results.opponentKeys[1] = 77;
    Receive(results);
    OLMSG_ExitRace exitRace;
    OLMSG_ExitHeat exitHeat;
    OLMSG_ExitEvent exitEvent;
    OLMSG_KillRebroadcaster kill;
    Receive(exitRace);
    Receive(exitHeat);
    Receive(exitEvent);
    Receive(kill);

    EXPECT_EQ(race.calls,
              (std::vector<std::string>{"prepare 2", "prepare 3", "ai 20 5 here", "ai 20 5 remote",
                                        "grid 2 1", "takeover 2", "result 1 9"}));
    using namespace Hermes;
    // The notices come in the order the messages were received, and MNotifyExitArbitration comes
    // before MNotifyRaceFinished. Code that listens to both should expect that order.
    EXPECT_EQ(Posted(), (std::vector<uint32_t>{
                            MHubEventLoad::kKind.GetValue(), MNotifyLoadHeat::kKind.GetValue(),
                            MNotifyMatchupEntered::kKind.GetValue(), MNotifyExitArbitration::kKind.GetValue(),
                            MNotifyRaceFinished::kKind.GetValue(), MNotifyExitHeat::kKind.GetValue(),
                            MNotifyExitEvent::kKind.GetValue()}));
}

TEST(PeerMessageTypes, OnlinePlaysInstallationRegistersEveryHostMessage) {
    InstallOnlineRaceFlow();
    // Four bytes are enough because the messages are only created and ReadFields is not called;
    // the type is passed separately.
    const uint8_t bytes[4] = {};
    for (uint32_t type : {0u,  1u,  2u,  3u,  4u,  5u,  6u,  7u,  8u,  9u,  11u, 12u, 13u, 14u,
                          16u, 17u, 19u, 21u, 22u, 24u, 26u, 28u, 29u, 30u, 34u, 35u, 36u}) {
        IOnlineMessage* m = CreateOnlineMessage(type, nullptr, bytes, 4);
        EXPECT_NE(m, nullptr) << type;
        FreeOnlineMessage(m);
    }
}

TEST(OnlineFrameClock, TheFrameStepsFollowTheSynchronisedClock) {
    InstallOnlineRaceFlow();
    OnlineClockState& clock = TheOnlineClock();
    // The clock is a reference to the program's own state, so a copy is kept and put back at the
    // end.
    const OnlineClockState saved = clock;
    GameClock frame;
    clock = OnlineClockState();
    // 50 ms makes three steps, about 16.7 ms each. The milliseconds are in the upper 16 bits of
    // the argument.
    EXPECT_EQ(frame.Update(uint32_t(50) << 16), 3) << "unsynchronised: the frame's own 50 ms";
    // Synchronised, the clock 0.05 s past its last reading: three steps,
    // whatever the frame's own time says.
    clock.synced = true;
    // With the synchronisation set to this moment the clock reads its base, 100.0, and the last
    // reading was 99.95. The difference of 0.05 s makes three steps, although the frame claims
    // 1000 ms.
    clock.syncTick = GetOnlineTicks();
    clock.base = 100.0f;
    clock.last = 99.95f;
    EXPECT_EQ(frame.Update(uint32_t(1000) << 16), 3);
    EXPECT_NEAR(GetOnlineClockDelta(), 0.05f, 0.01f);
    clock = saved;
    GameClock::SetOnlineClock(nullptr);
}

TEST(LatencyReports, BandsAndTheSendingRule) {
    // The upper limit belongs to its band: 150 is still band 0 and 150.5 is band 1; 500 is band 3
    // and 500.5 is band 4.
    const std::pair<float, int> bands[] = {{0, 0},   {150, 0}, {150.5f, 1}, {250, 1},
                                           {350, 2}, {500, 3}, {500.5f, 4}};
    for (const auto& [latency, band] : bands)
        EXPECT_EQ(LatencyBand(latency), band) << latency;

    // The rule remembers the last report it let through, not the last call. The 115 held back at
    // tick 1600 therefore still counts as a change of 15 from 100 at tick 2400. From there, tick
    // 10401 is 8001 ticks later, one more than the 8000 that make 2 s, and is sent without a large
    // change.
    LatencyReportRule rule;
    const struct {
        float latency;
        uint32_t ticks; // 1/4000 s
        bool sent;
    } steps[] = {
        {100, 0, true},      // the first at once
        {100, 4000, false},  // 1 s, no change
        {115, 1600, false},  // changed by 15, but only 0.4 s
        {115, 2400, true},   // changed by 15 and 0.6 s
        {120, 6000, false},  // changed by 5
        {120, 10401, true},  // more than 2 s
        {130, 12401, false}, // exactly 10: no
    };
    for (const auto& s : steps)
        EXPECT_EQ(rule.ShouldSend(s.latency, s.ticks), s.sent) << s.latency << " at " << s.ticks;
}

} // namespace

namespace {

TEST(GameAttributes, TwentyKeysComparedWithoutCaseAndValuesCut) {
    GameAttributeInterface a;
    EXPECT_STREQ(GameAttributeInterface::KeyAt(0), "version");
    EXPECT_STREQ(GameAttributeInterface::KeyAt(19), "listening_port");
    // Twenty keys have the indexes 0 to 19; the next index gives null, which can end a loop over
    // the keys.
    EXPECT_EQ(GameAttributeInterface::KeyAt(20), nullptr);
    EXPECT_STREQ(a.Get("Skill"), "") << "empty at first";
    EXPECT_TRUE(a.Set("MATCHMAKING_STATE", "1"));
    EXPECT_STREQ(a.Get("matchmaking_state"), "1");
    // An unknown key is refused by Set and gives null from Get, while a known key without a value
    // gives an empty string. Callers can tell the two apart.
    EXPECT_FALSE(a.Set("track", "x"));
    EXPECT_EQ(a.Get("track"), nullptr);
    const std::string longText(300, 'v');
    // Set still returns true when the value is too long: 300 characters are cut to the first 127
    // without a report to the caller.
    EXPECT_TRUE(a.Set("hub_key", longText.c_str()));
    EXPECT_EQ(std::string(a.Get("hub_key")), longText.substr(0, 127));
}

} // namespace
